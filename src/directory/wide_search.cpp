// Placeholder: not built yet; every function answers ERROR_CALL_NOT_IMPLEMENTED.
#include "KestruneApi.h"

extern "C" DWORD WINAPI KestruneSearchFiles(const WCHAR *, const WCHAR *, BOOL, HKESTRUNE_FILES *) { return ERROR_CALL_NOT_IMPLEMENTED; }
extern "C" DWORD WINAPI KestruneGetFileCount(HKESTRUNE_FILES, DWORD *) { return ERROR_CALL_NOT_IMPLEMENTED; }
extern "C" DWORD WINAPI KestruneGetFilePath(HKESTRUNE_FILES, DWORD, const WCHAR **) { return ERROR_CALL_NOT_IMPLEMENTED; }
extern "C" void WINAPI KestruneReleaseFiles(HKESTRUNE_FILES) {}
