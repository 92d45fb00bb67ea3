// kestrune-info's configuration commands:
//   set GUID --static ADDR/PREFIX[,ADDR/PREFIX...] [--gateway GW[:METRIC]] [--dns A[,B...]] [--try SECONDS]
//   set GUID --dhcp [--dns A[,B...]] [--try SECONDS]
//   config GUID [--json]
//   temp-add GUID ADDR MASK
//   temp-del CONTEXT
// "set" reads the adapter's stored configuration through the C interface,
// edits it (DNS servers of both families in one list) and applies it on a
// library thread, showing each stage; with --try it waits for a confirmation
// (Enter) with a live countdown and says "kept" or "reverted". The stored
// configuration is shown before and after, as the library reads it. The
// texts are the library's to check; the tool only turns a mask into its
// prefix length, with the platform's own address parser.
#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <string>
#include <vector>

#include <Kestrune.h>
#include <KestruneApi.h>

#include "arguments.h"
#include "json_document.h"
#include "wide_console.h"

namespace {

// Wine's ntdll exports wine_get_version and the one of Windows does not. The module is loaded in
// every process, so a handle lookup is enough and nothing has to be freed.
bool RunsUnderWine() { return ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }

// Under Wine the DHCP client service's notification is a stub that aborts
// the process; only our stand-in module may take it there.
bool DhcpNotificationIsSafe() {
    if (!RunsUnderWine()) return true;
    char path[MAX_PATH] = {};
    const UINT length = ::GetSystemDirectoryA(path, MAX_PATH);
    // The 14 is the length of "\dhcpcsvc.dll", 13 characters, plus the terminating NUL, so the
    // strcat below stays inside path. A length of MAX_PATH or more means that the directory did
    // not fit, and the same test catches it.
    if (length == 0 || length >= MAX_PATH - 14) return false;
    std::strcat(path, "\\dhcpcsvc.dll");
    HMODULE module = ::LoadLibraryA(path);
    const bool standIn = module != nullptr && ::GetProcAddress(module, "KestruneDhcpStandIn") != nullptr;
    if (module != nullptr) ::FreeLibrary(module);
    return standIn;
}

// The message promises that nothing was changed, so this may be called only before anything is
// applied. Its exit code 2 sets a refused input apart from the 1 that ShowCode returns for a
// failed call.
int Refuse(const std::string& message) {
    std::fprintf(stderr, "%s\nNothing was changed.\n", message.c_str());
    return 2;
}

// Under Wine the stand-in module logs each notification it takes to the
// file that KESTRUNE_DHCP_LOG names; shows them after the call.
class StandInLog {
public:
    // Outside Wine path_ stays empty, and that turns Show and the destructor into no-ops. Under
    // Wine an earlier run's file is deleted first, so Show lists only this run's notifications.
    // The object must exist before the apply starts, or the variable is not yet set when the
    // module is called.
    StandInLog() {
        if (!RunsUnderWine()) return;
        char temp[MAX_PATH] = {};
        ::GetTempPathA(MAX_PATH, temp);
        path_ = std::string(temp) + "kestrune-info-dhcp.log";
        ::DeleteFileA(path_.c_str());
        ::SetEnvironmentVariableA("KESTRUNE_DHCP_LOG", path_.c_str());
    }
    // Undoes the constructor, so the variable and the file last only as long as the object. Show
    // has to be called before that.
    ~StandInLog() {
        if (path_.empty()) return;
        ::SetEnvironmentVariableA("KESTRUNE_DHCP_LOG", nullptr);
        ::DeleteFileA(path_.c_str());
    }
    // A copy's destructor would delete the log and clear the variable while the first object still
    // needs them.
    StandInLog(const StandInLog&) = delete;
    StandInLog& operator=(const StandInLog&) = delete;

    void Show() const {
        if (path_.empty()) return;
        std::puts("Notifications that the stand-in DHCP client module took:");
        FILE* log = std::fopen(path_.c_str(), "r");
        char line[1024];
        bool any = false;
        // A log that does not exist, because no notification was taken, skips the loop and ends as
        // "(none)". Each line read still has its own line break, so none is added.
        while (log != nullptr && std::fgets(line, sizeof line, log) != nullptr) {
            std::printf("   %s", line);
            any = true;
        }
        if (log != nullptr) std::fclose(log);
        // puts adds a line break of its own, so both cases leave one blank line after the list.
        std::puts(any ? "" : "   (none)\n");
    }

private:
    std::string path_;
};

void SetField(WCHAR (&field)[64], const std::wstring& text) {
    std::memset(field, 0, sizeof field);
    std::wcsncpy(field, text.c_str(), 63);
}

std::vector<std::wstring> Split(const std::wstring& text, wchar_t separator) {
    std::vector<std::wstring> pieces;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        pieces.push_back(text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
        if (end == std::wstring::npos) return pieces;
        start = end + 1;
    }
}

// The prefix length of "24" or of a mask "255.255.255.0" (as the platform
// reads an IPv4 address); 33, which the library refuses, for anything else.
DWORD PrefixOf(const std::wstring& text) {
    if (!text.empty() && text.size() <= 2 && text.find_first_not_of(L"0123456789") == std::wstring::npos)
        return static_cast<DWORD>(std::wcstoul(text.c_str(), nullptr, 10));
    IN_ADDR address{};
    if (::InetPtonW(AF_INET, text.c_str(), &address) != 1) return 33;
    const unsigned long mask = ntohl(address.s_addr);
    DWORD prefix = 0;
    while (prefix < 32 && (mask & (0x80000000ul >> prefix)) != 0) ++prefix;
    return (prefix == 0 ? 0 : (0xFFFFFFFFul << (32 - prefix)) & 0xFFFFFFFFul) == mask ? prefix : 33;
}

// Takes the options of "set" into the record, in the order given; false
// with a message when they do not fit together. The texts are checked by
// the library itself.
bool EditRecord(const Arguments& arguments, KESTRUNE_CONFIGURATION& config, DWORD& trialSeconds,
                std::string& message) {
    bool isStatic = false;
    bool isDhcp = false;
    bool gatewayGiven = false;
    config.dwFields = KESTRUNE_CONFIG_ADDRESSING;
    for (const auto& given : arguments.options) {
        const std::string& option = given.first;
        const std::wstring& value = given.second.wide;
        const std::string& narrow = given.second.narrow;
        if (option == "--dhcp") {
            isDhcp = true;
        } else if (option == "--static") {
            isStatic = true;
            config.cAddresses = 0;
            for (const std::wstring& pair : Split(value, L',')) {
                const std::vector<std::wstring> parts = Split(pair, L'/');
                if (parts.size() != 2 || config.cAddresses >= KESTRUNE_CONFIG_MAX_ADDRESSES) {
                    message = "Not an ADDR/PREFIX (or ADDR/MASK) pair: " + Utf8(pair);
                    return false;
                }
                SetField(config.addresses[config.cAddresses].szAddress, parts[0]);
                config.addresses[config.cAddresses++].dwPrefixLength = PrefixOf(parts[1]);
            }
        } else if (option == "--gateway") {
            if (!gatewayGiven) config.cGateways = 0;
            gatewayGiven = true;
            const std::vector<std::wstring> parts = Split(value, L':');
            if (parts.size() > 2 || config.cGateways >= KESTRUNE_CONFIG_MAX_GATEWAYS) {
                message = "Not a gateway GW[:METRIC]: " + narrow;
                return false;
            }
            SetField(config.gateways[config.cGateways].szAddress, parts[0]);
            config.gateways[config.cGateways++].dwMetric =
                parts.size() == 2 ? static_cast<DWORD>(std::wcstoul(parts[1].c_str(), nullptr, 10)) : 0;
        } else if (option == "--dns") {
            // Servers of both families in one list, each to its own.
            config.dwFields |= KESTRUNE_CONFIG_DNS_IPV4 | KESTRUNE_CONFIG_DNS_IPV6;
            config.cDnsServers = 0;
            config.cIpv6DnsServers = 0;
            for (const std::wstring& server : Split(value, L',')) {
                const bool ipv6 = server.find(L':') != std::wstring::npos;
                DWORD& count = ipv6 ? config.cIpv6DnsServers : config.cDnsServers;
                if (count >= KESTRUNE_CONFIG_MAX_DNS_SERVERS) {
                    message = "At most 8 DNS servers of each family.";
                    return false;
                }
                SetField((ipv6 ? config.ipv6DnsServers : config.dnsServers)[count++].szAddress, server);
            }
        } else {
            wchar_t* end = nullptr;
            const unsigned long seconds = std::wcstoul(value.c_str(), &end, 10);
            if (value.empty() || *end != L'\0' || seconds < 1 || seconds > 3600) {
                message = "--try takes a number of seconds from 1 to 3600: " + narrow;
                return false;
            }
            trialSeconds = static_cast<DWORD>(seconds);
        }
    }
    if (isStatic == isDhcp) {
        message = "Give either --static ADDR/PREFIX[,...] or --dhcp.";
        return false;
    }
    if (isDhcp && gatewayGiven) {
        message = "--gateway goes with --static: under DHCP the gateways come from the DHCP server.";
        return false;
    }
    config.bDhcpEnabled = isDhcp;
    if (isDhcp) {
        config.cAddresses = 0;
        config.cGateways = 0;
    }
    return true;
}

const char* StageText(DWORD stage) {
    switch (stage) {
        case KESTRUNE_APPLY_STAGE_STORED:
            return "stored in both keys";
        case KESTRUNE_APPLY_STAGE_NOTIFIED:
            return "the DHCP client service notified";
        case KESTRUNE_APPLY_STAGE_DISABLED:
            return "connection disabled (10 s)";
        case KESTRUNE_APPLY_STAGE_ENABLED:
            return "connection enabled (10 s)";
        case KESTRUNE_APPLY_STAGE_DONE:
            return "done";
        case KESTRUNE_APPLY_STAGE_FAILED:
            return "failed";
        case KESTRUNE_APPLY_STAGE_REVERTING:
            return "not confirmed in time: putting the old values back";
        case KESTRUNE_APPLY_STAGE_REVERTED:
            return "reverted";
        case KESTRUNE_APPLY_STAGE_CANCELLED:
            return "cancelled";
        default:
            return "?";
    }
}

// What the stages tell, as lines; the countdown rewrites one line.
struct Progress {
    // A manual-reset event stays set, so the wait in SetConfiguration returns even if the last
    // stage comes before the wait begins.
    HANDLE finished = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD finalStage = 0;
    DWORD result = 0;
    bool counting = false;

    static void WINAPI Callback(void* context, const KESTRUNE_APPLY_PROGRESS* progress) {
        auto* self = static_cast<Progress*>(context);
        if (progress->dwStage == KESTRUNE_APPLY_STAGE_WAITING) {
            std::printf("\r   [%3lu s] keep these settings? press Enter within %lu s ",
                        static_cast<unsigned long>(progress->dwSecondsElapsed),
                        static_cast<unsigned long>(progress->dwSecondsLeft));
            std::fflush(stdout);
            self->counting = true;
            return;
        }
        if (self->counting) std::puts("");
        self->counting = false;
        std::printf("   [%3lu s] %s%s", static_cast<unsigned long>(progress->dwSecondsElapsed),
                    progress->bReverting && progress->dwStage <= KESTRUNE_APPLY_STAGE_ENABLED ? "revert: " : "",
                    StageText(progress->dwStage));
        if (progress->dwResult != 0) std::printf(" (code %lu)", static_cast<unsigned long>(progress->dwResult));
        std::puts("");
        std::fflush(stdout);
        if (progress->dwStage == KESTRUNE_APPLY_STAGE_DONE || progress->dwStage == KESTRUNE_APPLY_STAGE_FAILED ||
            progress->dwStage == KESTRUNE_APPLY_STAGE_REVERTED || progress->dwStage == KESTRUNE_APPLY_STAGE_CANCELLED) {
            self->finalStage = progress->dwStage;
            self->result = progress->dwResult;
            ::SetEvent(self->finished);
        }
    }
};

// Confirms the trial when a line comes on standard input (Enter).
DWORD WINAPI ConfirmOnEnter(void* handle) {
    char line[64];
    // A closed or exhausted input gives null and confirms nothing, so an unattended trial runs out
    // and is reverted.
    if (std::fgets(line, sizeof line, stdin) != nullptr) {
        const DWORD result = KestruneConfirmApply(static_cast<HKESTRUNE_APPLY>(handle));
        if (result == ERROR_TIMEOUT) std::puts("\n   (too late: the old values are coming back)");
    }
    return 0;
}

std::string ChangedValues(DWORD changed) {
    static const char* const kNames[] = {"EnableDHCP",           "IPAddress",  "SubnetMask", "DefaultGateway",
                                         "DefaultGatewayMetric", "NameServer", "Domain",     "NameServer (IPv6)"};
    std::string text;
    // The names must stay in the order of the bits that KestruneCompareConfiguration sets: 0x21
    // has bits 0 and 5 and reads "EnableDHCP, NameServer".
    for (int bit = 0; bit < 8; ++bit)
        if (changed & (1u << bit)) text += std::string(text.empty() ? "" : ", ") + kNames[bit];
    return text.empty() ? "nothing" : text;
}

// Prints the code in every case and turns it into the exit code: 0 stays 0, anything else becomes
// 1.
int ShowCode(const char* what, DWORD code) {
    std::printf("%s: code %lu%s\n", what, static_cast<unsigned long>(code),
                code == ERROR_INVALID_PARAMETER ? " (ERROR_INVALID_PARAMETER: refused, nothing written)"
                : code == ERROR_NOT_FOUND       ? " (ERROR_NOT_FOUND: the system keeps no settings for this adapter)"
                                                : "");
    return code == 0 ? 0 : 1;
}

std::string MaskText(DWORD prefix) {
    // The reverse of PrefixOf: 24 gives 0xFFFFFF00 and so 255.255.255.0. Zero is handled apart
    // because of the shift by 32, and `prefix` must not exceed 32.
    const unsigned long mask = prefix == 0 ? 0 : (0xFFFFFFFFul << (32 - prefix)) & 0xFFFFFFFFul;
    return std::to_string(mask >> 24) + "." + std::to_string((mask >> 16) & 0xFF) + "." +
           std::to_string((mask >> 8) & 0xFF) + "." + std::to_string(mask & 0xFF);
}

// The adapter's stored configuration as the library reads it; false (the
// code shown) where it cannot be read.
bool ReadRecord(const std::wstring& adapterName, KESTRUNE_CONFIGURATION& config) {
    std::memset(&config, 0, sizeof config);
    config.cbSize = sizeof config;
    const DWORD read = KestruneReadConfiguration(adapterName.c_str(), &config);
    if (read != 0) ShowCode("KestruneReadConfiguration", read);
    return read == 0;
}

// The record in text, both families.
void PrintRecord(const KESTRUNE_CONFIGURATION& config) {
    const bool ipv6 = (config.dwFields & KESTRUNE_CONFIG_DNS_IPV6) != 0;
    std::printf(" IPv4: %s\n", config.bDhcpEnabled ? "DHCP" : "static");
    for (DWORD i = 0; i < config.cAddresses; ++i)
        std::printf("   address  %s/%lu (mask %s)\n", Utf8(config.addresses[i].szAddress).c_str(),
                    static_cast<unsigned long>(config.addresses[i].dwPrefixLength),
                    MaskText(config.addresses[i].dwPrefixLength).c_str());
    for (DWORD i = 0; i < config.cGateways; ++i)
        std::printf("   gateway  %s metric %lu\n", Utf8(config.gateways[i].szAddress).c_str(),
                    static_cast<unsigned long>(config.gateways[i].dwMetric));
    for (DWORD i = 0; i < config.cDnsServers; ++i)
        std::printf("   dns      %s\n", Utf8(config.dnsServers[i].szAddress).c_str());
    if (config.cDnsServers == 0) std::puts("   dns      (none of its own)");
    if (!ipv6) std::puts(" IPv6: no Tcpip6 interface key stored");
    if (ipv6) std::puts(" IPv6:");
    for (DWORD i = 0; ipv6 && i < config.cIpv6DnsServers; ++i)
        std::printf("   dns      %s\n", Utf8(config.ipv6DnsServers[i].szAddress).c_str());
    if (ipv6 && config.cIpv6DnsServers == 0) std::puts("   dns      (none of its own)");
    std::printf(" DNS suffix: %s\n", config.szDnsSuffix[0] != L'\0' ? Utf8(config.szDnsSuffix).c_str() : "(none)");
}

void ShowStoredRecord(const std::wstring& adapterName, const char* when) {
    std::printf("Stored configuration %s:\n", when);
    KESTRUNE_CONFIGURATION config;
    if (ReadRecord(adapterName, config)) PrintRecord(config);
    std::puts("");
}

}  // namespace

int SetConfiguration(const Arguments& arguments) {
    const std::wstring& wideName = arguments.Word(0).wide;
    KESTRUNE_CONFIGURATION config;
    if (!ReadRecord(wideName, config)) return 1;
    DWORD trialSeconds = 0;
    std::string message;
    if (!EditRecord(arguments, config, trialSeconds, message)) return Refuse(message);
    if (!DhcpNotificationIsSafe()) {
        return Refuse(
            "Under Wine, DhcpNotifyConfigChange of dhcpcsvc.dll is a stub that aborts the process. Put the\n"
            "stand-in dhcpcsvc.dll of the build (build/stand-in) into the prefix's system32 and run with\n"
            "WINEDLLOVERRIDES=dhcpcsvc=n; scripts/demo does both.");
    }
    DWORD changed = 0;
    if (const DWORD compared = KestruneCompareConfiguration(wideName.c_str(), &config, &changed); compared != 0)
        return ShowCode("KestruneCompareConfiguration", compared);
    std::printf("Applying would change: %s\n\n", ChangedValues(changed).c_str());

    UseUtf8Console();
    ShowStoredRecord(wideName, "before");
    const StandInLog notifications;
    Progress progress;
    HKESTRUNE_APPLY apply = nullptr;
    const DWORD started = KestruneApplyConfigurationAsync(wideName.c_str(), &config, trialSeconds, &Progress::Callback,
                                                          &progress, &apply);
    if (started != 0) return ShowCode("KestruneApplyConfigurationAsync", started);
    std::printf("Applying on a library thread%s:\n", trialSeconds != 0 ? ", on trial" : "");
    std::fflush(stdout);
    if (trialSeconds != 0) {
        HANDLE reader = ::CreateThread(nullptr, 0, &ConfirmOnEnter, apply, 0, nullptr);
        if (reader != nullptr) ::CloseHandle(reader);
    }
    ::WaitForSingleObject(progress.finished, INFINITE);
    KestruneReleaseApply(apply);
    if (trialSeconds != 0 && progress.finalStage != KESTRUNE_APPLY_STAGE_FAILED)
        std::printf("\n%s\n", progress.finalStage == KESTRUNE_APPLY_STAGE_DONE ? "kept" : "reverted");
    std::puts("");
    notifications.Show();
    ShowStoredRecord(wideName, "after");
    return progress.finalStage == KESTRUNE_APPLY_STAGE_FAILED ? 1 : 0;
}

int ShowConfiguration(const Arguments& arguments) {
    const json::Object document = JsonDocument("configuration");
    const std::wstring& wideName = arguments.Word(0).wide;
    KESTRUNE_CONFIGURATION config;
    if (!ReadRecord(wideName, config)) return 1;
    WCHAR connection[512] = {};
    DWORD capacity = 512;
    const bool named = KestruneGetConnectionName(wideName.c_str(), connection, &capacity) == 0;
    const bool ipv6 = (config.dwFields & KESTRUNE_CONFIG_DNS_IPV6) != 0;
    UseUtf8Console();
    if (arguments.Has("--json")) {
        json::Object ipv4;
        ipv4.Add("addressing", json::Name(config.bDhcpEnabled ? "dhcp" : "static"))
            .Add("enableDhcp", config.bDhcpEnabled ? "1" : "0")
            .Add("addresses", json::ArrayOf(config.cAddresses,
                                            [&](std::size_t i) {
                                                const KESTRUNE_CONFIG_ADDRESS& a = config.addresses[i];
                                                return json::Object()
                                                    .Add("address", json::Text(a.szAddress))
                                                    .Add("prefixLength", json::Number(a.dwPrefixLength))
                                                    .Add("mask", json::Name(MaskText(a.dwPrefixLength).c_str()))
                                                    .Json();
                                            }))
            .Add("gateways", json::ArrayOf(config.cGateways,
                                           [&](std::size_t i) {
                                               return json::Object()
                                                   .Add("address", json::Text(config.gateways[i].szAddress))
                                                   .Add("metric", json::Number(config.gateways[i].dwMetric))
                                                   .Json();
                                           }))
            .Add("dnsServers", json::ArrayOf(config.cDnsServers, [&](std::size_t i) {
                     return json::Text(config.dnsServers[i].szAddress);
                 }));
        json::Object ipv6Part;
        ipv6Part.Add("keyStored", json::Boolean(ipv6))
            .Add("dnsServers", ipv6 ? json::ArrayOf(config.cIpv6DnsServers,
                                                    [&](std::size_t i) {
                                                        return json::Text(config.ipv6DnsServers[i].szAddress);
                                                    })
                                    : "null");
        json::Object out = document;
        out.Add("adapterName", json::Text(wideName))
            .Add("connectionName", named ? json::Text(connection) : "null")
            .Add("ipv4", ipv4)
            .Add("ipv6", ipv6Part)
            .Add("dnsSuffix", json::TextOrNull(config.szDnsSuffix));
        std::puts(out.Json().c_str());
        return 0;
    }
    std::printf("%s  connection \"%s\"\n", Utf8(wideName).c_str(), named ? Utf8(connection).c_str() : "(none stored)");
    PrintRecord(config);
    return 0;
}

int AddTemporaryAddress(const Arguments& arguments) {
    // Both families through the C interface: ADDR with a MASK or a PREFIX
    // length; the library checks the address.
    const std::wstring& adapterName = arguments.Word(0).wide;
    const std::wstring& address = arguments.Word(1).wide;
    const bool ipv6 = address.find(L':') != std::wstring::npos;
    const std::wstring& length = arguments.Word(2).wide;
    const DWORD prefix = ipv6 ? static_cast<DWORD>(std::wcstoul(length.c_str(), nullptr, 10)) : PrefixOf(length);
    DWORD context = 0;
    const DWORD code = KestruneAddTemporaryAddress(adapterName.c_str(), address.c_str(), prefix, &context);
    std::printf("KestruneAddTemporaryAddress: code %lu%s\n", static_cast<unsigned long>(code),
                code == ERROR_INVALID_PARAMETER ? " (ERROR_INVALID_PARAMETER: refused)" : "");
    if (code == 0 && !ipv6) {
        std::printf("context %lu; remove it again with: kestrune-info temp-del %lu\n",
                    static_cast<unsigned long>(context), static_cast<unsigned long>(context));
    }
    if (code == ERROR_CALL_NOT_IMPLEMENTED)
        std::puts("The system lacks CreateUnicastIpAddressEntry (Wine has only the read of such addresses).");
    if (code == ERROR_NOT_SUPPORTED && RunsUnderWine())
        std::puts("Wine does not implement AddIPAddress: it answers 50 (ERROR_NOT_SUPPORTED) and adds nothing.");
    return code == 0 ? 0 : 1;
}

int DeleteTemporaryAddress(const Arguments& arguments) {
    const std::string& contextText = arguments.Word(0).narrow;
    char* end = nullptr;
    const unsigned long context = std::strtoul(contextText.c_str(), &end, 0);
    if (contextText.empty() || *end != '\0') return Refuse("CONTEXT must be the number that temp-add printed.");
    _IP_ADDRESS entry;
    entry.dwContext = context;
    const long code = CAdapterInfo::DeleteTempIPAddress(entry);
    std::printf("DeleteTempIPAddress(%lu): code %ld\n", context, code);
    if (code != 0 && RunsUnderWine())
        std::puts("Wine does not implement DeleteIPAddress; no address of ours exists there to remove.");
    return code == 0 ? 0 : 1;
}
