// The one place where tests substitute operating-system calls that Wine
// cannot serve or that block (adapter lists and counters, disk device
// control, DHCP notification, process start, sleeps, the shell's connection
// folder, the version query, junctions in directory listings, the desktop
// directory lookup).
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
    // Letting the new thread run: tests run its first callback before the
    // call returns, or make the call fail.
    decltype(&::ResumeThread) ResumeThread;
    // What a comparison reads while nothing changes: the unicast addresses
    // of both families (a MIB_UNICASTIPADDRESS_TABLE*, released with
    // FreeMibTable) beside the 64-bit interface table above.
    DWORD(WINAPI* GetUnicastIpAddressTable)(ADDRESS_FAMILY family, void** table);
    // The toolchain declares these only when <ws2ipdef.h> came before the
    // first <iphlpapi.h>, so they are declared here; the row and table
    // pointers are the platform's MIB_IPINTERFACE_ROW, MIB_UNICASTIPADDRESS_ROW
    // and MIB_IF_TABLE2.
    using ChangeCallback = VOID(WINAPI*)(PVOID context, void* row, int notificationType);
    DWORD(WINAPI* NotifyIpInterfaceChange)(ADDRESS_FAMILY family, ChangeCallback callback, PVOID context,
                                           BOOLEAN initialNotification, HANDLE* registration);
    DWORD(WINAPI* NotifyUnicastIpAddressChange)(ADDRESS_FAMILY family, ChangeCallback callback, PVOID context,
                                                BOOLEAN initialNotification, HANDLE* registration);
    DWORD(WINAPI* CancelMibChangeNotify2)(HANDLE registration);

    // C interface: directory trees and search (wide calls).
    // Listings of the wide walks (closed through FindClose above): tests
    // mark entries as links, count opens and record what was asked for.
    decltype(&::FindFirstFileExW) FindFirstFileExW;
    decltype(&::FindNextFileW) FindNextFileW;
    // The program's own path: tests give one longer than MAX_PATH.
    decltype(&::GetModuleFileNameW) GetModuleFileNameW;

    // C interface: shell and hardware.
    // The desktop folder (Windows Vista and later): tests make it fail.
    decltype(&::SHGetKnownFolderPath) SHGetKnownFolderPath;

    // Registry writes.
    // The stored values' writes: tests fail the n-th one. Saving a value
    // before it is written and putting it back go through the wide forms,
    // which move the stored bytes unconverted.
    decltype(&::RegSetValueExA) RegSetValueExA;
    decltype(&::RegQueryValueExW) RegQueryValueExW;
    decltype(&::RegSetValueExW) RegSetValueExW;
    decltype(&::RegDeleteValueA) RegDeleteValueA;
};

// Installed replacements; all null in production.
extern SystemCalls g_replacements;

#define KESTRUNE_SYSTEM_CALL(name)                                          \
    template <class... Args>                                                \
    inline auto name(Args... args) {                                        \
        auto replacement = g_replacements.name;                             \
        return replacement ? replacement(args...) : ::name(args...);        \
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

// The module `module` of the system directory ("shell32.dll"): the one
// already mapped, else loaded now. The COM and shell modules are
// delay-loaded, so they may not be mapped yet; a module loaded here stays
// for the process, as a delay-loaded one does. Null when it cannot be had.
HMODULE LateModule(const wchar_t* module);

// Entry points of Windows Vista and later are looked up in the module that
// exports them, which the library imports, when they are needed:
// the DLL keeps loading on older systems, where its older exports work and
// the C interface answers ERROR_CALL_NOT_IMPLEMENTED. NameEntry() gives the
// test's replacement, else the platform's function, else null.
#define KESTRUNE_LATE_SYSTEM_CALL(module, name)                                     \
    inline decltype(SystemCalls::name) name##Entry() {                              \
        if (auto replacement = g_replacements.name) return replacement;             \
        const HMODULE exporter = LateModule(module);                                \
        return exporter ? reinterpret_cast<decltype(SystemCalls::name)>(            \
                              reinterpret_cast<void*>(::GetProcAddress(exporter, #name))) \
                        : nullptr;                                                  \
    }

// C interface: adapters and traffic.
KESTRUNE_SYSTEM_CALL(GetAdaptersAddresses)
KESTRUNE_LATE_SYSTEM_CALL(L"iphlpapi.dll", GetIfTable2)
KESTRUNE_LATE_SYSTEM_CALL(L"iphlpapi.dll", FreeMibTable)

// C interface: change watching.
KESTRUNE_SYSTEM_CALL(CreateThread)
KESTRUNE_SYSTEM_CALL(ResumeThread)
KESTRUNE_LATE_SYSTEM_CALL(L"iphlpapi.dll", GetUnicastIpAddressTable)
KESTRUNE_LATE_SYSTEM_CALL(L"iphlpapi.dll", NotifyIpInterfaceChange)
KESTRUNE_LATE_SYSTEM_CALL(L"iphlpapi.dll", NotifyUnicastIpAddressChange)
KESTRUNE_LATE_SYSTEM_CALL(L"iphlpapi.dll", CancelMibChangeNotify2)

// C interface: directory trees and search (wide calls).
KESTRUNE_SYSTEM_CALL(FindFirstFileExW)
KESTRUNE_SYSTEM_CALL(FindNextFileW)
KESTRUNE_SYSTEM_CALL(GetModuleFileNameW)

// C interface: shell and hardware.
KESTRUNE_LATE_SYSTEM_CALL(L"shell32.dll", SHGetKnownFolderPath)

// Registry writes.
KESTRUNE_SYSTEM_CALL(RegSetValueExA)
KESTRUNE_SYSTEM_CALL(RegQueryValueExW)
KESTRUNE_SYSTEM_CALL(RegSetValueExW)
KESTRUNE_SYSTEM_CALL(RegDeleteValueA)

#undef KESTRUNE_LATE_SYSTEM_CALL
#undef KESTRUNE_SYSTEM_CALL

}  // namespace kestrune::sys

#endif  // KESTRUNE_SYSTEM_CALLS_H
