/* Loads Kestrune.dll at run time, as a program does that runs on without
 * it, and asks it for its version through the PFN_ types of KestruneApi.h.
 * It links no import library: only the header is needed to build it. */
#include <stdio.h>
#include <windows.h>

#include "KestruneApi.h"

int main(void) {
    HMODULE library = LoadLibraryW(L"Kestrune.dll");
    PFN_KestruneGetVersion getVersion;
    KESTRUNE_VERSION version;
    DWORD result;
    if (library == NULL) {
        fprintf(stderr, "Kestrune.dll cannot be loaded: error %lu\n", GetLastError());
        return 1;
    }
    /* Through void * so that compilers do not warn about the cast from FARPROC. */
    getVersion = (PFN_KestruneGetVersion)(void *)GetProcAddress(library, "KestruneGetVersion");
    if (getVersion == NULL) {
        fprintf(stderr, "Kestrune.dll has no KestruneGetVersion: it is older than 0.2.0\n");
        FreeLibrary(library);
        return 1;
    }
    ZeroMemory(&version, sizeof version);
    version.cbSize = sizeof version;
    result = getVersion(&version);
    if (result == ERROR_SUCCESS) printf("loaded Kestrune %ls\n", version.pszVersion);
    FreeLibrary(library);
    return result == ERROR_SUCCESS ? 0 : 1;
}
