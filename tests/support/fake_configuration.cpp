#include "support/fake_configuration.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>

using kestrune::test::ToCodePage;

namespace kestrune::test {

namespace {

// The fakes have fixed platform signatures with no room for an object, so they reach it here,
// without a null check. Only one object may live at a time: a second would take over the calls,
// and the end of either clears the pointer.
FakeConfigurationPlatform* g_current = nullptr;

// Module handles of the fake; never dereferenced.
HMODULE const kDhcpModule = reinterpret_cast<HMODULE>(0x7D100000);
HMODULE const kIpHelperModule = reinterpret_cast<HMODULE>(0x7D200000);

// A handle that the fake never gave out becomes text in the log, where it makes the comparison
// with the expected lines fail.
std::string ModuleName(HMODULE module) {
    if (module == kDhcpModule) return "dhcpcsvc.dll";
    if (module == kIpHelperModule) return "iphlpapi.dll";
    return "unknown module";
}

// The bytes of a 32-bit value in memory order, as dotted text.
std::string AddressText(DWORD value) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    return std::to_string(bytes[0]) + '.' + std::to_string(bytes[1]) + '.' + std::to_string(bytes[2]) + '.' +
           std::to_string(bytes[3]);
}

// A wide text back in the system code page.
std::string Narrow(const wchar_t* text) {
    return ToCodePage(text) + (std::wcslen(text) >= 256 ? " (longer than the buffer)" : "");
}

// The path must equal the full system path, letter case included. A bare "dhcpcsvc.dll" is
// therefore refused like a module that is missing.
HMODULE WINAPI FakeLoadLibraryA(LPCSTR path) {
    RecordCall(std::string("LoadLibraryA ") + path);
    HMODULE module = nullptr;
    if (path == SystemPath("dhcpcsvc.dll") && g_current->dhcpModuleLoads) module = kDhcpModule;
    if (path == SystemPath("iphlpapi.dll") && g_current->ipHelperModuleLoads) module = kIpHelperModule;
    if (module == nullptr) {
        ::SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    ++g_current->modulesHeld;
    return module;
}

// Counts down for whatever handle it gets, so a module freed twice leaves modulesHeld at -1, which
// the destructor reports just as it reports a leak.
BOOL WINAPI FakeFreeLibrary(HMODULE module) {
    RecordCall("FreeLibrary " + ModuleName(module));
    --g_current->modulesHeld;
    return TRUE;
}

// Called through the pointer that FakeGetProcAddress gives out, so its signature and calling
// convention must stay those of the real entry point. The adapter name must not be null, since
// Narrow measures it.
DWORD WINAPI FakeDhcpNotifyConfigChange(LPWSTR server, LPWSTR adapterName, BOOL newAddress, DWORD position,
                                        DWORD address, DWORD mask, int action) {
    RecordCall(std::string("DhcpNotifyConfigChange(") + (server == nullptr ? "null" : "server") + ", " +
               Narrow(adapterName) + ", " + std::to_string(newAddress) + ", " + std::to_string(position) + ", " +
               AddressText(address) + ", " + AddressText(mask) + ", " + std::to_string(action) + ")");
    return g_current->notifyResult;
}

DWORD WINAPI FakeSetAdapterIpAddress(LPSTR adapterName, DWORD option, DWORD address, DWORD mask, DWORD gateway) {
    RecordCall(std::string("SetAdapterIpAddress(") + adapterName + ", " + std::to_string(option) + ", " +
               AddressText(address) + ", " + AddressText(mask) + ", " + AddressText(gateway) + ")");
    return g_current->setAddressResult;
}

// Handle and name must belong together: SetAdapterIpAddress asked of the DHCP module is not found.
// The name must be text, not an ordinal, because it is read as a string.
FARPROC WINAPI FakeGetProcAddress(HMODULE module, LPCSTR name) {
    RecordCall("GetProcAddress " + ModuleName(module) + " " + name);
    const std::string entry = name;
    if (module == kDhcpModule && entry == "DhcpNotifyConfigChange" && g_current->notifyEntryFound)
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FakeDhcpNotifyConfigChange));
    if (module == kIpHelperModule && entry == "SetAdapterIpAddress" && g_current->setAddressEntryFound)
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FakeSetAdapterIpAddress));
    ::SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

BOOL WINAPI FakeGetVersionExA(OSVERSIONINFOA* info) {
    RecordCall("GetVersionExA");
    // 148 is the size of OSVERSIONINFOA: five 4-byte fields and 128 characters of text. The longer
    // OSVERSIONINFOEXA would fail here.
    EXPECT_EQ(148u, info->dwOSVersionInfoSize);
    if (!g_current->versionQuerySucceeds) return FALSE;
    info->dwMajorVersion = g_current->majorVersion;
    info->dwMinorVersion = 1;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    return TRUE;
}

UINT WINAPI FakeWinExec(LPCSTR commandLine, UINT show) {
    RecordCall(std::string("WinExec ") + commandLine + " show=" + std::to_string(show));
    // WinExec reports success by a value above 31, so the caller takes the command as started
    // although nothing runs.
    return 33;
}

// Returns at once and leaves tick alone; only the fake wait moves the clock.
void WINAPI FakeSleep(DWORD milliseconds) { RecordCall("Sleep " + std::to_string(milliseconds)); }

// Used for the wide command line, so that characters outside the system code page still reach the
// log.
std::string Utf8(const wchar_t* text) {
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(bytes > 0 ? bytes : 1, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, &utf8[0], bytes, nullptr, nullptr);
    utf8.resize(std::strlen(utf8.c_str()));
    return utf8;
}

BOOL WINAPI FakeCreateProcessW(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                               BOOL inherit, DWORD flags, LPVOID environment, LPCWSTR, LPSTARTUPINFOW startup,
                               LPPROCESS_INFORMATION process) {
    RecordCall("CreateProcessW " + Utf8(commandLine));
    EXPECT_EQ(SystemPath("netsh.exe"), Utf8(application));
    EXPECT_FALSE(inherit);
    EXPECT_EQ(nullptr, environment);
    EXPECT_EQ(static_cast<DWORD>(CREATE_NO_WINDOW), flags & CREATE_NO_WINDOW);
    EXPECT_EQ(SW_HIDE, startup->wShowWindow);
    // No process exists, so the caller gets null handles along with the success.
    process->hProcess = nullptr;
    process->hThread = nullptr;
    return TRUE;
}

DWORD WINAPI FakeWaitForSingleObject(HANDLE object, DWORD milliseconds) {
    RecordCall("Wait " + std::to_string(milliseconds));
    // Polls the real object without blocking. A signalled object costs no time; any other result
    // counts as a timeout and moves the clock, so a wait of 10000 takes tick from 1000000 to
    // 1010000.
    if (::WaitForSingleObject(object, 0) == WAIT_OBJECT_0) return WAIT_OBJECT_0;
    g_current->tick += milliseconds;
    return WAIT_TIMEOUT;
}

DWORD WINAPI FakeGetTickCount() { return g_current->tick; }

DWORD WINAPI FakeAddIPAddress(IPAddr address, IPMask mask, DWORD index, PULONG context, PULONG instance) {
    RecordCall("AddIPAddress(" + AddressText(address) + ", " + AddressText(mask) + ", " + std::to_string(index) + ")");
    // A null instance fails the test but is not written through. The context is stored even when
    // addResult is an error.
    EXPECT_NE(nullptr, instance);
    *context = g_current->addedContext;
    if (instance != nullptr) *instance = 1;
    return g_current->addResult;
}

DWORD WINAPI FakeDeleteIPAddress(ULONG context) {
    // The context is logged in decimal: the default 0x1234 appears as 4660.
    RecordCall("DeleteIPAddress(" + std::to_string(context) + ")");
    return g_current->deleteResult;
}

}  // namespace

std::string SystemPath(const char* fileName) {
    char directory[MAX_PATH] = {};
    EXPECT_NE(0u, ::GetSystemDirectoryA(directory, MAX_PATH));
    return std::string(directory) + "\\" + fileName;
}

FakeConfigurationPlatform::FakeConfigurationPlatform() {
    // Set before the functions are installed, since each of them relies on it.
    g_current = this;
    calls_->LoadLibraryA = &FakeLoadLibraryA;
    calls_->GetProcAddress = &FakeGetProcAddress;
    calls_->FreeLibrary = &FakeFreeLibrary;
    calls_->GetVersionExA = &FakeGetVersionExA;
    calls_->WinExec = &FakeWinExec;
    calls_->Sleep = &FakeSleep;
    calls_->AddIPAddress = &FakeAddIPAddress;
    calls_->DeleteIPAddress = &FakeDeleteIPAddress;
    calls_->CreateProcessW = &FakeCreateProcessW;
    calls_->WaitForSingleObject = &FakeWaitForSingleObject;
    calls_->GetTickCount = &FakeGetTickCount;
}

FakeConfigurationPlatform::~FakeConfigurationPlatform() {
    // This body runs before calls_ is destroyed, while the fakes are still installed, so threads
    // that use them must have ended by now.
    EXPECT_EQ(0, modulesHeld) << "modules loaded and not freed";
    g_current = nullptr;
}

// Goes through inet_addr rather than returning the text, so a short form such as "10.1" is
// expected as 10.0.0.1.
std::string Converted(const std::string& text) { return AddressText(::inet_addr(text.c_str())); }

// Must match the line of FakeDhcpNotifyConfigChange field by field; the fixed values are a null
// server, newAddress 1 and action 0.
std::string NotifyLine(const std::string& adapterName, int position, const std::string& address,
                       const std::string& mask) {
    return "DhcpNotifyConfigChange(null, " + adapterName + ", 1, " + std::to_string(position) + ", " +
           Converted(address) + ", " + Converted(mask) + ", 0)";
}

std::vector<std::string> NotificationCalls(const std::string& adapterName, int position, const std::string& address,
                                           const std::string& mask) {
    return {"LoadLibraryA " + SystemPath("dhcpcsvc.dll"), "GetProcAddress dhcpcsvc.dll DhcpNotifyConfigChange",
            NotifyLine(adapterName, position, address, mask), "FreeLibrary dhcpcsvc.dll"};
}

// A module that did not load must not be freed, hence the single line in that case.
std::vector<std::string> FailedLookupCalls(const char* module, const char* entryPoint, bool moduleLoads) {
    const std::string load = "LoadLibraryA " + SystemPath(module);
    if (!moduleLoads) return {load};
    return {load, std::string("GetProcAddress ") + module + " " + entryPoint, std::string("FreeLibrary ") + module};
}

std::vector<std::string> RestartCalls(const std::string& connectionName) {
    // The two spaces before "admin=" belong to the expected command, because the lines are
    // compared as exact text.
    const std::string command =
        "WinExec \"" + SystemPath("netsh.exe") + "\" interface set interface name=\"" + connectionName + "\"  admin=";
    return {command + "disabled show=0", "Sleep 10000", command + "enabled show=0", "Sleep 10000"};
}

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> calls) {
    std::vector<std::string> all;
    for (const std::vector<std::string>& part : calls) all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace kestrune::test
