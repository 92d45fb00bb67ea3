// Stand-ins for the platform calls that configuring an adapter makes and
// that Wine cannot serve or that block: the version query, the modules and
// entry points looked up at run time (the DHCP client service's
// notification, IP Helper's immediate address change), IP Helper's
// temporary addresses, process start and sleeps. Every call is recorded in
// ScopedSystemCalls::CallLog(), one line each, for instance
//   LoadLibraryA C:\windows\system32\dhcpcsvc.dll
//   GetProcAddress dhcpcsvc.dll DhcpNotifyConfigChange
//   DhcpNotifyConfigChange(null, {GUID}, 1, 0, 10.0.0.5, 255.255.255.0, 0)
//   FreeLibrary dhcpcsvc.dll
//   GetVersionExA
//   WinExec "C:\windows\system32\netsh.exe" interface ... show=0
//   Sleep 10000
//   CreateProcessW "C:\windows\system32\netsh.exe" interface ...   (in UTF-8)
//   Wait 10000          (a wait of an apply on a library thread)
// The calls of a library thread are recorded too; the log is read once the
// thread has ended.
// Addresses handed to the platform are shown by the bytes of the 32-bit
// value in memory order, so an address in network order reads as dotted text.
#ifndef KESTRUNE_FAKE_CONFIGURATION_H
#define KESTRUNE_FAKE_CONFIGURATION_H

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "support/scoped_system_calls.h"

namespace kestrune::test {

// The full path of a file of the system directory.
std::string SystemPath(const char* fileName);

class FakeConfigurationPlatform {
public:
    FakeConfigurationPlatform();
    ~FakeConfigurationPlatform();
    FakeConfigurationPlatform(const FakeConfigurationPlatform&) = delete;
    FakeConfigurationPlatform& operator=(const FakeConfigurationPlatform&) = delete;

    DWORD majorVersion = 5;
    bool versionQuerySucceeds = true;
    // Which modules of the system directory load, and which of their entry
    // points are found; what those entry points return.
    bool dhcpModuleLoads = true;
    bool notifyEntryFound = true;
    DWORD notifyResult = 0;
    bool ipHelperModuleLoads = true;
    bool setAddressEntryFound = true;
    DWORD setAddressResult = 0;
    // Results of the temporary-address calls, and the context an add gives.
    DWORD addResult = NO_ERROR;
    ULONG addedContext = 0x1234;
    DWORD deleteResult = NO_ERROR;

    // Modules loaded and not yet freed.
    int modulesHeld = 0;
    // The clock that the library's waits move on: a wait on an object that
    // is not signalled passes at once and adds its milliseconds.
    DWORD tick = 1000000;

    // The calls recorded so far, one line each.
    static const std::vector<std::string>& Calls() { return ScopedSystemCalls::CallLog(); }

private:
    ScopedSystemCalls calls_;
};

// An address text as the library must hand it to the platform: converted
// by inet_addr, shown as in the log lines.
std::string Converted(const std::string& text);

// Log lines of the calls that the library is expected to make.
std::string NotifyLine(const std::string& adapterName, int position, const std::string& address,
                       const std::string& mask);
// The DHCP notification of one address, from loading the module to freeing it.
std::vector<std::string> NotificationCalls(const std::string& adapterName, int position, const std::string& address,
                                           const std::string& mask);
// The calls of a run-time look-up that finds no entry point: the load of
// the system module `module` alone when it does not load; the load, the
// look-up of `entryPoint` and the module's release when it lacks that entry.
std::vector<std::string> FailedLookupCalls(const char* module, const char* entryPoint, bool moduleLoads);
// Both network shell commands for a connection, each followed by its wait.
std::vector<std::string> RestartCalls(const std::string& connectionName);

// Lines of `calls` in order, as one vector.
std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> calls);

}  // namespace kestrune::test

#endif  // KESTRUNE_FAKE_CONFIGURATION_H
