/* The C client's checks of adapters and traffic: every function of the two
 * areas through the import library, on the adapters Wine shows, and the
 * export table through GetProcAddress. */
#include <string.h>

#include "c_client.h"
/* KESTRUNE_DEF_NAMES: the plain names of the module-definition file, as a
 * list of string literals (generated from it at configure time). */
#include KESTRUNE_DEF_NAMES_HEADER

/* Checks the exported names, the adapter snapshot and the traffic snapshot through the C
   interface. A snapshot is a handle whose entries are counted, read by index into structures with
   cbSize set beforehand, and then released. CheckAdapters has to run before CheckTraffic, because
   it collects the LUIDs that CheckTraffic looks for among the interface rows. A failed expectation
   is only counted and printed, so the functions that walk a snapshot return early when they got no
   handle. */
static const char *const defNames[] = {KESTRUNE_DEF_NAMES};

/* Every name the module-definition file exports is found by its plain name. */
static void CheckPlainNames(void) {
    HMODULE library = GetModuleHandleA("Kestrune.dll");
    size_t i;
    CLIENT_EXPECT(library != NULL);
    CLIENT_EXPECT(sizeof defNames / sizeof defNames[0] == 81);
    for (i = 0; library != NULL && i < sizeof defNames / sizeof defNames[0]; ++i) {
        if (GetProcAddress(library, defNames[i]) == NULL) ClientFailure(__FILE__, __LINE__, defNames[i]);
    }
}

/* One address entry of an adapter: a known family, a prefix length that
 * fits it, and a text. */
static void CheckAddress(const KESTRUNE_ADDRESS *address, DWORD list) {
    CLIENT_EXPECT(address->wFamily == KESTRUNE_FAMILY_IPV4 || address->wFamily == KESTRUNE_FAMILY_IPV6);
    CLIENT_EXPECT(address->bPrefixLength <= (address->wFamily == KESTRUNE_FAMILY_IPV4 ? 32 : 128));
    /* Only unicast entries may carry a prefix length; gateways and DNS servers must report 0. */
    CLIENT_EXPECT(list == KESTRUNE_LIST_UNICAST || address->bPrefixLength == 0);
    CLIENT_EXPECT(address->szAddress[0] != L'\0');
    CLIENT_EXPECT(wcslen(address->szAddress) < 64);
    /* A scope level belongs to IPv6 alone, so an IPv4 entry must leave it 0. */
    CLIENT_EXPECT(address->wFamily == KESTRUNE_FAMILY_IPV6 || address->dwScopeLevel == 0);
}

static void CheckAdapterLists(HKESTRUNE_ADAPTERS adapters, DWORD index, const KESTRUNE_ADAPTER *adapter) {
    static const DWORD lists[] = {KESTRUNE_LIST_UNICAST, KESTRUNE_LIST_GATEWAY, KESTRUNE_LIST_DNS_SERVER};
    /* Kept in the same order as lists, since one subscript picks both the list and its count. */
    const DWORD counts[] = {adapter->cUnicastAddresses, adapter->cGateways, adapter->cDnsServers};
    KESTRUNE_ADDRESS address;
    size_t list;
    DWORD entry;
    for (list = 0; list < 3; ++list) {
        for (entry = 0; entry < counts[list]; ++entry) {
            memset(&address, 0, sizeof address);
            /* Set after the memset, which would otherwise clear it; the call reads it to learn how
               much it may write. */
            address.cbSize = sizeof address;
            CLIENT_EXPECT(KestruneGetAdapterAddress(adapters, index, lists[list], entry, &address) == ERROR_SUCCESS);
            CheckAddress(&address, lists[list]);
        }
        address.cbSize = sizeof address;
        /* A marker value: if it is still there after the call, the refused call did not write to
           the structure. With two entries, 0 and 1 are read above and index 2 is refused here. */
        address.wFamily = 0x7777;
        CLIENT_EXPECT(KestruneGetAdapterAddress(adapters, index, lists[list], counts[list], &address) ==
                      ERROR_NOT_FOUND);
        CLIENT_EXPECT(address.wFamily == 0x7777);
    }
    /* List numbers 0 and 4 must be refused as bad parameters, not answered as an entry that was
       not found. */
    CLIENT_EXPECT(KestruneGetAdapterAddress(adapters, index, 0, 0, &address) == ERROR_INVALID_PARAMETER);
    CLIENT_EXPECT(KestruneGetAdapterAddress(adapters, index, 4, 0, &address) == ERROR_INVALID_PARAMETER);
    address.cbSize = KESTRUNE_ADDRESS_V1_SIZE - 1;
    CLIENT_EXPECT(KestruneGetAdapterAddress(adapters, index, KESTRUNE_LIST_UNICAST, 0, &address) ==
                  ERROR_INVALID_PARAMETER);
}

/* A caller's structure is written up to its cbSize and not one byte past. */
static void CheckSizeIsKept(HKESTRUNE_ADAPTERS adapters) {
    /* The union aligns the bytes for the structure and lets them be inspected one by one; the 16
       extra bytes catch a write past the full structure. */
    union {
        KESTRUNE_ADAPTER adapter;
        unsigned char bytes[sizeof(KESTRUNE_ADAPTER) + 16];
    } buffer;
    size_t i;
    memset(&buffer, 0xCC, sizeof buffer);
    buffer.adapter.cbSize = (DWORD)KESTRUNE_ADAPTER_V1_SIZE;
    CLIENT_EXPECT(KestruneGetAdapter(adapters, 0, &buffer.adapter) == ERROR_SUCCESS);
    CLIENT_EXPECT(buffer.adapter.cbSize == KESTRUNE_ADAPTER_V1_SIZE);
    /* Starts right after the first published size, so it covers whatever the structure holds
       beyond that as well as the 16 spare bytes. */
    for (i = KESTRUNE_ADAPTER_V1_SIZE; i < sizeof buffer.bytes; ++i) CLIENT_EXPECT(buffer.bytes[i] == 0xCC);
    /* One byte below the smallest accepted size: the call must fail and leave the marker in dwMtu
       alone. */
    buffer.adapter.cbSize = (DWORD)KESTRUNE_ADAPTER_V1_SIZE - 1;
    buffer.adapter.dwMtu = 0x12345678;
    CLIENT_EXPECT(KestruneGetAdapter(adapters, 0, &buffer.adapter) == ERROR_INVALID_PARAMETER);
    CLIENT_EXPECT(buffer.adapter.dwMtu == 0x12345678);
}

/* Fills luids, which must have room for 64 entries, and sets luidCount to the number stored. If no
   snapshot is obtained it returns early and the caller's count stays as it was. */
static void CheckAdapters(ULONG64 *luids, DWORD *luidCount) {
    HKESTRUNE_ADAPTERS adapters = NULL;
    KESTRUNE_ADAPTER adapter;
    /* Starts at a value that the range check below rejects, so a count that was never written is
       noticed. */
    DWORD count = 0xFFFF, i;
    CLIENT_EXPECT(KestruneGetAdapters(NULL) == ERROR_INVALID_PARAMETER);
    CLIENT_EXPECT(KestruneGetAdapters(&adapters) == ERROR_SUCCESS);
    if (adapters == NULL) return;
    CLIENT_EXPECT(KestruneGetAdapterCount(adapters, NULL) == ERROR_INVALID_PARAMETER);
    CLIENT_EXPECT(KestruneGetAdapterCount(NULL, &count) == ERROR_INVALID_PARAMETER);
    CLIENT_EXPECT(KestruneGetAdapterCount(adapters, &count) == ERROR_SUCCESS);
    /* Wine lists at least its loopback adapter. */
    CLIENT_EXPECT(count >= 1 && count < 0xFFFF);
    *luidCount = 0;
    for (i = 0; i < count; ++i) {
        memset(&adapter, 0, sizeof adapter);
        adapter.cbSize = sizeof adapter;
        CLIENT_EXPECT(KestruneGetAdapter(adapters, i, &adapter) == ERROR_SUCCESS);
        CLIENT_EXPECT(adapter.cbSize == sizeof adapter);
        CLIENT_EXPECT(adapter.pszAdapterName != NULL && adapter.pszAdapterName[0] == L'{');
        CLIENT_EXPECT(adapter.pszFriendlyName != NULL && adapter.pszDescription != NULL &&
                      adapter.pszDnsSuffix != NULL);
        CLIENT_EXPECT(adapter.dwOperStatus >= KESTRUNE_OPER_STATUS_UP &&
                      adapter.dwOperStatus <= KESTRUNE_OPER_STATUS_LOWER_LAYER_DOWN);
        CLIENT_EXPECT(adapter.dwMediaConnectState <= KESTRUNE_MEDIA_DISCONNECTED);
        CLIENT_EXPECT(adapter.cbPhysicalAddress <= 8);
        CLIENT_EXPECT(adapter.ullLuid != 0);
        /* The limit matches the array in CheckNetwork. Adapters beyond the 64th are still checked
           here, but are not looked for in the traffic table. */
        if (*luidCount < 64) luids[(*luidCount)++] = adapter.ullLuid;
        CheckAdapterLists(adapters, i, &adapter);
    }
    adapter.cbSize = sizeof adapter;
    adapter.dwMtu = 0x12345678;
    /* The index equal to the count is the first one past the end; the largest DWORD then shows
       that a huge index is refused the same way. */
    CLIENT_EXPECT(KestruneGetAdapter(adapters, count, &adapter) == ERROR_NOT_FOUND);
    CLIENT_EXPECT(KestruneGetAdapter(adapters, 0xFFFFFFFFu, &adapter) == ERROR_NOT_FOUND);
    CLIENT_EXPECT(adapter.dwMtu == 0x12345678);
    CLIENT_EXPECT(KestruneGetAdapter(adapters, 0, NULL) == ERROR_INVALID_PARAMETER);
    CheckSizeIsKept(adapters);
    KestruneReleaseAdapters(adapters);
    /* Releasing NULL gives no result to compare; the check is that the program carries on. */
    KestruneReleaseAdapters(NULL);
}

static void ReadTotals(KESTRUNE_TRAFFIC_TOTALS *totals) {
    HKESTRUNE_TRAFFIC traffic = NULL;
    memset(totals, 0, sizeof *totals);
    totals->cbSize = sizeof *totals;
    CLIENT_EXPECT(KestruneGetTraffic(&traffic) == ERROR_SUCCESS);
    CLIENT_EXPECT(KestruneGetTrafficTotals(traffic, totals) == ERROR_SUCCESS);
    KestruneReleaseTraffic(traffic);
}

static void CheckTraffic(const ULONG64 *luids, DWORD luidCount) {
    HKESTRUNE_TRAFFIC traffic = NULL;
    KESTRUNE_INTERFACE_TRAFFIC row;
    KESTRUNE_TRAFFIC_TOTALS totals, later;
    ULONG64 countedIn = 0, countedOut = 0;
    DWORD count = 0, i, j, found;
    CLIENT_EXPECT(KestruneGetTraffic(NULL) == ERROR_INVALID_PARAMETER);
    CLIENT_EXPECT(KestruneGetTraffic(&traffic) == ERROR_SUCCESS);
    if (traffic == NULL) return;
    CLIENT_EXPECT(KestruneGetInterfaceTrafficCount(traffic, NULL) == ERROR_INVALID_PARAMETER);
    CLIENT_EXPECT(KestruneGetInterfaceTrafficCount(traffic, &count) == ERROR_SUCCESS);
    CLIENT_EXPECT(count >= 1);
    for (i = 0; i < count; ++i) {
        memset(&row, 0, sizeof row);
        row.cbSize = sizeof row;
        CLIENT_EXPECT(KestruneGetInterfaceTraffic(traffic, i, &row) == ERROR_SUCCESS);
        CLIENT_EXPECT(row.ullLuid != 0);
        if (row.dwIfType == KESTRUNE_IF_TYPE_ETHERNET) countedIn += row.ullInOctets;
        if (row.dwIfType == KESTRUNE_IF_TYPE_ETHERNET || row.dwIfType == KESTRUNE_IF_TYPE_PPP)
            countedOut += row.ullOutOctets;
    }
    /* Every adapter is an interface of the table. */
    for (j = 0; j < luidCount; ++j) {
        found = 0;
        for (i = 0; i < count; ++i) {
            row.cbSize = sizeof row;
            if (KestruneGetInterfaceTraffic(traffic, i, &row) == ERROR_SUCCESS && row.ullLuid == luids[j]) found = 1;
        }
        CLIENT_EXPECT(found);
    }
    row.cbSize = sizeof row;
    row.ullInOctets = 77;
    CLIENT_EXPECT(KestruneGetInterfaceTraffic(traffic, count, &row) == ERROR_NOT_FOUND);
    CLIENT_EXPECT(row.ullInOctets == 77);
    row.cbSize = (DWORD)KESTRUNE_INTERFACE_TRAFFIC_V1_SIZE - 1;
    CLIENT_EXPECT(KestruneGetInterfaceTraffic(traffic, 0, &row) == ERROR_INVALID_PARAMETER);
    CLIENT_EXPECT(KestruneGetInterfaceTraffic(traffic, 0, NULL) == ERROR_INVALID_PARAMETER);

    memset(&totals, 0, sizeof totals);
    totals.cbSize = sizeof totals;
    CLIENT_EXPECT(KestruneGetTrafficTotals(traffic, &totals) == ERROR_SUCCESS);
    CLIENT_EXPECT(KestruneGetTrafficTotals(traffic, NULL) == ERROR_INVALID_PARAMETER);
    /* The totals count only Ethernet (both ways) and PPP (sent) rows. */
    CLIENT_EXPECT(totals.ullReceivedOctets <= countedIn);
    CLIENT_EXPECT(totals.ullSentOctets <= countedOut);
    /* A handle of the other kind is refused. */
    CLIENT_EXPECT(KestruneGetAdapterCount((HKESTRUNE_ADAPTERS)(void *)traffic, &count) == ERROR_INVALID_HANDLE);
    KestruneReleaseTraffic(traffic);
    KestruneReleaseTraffic(NULL);

    /* Counters only grow: the later reading is at least the earlier. */
    ReadTotals(&later);
    CLIENT_EXPECT(later.ullReceivedOctets >= totals.ullReceivedOctets);
    CLIENT_EXPECT(later.ullSentOctets >= totals.ullSentOctets);
}

/* The snapshot without the interface table: the same adapters, every media
 * state unknown. */
static void CheckAdaptersWithoutMediaState(void) {
    HKESTRUNE_ADAPTERS adapters = NULL;
    KESTRUNE_ADAPTER adapter;
    DWORD count = 0, i;
    /* An unknown flag is refused, and the handle must still be the NULL it was set to. */
    CLIENT_EXPECT(KestruneGetAdaptersEx(2, &adapters) == ERROR_INVALID_PARAMETER && adapters == NULL);
    CLIENT_EXPECT(KestruneGetAdaptersEx(KESTRUNE_ADAPTERS_NO_MEDIA_STATE, &adapters) == ERROR_SUCCESS);
    if (adapters == NULL) return;
    CLIENT_EXPECT(KestruneGetAdapterCount(adapters, &count) == ERROR_SUCCESS && count >= 1);
    for (i = 0; i < count; ++i) {
        memset(&adapter, 0, sizeof adapter);
        adapter.cbSize = sizeof adapter;
        CLIENT_EXPECT(KestruneGetAdapter(adapters, i, &adapter) == ERROR_SUCCESS);
        CLIENT_EXPECT(adapter.dwMediaConnectState == KESTRUNE_MEDIA_UNKNOWN);
        CLIENT_EXPECT(adapter.ullLuid != 0);
    }
    KestruneReleaseAdapters(adapters);
}

void CheckNetwork(void) {
    /* The size must stay at least the 64 that CheckAdapters may store. */
    ULONG64 luids[64];
    DWORD luidCount = 0;
    CheckPlainNames();
    CheckAdapters(luids, &luidCount);
    CheckAdaptersWithoutMediaState();
    CheckTraffic(luids, luidCount);
}
