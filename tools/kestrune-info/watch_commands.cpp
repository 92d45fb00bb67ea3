// kestrune-info watch [--seconds N] [--json]: prints every change of the
// adapters as the library reports it, through the C interface, until
// Ctrl+C or for N seconds; with --json one JSON object per line and
// nothing else on standard output. The callback runs on the library's
// thread, one change at a time.
#include <windows.h>

#include <cstdio>
#include <string>

#include <KestruneApi.h>

#include "json_document.h"
#include "state_names.h"

// network_commands.cpp
std::string AddressJson(const KESTRUNE_ADDRESS& address, bool unicast);

namespace {

HANDLE g_stop = nullptr;

BOOL WINAPI OnConsoleControl(DWORD) {
    ::SetEvent(g_stop);
    return TRUE;
}

const char* Named(const char* name) { return name != nullptr ? name : "?"; }

bool IsAddressChange(DWORD kind) {
    return kind == KESTRUNE_CHANGE_ADDRESS_ADDED || kind == KESTRUNE_CHANGE_ADDRESS_REMOVED;
}

void WINAPI PrintChange(void*, const KESTRUNE_CHANGE* change) {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    std::printf("%02u:%02u:%02u.%03u  index %-3lu luid %016llx  %-17s ", now.wHour, now.wMinute, now.wSecond,
                now.wMilliseconds, change->dwIfIndex, static_cast<unsigned long long>(change->ullLuid),
                Named(names::ChangeKind(change->dwKind)));
    if (IsAddressChange(change->dwKind)) {
        std::printf("%ls/%u\n", change->address.szAddress, change->address.bPrefixLength);
    } else if (change->dwKind == KESTRUNE_CHANGE_MEDIA_STATE) {
        std::printf("%s\n", Named(names::MediaConnectState(change->dwMediaConnectState)));
    } else {
        std::printf("%s, media %s\n", Named(names::OperStatus(change->dwOperStatus)),
                    Named(names::MediaConnectState(change->dwMediaConnectState)));
    }
    std::fflush(stdout);
}

// One line, one document: the change with the time it was seen.
void WINAPI PrintChangeJson(void*, const KESTRUNE_CHANGE* change) {
    json::Object document = JsonDocument("change");
    document.Add("kind", json::Name(names::ChangeKind(change->dwKind)))
        .Add("kindCode", json::Number(change->dwKind))
        .Add("luid", json::Identifier(change->ullLuid))
        .Add("ifIndex", json::NumberOrNull(change->dwIfIndex))
        .Add("operStatus", json::Name(names::OperStatus(change->dwOperStatus)))
        .Add("operStatusCode", json::Number(change->dwOperStatus))
        .Add("mediaConnectState", json::Name(names::MediaConnectState(change->dwMediaConnectState)))
        .Add("mediaConnectStateCode", json::Number(change->dwMediaConnectState))
        .Add("address", IsAddressChange(change->dwKind) ? AddressJson(change->address, true) : "null");
    std::printf("%s\n", document.Json().c_str());
    std::fflush(stdout);
}

}  // namespace

// seconds = 0: until Ctrl+C. The lines around the changes go to standard
// error with --json, so that standard output holds JSON alone.
int WatchChanges(int seconds, bool json) {
    FILE* notes = json ? stderr : stdout;
    g_stop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (g_stop == nullptr) return 1;
    HKESTRUNE_WATCH watch = nullptr;
    const DWORD result = KestruneWatchChanges(json ? &PrintChangeJson : &PrintChange, nullptr, 0, &watch);
    if (result != ERROR_SUCCESS) {
        std::fprintf(stderr, "Watching cannot start: error %lu\n", result);
        ::CloseHandle(g_stop);
        return 1;
    }
    ::SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
    if (seconds > 0)
        std::fprintf(notes, "Watching the adapters for %d second(s), comparing every %d ms:\n", seconds,
                     KESTRUNE_WATCH_DEFAULT_INTERVAL);
    else
        std::fprintf(notes, "Watching the adapters until Ctrl+C, comparing every %d ms:\n",
                     KESTRUNE_WATCH_DEFAULT_INTERVAL);
    std::fflush(notes);
    ::WaitForSingleObject(g_stop, seconds > 0 ? static_cast<DWORD>(seconds) * 1000 : INFINITE);
    KestruneReleaseWatch(watch);
    ::SetConsoleCtrlHandler(&OnConsoleControl, FALSE);
    ::CloseHandle(g_stop);
    std::fputs("Stopped watching.\n", notes);
    return 0;
}
