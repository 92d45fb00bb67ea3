// Placeholder: not built yet; every function answers ERROR_CALL_NOT_IMPLEMENTED.
#include "KestruneApi.h"

extern "C" DWORD WINAPI KestruneCreateDirectoryTree(const WCHAR *) { return ERROR_CALL_NOT_IMPLEMENTED; }
extern "C" DWORD WINAPI KestruneDeleteDirectoryTree(const WCHAR *) { return ERROR_CALL_NOT_IMPLEMENTED; }
extern "C" DWORD WINAPI KestruneGetProgramDirectory(WCHAR *, DWORD *) { return ERROR_CALL_NOT_IMPLEMENTED; }
extern "C" DWORD WINAPI KestruneGetPathDirectory(const WCHAR *, WCHAR *, DWORD *) { return ERROR_CALL_NOT_IMPLEMENTED; }
extern "C" DWORD WINAPI KestruneGetPathFileName(const WCHAR *, WCHAR *, DWORD *) { return ERROR_CALL_NOT_IMPLEMENTED; }
