// A stand-in for the DHCP client service's module, dhcpcsvc.dll, for runs
// under Wine, whose own "DhcpNotifyConfigChange" aborts the process. Put it
// into a prefix's system32 and select it with WINEDLLOVERRIDES=dhcpcsvc=n.
//
// It accepts every notification (result 0). When the environment variable
// KESTRUNE_DHCP_LOG names a file, it appends one line per call to it:
//   DhcpNotifyConfigChange(null, {GUID}, 1, 0, 10.0.0.5, 255.255.255.0, 0) in C:\windows\system32\dhcpcsvc.dll
// with the addresses shown by the bytes of their 32-bit values in memory
// order, and the path of the module that took the call.
//
// WinHTTP's proxy detection asks the module for the options of each
// adapter's DHCP lease ("DhcpRequestParams"); the stand-in knows of no
// lease and says so (ERROR_NOT_FOUND), so that the detection goes on with
// the name service alone.
//
// It also exports "KestruneDhcpStandIn", by which a program tells it from
// the system's own module.
//
// Built against the system only (no C++ runtime DLLs), since it lies in
// system32 apart from them.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

HMODULE g_module = nullptr;

// Appends `piece` to the text in `text`, whose room is `size` bytes.
void Append(char* text, size_t size, const char* piece) {
    const size_t used = std::strlen(text);
    if (used < size) std::snprintf(text + used, size - used, "%s", piece);
}

void AppendAddress(char* text, size_t size, DWORD value) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    char address[16];
    std::snprintf(address, sizeof address, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    Append(text, size, address);
}

void AppendNumber(char* text, size_t size, long long value) {
    char number[24];
    std::snprintf(number, sizeof number, "%lld", value);
    Append(text, size, number);
}

}  // namespace

extern "C" DWORD WINAPI DhcpNotifyConfigChange(LPWSTR server, LPWSTR adapterName, BOOL newAddress, DWORD position,
                                               DWORD address, DWORD mask, int action) {
    char logPath[MAX_PATH];
    const DWORD pathLength = ::GetEnvironmentVariableA("KESTRUNE_DHCP_LOG", logPath, MAX_PATH);
    if (pathLength == 0 || pathLength >= MAX_PATH) return 0;

    char line[1024] = "DhcpNotifyConfigChange(";
    Append(line, sizeof line, server == nullptr ? "null" : "server");
    Append(line, sizeof line, ", ");
    char name[512] = "(null)";
    if (adapterName != nullptr) ::WideCharToMultiByte(CP_ACP, 0, adapterName, -1, name, sizeof name, nullptr, nullptr);
    name[sizeof name - 1] = '\0';
    Append(line, sizeof line, name);
    Append(line, sizeof line, ", ");
    AppendNumber(line, sizeof line, newAddress);
    Append(line, sizeof line, ", ");
    AppendNumber(line, sizeof line, position);
    Append(line, sizeof line, ", ");
    AppendAddress(line, sizeof line, address);
    Append(line, sizeof line, ", ");
    AppendAddress(line, sizeof line, mask);
    Append(line, sizeof line, ", ");
    AppendNumber(line, sizeof line, action);
    Append(line, sizeof line, ") in ");
    char modulePath[MAX_PATH] = "";
    ::GetModuleFileNameA(g_module, modulePath, MAX_PATH);
    Append(line, sizeof line, modulePath);
    Append(line, sizeof line, "\r\n");

    const HANDLE log = ::CreateFileA(logPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        ::WriteFile(log, line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
        ::CloseHandle(log);
    }
    return 0;
}

// The parameter arrays pass by value: a count and a pointer.
struct DhcpParameterArray {
    ULONG count;
    void* parameters;
};

extern "C" DWORD WINAPI DhcpRequestParams(DWORD, void*, LPWSTR, void*, DhcpParameterArray, DhcpParameterArray,
                                          LPBYTE, LPDWORD, LPWSTR) {
    return ERROR_NOT_FOUND;
}

extern "C" int KestruneDhcpStandIn() { return 1; }

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = module;
        ::DisableThreadLibraryCalls(module);
    }
    return TRUE;
}
