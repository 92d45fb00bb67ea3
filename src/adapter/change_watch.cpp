// Placeholder: not built yet; every function answers ERROR_CALL_NOT_IMPLEMENTED.
#include "KestruneApi.h"

extern "C" DWORD WINAPI KestruneWatchChanges(KESTRUNE_CHANGE_CALLBACK, void *, DWORD, HKESTRUNE_WATCH *) { return ERROR_CALL_NOT_IMPLEMENTED; }
extern "C" DWORD WINAPI KestruneCancelWatch(HKESTRUNE_WATCH) { return ERROR_CALL_NOT_IMPLEMENTED; }
