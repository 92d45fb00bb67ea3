/* The load benchmark's program with the system modules the library imports
   at load time (advapi32, IP Helper, kernel32 and the C runtime; the rest
   are bound at first use). It calls none of them: the loader binds each
   import it names, as it binds the library's, and a call would add work
   that the client's first call does not do. */
#include <windows.h>
#include <iphlpapi.h>

/* The imports, kept by their addresses. */
static void *volatile imported[] = {(void *)&GetNumberOfInterfaces, (void *)&RegOpenKeyExA};

int main(void) { return imported[0] != NULL && imported[1] != NULL ? 0 : 1; }
