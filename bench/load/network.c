/* The load benchmark's program with the library's network imports alone
   (IP Helper and Windows Sockets) and one call into each. */
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

int main(void) {
    DWORD count = 0;
    if (GetNumberOfInterfaces(&count) != NO_ERROR) return 1;
    return inet_addr("10.0.0.1") == htonl(0x0A000001) ? 0 : 1;
}
