// Placeholder: not built yet; every function answers ERROR_CALL_NOT_IMPLEMENTED.
#include "KestruneApi.h"

extern "C" DWORD WINAPI KestruneGetDesktopDirectory(WCHAR *, DWORD *) { return ERROR_CALL_NOT_IMPLEMENTED; }
extern "C" DWORD WINAPI KestruneCreateShortcut(const WCHAR *, const KESTRUNE_SHORTCUT *) { return ERROR_CALL_NOT_IMPLEMENTED; }
extern "C" DWORD WINAPI KestruneReadShortcut(const WCHAR *, HKESTRUNE_SHORTCUT *) { return ERROR_CALL_NOT_IMPLEMENTED; }
extern "C" DWORD WINAPI KestruneGetShortcutInfo(HKESTRUNE_SHORTCUT, KESTRUNE_SHORTCUT *) { return ERROR_CALL_NOT_IMPLEMENTED; }
extern "C" void WINAPI KestruneReleaseShortcut(HKESTRUNE_SHORTCUT) {}
extern "C" DWORD WINAPI KestruneCreateConnectionShortcut(const WCHAR *, const WCHAR *) { return ERROR_CALL_NOT_IMPLEMENTED; }
