// kestrune-info: shows what the Kestrune library can tell about this machine.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <Kestrune.h>
#include <KestruneApi.h>

#include "wide_console.h"

// network_commands.cpp (adapter_commands.cpp: the records)
int ShowAdapters(bool stored);
int ShowTraffic(int watchSeconds);
int ShowNetworkAdapters(bool json);
int ShowNetworkTraffic(int watchSeconds, bool json);
int ShowAdapterRecords(bool stored);

// shortcut_commands.cpp
int ShowDesktopFolder();
int SaveAndShowLink(const std::string& target, const std::string& arguments, std::string linkPath);

// directory_commands.cpp (through the C interface)
int FindFiles(bool recurse);
int RemoveTree();

// hardware_commands.cpp
int ShowHardware();
int ShowHardwareJson();
// configuration_commands.cpp
int SetConfiguration(int argc, char** argv);
int ShowConfiguration(const std::string& adapterName, bool json);
int AddTemporaryAddress(const std::string& adapterName, const std::string& address, const std::string& mask);
int DeleteTemporaryAddress(const std::string& context);
// watch_commands.cpp
int WatchChanges(int seconds, bool json);
// metrics_commands.cpp
int WriteMetrics(const std::wstring& outPath);
// table_commands.cpp
int ShowRoutes(bool json);
int ShowNeighbours(bool json);
int ShowConnections(bool json);
int ShowStatistics(bool json);
// doctor_command.cpp
int Doctor();
// quality_commands.cpp
int Quality();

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
        "                             speed (--json: one JSON document, as every --json\n"
        "                             command prints; see docs/json.md)\n"
        "  adapters --records         the adapter records with the IP settings in effect\n"
        "  adapters --stored          the adapter records with their stored IP settings\n"
        "  traffic [--watch SECONDS]  the 64-bit counters of every interface and the\n"
        "                             totals of the Ethernet and PPP interfaces; with\n"
        "                             --watch also a line a second with the rates, for\n"
        "                             SECONDS seconds (1-86400)\n"
        "  traffic --json             the counters and totals as one JSON document\n"
        "  hardware [--json]          the computer ID, drive serial and model, processor\n"
        "                             and memory, read silently; --json: one JSON document\n"
        "  set GUID --static ADDR/PREFIX[,ADDR/PREFIX...] [--gateway GW[:METRIC]]\n"
        "           [--dns A[,B...]] [--try SECONDS]\n"
        "  set GUID --dhcp [--dns A[,B...]] [--try SECONDS]\n"
        "                             edits the adapter's stored configuration and applies\n"
        "                             it through the C interface on a library thread, stage\n"
        "                             by stage (from Windows Vista on, the connection is\n"
        "                             restarted: 20 s); --dns takes IPv4 and IPv6 servers;\n"
        "                             --try waits SECONDS for Enter with a countdown, then\n"
        "                             says \"kept\" or \"reverted\" (the old values put back);\n"
        "                             shows the stored values of both keys before and after\n"
        "  config GUID [--json]       the stored configuration of both families\n"
        "  temp-add GUID ADDR MASK    adds a temporary address; prints code and context\n"
        "  temp-add GUID IPV6 PREFIX  adds a temporary IPv6 address (C interface)\n"
        "  temp-del CONTEXT           removes the temporary address of that context\n"
        "  watch [--seconds N] [--json]\n"
        "                             prints each change of the adapters as it happens\n"
        "                             (added, removed, addresses, status), until Ctrl+C\n"
        "                             or for N seconds (1-86400); --json: one JSON\n"
        "                             document a line\n"
        "  metrics [--out FILE]       the interface counters, states, link speeds and\n"
        "                             address counts and the totals in the Prometheus\n"
        "                             text format; --out replaces FILE in one step\n"
        "                             (see docs/metrics.md)\n"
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
        "  quality [HOST...] [--count N] [--interval MS] [--tcp PORT] [--timeout MS] [--json]\n"
        "                             round trip, jitter and loss to each host (the\n"
        "                             default gateway when none is named): echo requests,\n"
        "                             or TCP connection set-ups to PORT; a line per sample,\n"
        "                             then the figures (see docs/quality.md)\n"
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
    // The DLL's own answer, which also names the commit it was built from.
    KESTRUNE_VERSION loaded{};
    loaded.cbSize = sizeof loaded;
    if (KestruneGetVersion(&loaded) == ERROR_SUCCESS) {
        std::printf("  version %s, commit %s (header %s)\n", Utf8(loaded.pszVersion).c_str(),
                    *loaded.pszCommit != L'\0' ? Utf8(loaded.pszCommit).c_str() : "unknown", KESTRUNE_VERSION_TEXT);
    }
    return 0;
}

// A count of seconds from 1 to 86400; 0 for any other text.
int Seconds(const char* text) {
    char* end = nullptr;
    const long seconds = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && seconds >= 1 && seconds <= 86400 ? static_cast<int>(seconds) : 0;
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
    if (command == "traffic" && argc == 4 && std::strcmp(argv[2], "--watch") == 0 && Seconds(argv[3]) != 0) {
        return ShowTraffic(Seconds(argv[3]));
    }
    if (command == "hardware" && argc == 2) return ShowHardware();
    if (command == "set" && argc >= 4) return SetConfiguration(argc, argv);
    if (command == "config" && argc == 3) return ShowConfiguration(argv[2], false);
    if (command == "config" && argc == 4 && std::strcmp(argv[3], "--json") == 0)
        return ShowConfiguration(argv[2], true);
    if (command == "temp-add" && argc == 5) return AddTemporaryAddress(argv[2], argv[3], argv[4]);
    if (command == "temp-del" && argc == 3) return DeleteTemporaryAddress(argv[2]);
    // Commands on the C interface: network.
    if (command == "adapters" && argc == 3 && std::strcmp(argv[2], "--json") == 0) return ShowNetworkAdapters(true);
    if (command == "adapters" && argc == 3 && std::strcmp(argv[2], "--records") == 0) return ShowAdapterRecords(false);
    if (command == "traffic" && argc == 3 && std::strcmp(argv[2], "--json") == 0) return ShowNetworkTraffic(0, true);

    // Commands on the C interface: routes, neighbours, endpoints, counters.
    const bool tableJson = argc == 3 && std::strcmp(argv[2], "--json") == 0;
    if (argc == 2 || tableJson) {
        if (command == "routes") return ShowRoutes(tableJson);
        if (command == "neighbours") return ShowNeighbours(tableJson);
        if (command == "connections") return ShowConnections(tableJson);
        if (command == "stats") return ShowStatistics(tableJson);
    }

    if (command == "doctor") return Doctor();
    if (command == "quality") return Quality();

    // Commands on the C interface: change watching and metrics.
    if (command == "watch") {
        int seconds = 0;
        bool json = false, understood = true;
        for (int i = 2; i < argc && understood; ++i) {
            if (std::strcmp(argv[i], "--json") == 0 && !json) {
                json = true;
            } else if (std::strcmp(argv[i], "--seconds") == 0 && seconds == 0 && i + 1 < argc) {
                seconds = Seconds(argv[++i]);
                understood = seconds != 0;
            } else {
                understood = false;
            }
        }
        if (understood) return WatchChanges(seconds, json);
    }
    if (command == "metrics" && argc == 2) return WriteMetrics(std::wstring());
    if (command == "metrics" && argc == 4 && std::strcmp(argv[2], "--out") == 0) {
        // The file's name as the wide command line holds it.
        const std::vector<std::wstring> arguments = WideArguments();
        if (arguments.size() == 4) return WriteMetrics(arguments[3]);
    }

    // Commands on the C interface: files, shell and hardware.
    if (command == "find" && argc == 4) return FindFiles(false);
    if (command == "find" && argc == 5 && std::strcmp(argv[4], "--recurse") == 0) return FindFiles(true);
    if (command == "remove" && argc == 3) return RemoveTree();
    if (command == "hardware" && argc == 3 && std::strcmp(argv[2], "--json") == 0) return ShowHardwareJson();

    return Usage(stderr);
}
