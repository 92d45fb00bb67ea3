// kestrune-info: shows what the Kestrune library can tell about this machine.
// Every command is one row of the command table below (its name, the words
// and options it takes, its handler and its lines of the help text): the
// table drives the parsing, which happens once, and the help. A new command
// is a new row, its handler in the file of its kind.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include <Kestrune.h>
#include <KestruneApi.h>

#include "arguments.h"
#include "wide_console.h"

// network_commands.cpp (adapter_commands.cpp: the records)
int ShowAdapters(bool stored);
// Traffic below passes 0 when no --watch is given and 1 to 86400 otherwise, so 0 stands for no
// watching.
int ShowTraffic(int watchSeconds);
int ShowNetworkAdapters(bool json);
int ShowNetworkTraffic(int watchSeconds, bool json);
int ShowAdapterRecords(bool stored);
// shortcut_commands.cpp
int ShowDesktopFolder();
int SaveAndShowLink(const Arguments& arguments);
// directory_commands.cpp (through the C interface)
int FindFiles(const Arguments& arguments);
int RemoveTree(const Arguments& arguments);
// hardware_commands.cpp
int ShowHardware();
int ShowHardwareJson();
// configuration_commands.cpp
int SetConfiguration(const Arguments& arguments);
int ShowConfiguration(const Arguments& arguments);
int AddTemporaryAddress(const Arguments& arguments);
int DeleteTemporaryAddress(const Arguments& arguments);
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
int Doctor(const Arguments& arguments);
// quality_commands.cpp
int Quality(const Arguments& arguments);
// reachability_commands.cpp
int Reachability(const Arguments& arguments);
// speed_commands.cpp
int Speed(const Arguments& arguments);

// Reads a whole number of seconds from 1 to 86400 and answers 0 for everything else. 0 is thus the
// error value, and callers test for it before they pass the result on. "90" gives 90; "90s", "0",
// "86401" and an empty text give 0.
int Seconds(const std::string& text) {
    char* end = nullptr;
    // Base 10 is fixed, so "010" is 10 and not an octal 8, and "0x10" stops at the x. A number too
    // large for a long comes back as LONG_MAX, which the upper bound below turns away.
    const long seconds = std::strtol(text.c_str(), &end, 10);
    // An end still at the start of the text means that no number was read, and a character left at
    // end means trailing text; both give 0. The range is checked while the value is a long, before
    // the cast to int.
    return end != text.c_str() && *end == '\0' && seconds >= 1 && seconds <= 86400 ? static_cast<int>(seconds) : 0;
}

namespace {

// What a handler answers when the arguments do not fit together.
constexpr int kWrongUse = -1;

// The library's version, from the version resource of the loaded DLL.
int ShowVersion() {
    // Finds the DLL among the modules already in the process and adds no reference to it, so there
    // is no handle to free afterwards.
    HMODULE library = ::GetModuleHandleA("Kestrune.dll");
    char path[MAX_PATH] = {};
    if (library == nullptr || ::GetModuleFileNameA(library, path, MAX_PATH) == 0) {
        std::fputs("Kestrune.dll is not loaded\n", stderr);
        return 1;
    }
    DWORD ignored = 0;
    // A size of 0 means that no version information was found. The block is then empty, and the
    // first test of the condition below stops before anything reads it.
    const DWORD size = ::GetFileVersionInfoSizeA(path, &ignored);
    std::vector<char> block(size);
    char* version = nullptr;
    char* description = nullptr;
    UINT length = 0;
    // The tests run from left to right and stop at the first failure, so the block is queried only
    // once it has been filled. The strings are looked up under one fixed language and code page
    // key: a DLL that keeps them under another key ends here too.
    if (size == 0 || !::GetFileVersionInfoA(path, 0, size, block.data()) ||
        !::VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\ProductVersion",
                          reinterpret_cast<void**>(&version), &length) ||
        !::VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\FileDescription",
                          reinterpret_cast<void**>(&description), &length)) {
        std::fprintf(stderr, "%s carries no version resource\n", path);
        return 1;
    }
    // Both strings point into the block and are not copies, so the block has to live until this
    // line is done.
    std::printf("Kestrune %s\n  %s\n  loaded from %s\n", version, description, path);
    // The DLL's own answer, which also names the commit it was built from.
    KESTRUNE_VERSION loaded{};
    // The structure says its own size before the call; the braces above have set its other members
    // to zero.
    loaded.cbSize = sizeof loaded;
    // A failure here drops the extra line but not the command: what the resource said is already
    // printed, and the exit code stays 0.
    if (KestruneGetVersion(&loaded) == ERROR_SUCCESS) {
        // The version and commit come from the DLL at run time, while the header text was fixed
        // when this program was compiled, so the line shows when the two differ. An empty commit
        // is printed as "unknown". The converted strings are temporaries that last until the end
        // of this statement, long enough for printf.
        std::printf("  version %s, commit %s (header %s)\n", Utf8(loaded.pszVersion).c_str(),
                    *loaded.pszCommit != L'\0' ? Utf8(loaded.pszCommit).c_str() : "unknown", KESTRUNE_VERSION_TEXT);
    }
    return 0;
}

// Looks up the connection name for the adapter GUID, passed in its narrow form just as it was
// typed. The table asks for exactly one word, which is what lets Word(0) be read without a check.
// A lookup that does not return 0 gives exit code 1.
int ShowConnectionName(const Arguments& arguments) {
    const std::string& adapterName = arguments.Word(0).narrow;
    std::string connectionName;
    if (CAdapterInfo::GetInterfaceNameFromGuid(adapterName, connectionName) != 0) {
        std::printf("%s: no connection name stored\n", adapterName.c_str());
        return 1;
    }
    std::printf("%s: \"%s\"\n", adapterName.c_str(), connectionName.c_str());
    return 0;
}


// The three options choose different listings, so more than one of them is wrong use. Without any
// option the last line runs ShowAdapters(false); --stored turns that into true.
int Adapters(const Arguments& arguments) {
    if (arguments.options.size() > 1) return kWrongUse;
    if (arguments.Has("--json")) return ShowNetworkAdapters(true);
    if (arguments.Has("--records")) return ShowAdapterRecords(false);
    return ShowAdapters(arguments.Has("--stored"));
}

// --json and --watch exclude each other, which the count of options settles first. After that the
// cases are one JSON document, one plain reading, and a watch of the given length.
int Traffic(const Arguments& arguments) {
    if (arguments.options.size() > 1) return kWrongUse;
    if (arguments.Has("--json")) return ShowNetworkTraffic(0, true);
    const Argument* watch = arguments.Value("--watch");
    if (watch == nullptr) return ShowTraffic(0);
    // An invalid length must not reach ShowTraffic, because Seconds answers 0 for it and 0 there
    // means no watching: "--watch 0" would pass for a plain "traffic". It becomes wrong use
    // instead.
    return Seconds(watch->narrow) != 0 ? ShowTraffic(Seconds(watch->narrow)) : kWrongUse;
}

// Unlike in Traffic, the two options may be combined here. Without --seconds the handler gets 0,
// the value for a watch with no time limit.
int Watch(const Arguments& arguments) {
    const Argument* seconds = arguments.Value("--seconds");
    // Checked before the call, since a mistyped length such as "10m" would otherwise arrive as 0
    // and turn a limited watch into one that runs until Ctrl+C.
    if (seconds != nullptr && Seconds(seconds->narrow) == 0) return kWrongUse;
    return WatchChanges(seconds != nullptr ? Seconds(seconds->narrow) : 0, arguments.Has("--json"));
}

// Hands on the wide form of the file name, so that characters outside the code page survive. An
// empty path selects standard output in WriteMetrics.
int Metrics(const Arguments& arguments) {
    const Argument* out = arguments.Value("--out");
    return WriteMetrics(out != nullptr ? out->wide : std::wstring());
}


// One row of the table. The strings are literals and the handler is a plain function pointer, so a
// row owns nothing and the table needs no clean-up.
struct Command {
    // Compared with the first argument as a whole and by case: "Routes" does not find "routes".
    const char* name;
    // How many words it takes besides its options (kAnyWords: any number).
    std::size_t words;
    // Its options, each followed by a blank: "=" after a name says it takes
    // a value, "+" that it may be given more than once. nullptr: none, and
    // every word is taken as it stands, even one that begins with "--".
    const char* options;
    // Returns the exit code of the program, or kWrongUse to have main print this row's help lines
    // and exit with 2. A handler must therefore not use -1 as an exit code of its own.
    int (*run)(const Arguments&);
    // Its lines of the help text.
    const char* usage;
};

// The order of the rows is the order of the help text. The lambdas capture nothing, which is what
// lets them convert to the function pointer in run; they adapt handlers that take no Arguments. In
// an option string "--static=+ " takes a value and may be repeated, "--dhcp+ " may be repeated
// without one, and "--json " is a single switch; the last option needs its blank too. "link" has
// nullptr so that its ARGS may begin with "--".
const Command kCommands[] = {
    {"version", 0, nullptr, [](const Arguments&) { return ShowVersion(); },
     "  version                    the loaded Kestrune.dll and its version\n"},
    {"connection-name", 1, nullptr, ShowConnectionName,
     "  connection-name GUID       the connection name of the adapter GUID\n"
     "                             (e.g. {4D36E972-...}, braces included)\n"},
    {"desktop", 0, nullptr, [](const Arguments&) { return ShowDesktopFolder(); },
     "  desktop                    the user's desktop folder (UTF-16, shown as UTF-8)\n"},
    {"link", 3, nullptr, SaveAndShowLink,
     "  link TARGET ARGS LINK      saves a shortcut to TARGET with ARGS at LINK\n"
     "                             (\".lnk\" added when missing) and reads it back,\n"
     "                             in UTF-16 through the C interface\n"},
    {"find", 2, "--recurse ", FindFiles,
     "  find DIR PATTERN [--recurse]\n"
     "                             the files in DIR that match PATTERN (e.g. *.txt),\n"
     "                             with --recurse also below it (UTF-16 names)\n"},
    {"remove", 1, nullptr, RemoveTree, "  remove DIR                 deletes DIR with everything in it\n"},
    {"adapters", 0, "--json --records --stored ", Adapters,
     "  adapters [--json]          every adapter, up or down, with its IPv4 and IPv6\n"
     "                             addresses, gateways, DNS servers, state and link\n"
     "                             speed (--json: one JSON document, as every --json\n"
     "                             command prints; see docs/json.md)\n"
     "  adapters --records         the adapter records with the IP settings in effect\n"
     "  adapters --stored          the adapter records with their stored IP settings\n"},
    {"traffic", 0, "--json --watch= ", Traffic,
     "  traffic [--watch SECONDS]  the 64-bit counters of every interface and the\n"
     "                             totals of the Ethernet and PPP interfaces; with\n"
     "                             --watch also a line a second with the rates, for\n"
     "                             SECONDS seconds (1-86400)\n"
     "  traffic --json             the counters and totals as one JSON document\n"},
    {"hardware", 0, "--json ", [](const Arguments& a) { return a.Has("--json") ? ShowHardwareJson() : ShowHardware(); },
     "  hardware [--json]          the computer ID, drive serial and model, processor\n"
     "                             and memory, read silently; --json: one JSON document\n"},
    {"set", 1, "--static=+ --dhcp+ --gateway=+ --dns=+ --try=+ ", SetConfiguration,
     "  set GUID --static ADDR/PREFIX[,ADDR/PREFIX...] [--gateway GW[:METRIC]]\n"
     "           [--dns A[,B...]] [--try SECONDS]\n"
     "  set GUID --dhcp [--dns A[,B...]] [--try SECONDS]\n"
     "                             edits the adapter's stored configuration and applies\n"
     "                             it through the C interface on a library thread, stage\n"
     "                             by stage (from Windows Vista on, the connection is\n"
     "                             restarted: 20 s); --dns takes IPv4 and IPv6 servers;\n"
     "                             --try waits SECONDS for Enter with a countdown, then\n"
     "                             says \"kept\" or \"reverted\" (the old values put back);\n"
     "                             shows the stored configuration before and after\n"},
    {"config", 1, "--json ", ShowConfiguration,
     "  config GUID [--json]       the stored configuration of both families\n"},
    {"temp-add", 3, nullptr, AddTemporaryAddress,
     "  temp-add GUID ADDR MASK    adds a temporary address; prints code and context\n"
     "  temp-add GUID IPV6 PREFIX  adds a temporary IPv6 address (C interface)\n"},
    {"temp-del", 1, nullptr, DeleteTemporaryAddress,
     "  temp-del CONTEXT           removes the temporary address of that context\n"},
    {"watch", 0, "--seconds= --json ", Watch,
     "  watch [--seconds N] [--json]\n"
     "                             prints each change of the adapters as it happens\n"
     "                             (added, removed, addresses, status), until Ctrl+C\n"
     "                             or for N seconds (1-86400); --json: one JSON\n"
     "                             document a line\n"},
    {"metrics", 0, "--out= ", Metrics,
     "  metrics [--out FILE]       the interface counters, states, link speeds and\n"
     "                             address counts and the totals in the Prometheus\n"
     "                             text format; --out replaces FILE in one step\n"
     "                             (see docs/metrics.md)\n"},
    {"routes", 0, "--json ", [](const Arguments& a) { return ShowRoutes(a.Has("--json")); },
     "  routes [--json]            the routing table, IPv4 and IPv6\n"},
    {"neighbours", 0, "--json ", [](const Arguments& a) { return ShowNeighbours(a.Has("--json")); },
     "  neighbours [--json]        the neighbour cache (ARP and neighbour discovery)\n"},
    {"connections", 0, "--json ", [](const Arguments& a) { return ShowConnections(a.Has("--json")); },
     "  connections [--json]       the TCP connections and listeners and the UDP\n"
     "                             endpoints, IPv4 and IPv6, with their owners\n"},
    {"stats", 0, "--json ", [](const Arguments& a) { return ShowStatistics(a.Has("--json")); },
     "  stats [--json]             the IP, TCP, UDP and ICMP counters of each family\n"},
    {"doctor", 0, "--adapter=+ --name=+ --target=+ --deadline=+ --echo-count=+ --json+ ", Doctor,
     "  doctor [--adapter GUID] [--name NAME] [--target HOST:PORT|URL] [--deadline MS]\n"
     "         [--echo-count N] [--json]\n"
     "                             checks stage by stage where the connection breaks:\n"
     "                             adapter, address, route, gateway (echo), each name\n"
     "                             server (asked for NAME), the resolver, the target\n"
     "                             (a TCP connection, or a GET of an http(s) URL\n"
     "                             through the system's proxy settings);\n"
     "                             a line per stage as it completes, then the verdict\n"
     "                             (exit code 3 when a stage failed)\n"},
    {"quality", kAnyWords, "--count= --interval= --tcp= --timeout= --deadline= --json ", Quality,
     "  quality [HOST...] [--count N] [--interval MS] [--tcp PORT] [--timeout MS] [--json]\n"
     "                             round trip, jitter and loss to each host (the\n"
     "                             default gateway when none is named): echo requests,\n"
     "                             or TCP connection set-ups to PORT; a line per sample,\n"
     "                             then the figures (see docs/quality.md)\n"},
    {"reachability", 1, "--expect= --sha256= --status= --deadline= --json ", Reachability,
     "  reachability URL [--expect TEXT | --sha256 DIGEST] [--status N] [--deadline MS] [--json]\n"
     "                             whether URL answers with status N (200) and TEXT\n"
     "                             (or a body of that SHA-256 digest): reachable, or a\n"
     "                             captive portal, a hijacked name, no route, no answer\n"
     "                             (exit code 3 but for reachable; see docs/quality.md)\n"},
    {"speed", 1, "--seconds= --upload= --bytes= --deadline= --json ", Speed,
     "  speed URL [--seconds S] [--upload BYTES | --bytes N] [--deadline MS] [--json]\n"
     "                             the line's throughput: a download of URL (at most N\n"
     "                             bytes) or an upload of BYTES to it, for at most S\n"
     "                             seconds (10); the progress on one line, then the\n"
     "                             rate of each second (exit code 3 when it failed;\n"
     "                             see docs/quality.md)\n"},
};

// Prints the whole help text, built from the usage lines of the table, so a new row appears
// without a change here.
int Usage(FILE* out) {
    std::fputs("Usage: kestrune-info COMMAND [ARGS]\n\nCommands:\n", out);
    for (const Command& command : kCommands) std::fputs(command.usage, out);
    std::fputs(
        "  --help                     this text\n"
        "\n"
        "Under Wine: the DHCP client notification aborts there, so \"set\" needs the\n"
        "stand-in dhcpcsvc.dll that scripts/demo installs; the immediate address change\n"
        "(SetAdapterIpAddress, behind the text form of SetAdapterIPInfo) aborts too and\n"
        "has no command here; AddIPAddress and DeleteIPAddress are not implemented and\n"
        "answer with an error code.\n",
        out);
    // The stream tells the two uses apart: help that was asked for goes to stdout and is a
    // success, help shown because of a mistake goes to stderr and exits with 2.
    return out == stdout ? 0 : 2;
}

// A command used wrongly: what is wrong, when it is one word, and its help lines.
int WrongUse(const Command& command, const std::string& word) {
    // The word is empty when a handler answered kWrongUse, as the mistake then lies in the
    // combination or in a value and no single word was reported. Just the usage lines follow in
    // that case.
    if (!word.empty()) std::fprintf(stderr, "%s: unknown or incomplete option %s\n", command.name, word.c_str());
    std::fprintf(stderr, "Usage:\n%s", command.usage);
    // The same exit code as Usage gives for stderr, so scripts see one code for every kind of
    // wrong use.
    return 2;
}

// The words of the command line after the program's name, both ways.
std::vector<Argument> CommandLine(int argc, char** argv) {
    // Read anew from the system and including the program's name, so its indexes match those of
    // argv as long as both hold the same number of words.
    const std::vector<std::wstring> wide = WideArguments();
    std::vector<Argument> words;
    // Starts at 1 to leave out the program's name. The command's name becomes the first element of
    // the result.
    for (int i = 1; i < argc; ++i) {
        Argument word{argv[i], {}};
        // With different counts the same index could name different words, so the wide list is
        // then dropped for every word and not just for some.
        if (wide.size() == static_cast<std::size_t>(argc)) {
            word.wide = wide[static_cast<std::size_t>(i)];
        } else {
            // The two parsers disagreed: the narrow word as the code page reads it.
            const int chars = ::MultiByteToWideChar(CP_ACP, 0, argv[i], -1, nullptr, 0);
            // The count includes the closing zero because the length was given as -1. At least one
            // character is kept, so that &word.wide[0] is valid even when the conversion failed.
            word.wide.assign(static_cast<std::size_t>(chars > 0 ? chars : 1), L'\0');
            ::MultiByteToWideChar(CP_ACP, 0, argv[i], -1, &word.wide[0], chars);
            // Cuts off the closing zero that the conversion wrote into the string. "abc" gives a
            // count of 4, a buffer of 4 characters and a final length of 3; after a failed
            // conversion the single zero leaves an empty string.
            word.wide.resize(std::wcslen(word.wide.c_str()));
        }
        words.push_back(word);
    }
    return words;
}

}  // namespace

// Finds the row for the first argument, parses the rest by that row's rules, and runs its handler.
// The command line is converted only after a row has matched, so the help and an unknown command
// do without it.
int main(int argc, char** argv) {
    if (argc < 2) return Usage(stderr);
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") return Usage(stdout);
    for (const Command& command : kCommands) {
        if (name != command.name) continue;
        Arguments arguments;
        std::string wrong;
        const std::vector<Argument> line = CommandLine(argc, argv);
        // The first element is the command's own name and is skipped. It is there because argc is
        // at least 2 at this point, so begin() + 1 stays within the vector. On failure the
        // parser's word goes into the message.
        if (!ParseArguments(command.options, command.words, std::vector<Argument>(line.begin() + 1, line.end()),
                            arguments, wrong))
            return WrongUse(command, wrong);
        const int result = command.run(arguments);
        // Turns kWrongUse into the usage lines and exit code 2; all other results leave the
        // program as they are, such as the 3 that the help text gives for a failed stage of
        // "doctor".
        return result == kWrongUse ? WrongUse(command, std::string()) : result;
    }
    // Reached when no row has the given name: the whole help goes to stderr and the exit code is
    // 2.
    return Usage(stderr);
}
