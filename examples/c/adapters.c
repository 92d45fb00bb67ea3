/* Lists the network adapters with their addresses and the machine's traffic
 * totals through Kestrune's C interface, after checking that the DLL that
 * was loaded is at least as new as the header this program was built with.
 *
 * Build it with CMake (see CMakeLists.txt beside it), or with one command
 * from the unpacked archive KESTRUNE (bin/, include/, lib/):
 *   MinGW-w64:  i686-w64-mingw32-gcc adapters.c -IKESTRUNE/include -LKESTRUNE/lib -lKestrune -o adapters.exe
 *   clang/lld:  clang --target=i686-w64-mingw32 -fuse-ld=lld adapters.c -IKESTRUNE/include
 *               KESTRUNE/lib/Kestrune.lib -o adapters.exe
 * (x86_64 in place of i686 for 64-bit), then copy the DLLs of KESTRUNE/bin
 * beside adapters.exe. */
#include <stdio.h>
#include <windows.h>

#include "KestruneApi.h"

/* The DLL must have this header's major version and at least its minor one:
 * older DLLs lack functions and structure fields that the header has. */
static int CheckVersion(void) {
    KESTRUNE_VERSION version;
    DWORD result;
    ZeroMemory(&version, sizeof version);
    version.cbSize = sizeof version;
    result = KestruneGetVersion(&version);
    if (result != ERROR_SUCCESS) {
        fprintf(stderr, "KestruneGetVersion failed: error %lu\n", result);
        return 0;
    }
    printf("Kestrune %ls (commit %ls), built against header %s\n", version.pszVersion,
           version.pszCommit[0] != L'\0' ? version.pszCommit : L"unknown", KESTRUNE_VERSION_TEXT);
    if (version.dwMajor != KESTRUNE_VERSION_MAJOR || version.dwMinor < KESTRUNE_VERSION_MINOR) {
        fprintf(stderr, "the loaded Kestrune.dll is %ls, older than this program's header %s\n", version.pszVersion,
                KESTRUNE_VERSION_TEXT);
        return 0;
    }
    return 1;
}

static const char *OperStatusName(DWORD status) {
    switch (status) {
        case KESTRUNE_OPER_STATUS_UP:
            return "Up";
        case KESTRUNE_OPER_STATUS_DOWN:
            return "Down";
        case KESTRUNE_OPER_STATUS_NOT_PRESENT:
            return "NotPresent";
        case KESTRUNE_OPER_STATUS_LOWER_LAYER_DOWN:
            return "LowerLayerDown";
        default:
            return "Other";
    }
}

static int ListAdapters(void) {
    HKESTRUNE_ADAPTERS adapters = NULL;
    DWORD count = 0, i, entry;
    DWORD result = KestruneGetAdapters(&adapters);
    if (result != ERROR_SUCCESS) {
        fprintf(stderr, "KestruneGetAdapters failed: error %lu\n", result);
        return 0;
    }
    KestruneGetAdapterCount(adapters, &count);
    printf("%lu adapter(s)\n", count);
    for (i = 0; i < count; ++i) {
        KESTRUNE_ADAPTER adapter;
        ZeroMemory(&adapter, sizeof adapter);
        adapter.cbSize = sizeof adapter;
        if (KestruneGetAdapter(adapters, i, &adapter) != ERROR_SUCCESS) continue;
        printf("  %ls  %ls  %s\n", adapter.pszFriendlyName, adapter.pszAdapterName,
               OperStatusName(adapter.dwOperStatus));
        for (entry = 0; entry < adapter.cUnicastAddresses; ++entry) {
            KESTRUNE_ADDRESS address;
            ZeroMemory(&address, sizeof address);
            address.cbSize = sizeof address;
            if (KestruneGetAdapterAddress(adapters, i, KESTRUNE_LIST_UNICAST, entry, &address) == ERROR_SUCCESS)
                printf("    %ls/%u\n", address.szAddress, address.bPrefixLength);
        }
    }
    KestruneReleaseAdapters(adapters);
    return 1;
}

static int ShowTrafficTotals(void) {
    HKESTRUNE_TRAFFIC traffic = NULL;
    KESTRUNE_TRAFFIC_TOTALS totals;
    DWORD result = KestruneGetTraffic(&traffic);
    if (result != ERROR_SUCCESS) {
        fprintf(stderr, "KestruneGetTraffic failed: error %lu\n", result);
        return 0;
    }
    ZeroMemory(&totals, sizeof totals);
    totals.cbSize = sizeof totals;
    result = KestruneGetTrafficTotals(traffic, &totals);
    KestruneReleaseTraffic(traffic);
    if (result != ERROR_SUCCESS) return 0;
    printf("received %llu bytes, sent %llu bytes\n", (unsigned long long)totals.ullReceivedOctets,
           (unsigned long long)totals.ullSentOctets);
    return 1;
}

int main(void) {
    if (!CheckVersion() || !ListAdapters() || !ShowTrafficTotals()) return 1;
    return 0;
}
