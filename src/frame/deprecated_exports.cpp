// The 0.2 names of functions renamed in 0.3, still exported for clients
// built against 0.2 and looking them up by name; each does exactly what its
// replacement does. They go in 0.4.0, with the header's block of old names.
#undef KESTRUNE_NO_DEPRECATED
#include "KestruneApi.h"

extern "C" DWORD WINAPI KestruneGetTrafficCount(HKESTRUNE_TRAFFIC hTraffic, DWORD* pdwCount) {
    return KestruneGetInterfaceTrafficCount(hTraffic, pdwCount);
}

extern "C" DWORD WINAPI KestruneGetFilePath(HKESTRUNE_FILES hFiles, DWORD iFile, const WCHAR** ppszPath) {
    return KestruneGetFile(hFiles, iFile, ppszPath);
}

extern "C" DWORD WINAPI KestruneReadShortcut(const WCHAR* pszLinkPath, HKESTRUNE_SHORTCUT* phShortcut) {
    return KestruneGetShortcut(pszLinkPath, phShortcut);
}

extern "C" DWORD WINAPI KestruneReadHardware(HKESTRUNE_HARDWARE* phHardware) {
    return KestruneGetHardware(phHardware);
}
