// kestrune-info: shows what the Kestrune library can tell about this machine.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <Kestrune.h>

int ShowAdapters(bool stored);

// network_commands.cpp (adapter_commands.cpp: the records)
int ShowNetworkAdapters(bool json);
int ShowNetworkTraffic(int watchSeconds, bool json);
int ShowAdapterRecords(bool stored);

// shortcut_commands.cpp
int ShowDesktopFolder();
int SaveAndShowLink(const std::string& target, const std::string& arguments, std::string linkPath);

// directory_commands.cpp (through the C interface)
int FindFiles(bool recurse);
int RemoveTree();

// traffic_commands.cpp
int ShowTraffic(int watchSeconds);
// hardware_commands.cpp
int ShowHardware();
int ShowHardwareJson();
// configuration_commands.cpp
int SetConfiguration(int argc, char** argv);
int AddTemporaryAddress(const std::string& adapterName, const std::string& address, const std::string& mask);
int DeleteTemporaryAddress(const std::string& context);
// watch_commands.cpp
int WatchChanges(int seconds);
// table_commands.cpp
int ShowRoutes(bool json);
int ShowNeighbours(bool json);
int ShowConnections(bool json);
int ShowStatistics(bool json);
// doctor_command.cpp
int Doctor();

namespace {

int Usage(FILE* out) {
    std::fputs(
        "Usage: kestrune-info COMMAND [ARGS]\n"
        "\n"
        "Commands:\n"
        "  version                    the loaded Kestrune.dll and its version\n"
        "  connection-name GUID       the connection name of the adapter GUID\n"
        "                             (e.g. {4D36E972-...}, braces included)\n"
        "  desktop                    the user's desktop folder (UTF-16, shown as UTF-8)\n"
        "  link TARGET ARGS LINK      saves a shortcut to TARGET with ARGS at LINK\n"
        "                             (\".lnk\" added when missing) and reads it back,\n"
        "                             in UTF-16 through the C interface\n"
        "  find DIR PATTERN [--recurse]\n"
        "                             the files in DIR that match PATTERN (e.g. *.txt),\n"
        "                             with --recurse also below it (UTF-16 names)\n"
        "  remove DIR                 deletes DIR with everything in it\n"
        "  adapters [--json]          every adapter, up or down, with its IPv4 and IPv6\n"
        "                             addresses, gateways, DNS servers, state and link\n"
        "                             speed (--json: one JSON document)\n"
        "  adapters --records         the adapter records with the IP settings in effect\n"
        "  adapters --stored          the adapter records with their stored IP settings\n"
        "  traffic [--watch SECONDS]  the 64-bit counters of every interface and the\n"
        "                             totals of the Ethernet and PPP interfaces; with\n"
        "                             --watch also a line a second with the rates, for\n"
        "                             SECONDS seconds (1-86400)\n"
        "  traffic --json             the counters and totals as one JSON document\n"
        "  hardware [--json]          the computer ID, drive serial and model, processor\n"
        "                             and memory, read silently; --json: one JSON document\n"
        "  set GUID --static ADDR/MASK[,ADDR/MASK...] [--gateway GW[:METRIC]] [--dns A[,B]]\n"
        "  set GUID --dhcp [--dns A[,B]]\n"
        "                             edits the adapter's stored record and applies it\n"
        "                             (from Windows Vista on, the connection is restarted:\n"
        "                             20 s); shows the stored values before and after\n"
        "  temp-add GUID ADDR MASK    adds a temporary address; prints code and context\n"
        "  temp-del CONTEXT           removes the temporary address of that context\n"
        "  watch [--seconds N]        prints each change of the adapters as it happens\n"
        "                             (added, removed, addresses, status), until Ctrl+C\n"
        "                             or for N seconds (1-86400)\n"
        "  routes [--json]            the routing table, IPv4 and IPv6\n"
        "  neighbours [--json]        the neighbour cache (ARP and neighbour discovery)\n"
        "  connections [--json]       the TCP connections and listeners and the UDP\n"
        "                             endpoints, IPv4 and IPv6, with their owners\n"
        "  stats [--json]             the IP, TCP, UDP and ICMP counters of each family\n"
        "  doctor [--adapter GUID] [--name NAME] [--target HOST:PORT|URL] [--deadline MS]\n"
        "         [--echo-count N] [--json]\n"
        "                             checks stage by stage where the connection breaks:\n"
        "                             adapter, address, route, gateway (echo), each name\n"
        "                             server (asked for NAME), the resolver, the target\n"
        "                             (a TCP connection, or a GET of an http(s) URL\n"
        "                             through the system's proxy settings);\n"
        "                             a line per stage as it completes, then the verdict\n"
        "                             (exit code 3 when a stage failed)\n"
        "  --help                     this text\n"
        "\n"
        "Under Wine: the DHCP client notification aborts there, so \"set\" needs the\n"
        "stand-in dhcpcsvc.dll that scripts/demo installs; the immediate address change\n"
        "(SetAdapterIpAddress, behind the text form of SetAdapterIPInfo) aborts too and\n"
        "has no command here; AddIPAddress and DeleteIPAddress are not implemented and\n"
        "answer with an error code.\n",
        out);
    return out == stdout ? 0 : 2;
}

// The library's version, from the version resource of the loaded DLL.
int ShowVersion() {
    HMODULE library = ::GetModuleHandleA("Kestrune.dll");
    char path[MAX_PATH] = {};
    if (library == nullptr || ::GetModuleFileNameA(library, path, MAX_PATH) == 0) {
        std::fputs("Kestrune.dll is not loaded\n", stderr);
        return 1;
    }
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeA(path, &ignored);
    std::vector<char> block(size);
    char* version = nullptr;
    char* description = nullptr;
    UINT length = 0;
    if (size == 0 || !::GetFileVersionInfoA(path, 0, size, block.data()) ||
        !::VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\ProductVersion",
                          reinterpret_cast<void**>(&version), &length) ||
        !::VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\FileDescription",
                          reinterpret_cast<void**>(&description), &length)) {
        std::fprintf(stderr, "%s carries no version resource\n", path);
        return 1;
    }
    std::printf("Kestrune %s\n  %s\n  loaded from %s\n", version, description, path);
    return 0;
}

int ShowConnectionName(const std::string& adapterName) {
    std::string connectionName;
    if (CAdapterInfo::GetInterfaceNameFromGuid(adapterName, connectionName) != 0) {
        std::printf("%s: no connection name stored\n", adapterName.c_str());
        return 1;
    }
    std::printf("%s: \"%s\"\n", adapterName.c_str(), connectionName.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage(stderr);
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") return Usage(stdout);
    if (command == "version" && argc == 2) return ShowVersion();
    if (command == "connection-name" && argc == 3) return ShowConnectionName(argv[2]);
    if (command == "desktop" && argc == 2) return ShowDesktopFolder();
    if (command == "link" && argc == 5) return SaveAndShowLink(argv[2], argv[3], argv[4]);
    if (command == "adapters" && argc == 2) return ShowAdapters(false);
    if (command == "adapters" && argc == 3 && std::strcmp(argv[2], "--stored") == 0) return ShowAdapters(true);
    if (command == "traffic" && argc == 2) return ShowTraffic(0);
    if (command == "traffic" && argc == 4 && std::strcmp(argv[2], "--watch") == 0) {
        char* end = nullptr;
        const long seconds = std::strtol(argv[3], &end, 10);
        if (end != argv[3] && *end == '\0' && seconds >= 1 && seconds <= 86400)
            return ShowTraffic(static_cast<int>(seconds));
    }
    if (command == "hardware" && argc == 2) return ShowHardware();
    if (command == "set" && argc >= 4) return SetConfiguration(argc, argv);
    if (command == "temp-add" && argc == 5) return AddTemporaryAddress(argv[2], argv[3], argv[4]);
    if (command == "temp-del" && argc == 3) return DeleteTemporaryAddress(argv[2]);
    // Commands on the C interface: network.
    if (command == "adapters" && argc == 3 && std::strcmp(argv[2], "--json") == 0) return ShowNetworkAdapters(true);
    if (command == "adapters" && argc == 3 && std::strcmp(argv[2], "--records") == 0) return ShowAdapterRecords(false);
    if (command == "traffic" && argc == 3 && std::strcmp(argv[2], "--json") == 0) return ShowNetworkTraffic(0, true);

    // Commands on the C interface: routes, neighbours, endpoints, counters.
    const bool json = argc == 3 && std::strcmp(argv[2], "--json") == 0;
    if (argc == 2 || json) {
        if (command == "routes") return ShowRoutes(json);
        if (command == "neighbours") return ShowNeighbours(json);
        if (command == "connections") return ShowConnections(json);
        if (command == "stats") return ShowStatistics(json);
    }

    if (command == "doctor") return Doctor();

    // Commands on the C interface: change watching.
    if (command == "watch" && argc == 2) return WatchChanges(0);
    if (command == "watch" && argc == 4 && std::strcmp(argv[2], "--seconds") == 0) {
        char* end = nullptr;
        const long seconds = std::strtol(argv[3], &end, 10);
        if (end != argv[3] && *end == '\0' && seconds >= 1 && seconds <= 86400)
            return WatchChanges(static_cast<int>(seconds));
    }

    // Commands on the C interface: files, shell and hardware.
    if (command == "find" && argc == 4) return FindFiles(false);
    if (command == "find" && argc == 5 && std::strcmp(argv[4], "--recurse") == 0) return FindFiles(true);
    if (command == "remove" && argc == 3) return RemoveTree();
    if (command == "hardware" && argc == 3 && std::strcmp(argv[2], "--json") == 0) return ShowHardwareJson();

    return Usage(stderr);
}
