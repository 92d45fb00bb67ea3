// kestrune-info's configuration commands:
//   set GUID --static ADDR/MASK[,ADDR/MASK...] [--gateway GW[:METRIC]] [--dns A[,B]]
//   set GUID --dhcp [--dns A[,B]]
//   temp-add GUID ADDR MASK
//   temp-del CONTEXT
// "set" edits the adapter's record from the stored listing and applies it
// with the record writer, showing the stored values before and after.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <Kestrune.h>

namespace {

const char kInterfaces[] = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\";

bool RunsUnderWine() {
    return ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

// The same test the library makes before restarting a connection.
bool RestartsConnections() {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    return ::GetVersionExA(&version) && version.dwMajorVersion >= 6;
}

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

void ShowStoredValues(const std::string& adapterName, const char* when) {
    HKEY key = nullptr;
    const std::string path = kInterfaces + adapterName;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) key = nullptr;
    std::printf("Stored values %s (HKLM\\%s):\n", when, path.c_str());
    for (const char* name :
         {"EnableDHCP", "IPAddress", "SubnetMask", "DefaultGateway", "DefaultGatewayMetric", "NameServer"})
        ShowValue(key, name);
    if (key != nullptr) ::RegCloseKey(key);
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

// Counts the seconds of the connection restart on one line, so that the
// 20 seconds it blocks never look like a hang.
class RestartCounter {
public:
    explicit RestartCounter(const std::string& connectionName) {
        std::printf("Restarting the connection \"%s\": disabled for 10 s, then enabled for 10 s.\n",
                    connectionName.c_str());
        std::fflush(stdout);
        done_ = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (done_ != nullptr) thread_ = ::CreateThread(nullptr, 0, &RestartCounter::Count, this, 0, nullptr);
    }
    ~RestartCounter() {
        if (done_ != nullptr) ::SetEvent(done_);
        if (thread_ != nullptr) {
            ::WaitForSingleObject(thread_, INFINITE);
            ::CloseHandle(thread_);
        }
        if (done_ != nullptr) ::CloseHandle(done_);
        std::printf("\r   waited %lu s: the connection is up again.      \n\n", seconds_);
    }
    RestartCounter(const RestartCounter&) = delete;
    RestartCounter& operator=(const RestartCounter&) = delete;

private:
    static DWORD WINAPI Count(void* self) {
        auto* counter = static_cast<RestartCounter*>(self);
        while (::WaitForSingleObject(counter->done_, 1000) == WAIT_TIMEOUT) {
            ++counter->seconds_;
            std::printf("\r   waiting: %2lu s of 20 s", counter->seconds_);
            std::fflush(stdout);
        }
        return 0;
    }

    HANDLE done_ = nullptr;
    HANDLE thread_ = nullptr;
    unsigned long seconds_ = 0;
};

// Parses the options of "set" into the record; false with a message when
// they are not understood.
bool EditRecord(int argc, char** argv, _ADAPTER_INFO& record, std::string& message) {
    bool isStatic = false;
    bool isDhcp = false;
    bool gatewayGiven = false;
    bool dnsGiven = false;
    std::vector<_IP_ADDRESS> addresses, gateways, servers;
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--dhcp") {
            isDhcp = true;
            continue;
        }
        if (i + 1 >= argc || (option != "--static" && option != "--gateway" && option != "--dns")) {
            message = "Unknown or incomplete option: " + option;
            return false;
        }
        const std::string value = argv[++i];
        if (option == "--static") {
            isStatic = true;
            for (const std::string& pair : Split(value, ',')) {
                const std::vector<std::string> parts = Split(pair, '/');
                if (parts.size() != 2 || !IsDottedAddress(parts[0]) || !IsDottedAddress(parts[1])) {
                    message = "Not an ADDR/MASK pair of dotted IPv4 texts: " + pair;
                    return false;
                }
                addresses.push_back({parts[0], parts[1], 0});
            }
        } else if (option == "--gateway") {
            gatewayGiven = true;
            const std::vector<std::string> parts = Split(value, ':');
            const bool metricOk = parts.size() == 1 || (parts.size() == 2 && !parts[1].empty() && parts[1].size() <= 4 &&
                                                        parts[1].find_first_not_of("0123456789") == std::string::npos);
            if (!IsDottedAddress(parts[0]) || !metricOk) {
                message = "Not a gateway GW[:METRIC] (dotted IPv4, metric 0 to 9999): " + value;
                return false;
            }
            gateways.push_back({parts[0], parts.size() == 2 ? parts[1] : "0", 0});
        } else {
            dnsGiven = true;
            const std::vector<std::string> parts = Split(value, ',');
            for (const std::string& server : parts) {
                if (!IsDottedAddress(server) || parts.size() > 2) {
                    message = "Not one or two DNS servers A[,B] as dotted IPv4: " + value;
                    return false;
                }
                servers.push_back({server, "", 0});
            }
        }
    }
    if (isStatic == isDhcp) {
        message = "Give either --static ADDR/MASK[,...] or --dhcp.";
        return false;
    }
    if (isDhcp && gatewayGiven) {
        message = "--gateway goes with --static: under DHCP the gateways come from the DHCP server.";
        return false;
    }
    record.bDhcpEnabled = isDhcp;
    if (isStatic) record.vecIpAddress = addresses;
    if (gatewayGiven) record.vecGateway = gateways;
    if (dnsGiven) record.vecDnsServer = servers;
    // Automatic DNS only for DHCP without servers of its own.
    record.bAutoDns = isDhcp && !dnsGiven;
    return true;
}

}  // namespace

int SetConfiguration(int argc, char** argv) {
    const std::string adapterName = argv[2];
    std::vector<_ADAPTER_INFO> records;
    if (CAdapterInfo::GetAdapterInfoEx(records) != 0) return Refuse("The adapter list cannot be obtained.");
    _ADAPTER_INFO* found = nullptr;
    for (_ADAPTER_INFO& record : records)
        if (record.strAdapterName == adapterName) found = &record;
    if (found == nullptr) return Refuse("No adapter " + adapterName + " in the stored listing (kestrune-info adapters --stored).");

    _ADAPTER_INFO record = *found;
    std::string message;
    if (!EditRecord(argc, argv, record, message)) return Refuse(message);
    if (!DhcpNotificationIsSafe()) {
        return Refuse(
            "Under Wine, DhcpNotifyConfigChange of dhcpcsvc.dll is a stub that aborts the process. Put the\n"
            "stand-in dhcpcsvc.dll of the build (build/stand-in) into the prefix's system32 and run with\n"
            "WINEDLLOVERRIDES=dhcpcsvc=n; scripts/demo does both.");
    }

    ShowStoredValues(adapterName, "before");
    const StandInLog notifications;
    long result;
    if (RestartsConnections()) {
        RestartCounter counter(record.strConnectionName);
        result = CAdapterInfo::SetAdapterIPInfo(record);
    } else {
        result = CAdapterInfo::SetAdapterIPInfo(record);
    }
    std::printf("SetAdapterIPInfo: %ld (%s)\n\n", result,
                result == 0 ? "stored; the DHCP client service was notified"
                       : "nothing stored: the interface key did not open (the system keeps no settings\n"
                         "for this adapter, and the writer never creates the key), or a list is too long\n"
                         "for its 256-byte value");
    notifications.Show();
    ShowStoredValues(adapterName, "after");
    return result == 0 ? 0 : 1;
}

int AddTemporaryAddress(const std::string& adapterName, const std::string& address, const std::string& mask) {
    if (!IsDottedAddress(address) || !IsDottedAddress(mask)) return Refuse("ADDR and MASK must be dotted IPv4 texts.");
    _IP_ADDRESS entry{address, mask, 0};
    const long code = CAdapterInfo::AddTempIPAddress(adapterName, entry);
    if (code == -1) {
        std::printf("AddTempIPAddress: -1, no Ethernet adapter %s in the live listing\n", adapterName.c_str());
        return 1;
    }
    std::printf("AddTempIPAddress: code %ld, context %lu\n", code, static_cast<unsigned long>(entry.dwContext));
    if (code == 0) std::printf("Remove it again with: kestrune-info temp-del %lu\n", static_cast<unsigned long>(entry.dwContext));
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
