/* The load benchmark's program with the system modules the library imports
   at load time (advapi32, IP Helper, kernel32 and the C runtime; the rest
   are bound at first use) and one call into each of its own. */
#include <windows.h>
#include <iphlpapi.h>

int main(void) {
    DWORD count = 0;
    HKEY key = NULL;
    if (GetNumberOfInterfaces(&count) != NO_ERROR) return 1;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &key) != ERROR_SUCCESS) return 1;
    RegCloseKey(key);
    return 0;
}
