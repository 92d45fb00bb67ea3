/* The C client's checks of change watching: the call contract on whatever
 * network the machine has. Outside a test namespace nothing may change, so
 * the callback is not waited for; when a change does come, it releases its
 * own registration from inside the callback. */
#include "c_client.h"

typedef struct WatchContext {
    HKESTRUNE_WATCH hWatch;
    volatile LONG cCalls;
    volatile LONG cBadChanges;
} WatchContext;

static void WINAPI OnChange(void *pContext, const KESTRUNE_CHANGE *pChange) {
    WatchContext *context = (WatchContext *)pContext;
    if (pChange == NULL || pChange->cbSize < sizeof(KESTRUNE_CHANGE) ||
        pChange->dwKind < KESTRUNE_CHANGE_ADAPTER_ADDED || pChange->dwKind > KESTRUNE_CHANGE_MEDIA_STATE)
        InterlockedIncrement(&context->cBadChanges);
    if (InterlockedIncrement(&context->cCalls) == 1) KestruneReleaseWatch(context->hWatch);
}

void CheckWatch(void) {
    WatchContext context = {NULL, 0, 0};
    HKESTRUNE_WATCH untouched = (HKESTRUNE_WATCH)(ULONG_PTR)0x5EED;
    HKESTRUNE_WATCH hWatch = NULL;
    int i;

    CLIENT_EXPECT(KestruneWatchChanges(NULL, &context, 0, &untouched) == ERROR_INVALID_PARAMETER);
    CLIENT_EXPECT(untouched == (HKESTRUNE_WATCH)(ULONG_PTR)0x5EED);
    CLIENT_EXPECT(KestruneWatchChanges(OnChange, &context, 0, NULL) == ERROR_INVALID_PARAMETER);
    CLIENT_EXPECT(KestruneCancelWatch(NULL) == ERROR_INVALID_PARAMETER);
    CLIENT_EXPECT(KestruneCancelWatch(untouched) == ERROR_INVALID_HANDLE);
    KestruneReleaseWatch(NULL);
    KestruneReleaseWatch(untouched);

    /* Register, cancel and release at once, at the default, shortest and
     * longest intervals and past them. A cancelled registration stays
     * valid until its release. */
    for (i = 0; i < 4; ++i) {
        static const DWORD intervals[4] = {0, 1, KESTRUNE_WATCH_MAXIMUM_INTERVAL, 0xFFFFFFFFu};
        hWatch = NULL;
        CLIENT_EXPECT(KestruneWatchChanges(OnChange, NULL, intervals[i], &hWatch) == ERROR_SUCCESS);
        CLIENT_EXPECT(hWatch != NULL);
        CLIENT_EXPECT(KestruneCancelWatch(hWatch) == ERROR_SUCCESS);
        CLIENT_EXPECT(KestruneCancelWatch(hWatch) == ERROR_SUCCESS);
        KestruneReleaseWatch(hWatch);
        CLIENT_EXPECT(KestruneCancelWatch(hWatch) == ERROR_INVALID_HANDLE);
        KestruneReleaseWatch(hWatch);
    }

    /* A registration that releases itself from its callback when a change
     * comes within a few intervals; released here otherwise. */
    CLIENT_EXPECT(KestruneWatchChanges(OnChange, &context, KESTRUNE_WATCH_MINIMUM_INTERVAL, &context.hWatch) ==
                  ERROR_SUCCESS);
    Sleep(4 * KESTRUNE_WATCH_MINIMUM_INTERVAL);
    if (InterlockedCompareExchange(&context.cCalls, 0, 0) == 0) {
        /* A change may come meanwhile, and with it the callback's own
         * release: the one that comes second is ignored. */
        KestruneReleaseWatch(context.hWatch);
        Sleep(KESTRUNE_WATCH_MINIMUM_INTERVAL);
    } else {
        CLIENT_EXPECT(KestruneCancelWatch(context.hWatch) == ERROR_INVALID_HANDLE);
        /* The registration ends on its own; give its thread a moment to leave the callback. */
        Sleep(KESTRUNE_WATCH_MINIMUM_INTERVAL);
    }
    CLIENT_EXPECT(context.cBadChanges == 0);
}
