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
// values of both keys are shown before and after.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <string>
#include <vector>

#include <Kestrune.h>
#include <KestruneApi.h>

#include "json_document.h"
#include "wide_console.h"

namespace {

const char kInterfaces[] = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\";
const char kIpv6Interfaces[] = "SYSTEM\\CurrentControlSet\\Services\\Tcpip6\\Parameters\\Interfaces\\";

bool RunsUnderWine() { return ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }

// Under Wine the DHCP client service's notification is a stub that aborts
// the process; only our stand-in module may take it there.
bool DhcpNotificationIsSafe() {
    if (!RunsUnderWine()) return true;
    char path[MAX_PATH] = {};
    const UINT length = ::GetSystemDirectoryA(path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH - 14) return false;
    std::strcat(path, "\\dhcpcsvc.dll");
    HMODULE module = ::LoadLibraryA(path);
    const bool standIn = module != nullptr && ::GetProcAddress(module, "KestruneDhcpStandIn") != nullptr;
    if (module != nullptr) ::FreeLibrary(module);
    return standIn;
}

// A dotted IPv4 address: four decimal numbers of at most 255.
bool IsDottedAddress(const std::string& text) {
    int parts = 0;
    size_t start = 0;
    for (;;) {
        const size_t dot = text.find('.', start);
        const std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos ||
            std::atoi(part.c_str()) > 255)
            return false;
        ++parts;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts == 4;
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        pieces.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return pieces;
        start = end + 1;
    }
}

int Refuse(const std::string& message) {
    std::fprintf(stderr, "%s\nNothing was changed.\n", message.c_str());
    return 2;
}

// One stored value as the system keeps it.
void ShowValue(HKEY key, const char* name) {
    BYTE data[1024] = {};
    DWORD type = 0;
    DWORD bytes = sizeof data - 2;
    std::printf("   %-22s", name);
    if (key == nullptr || ::RegQueryValueExA(key, name, nullptr, &type, data, &bytes) != ERROR_SUCCESS) {
        std::puts("(not stored)");
        return;
    }
    if (type == REG_DWORD && bytes == 4) {
        DWORD value = 0;
        std::memcpy(&value, data, 4);
        std::printf("REG_DWORD     %lu\n", static_cast<unsigned long>(value));
    } else if (type == REG_MULTI_SZ) {
        std::printf("REG_MULTI_SZ ");
        const char* text = reinterpret_cast<const char*>(data);
        if (text[0] == '\0') std::printf(" (empty list)");
        for (DWORD at = 0; at < bytes && text[at] != '\0'; at += static_cast<DWORD>(std::strlen(text + at)) + 1)
            std::printf(" \"%s\"", text + at);
        std::printf("  (%lu bytes)\n", static_cast<unsigned long>(bytes));
    } else if (type == REG_SZ || type == REG_EXPAND_SZ) {
        std::printf("REG_SZ        \"%s\"  (%lu bytes)\n", reinterpret_cast<const char*>(data),
                    static_cast<unsigned long>(bytes));
    } else {
        std::printf("type %lu, %lu bytes\n", static_cast<unsigned long>(type), static_cast<unsigned long>(bytes));
    }
}

void ShowKey(const std::string& path, std::initializer_list<const char*> names) {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) key = nullptr;
    std::printf(" HKLM\\%s%s\n", path.c_str(), key == nullptr ? " (no such key)" : "");
    if (key == nullptr) return;
    for (const char* name : names) ShowValue(key, name);
    ::RegCloseKey(key);
}

void ShowStoredValues(const std::string& adapterName, const char* when, bool bothKeys = false) {
    std::printf("Stored values %s:\n", when);
    ShowKey(kInterfaces + adapterName, {"EnableDHCP", "IPAddress", "SubnetMask", "DefaultGateway",
                                        "DefaultGatewayMetric", "NameServer", "Domain"});
    if (bothKeys) ShowKey(kIpv6Interfaces + adapterName, {"NameServer"});
    std::puts("");
}

// Under Wine the stand-in module logs each notification it takes to the
// file that KESTRUNE_DHCP_LOG names; shows them after the call.
class StandInLog {
public:
    StandInLog() {
        if (!RunsUnderWine()) return;
        char temp[MAX_PATH] = {};
        ::GetTempPathA(MAX_PATH, temp);
        path_ = std::string(temp) + "kestrune-info-dhcp.log";
        ::DeleteFileA(path_.c_str());
        ::SetEnvironmentVariableA("KESTRUNE_DHCP_LOG", path_.c_str());
    }
    ~StandInLog() {
        if (path_.empty()) return;
        ::SetEnvironmentVariableA("KESTRUNE_DHCP_LOG", nullptr);
        ::DeleteFileA(path_.c_str());
    }
    StandInLog(const StandInLog&) = delete;
    StandInLog& operator=(const StandInLog&) = delete;

    void Show() const {
        if (path_.empty()) return;
        std::puts("Notifications that the stand-in DHCP client module took:");
        FILE* log = std::fopen(path_.c_str(), "r");
        char line[1024];
        bool any = false;
        while (log != nullptr && std::fgets(line, sizeof line, log) != nullptr) {
            std::printf("   %s", line);
            any = true;
        }
        if (log != nullptr) std::fclose(log);
        std::puts(any ? "" : "   (none)\n");
    }

private:
    std::string path_;
};

std::wstring Wide(const std::string& text) {
    const int chars = ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(chars > 0 ? chars : 1), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], chars);
    wide.resize(std::wcslen(wide.c_str()));
    return wide;
}

void SetField(WCHAR (&field)[64], const std::string& text) {
    std::memset(field, 0, sizeof field);
    const std::wstring wide = Wide(text);
    std::wcsncpy(field, wide.c_str(), 63);
}

// The prefix length of "24" or of a dotted mask "255.255.255.0"; 33 (which
// the library refuses) for anything else.
DWORD PrefixOf(const std::string& text) {
    if (!text.empty() && text.size() <= 2 && text.find_first_not_of("0123456789") == std::string::npos)
        return static_cast<DWORD>(std::atoi(text.c_str()));
    if (!IsDottedAddress(text)) return 33;
    unsigned long mask = 0;
    for (const std::string& part : Split(text, '.')) mask = mask << 8 | std::strtoul(part.c_str(), nullptr, 10);
    DWORD prefix = 0;
    while (prefix < 32 && (mask & (0x80000000ul >> prefix)) != 0) ++prefix;
    return (prefix == 0 ? 0 : (0xFFFFFFFFul << (32 - prefix)) & 0xFFFFFFFFul) == mask ? prefix : 33;
}

// Parses the options of "set" into the record; false with a message when
// they are not understood. The texts are checked by the library itself.
bool EditRecord(int argc, char** argv, KESTRUNE_CONFIGURATION& config, DWORD& trialSeconds, std::string& message) {
    bool isStatic = false;
    bool isDhcp = false;
    bool gatewayGiven = false;
    config.dwFields = KESTRUNE_CONFIG_ADDRESSING;
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--dhcp") {
            isDhcp = true;
            continue;
        }
        if (i + 1 >= argc ||
            (option != "--static" && option != "--gateway" && option != "--dns" && option != "--try")) {
            message = "Unknown or incomplete option: " + option;
            return false;
        }
        const std::string value = argv[++i];
        if (option == "--static") {
            isStatic = true;
            config.cAddresses = 0;
            for (const std::string& pair : Split(value, ',')) {
                const std::vector<std::string> parts = Split(pair, '/');
                if (parts.size() != 2 || config.cAddresses >= KESTRUNE_CONFIG_MAX_ADDRESSES) {
                    message = "Not an ADDR/PREFIX (or ADDR/MASK) pair: " + pair;
                    return false;
                }
                SetField(config.addresses[config.cAddresses].szAddress, parts[0]);
                config.addresses[config.cAddresses++].dwPrefixLength = PrefixOf(parts[1]);
            }
        } else if (option == "--gateway") {
            if (!gatewayGiven) config.cGateways = 0;
            gatewayGiven = true;
            const std::vector<std::string> parts = Split(value, ':');
            if (parts.size() > 2 || config.cGateways >= KESTRUNE_CONFIG_MAX_GATEWAYS) {
                message = "Not a gateway GW[:METRIC]: " + value;
                return false;
            }
            SetField(config.gateways[config.cGateways].szAddress, parts[0]);
            config.gateways[config.cGateways++].dwMetric =
                parts.size() == 2 ? static_cast<DWORD>(std::strtoul(parts[1].c_str(), nullptr, 10)) : 0;
        } else if (option == "--dns") {
            // Servers of both families in one list, each to its own.
            config.dwFields |= KESTRUNE_CONFIG_DNS_IPV4 | KESTRUNE_CONFIG_DNS_IPV6;
            config.cDnsServers = 0;
            config.cIpv6DnsServers = 0;
            for (const std::string& server : Split(value, ',')) {
                const bool ipv6 = server.find(':') != std::string::npos;
                DWORD& count = ipv6 ? config.cIpv6DnsServers : config.cDnsServers;
                if (count >= KESTRUNE_CONFIG_MAX_DNS_SERVERS) {
                    message = "At most 8 DNS servers of each family.";
                    return false;
                }
                SetField((ipv6 ? config.ipv6DnsServers : config.dnsServers)[count++].szAddress, server);
            }
        } else {
            char* end = nullptr;
            const unsigned long seconds = std::strtoul(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || seconds < 1 || seconds > 3600) {
                message = "--try takes a number of seconds from 1 to 3600: " + value;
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
    for (int bit = 0; bit < 8; ++bit)
        if (changed & (1u << bit)) text += std::string(text.empty() ? "" : ", ") + kNames[bit];
    return text.empty() ? "nothing" : text;
}

int ShowCode(const char* what, DWORD code) {
    std::printf("%s: code %lu%s\n", what, static_cast<unsigned long>(code),
                code == ERROR_INVALID_PARAMETER ? " (ERROR_INVALID_PARAMETER: refused, nothing written)"
                : code == ERROR_NOT_FOUND       ? " (ERROR_NOT_FOUND: the system keeps no settings for this adapter)"
                                                : "");
    return code == 0 ? 0 : 1;
}

}  // namespace

int SetConfiguration(int argc, char** argv) {
    const std::string adapterName = argv[2];
    const std::wstring wideName = Wide(adapterName);
    KESTRUNE_CONFIGURATION config;
    std::memset(&config, 0, sizeof config);
    config.cbSize = sizeof config;
    if (const DWORD read = KestruneReadConfiguration(wideName.c_str(), &config); read != 0)
        return ShowCode("KestruneReadConfiguration", read);
    DWORD trialSeconds = 0;
    std::string message;
    if (!EditRecord(argc, argv, config, trialSeconds, message)) return Refuse(message);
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

    ShowStoredValues(adapterName, "before", true);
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
    ShowStoredValues(adapterName, "after", true);
    return progress.finalStage == KESTRUNE_APPLY_STAGE_FAILED ? 1 : 0;
}

namespace {

std::string JsonText(const WCHAR* text) { return json::Text(text); }

std::string MaskText(DWORD prefix) {
    const unsigned long mask = prefix == 0 ? 0 : (0xFFFFFFFFul << (32 - prefix)) & 0xFFFFFFFFul;
    return std::to_string(mask >> 24) + "." + std::to_string((mask >> 16) & 0xFF) + "." +
           std::to_string((mask >> 8) & 0xFF) + "." + std::to_string(mask & 0xFF);
}

// A JSON list of `count` entries, each made by `entry`.
template <class Entry>
std::string JsonList(DWORD count, Entry entry) {
    std::string json = "[";
    for (DWORD i = 0; i < count; ++i) json += (i == 0 ? "" : ", ") + entry(i);
    return json + "]";
}

}  // namespace

int ShowConfiguration(const std::string& adapterName, bool json) {
    const json::Object document = JsonDocument("configuration");
    const std::wstring wideName = Wide(adapterName);
    KESTRUNE_CONFIGURATION config;
    std::memset(&config, 0, sizeof config);
    config.cbSize = sizeof config;
    const DWORD read = KestruneReadConfiguration(wideName.c_str(), &config);
    if (read != 0) return ShowCode("KestruneReadConfiguration", read);
    WCHAR connection[512] = {};
    DWORD capacity = 512;
    const bool named = KestruneGetConnectionName(wideName.c_str(), connection, &capacity) == 0;
    const bool ipv6 = (config.dwFields & KESTRUNE_CONFIG_DNS_IPV6) != 0;
    if (json) {
        UseUtf8Console();
        std::string out = document.Json();
        out.pop_back();
        out += ", \"adapterName\": " + JsonText(wideName.c_str()) +
               ", \"connectionName\": " + (named ? JsonText(connection) : "null") + ", ";
        out += "\"ipv4\": {\"addressing\": \"" + std::string(config.bDhcpEnabled ? "dhcp" : "static") +
               "\", \"enableDhcp\": " + (config.bDhcpEnabled ? "1" : "0") + ", \"addresses\": " +
               JsonList(config.cAddresses,
                        [&](DWORD i) {
                            return "{\"address\": " + JsonText(config.addresses[i].szAddress) +
                                   ", \"prefixLength\": " + std::to_string(config.addresses[i].dwPrefixLength) +
                                   ", \"mask\": \"" + MaskText(config.addresses[i].dwPrefixLength) + "\"}";
                        }) +
               ", \"gateways\": " +
               JsonList(config.cGateways,
                        [&](DWORD i) {
                            return "{\"address\": " + JsonText(config.gateways[i].szAddress) +
                                   ", \"metric\": " + std::to_string(config.gateways[i].dwMetric) + "}";
                        }) +
               ", \"dnsServers\": " +
               JsonList(config.cDnsServers, [&](DWORD i) { return JsonText(config.dnsServers[i].szAddress); }) + "}, ";
        out += "\"ipv6\": {\"keyStored\": " + std::string(ipv6 ? "true" : "false") + ", \"dnsServers\": " +
               (ipv6 ? JsonList(config.cIpv6DnsServers,
                                [&](DWORD i) { return JsonText(config.ipv6DnsServers[i].szAddress); })
                     : "null") +
               "}, ";
        out += "\"dnsSuffix\": " + (config.szDnsSuffix[0] != L'\0' ? JsonText(config.szDnsSuffix) : "null") + "}";
        std::puts(out.c_str());
        return 0;
    }
    UseUtf8Console();
    std::printf("%s  connection \"%s\"\n", adapterName.c_str(), named ? Utf8(connection).c_str() : "(none stored)");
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
    return 0;
}

int AddTemporaryAddress(const std::string& adapterName, const std::string& address, const std::string& mask) {
    if (address.find(':') != std::string::npos) {
        // IPv6 through the C interface: ADDR PREFIX.
        DWORD context = 0;
        const DWORD code =
            KestruneAddTemporaryAddress(Wide(adapterName).c_str(), Wide(address).c_str(),
                                        static_cast<DWORD>(std::strtoul(mask.c_str(), nullptr, 10)), &context);
        std::printf("KestruneAddTemporaryAddress: code %lu\n", static_cast<unsigned long>(code));
        if (code == ERROR_CALL_NOT_IMPLEMENTED)
            std::puts("The system lacks CreateUnicastIpAddressEntry (Wine has only the read of such addresses).");
        return code == 0 ? 0 : 1;
    }
    if (!IsDottedAddress(address) || !IsDottedAddress(mask)) return Refuse("ADDR and MASK must be dotted IPv4 texts.");
    _IP_ADDRESS entry{address, mask, 0};
    const long code = CAdapterInfo::AddTempIPAddress(adapterName, entry);
    if (code == -1) {
        std::printf("AddTempIPAddress: -1, no Ethernet adapter %s in the live listing\n", adapterName.c_str());
        return 1;
    }
    std::printf("AddTempIPAddress: code %ld, context %lu\n", code, static_cast<unsigned long>(entry.dwContext));
    if (code == 0)
        std::printf("Remove it again with: kestrune-info temp-del %lu\n", static_cast<unsigned long>(entry.dwContext));
    if (code == ERROR_NOT_SUPPORTED && RunsUnderWine())
        std::puts("Wine does not implement AddIPAddress: it answers 50 (ERROR_NOT_SUPPORTED) and adds nothing.");
    return code == 0 ? 0 : 1;
}

int DeleteTemporaryAddress(const std::string& contextText) {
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
