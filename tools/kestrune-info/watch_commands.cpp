// kestrune-info watch [--seconds N]: prints every change of the adapters as
// the library reports it, through the C interface, until Ctrl+C or for N
// seconds. The callback runs on the library's thread, one change at a time.
#include <windows.h>

#include <cstdio>

#include <KestruneApi.h>

namespace {

HANDLE g_stop = nullptr;

BOOL WINAPI OnConsoleControl(DWORD) {
    ::SetEvent(g_stop);
    return TRUE;
}

const char* KindText(DWORD kind) {
    switch (kind) {
    case KESTRUNE_CHANGE_ADAPTER_ADDED: return "adapter added";
    case KESTRUNE_CHANGE_ADAPTER_REMOVED: return "adapter removed";
    case KESTRUNE_CHANGE_ADDRESS_ADDED: return "address added";
    case KESTRUNE_CHANGE_ADDRESS_REMOVED: return "address removed";
    case KESTRUNE_CHANGE_OPER_STATUS: return "status";
    case KESTRUNE_CHANGE_MEDIA_STATE: return "media";
    default: return "?";
    }
}

const char* OperStatusText(DWORD status) {
    switch (status) {
    case KESTRUNE_OPER_STATUS_UP: return "up";
    case KESTRUNE_OPER_STATUS_DOWN: return "down";
    case KESTRUNE_OPER_STATUS_TESTING: return "testing";
    case KESTRUNE_OPER_STATUS_DORMANT: return "dormant";
    case KESTRUNE_OPER_STATUS_NOT_PRESENT: return "not present";
    case KESTRUNE_OPER_STATUS_LOWER_LAYER_DOWN: return "lower layer down";
    default: return "unknown";
    }
}

const char* MediaText(DWORD state) {
    switch (state) {
    case KESTRUNE_MEDIA_CONNECTED: return "connected";
    case KESTRUNE_MEDIA_DISCONNECTED: return "disconnected";
    default: return "unknown";
    }
}

void WINAPI PrintChange(void*, const KESTRUNE_CHANGE* change) {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    std::printf("%02u:%02u:%02u.%03u  index %-3lu luid %016llx  %-16s ", now.wHour, now.wMinute, now.wSecond,
                now.wMilliseconds, change->dwIfIndex, static_cast<unsigned long long>(change->ullLuid),
                KindText(change->dwKind));
    switch (change->dwKind) {
    case KESTRUNE_CHANGE_ADDRESS_ADDED:
    case KESTRUNE_CHANGE_ADDRESS_REMOVED:
        std::printf("%ls/%u\n", change->address.szAddress, change->address.bPrefixLength);
        break;
    case KESTRUNE_CHANGE_MEDIA_STATE:
        std::printf("%s\n", MediaText(change->dwMediaConnectState));
        break;
    default:
        std::printf("%s, media %s\n", OperStatusText(change->dwOperStatus), MediaText(change->dwMediaConnectState));
        break;
    }
    std::fflush(stdout);
}

}  // namespace

// seconds = 0: until Ctrl+C.
int WatchChanges(int seconds) {
    g_stop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (g_stop == nullptr) return 1;
    HKESTRUNE_WATCH watch = nullptr;
    const DWORD result = KestruneWatchChanges(&PrintChange, nullptr, 0, &watch);
    if (result != ERROR_SUCCESS) {
        std::fprintf(stderr, "Watching cannot start: error %lu\n", result);
        ::CloseHandle(g_stop);
        return 1;
    }
    ::SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
    if (seconds > 0)
        std::printf("Watching the adapters for %d second(s), comparing every %d ms:\n", seconds,
                    KESTRUNE_WATCH_DEFAULT_INTERVAL);
    else
        std::printf("Watching the adapters until Ctrl+C, comparing every %d ms:\n", KESTRUNE_WATCH_DEFAULT_INTERVAL);
    std::fflush(stdout);
    ::WaitForSingleObject(g_stop, seconds > 0 ? static_cast<DWORD>(seconds) * 1000 : INFINITE);
    KestruneCancelWatch(watch);
    ::SetConsoleCtrlHandler(&OnConsoleControl, FALSE);
    ::CloseHandle(g_stop);
    std::puts("Stopped watching.");
    return 0;
}
