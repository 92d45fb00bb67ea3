// The process that the crash-consistency test kills: applies two records
// to one adapter in turn, for ever, until it is killed. The DHCP client
// service's module is not loaded (Wine's notification ends the process)
// and the version query answers 5, so no restart waits: every instant is
// spent storing.
//   apply_loop_child ADAPTER-NAME READY-EVENT-NAME
#include <winsock2.h>
#include <windows.h>

#include "KestruneApi.h"
#include "configuration/two_records.h"
#include "frame/system_calls.h"

namespace {

HMODULE WINAPI NoModule(LPCSTR) {
    ::SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

BOOL WINAPI VersionFive(OSVERSIONINFOA* info) {
    info->dwMajorVersion = 5;
    info->dwMinorVersion = 1;
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    kestrune::sys::g_replacements.LoadLibraryA = &NoModule;
    kestrune::sys::g_replacements.GetVersionExA = &VersionFive;

    KESTRUNE_CONFIGURATION records[2];
    kestrune::test::TwoRecords(records);

    const HANDLE ready = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
    if (ready == nullptr) return 3;
    for (unsigned long round = 0;; ++round) {
        if (KestruneApplyConfiguration(argv[1], &records[round % 2]) != ERROR_SUCCESS) return 4;
        if (round == 0) ::SetEvent(ready);
    }
}
