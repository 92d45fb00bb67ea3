// The one place where tests substitute operating-system calls that Wine
// cannot serve or that block (adapter lists and counters, disk device
// control, DHCP notification, process start, sleeps, the shell's connection
// folder, the version query, junctions in directory listings, links and
// races met by the tree delete, the desktop directory lookup).
//
// Library code calls sys::Name(...) instead of ::Name(...). Each forwarder
// reads its entry in g_replacements at the moment of the call: a null entry
// (the state at load, since the table is zero-initialised and has no
// constructor) goes straight to the real function; a test may install its
// own function for the length of a test and remove it again.
#ifndef KESTRUNE_SYSTEM_CALLS_H
#define KESTRUNE_SYSTEM_CALLS_H

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <shlobj.h>

namespace kestrune::sys {

struct SystemCalls {
    // IP Helper lists, counters and addresses.
    decltype(&::GetAdaptersInfo) GetAdaptersInfo;
    decltype(&::GetPerAdapterInfo) GetPerAdapterInfo;
    decltype(&::GetIfTable) GetIfTable;
    decltype(&::AddIPAddress) AddIPAddress;
    decltype(&::DeleteIPAddress) DeleteIPAddress;
    // The blocks that hold IP Helper data: tests see every block freed, and
    // make an allocation fail.
    decltype(&::GlobalAlloc) GlobalAlloc;
    decltype(&::GlobalFree) GlobalFree;
    // Entry points that the library looks up at run time ("DhcpNotifyConfigChange",
    // "SetAdapterIpAddress"): a test answers the lookup with its own function.
    decltype(&::LoadLibraryA) LoadLibraryA;
    decltype(&::GetProcAddress) GetProcAddress;
    decltype(&::FreeLibrary) FreeLibrary;
    // Disk device control.
    decltype(&::CreateFileA) CreateFileA;
    decltype(&::DeviceIoControl) DeviceIoControl;
    decltype(&::CloseHandle) CloseHandle;
    // Process start and waiting.
    decltype(&::WinExec) WinExec;
    decltype(&::Sleep) Sleep;
    // Version query.
    decltype(&::GetVersionExA) GetVersionExA;
    // Root of the shell namespace, through which the connection folder is found.
    decltype(&::SHGetDesktopFolder) SHGetDesktopFolder;
    // Directory listings: tests mark entries as reparse points (junctions),
    // which Wine cannot make.
    decltype(&::FindFirstFileA) FindFirstFileA;
    decltype(&::FindNextFileA) FindNextFileA;
    // Closing a listing: tests count opens against closes.
    decltype(&::FindClose) FindClose;
    // The desktop directory: tests make the shell fail to find it.
    decltype(&::SHGetSpecialFolderPathA) SHGetSpecialFolderPathA;

    // C interface: adapters and traffic.
    // The adapter list with IPv4 and IPv6 (called directly) and the 64-bit
    // interface table with its release (looked up at run time). The table's
    // types are declared only where ws2ipdef.h came before iphlpapi.h, so
    // the table passes here as void* (a MIB_IF_TABLE2*).
    decltype(&::GetAdaptersAddresses) GetAdaptersAddresses;
    DWORD(WINAPI* GetIfTable2)(void** table);
    VOID(WINAPI* FreeMibTable)(PVOID memory);

    // C interface: change watching.
    // The thread that compares the adapter list (the list and the 64-bit
    // table above), and the notifications that wake it: tests script the
    // list, fail the thread's start and fire the notifications themselves.
    decltype(&::CreateThread) CreateThread;
    // Letting the new thread go on (opening the event it waits for): tests
    // run its first callback before the call returns.
    decltype(&::SetEvent) SetEvent;
    // What a comparison reads while nothing changes: the unicast addresses
    // of both families (a MIB_UNICASTIPADDRESS_TABLE*, released with
    // FreeMibTable) beside the 64-bit interface table above.
    DWORD(WINAPI* GetUnicastIpAddressTable)(ADDRESS_FAMILY family, void** table);
    // The toolchain declares these only when <ws2ipdef.h> came before the
    // first <iphlpapi.h>, so they are declared here; the row and table
    // pointers are the platform's MIB_IPINTERFACE_ROW, MIB_UNICASTIPADDRESS_ROW
    // and MIB_IF_TABLE2.
    using ChangeCallback = VOID(WINAPI*)(PVOID context, void* row, int notificationType);
    DWORD(WINAPI* NotifyIpInterfaceChange)
    (ADDRESS_FAMILY family, ChangeCallback callback, PVOID context, BOOLEAN initialNotification, HANDLE* registration);
    DWORD(WINAPI* NotifyUnicastIpAddressChange)
    (ADDRESS_FAMILY family, ChangeCallback callback, PVOID context, BOOLEAN initialNotification, HANDLE* registration);
    DWORD(WINAPI* CancelMibChangeNotify2)(HANDLE registration);

    // C interface: directory trees and search (wide calls).
    // Listings of the wide walks (closed through FindClose above): tests
    // mark entries as links, count opens and record what was asked for.
    decltype(&::FindFirstFileExW) FindFirstFileExW;
    decltype(&::FindNextFileW) FindNextFileW;
    // The program's own path: tests give one longer than MAX_PATH.
    decltype(&::GetModuleFileNameW) GetModuleFileNameW;

    // Directory trees deleted by handle (both faces): the directory above the
    // one named is opened by path, every entry below relative to the handle
    // of the directory that listed it, listed through its own handle and
    // deleted through it (closed through CloseHandle above). Tests mark
    // entries and handles as links, which Wine shows in listings only, count
    // the listings and plant races. The native calls are ntdll's, looked up
    // at run time; their structures pass here as void* (see native_files.h).
    decltype(&::CreateFileW) CreateFileW;
    LONG(NTAPI* NtOpenFile)(HANDLE* file, ACCESS_MASK access, void* object, void* status, ULONG share, ULONG options);
    LONG(NTAPI* NtQueryDirectoryFile)
    (HANDLE file, HANDLE event, void* apc, void* apcContext, void* status, void* entries, ULONG length,
     int informationClass, BOOLEAN single, void* name, BOOLEAN restart);
    LONG(NTAPI* NtQueryInformationFile)
    (HANDLE file, void* status, void* information, ULONG length, int informationClass);
    LONG(NTAPI* NtSetInformationFile)(HANDLE file, void* status, void* information, ULONG length, int informationClass);
    // The full name of what a handle is open on (ObjectNameInformation).
    LONG(NTAPI* NtQueryObject)(HANDLE handle, int informationClass, void* information, ULONG length, ULONG* returned);
    ULONG(NTAPI* RtlNtStatusToDosError)(LONG status);

    // C interface: shell and hardware.
    // The desktop folder (Windows Vista and later, looked up in the shell's
    // module where the desktop function needs it): tests make it fail.
    decltype(&::SHGetKnownFolderPath) SHGetKnownFolderPath;

    // Registry writes.
    // The stored values' writes: tests fail the n-th one. Saving a value
    // before it is written and putting it back go through the wide forms,
    // which move the stored bytes unconverted.
    decltype(&::RegSetValueExA) RegSetValueExA;
    decltype(&::RegQueryValueExW) RegQueryValueExW;
    decltype(&::RegSetValueExW) RegSetValueExW;
    decltype(&::RegDeleteValueA) RegDeleteValueA;

    // C interface: adapter identity and configuration.
    // The conversions between LUID, GUID and index (Windows Vista and
    // later, looked up at run time; a NET_LUID is one 64-bit value).
    DWORD(WINAPI* ConvertInterfaceLuidToGuid)(const ULONG64* luid, GUID* guid);
    DWORD(WINAPI* ConvertInterfaceGuidToLuid)(const GUID* guid, ULONG64* luid);
    DWORD(WINAPI* ConvertInterfaceLuidToIndex)(const ULONG64* luid, DWORD* index);
    DWORD(WINAPI* ConvertInterfaceIndexToLuid)(DWORD index, ULONG64* luid);
    // The restart's commands in UTF-16, the waits of an apply on a library
    // thread (which a cancel or a confirm cuts short) and its clock: tests
    // record the commands, pass the waits at once and move the clock.
    decltype(&::CreateProcessW) CreateProcessW;
    decltype(&::WaitForSingleObject) WaitForSingleObject;
    decltype(&::GetTickCount) GetTickCount;
    // Temporary addresses of both families (Windows Vista and later,
    // looked up at run time; Wine has only the read). The row is the
    // platform's MIB_UNICASTIPADDRESS_ROW.
    VOID(WINAPI* InitializeUnicastIpAddressEntry)(void* row);
    DWORD(WINAPI* CreateUnicastIpAddressEntry)(const void* row);
    DWORD(WINAPI* GetUnicastIpAddressEntry)(void* row);
    DWORD(WINAPI* DeleteUnicastIpAddressEntry)(const void* row);
    // C interface: routes, neighbours, endpoints and statistics.
    // The tables of Windows Vista and later (looked up at run time) pass as
    // void* (MIB_IPFORWARD_TABLE2*, MIB_IPNET_TABLE2*), released with
    // FreeMibTable; the IPv4 calls they fall back to are called directly.
    DWORD(WINAPI* GetIpForwardTable2)(ADDRESS_FAMILY family, void** table);
    DWORD(WINAPI* GetIpNetTable2)(ADDRESS_FAMILY family, void** table);
    decltype(&::GetIpForwardTable) GetIpForwardTable;
    decltype(&::GetIpNetTable) GetIpNetTable;
    decltype(&::GetExtendedTcpTable) GetExtendedTcpTable;
    decltype(&::GetExtendedUdpTable) GetExtendedUdpTable;
    decltype(&::GetTcpTable) GetTcpTable;
    decltype(&::GetUdpTable) GetUdpTable;
    decltype(&::GetIpStatisticsEx) GetIpStatisticsEx;
    decltype(&::GetTcpStatisticsEx) GetTcpStatisticsEx;
    decltype(&::GetUdpStatisticsEx) GetUdpStatisticsEx;
    decltype(&::GetIcmpStatisticsEx) GetIcmpStatisticsEx;
    decltype(&::GetIpStatistics) GetIpStatistics;
    decltype(&::GetTcpStatistics) GetTcpStatistics;
    decltype(&::GetUdpStatistics) GetUdpStatistics;
    decltype(&::GetIcmpStatistics) GetIcmpStatistics;

    // C interface: the connection diagnosis (looked up at run time). The
    // echo calls' option, reply and address structures pass as void*, the
    // resolver's hints and results (ADDRINFOW) too.
    HANDLE(WINAPI* IcmpCreateFile)();
    HANDLE(WINAPI* Icmp6CreateFile)();
    BOOL(WINAPI* IcmpCloseHandle)(HANDLE icmp);
    DWORD(WINAPI* IcmpSendEcho2)
    (HANDLE icmp, HANDLE event, void* apcRoutine, void* apcContext, ULONG destination, void* data, WORD dataSize,
     void* options, void* reply, DWORD replySize, DWORD timeout);
    DWORD(WINAPI* Icmp6SendEcho2)
    (HANDLE icmp, HANDLE event, void* apcRoutine, void* apcContext, void* source, void* destination, void* data,
     WORD dataSize, void* options, void* reply, DWORD replySize, DWORD timeout);
    INT(WSAAPI* GetAddrInfoW)(PCWSTR node, PCWSTR service, const void* hints, void** result);
    VOID(WSAAPI* FreeAddrInfoW)(void* result);
    // The request to a URL, through WinHTTP with the system's proxy
    // settings. Handles (HINTERNET) and the structures of <winhttp.h> pass
    // as void*.
    void*(WINAPI* WinHttpOpen)(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR bypass, DWORD flags);
    void*(WINAPI* WinHttpConnect)(void* session, LPCWSTR server, WORD port, DWORD reserved);
    void*(WINAPI* WinHttpOpenRequest)(void* connection, LPCWSTR verb, LPCWSTR object, LPCWSTR version, LPCWSTR referrer,
                                      LPCWSTR* types, DWORD flags);
    BOOL(WINAPI* WinHttpSendRequest)
    (void* request, LPCWSTR headers, DWORD headersLength, void* optional, DWORD optionalLength, DWORD totalLength,
     DWORD_PTR context);
    BOOL(WINAPI* WinHttpReceiveResponse)(void* request, void* reserved);
    BOOL(WINAPI* WinHttpQueryHeaders)
    (void* request, DWORD level, LPCWSTR name, void* buffer, DWORD* length, DWORD* index);
    BOOL(WINAPI* WinHttpCloseHandle)(void* handle);
    BOOL(WINAPI* WinHttpSetTimeouts)(void* handle, int resolve, int connect, int send, int receive);
    BOOL(WINAPI* WinHttpSetOption)(void* handle, DWORD option, void* buffer, DWORD length);
    BOOL(WINAPI* WinHttpReadData)(void* request, void* buffer, DWORD toRead, DWORD* read);
    BOOL(WINAPI* WinHttpWriteData)(void* request, const void* buffer, DWORD toWrite, DWORD* written);
    BOOL(WINAPI* WinHttpQueryDataAvailable)(void* request, DWORD* available);
    BOOL(WINAPI* WinHttpCrackUrl)(LPCWSTR url, DWORD length, DWORD flags, void* components);
    BOOL(WINAPI* WinHttpGetIEProxyConfigForCurrentUser)(void* config);
    BOOL(WINAPI* WinHttpGetProxyForUrl)(void* session, LPCWSTR url, void* options, void* info);
};

// Installed replacements; all null in production.
extern SystemCalls g_replacements;

#define KESTRUNE_SYSTEM_CALL(name)                                   \
    template <class... Args>                                         \
    inline auto name(Args... args) {                                 \
        auto replacement = g_replacements.name;                      \
        return replacement ? replacement(args...) : ::name(args...); \
    }

KESTRUNE_SYSTEM_CALL(GetAdaptersInfo)
KESTRUNE_SYSTEM_CALL(GetPerAdapterInfo)
KESTRUNE_SYSTEM_CALL(GetIfTable)
KESTRUNE_SYSTEM_CALL(AddIPAddress)
KESTRUNE_SYSTEM_CALL(DeleteIPAddress)
KESTRUNE_SYSTEM_CALL(GlobalAlloc)
KESTRUNE_SYSTEM_CALL(GlobalFree)
KESTRUNE_SYSTEM_CALL(LoadLibraryA)
KESTRUNE_SYSTEM_CALL(GetProcAddress)
KESTRUNE_SYSTEM_CALL(FreeLibrary)
KESTRUNE_SYSTEM_CALL(CreateFileA)
KESTRUNE_SYSTEM_CALL(DeviceIoControl)
KESTRUNE_SYSTEM_CALL(CloseHandle)
KESTRUNE_SYSTEM_CALL(WinExec)
KESTRUNE_SYSTEM_CALL(Sleep)
KESTRUNE_SYSTEM_CALL(GetVersionExA)
KESTRUNE_SYSTEM_CALL(SHGetDesktopFolder)
KESTRUNE_SYSTEM_CALL(FindFirstFileA)
KESTRUNE_SYSTEM_CALL(FindNextFileA)
KESTRUNE_SYSTEM_CALL(FindClose)
KESTRUNE_SYSTEM_CALL(SHGetSpecialFolderPathA)

// Entry points of Windows Vista and later are looked up when they are
// needed, so the DLL keeps loading on older systems, where its older exports
// work and the C interface answers ERROR_CALL_NOT_IMPLEMENTED.
//
// One policy for every module looked up at run time: it comes from the
// system directory, by its full path, and is held for as long as the entry
// point is used. LoadSystemModule (system_directory.h) loads a module for
// the length of one call and frees it at the end (dhcpcsvc.dll and the
// shell, shell32.dll, which is delay-loaded and may not be mapped yet). The
// entries below are IP Helper's: the DLL imports iphlpapi.dll, so it is
// mapped from the system directory for as long as the DLL is, and they are
// found in the mapped module without loading or freeing anything.
// NameEntry() gives the test's replacement, else the platform's function,
// else null.
//
// KESTRUNE_LATE_SYSTEM_CALL_IN names another module that is already mapped
// from the system directory: one the DLL imports (ntdll.dll), one bound at
// first use that the caller has used already (ws2_32.dll, from the
// WSAStartup that every user of its entries makes first), or
// one its caller has loaded through LoadSystemModule (winhttp.dll, which
// stays loaded once used: see LoadWinHttp). Nothing is loaded or freed here.
#define KESTRUNE_LATE_SYSTEM_CALL_IN(module, name)                                        \
    inline decltype(SystemCalls::name) name##Entry() {                                    \
        if (auto replacement = g_replacements.name) return replacement;                   \
        const HMODULE exporter = ::GetModuleHandleW(module);                              \
        return exporter ? reinterpret_cast<decltype(SystemCalls::name)>(                  \
                              reinterpret_cast<void*>(::GetProcAddress(exporter, #name))) \
                        : nullptr;                                                        \
    }
#define KESTRUNE_LATE_SYSTEM_CALL(name) KESTRUNE_LATE_SYSTEM_CALL_IN(L"iphlpapi.dll", name)

// C interface: adapters and traffic.
KESTRUNE_SYSTEM_CALL(GetAdaptersAddresses)
KESTRUNE_LATE_SYSTEM_CALL(GetIfTable2)
KESTRUNE_LATE_SYSTEM_CALL(FreeMibTable)

// C interface: change watching.
KESTRUNE_SYSTEM_CALL(CreateThread)
KESTRUNE_SYSTEM_CALL(SetEvent)
KESTRUNE_LATE_SYSTEM_CALL(GetUnicastIpAddressTable)
KESTRUNE_LATE_SYSTEM_CALL(NotifyIpInterfaceChange)
KESTRUNE_LATE_SYSTEM_CALL(NotifyUnicastIpAddressChange)
KESTRUNE_LATE_SYSTEM_CALL(CancelMibChangeNotify2)

// C interface: directory trees and search (wide calls).
KESTRUNE_SYSTEM_CALL(FindFirstFileExW)
KESTRUNE_SYSTEM_CALL(FindNextFileW)
KESTRUNE_SYSTEM_CALL(GetModuleFileNameW)
KESTRUNE_SYSTEM_CALL(CreateFileW)
KESTRUNE_LATE_SYSTEM_CALL_IN(L"ntdll.dll", NtOpenFile)
KESTRUNE_LATE_SYSTEM_CALL_IN(L"ntdll.dll", NtQueryDirectoryFile)
KESTRUNE_LATE_SYSTEM_CALL_IN(L"ntdll.dll", NtQueryInformationFile)
KESTRUNE_LATE_SYSTEM_CALL_IN(L"ntdll.dll", NtSetInformationFile)
KESTRUNE_LATE_SYSTEM_CALL_IN(L"ntdll.dll", NtQueryObject)
KESTRUNE_LATE_SYSTEM_CALL_IN(L"ntdll.dll", RtlNtStatusToDosError)

// Registry writes.
KESTRUNE_SYSTEM_CALL(RegSetValueExA)
KESTRUNE_SYSTEM_CALL(RegQueryValueExW)
KESTRUNE_SYSTEM_CALL(RegSetValueExW)
KESTRUNE_SYSTEM_CALL(RegDeleteValueA)

// C interface: adapter identity and configuration.
KESTRUNE_LATE_SYSTEM_CALL(ConvertInterfaceLuidToGuid)
KESTRUNE_LATE_SYSTEM_CALL(ConvertInterfaceGuidToLuid)
KESTRUNE_LATE_SYSTEM_CALL(ConvertInterfaceLuidToIndex)
KESTRUNE_LATE_SYSTEM_CALL(ConvertInterfaceIndexToLuid)
KESTRUNE_LATE_SYSTEM_CALL(InitializeUnicastIpAddressEntry)
KESTRUNE_LATE_SYSTEM_CALL(CreateUnicastIpAddressEntry)
KESTRUNE_LATE_SYSTEM_CALL(GetUnicastIpAddressEntry)
KESTRUNE_LATE_SYSTEM_CALL(DeleteUnicastIpAddressEntry)
KESTRUNE_SYSTEM_CALL(CreateProcessW)
KESTRUNE_SYSTEM_CALL(WaitForSingleObject)
KESTRUNE_SYSTEM_CALL(GetTickCount)
// C interface: routes, neighbours, endpoints and statistics.
KESTRUNE_LATE_SYSTEM_CALL(GetIpForwardTable2)
KESTRUNE_LATE_SYSTEM_CALL(GetIpNetTable2)
KESTRUNE_SYSTEM_CALL(GetIpForwardTable)
KESTRUNE_SYSTEM_CALL(GetIpNetTable)
KESTRUNE_LATE_SYSTEM_CALL(GetExtendedTcpTable)
KESTRUNE_LATE_SYSTEM_CALL(GetExtendedUdpTable)
KESTRUNE_SYSTEM_CALL(GetTcpTable)
KESTRUNE_SYSTEM_CALL(GetUdpTable)
KESTRUNE_LATE_SYSTEM_CALL(GetIpStatisticsEx)
KESTRUNE_LATE_SYSTEM_CALL(GetTcpStatisticsEx)
KESTRUNE_LATE_SYSTEM_CALL(GetUdpStatisticsEx)
KESTRUNE_LATE_SYSTEM_CALL(GetIcmpStatisticsEx)
KESTRUNE_SYSTEM_CALL(GetIpStatistics)
KESTRUNE_SYSTEM_CALL(GetTcpStatistics)
KESTRUNE_SYSTEM_CALL(GetUdpStatistics)
KESTRUNE_SYSTEM_CALL(GetIcmpStatistics)

// C interface: the connection diagnosis.
KESTRUNE_LATE_SYSTEM_CALL(IcmpCreateFile)
KESTRUNE_LATE_SYSTEM_CALL(Icmp6CreateFile)
KESTRUNE_LATE_SYSTEM_CALL(IcmpCloseHandle)
KESTRUNE_LATE_SYSTEM_CALL(IcmpSendEcho2)
KESTRUNE_LATE_SYSTEM_CALL(Icmp6SendEcho2)
KESTRUNE_LATE_SYSTEM_CALL_IN(L"ws2_32.dll", GetAddrInfoW)
KESTRUNE_LATE_SYSTEM_CALL_IN(L"ws2_32.dll", FreeAddrInfoW)
KESTRUNE_LATE_SYSTEM_CALL_IN(L"winhttp.dll", WinHttpOpen)
KESTRUNE_LATE_SYSTEM_CALL_IN(L"winhttp.dll", WinHttpConnect)
KESTRUNE_LATE_SYSTEM_CALL_IN(L"winhttp.dll", WinHttpOpenRequest)
KESTRUNE_LATE_SYSTEM_CALL_IN(L"winhttp.dll", WinHttpSendRequest)
KESTRUNE_LATE_SYSTEM_CALL_IN(L"winhttp.dll", WinHttpReceiveResponse)
KESTRUNE_LATE_SYSTEM_CALL_IN(L"winhttp.dll", WinHttpQueryHeaders)
KESTRUNE_LATE_SYSTEM_CALL_IN(L"winhttp.dll", WinHttpCloseHandle)
KESTRUNE_LATE_SYSTEM_CALL_IN(L"winhttp.dll", WinHttpSetTimeouts)
KESTRUNE_LATE_SYSTEM_CALL_IN(L"winhttp.dll", WinHttpSetOption)
KESTRUNE_LATE_SYSTEM_CALL_IN(L"winhttp.dll", WinHttpReadData)
KESTRUNE_LATE_SYSTEM_CALL_IN(L"winhttp.dll", WinHttpWriteData)
KESTRUNE_LATE_SYSTEM_CALL_IN(L"winhttp.dll", WinHttpQueryDataAvailable)
KESTRUNE_LATE_SYSTEM_CALL_IN(L"winhttp.dll", WinHttpCrackUrl)
KESTRUNE_LATE_SYSTEM_CALL_IN(L"winhttp.dll", WinHttpGetIEProxyConfigForCurrentUser)
KESTRUNE_LATE_SYSTEM_CALL_IN(L"winhttp.dll", WinHttpGetProxyForUrl)

#undef KESTRUNE_LATE_SYSTEM_CALL
#undef KESTRUNE_LATE_SYSTEM_CALL_IN
#undef KESTRUNE_SYSTEM_CALL

}  // namespace kestrune::sys

#endif  // KESTRUNE_SYSTEM_CALLS_H
