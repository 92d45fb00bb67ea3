/*
 * Kestrune C interface: the library's services for clients built with any
 * compiler or written in any language that can call a stdcall C function
 * (C, C++, Delphi, C#, JavaScript through an FFI).
 *
 * This header is the contract. Conventions, common to every function below:
 *
 *  - Names. Every function, type and constant starts with Kestrune /
 *    KESTRUNE; every family of constants has a prefix of its own, which the
 *    field or parameter that takes it names (KESTRUNE_APPLY_STAGE_*,
 *    KESTRUNE_DIAGNOSIS_STAGE_*, KESTRUNE_FAMILY_*, ...). Functions are
 *    WINAPI (stdcall on 32-bit x86), `extern "C"`, and exported under their
 *    plain names, so GetProcAddress(module, "KestruneGetAdapters") finds
 *    them in the 32-bit and the 64-bit DLL alike. A function's name says
 *    what it gives:
 *      KestruneGet<Kind>(..., &h)        makes a snapshot, released with
 *                                        KestruneRelease<Kind>(h)
 *                                        (KestruneSearchFiles makes the file
 *                                        list);
 *      KestruneGet<Item>Count(h, &n)     the number of items of a list
 *      KestruneGet<Item>(h, i, &item)    and item i (0-based), in pairs:
 *                                        Adapter, InterfaceTraffic, File,
 *                                        Route, Neighbour, Endpoint;
 *      KestruneGet<Kind>Info(h, &s)      the parts of a one-record snapshot;
 *      KestruneGet<Thing>(..., out)      any other Get: a text into the
 *                                        caller's buffer or a number;
 *      KestruneRead<Thing>(..., &s)      fills a caller's structure from
 *                                        what the system stores, no handle;
 *      KestruneWatchChanges, KestruneApplyConfigurationAsync,
 *      KestruneDiagnoseConnection,
 *      KestruneMeasureQuality,
 *      KestruneCheckReachability,
 *      KestruneMeasureThroughput         start an operation on a thread of
 *                                        the library and give its handle;
 *      KestruneCancel<Kind>(h)           stops it; KestruneRelease<Kind>(h)
 *                                        frees it.
 *    Any other verb does what it says (Create, Delete, Compare, Apply,
 *    Confirm, Add, Wait; <From>To<To> converts).
 *
 *  - Results. Every function but the release functions returns one of the
 *    codes of this table (DWORD), or where its contract says so the
 *    operating system's own code, passed on unchanged. Outputs are written
 *    only on success and left untouched on failure. No exception leaves a
 *    function.
 *      ERROR_SUCCESS (0)               done.
 *      ERROR_INVALID_PARAMETER (87)    a null pointer or handle, a cbSize
 *                                      below the first size, an unknown
 *                                      flag, list, stage or family, text
 *                                      that is not what the parameter
 *                                      takes. Every function with a
 *                                      parameter.
 *      ERROR_INVALID_HANDLE (6)        a handle of another kind, one
 *                                      released, one never issued (see
 *                                      Handles). Every accessor and Cancel,
 *                                      KestruneConfirmApply,
 *                                      KestruneWaitDiagnosis.
 *      ERROR_INSUFFICIENT_BUFFER (122) the caller's text buffer is too
 *                                      small (see Texts). Every function
 *                                      that writes a text.
 *      ERROR_NOT_FOUND (1168)          absent: no such item (an index past
 *                                      a list's end, a stage not yet
 *                                      completed), adapter (its LUID, index
 *                                      or name unknown; no interface or
 *                                      connection key, no such value),
 *                                      connection, shortcut file, or no
 *                                      backslash in a path. The list
 *                                      accessors, KestruneGetDiagnosisStage,
 *                                      the adapter identity and stored
 *                                      configuration functions,
 *                                      KestruneApplyConfigurationAsync,
 *                                      KestruneGetShortcut,
 *                                      KestruneCreateConnectionShortcut,
 *                                      KestruneGetPathDirectory.
 *      ERROR_FILE_NOT_FOUND (2),       absent on the file system, as the
 *      ERROR_PATH_NOT_FOUND (3)        platform says it: the entry itself,
 *                                      or a directory on its way. Only the
 *                                      directory-tree functions
 *                                      (KestruneCreateDirectoryTree,
 *                                      KestruneDeleteDirectoryTree,
 *                                      KestruneSearchFiles), whose callers
 *                                      need to tell the two apart.
 *      ERROR_NOT_ENOUGH_MEMORY (8)     the library ran out of memory. Any
 *                                      function but KestruneGetVersion.
 *      ERROR_CALL_NOT_IMPLEMENTED (120) the system lacks a call the
 *                                      function needs (systems before
 *                                      Windows Vista; an IPv6 table where
 *                                      only the IPv4 call exists).
 *      ERROR_NOT_SUPPORTED (50)        the system answered success and
 *                                      changed nothing, or refused the
 *                                      change (the temporary addresses);
 *                                      KestruneConfirmApply on an apply
 *                                      that is not a trial.
 *      ERROR_RETRY (1237)              the adapter list kept growing
 *                                      through four reads: ask again.
 *                                      KestruneGetAdapters(Ex),
 *                                      KestruneGetTraffic,
 *                                      KestruneWatchChanges.
 *      ERROR_INVALID_DATA (13)         a stored value is more than a record
 *                                      can hold. KestruneReadConfiguration.
 *      ERROR_INVALID_STATE (5023)      KestruneConfirmApply on an apply
 *                                      that failed: nothing to keep.
 *      ERROR_TIMEOUT (1460)            a deadline passed and what it
 *                                      guarded is over:
 *                                      KestruneConfirmApply too late (the
 *                                      revert began); the stored
 *                                      configuration functions when
 *                                      another caller held the adapter's
 *                                      store for 30 s (nothing done); the
 *                                      dwError of a diagnosis stage cut by
 *                                      the deadline; the dwError of a
 *                                      throughput run ended by its deadline.
 *      WAIT_TIMEOUT (258)              the caller's own wait ran out while
 *                                      the operation goes on: wait again.
 *                                      KestruneWaitDiagnosis,
 *                                      KestruneWaitThroughput. (Two codes
 *                                      because the two differ: after
 *                                      WAIT_TIMEOUT the result may still
 *                                      come, after ERROR_TIMEOUT it cannot.)
 *      ERROR_CANCELLED (1223)          the diagnosis was cancelled (or
 *                                      gave up) before its verdict.
 *                                      KestruneWaitDiagnosis.
 *      ERROR_FILENAME_EXCED_RANGE (206) a path or pattern longer than the
 *                                      function takes (the directory-tree
 *                                      and shortcut functions,
 *                                      KestruneGetProgramDirectory).
 *      ERROR_ALREADY_EXISTS (183),     the directory-tree functions, as
 *      ERROR_DIRECTORY (267),          their contracts say: a file where a
 *      ERROR_SHARING_VIOLATION (32),   directory must be, a directory
 *      ERROR_DIR_NOT_EMPTY (145),      where a file is expected, an entry
 *      ERROR_INVALID_NAME (123),       held open, a directory refilled
 *      ERROR_BAD_PATHNAME (161),       while it was deleted, a listed
 *      ERROR_NOT_A_REPARSE_POINT (4390) name that cannot be opened by
 *                                      name, a module path that cannot be
 *                                      read whole; the last under Wine
 *                                      only (docs/wine.md).
 *      ERROR_INTERNAL_ERROR (1359)     a fault inside the library (an
 *                                      unexpected exception, a state that
 *                                      cannot happen), caught where the
 *                                      call leaves the library; nothing is
 *                                      written. Any function.
 *
 *  - Texts are UTF-16 (WCHAR), zero-terminated. Input text ends at its first
 *    NUL. A single output text is written into a caller buffer: *pcchBuffer
 *    holds the buffer's capacity in WCHARs, terminator included; on success
 *    it receives the text's length without the terminator; when the buffer
 *    is too small (or null with a capacity of 0) the result is
 *    ERROR_INSUFFICIENT_BUFFER and *pcchBuffer receives the capacity needed,
 *    terminator included. Nothing is written into the buffer then.
 *
 *  - Lists (adapters, traffic rows, found files, the tables) and multi-part
 *    records (a shortcut read back, the hardware identity) come as
 *    snapshots: an opaque handle that a Get function creates, accessors that
 *    copy parts of it out, and one release function. A snapshot never
 *    changes; the text pointers an accessor hands out belong to the
 *    snapshot and stay valid until its release. Nothing the library
 *    allocates is ever freed by the caller in any other way.
 *
 *  - Handles (snapshots and operations) are numbers that the library keeps
 *    in one table of live handles, each with its kind; they are not
 *    addresses, and a number is not issued twice while the library stays
 *    loaded. Every function that takes a handle looks it up there before it
 *    reads anything: a null handle gives ERROR_INVALID_PARAMETER; a handle
 *    of another kind, one already released and a value the library never
 *    issued give ERROR_INVALID_HANDLE.
 *
 *  - Lifetime. Every kind of handle has exactly one release function,
 *    void WINAPI KestruneRelease<Kind>(h): it ignores null, a handle of
 *    another kind, one released and one never issued (a handle stays usable
 *    after a wrong release); for an operation that still runs (a watch, an
 *    apply, a diagnosis) it cancels first, as KestruneCancel<Kind> does. A
 *    release may be called from the operation's own callback: it returns at
 *    once, nothing more is called back, and the operation goes when the
 *    callback returns. KestruneCancel<Kind> only cancels: the handle stays
 *    valid, for reading what the operation left, until its release.
 *
 *  - Growable structures start with cbSize, which the caller sets to
 *    sizeof(the structure) as its header declares it. The library writes no
 *    byte at or past cbSize and reads none from input structures past it
 *    (absent input fields count as null or zero); a cbSize smaller than the
 *    first published size (the KESTRUNE_*_V1_SIZE constants) gives
 *    ERROR_INVALID_PARAMETER. A client built against an older, smaller
 *    structure therefore keeps working with a newer library.
 *
 *  - KESTRUNE_UNKNOWN (below) stands in a DWORD field whose value the
 *    system does not give.
 *
 *  - Threads. Every function may be called from any thread at once. A
 *    snapshot may be read from several threads at once. A snapshot released
 *    while another thread is inside one of its accessors stays alive until
 *    that call returns: the call answers either as if the release came
 *    after it or with ERROR_INVALID_HANDLE, and every call that starts
 *    after the release gives ERROR_INVALID_HANDLE. Text pointers handed out
 *    are not kept alive: using one after the release is the caller's error.
 *
 *  - Wine. Where Wine 8 answers otherwise than Windows, the function's
 *    contract has one line pointing to docs/wine.md.
 *
 * This header is valid C99 and C++ and needs only <windows.h>. It is laid
 * out by hand; the automatic formatting leaves it alone.
 */
/* clang-format off */
#ifndef KESTRUNE_API_H
#define KESTRUNE_API_H

#include <stddef.h>
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The library exports these functions through its module-definition file,
 * so only a client's declarations carry an attribute. */
#if defined(KESTRUNE_STATIC) || defined(KESTRUNE_BUILDING_DLL)
#define KESTRUNE_C_API
#else
#define KESTRUNE_C_API __declspec(dllimport)
#endif

/* A DWORD field whose value the system does not give (see the conventions). */
#define KESTRUNE_UNKNOWN 0xFFFFFFFFu

/* ------------------------------------------------------------------------
 * Version
 *
 * The version this header describes. KestruneGetVersion gives the version
 * of the DLL actually loaded, so that a client can tell when the two differ
 * (the DLL's version resource carries the same numbers). Versions with the
 * same major and minor number keep every function and structure size of the
 * lower patch numbers; a higher minor number only adds.
 * ------------------------------------------------------------------------ */

#define KESTRUNE_VERSION_MAJOR 0
#define KESTRUNE_VERSION_MINOR 3
#define KESTRUNE_VERSION_PATCH 0
#define KESTRUNE_VERSION_TEXT "0.3.0"

typedef struct KESTRUNE_VERSION {
    /* in: sizeof(KESTRUNE_VERSION) */
    DWORD cbSize;
    DWORD dwMajor;
    DWORD dwMinor;
    DWORD dwPatch;
    /* L"MAJOR.MINOR.PATCH", as KESTRUNE_VERSION_TEXT */
    const WCHAR *pszVersion;
    /* the commit the DLL was built from: 40 hex digits, with "-dirty" after
     * them when the sources held changes not yet committed; empty when built
     * outside a git checkout */
    const WCHAR *pszCommit;
} KESTRUNE_VERSION;
#define KESTRUNE_VERSION_V1_SIZE \
    (offsetof(KESTRUNE_VERSION, pszCommit) + sizeof(const WCHAR *))

/* The loaded DLL's version and commit. The texts are the DLL's own and
 * stay valid while it is loaded. ERROR_INVALID_PARAMETER for null or a
 * cbSize below KESTRUNE_VERSION_V1_SIZE. Thread-safe. */
KESTRUNE_C_API DWORD WINAPI KestruneGetVersion(KESTRUNE_VERSION *pVersion);

/* ------------------------------------------------------------------------
 * Network adapters, IPv4 and IPv6
 * ------------------------------------------------------------------------ */

typedef struct KestruneAdapterSnapshot *HKESTRUNE_ADAPTERS;

/* KESTRUNE_ADAPTER.dwOperStatus: the interface's operational status. */
#define KESTRUNE_OPER_STATUS_UP 1
#define KESTRUNE_OPER_STATUS_DOWN 2
#define KESTRUNE_OPER_STATUS_TESTING 3
#define KESTRUNE_OPER_STATUS_UNKNOWN 4
#define KESTRUNE_OPER_STATUS_DORMANT 5
#define KESTRUNE_OPER_STATUS_NOT_PRESENT 6
#define KESTRUNE_OPER_STATUS_LOWER_LAYER_DOWN 7

/* dwMediaConnectState: whether the cable (or the radio link) is there. */
#define KESTRUNE_MEDIA_UNKNOWN 0
#define KESTRUNE_MEDIA_CONNECTED 1
#define KESTRUNE_MEDIA_DISCONNECTED 2

/* dwIfType, as the platform numbers interface types (a few of them). */
#define KESTRUNE_IF_TYPE_ETHERNET 6
#define KESTRUNE_IF_TYPE_PPP 23
#define KESTRUNE_IF_TYPE_LOOPBACK 24
#define KESTRUNE_IF_TYPE_WIRELESS 71
#define KESTRUNE_IF_TYPE_TUNNEL 131

typedef struct KESTRUNE_ADAPTER {
    /* in: sizeof(KESTRUNE_ADAPTER) */
    DWORD cbSize;
    /* GUID text with braces, as the ANSI listings give it */
    const WCHAR *pszAdapterName;
    /* the connection name, e.g. L"Ethernet" */
    const WCHAR *pszFriendlyName;
    const WCHAR *pszDescription;
    /* empty when none */
    const WCHAR *pszDnsSuffix;
    /* IPv4 interface index; 0 when IPv4 is off */
    DWORD dwIfIndex;
    /* IPv6 interface index; 0 when IPv6 is off */
    DWORD dwIpv6IfIndex;
    /* the interface's locally unique identifier */
    ULONG64 ullLuid;
    /* KESTRUNE_IF_TYPE_* and the platform's other numbers */
    DWORD dwIfType;
    /* KESTRUNE_OPER_STATUS_* */
    DWORD dwOperStatus;
    /* KESTRUNE_MEDIA_* */
    DWORD dwMediaConnectState;
    DWORD dwMtu;
    /* bits per second; 0 when unknown */
    ULONG64 ullTransmitLinkSpeed;
    /* bits per second; 0 when unknown */
    ULONG64 ullReceiveLinkSpeed;
    BOOL bDhcpEnabled;
    /* bytes used in abPhysicalAddress */
    DWORD cbPhysicalAddress;
    BYTE abPhysicalAddress[8];
    /* entries of KESTRUNE_LIST_UNICAST */
    DWORD cUnicastAddresses;
    /* entries of KESTRUNE_LIST_GATEWAY */
    DWORD cGateways;
    /* entries of KESTRUNE_LIST_DNS_SERVER */
    DWORD cDnsServers;
} KESTRUNE_ADAPTER;
#define KESTRUNE_ADAPTER_V1_SIZE (offsetof(KESTRUNE_ADAPTER, cDnsServers) + sizeof(DWORD))

/* The address lists of an adapter, for KestruneGetAdapterAddress. */
#define KESTRUNE_LIST_UNICAST 1
#define KESTRUNE_LIST_GATEWAY 2
#define KESTRUNE_LIST_DNS_SERVER 3

/* KESTRUNE_ADDRESS.wFamily, and the dwFamily of the table snapshots, which
 * also take KESTRUNE_FAMILY_ANY for both. */
#define KESTRUNE_FAMILY_ANY 0
#define KESTRUNE_FAMILY_IPV4 2  /* AF_INET */
#define KESTRUNE_FAMILY_IPV6 23 /* AF_INET6 */

/* KESTRUNE_ADDRESS.dwScopeLevel, for IPv6 (0 for IPv4). */
#define KESTRUNE_SCOPE_INTERFACE 1
#define KESTRUNE_SCOPE_LINK 2
#define KESTRUNE_SCOPE_SITE 5
#define KESTRUNE_SCOPE_GLOBAL 14

typedef struct KESTRUNE_ADDRESS {
    /* in: sizeof(KESTRUNE_ADDRESS) */
    DWORD cbSize;
    /* KESTRUNE_FAMILY_* */
    WORD wFamily;
    /* unicast entries: the on-link prefix length (0 on systems before Windows
     * Vista, whose entries have none); else 0 */
    BYTE bPrefixLength;
    BYTE bReserved;
    /* network byte order; IPv4 uses the first 4 bytes */
    BYTE abAddress[16];
    /* IPv6 zone index (the %N of a link-local address); else 0 */
    DWORD dwScopeId;
    /* KESTRUNE_SCOPE_* for IPv6; else 0 */
    DWORD dwScopeLevel;
    /* text form: L"192.0.2.7", L"fd00::5", L"fe80::1%3" */
    WCHAR szAddress[64];
} KESTRUNE_ADDRESS;
#define KESTRUNE_ADDRESS_V1_SIZE \
    (offsetof(KESTRUNE_ADDRESS, szAddress) + 64 * sizeof(WCHAR))

/* Takes a snapshot of every adapter the system knows, up or down, with its
 * IPv4 and IPv6 settings, from GetAdaptersAddresses (AF_UNSPEC, with
 * gateways); the media connect state comes from the 64-bit interface table
 * (KESTRUNE_MEDIA_UNKNOWN where the system has none). Release it with
 * KestruneReleaseAdapters.
 * The list may grow between the system's size answer and the fill: a fill
 * that answers "too small" again is retried with the new size, four calls
 * in all; then the result is ERROR_RETRY (the list kept changing; ask
 * again). No adapters at all give an empty snapshot.
 * Every accessor below answers ERROR_INVALID_PARAMETER for a null handle or
 * output and ERROR_INVALID_HANDLE for a handle that is not a live adapter
 * snapshot (see Handles above).
 * Wine 8 gives fewer fields: docs/wine.md#adapters-field-by-field. */
KESTRUNE_C_API DWORD WINAPI KestruneGetAdapters(HKESTRUNE_ADAPTERS *phAdapters);
/* dwFlags of KestruneGetAdaptersEx. */
/* Skip the interface table: every dwMediaConnectState is then
 * KESTRUNE_MEDIA_UNKNOWN. */
#define KESTRUNE_ADAPTERS_NO_MEDIA_STATE 0x1
/* KestruneGetAdapters with flags (KESTRUNE_ADAPTERS_*; 0 gives the same as
 * KestruneGetAdapters). The media connect state is the only thing the
 * snapshot reads from the 64-bit interface table, a good part of its cost
 * on machines with many interfaces: a client that does not show it passes
 * KESTRUNE_ADAPTERS_NO_MEDIA_STATE. ERROR_INVALID_PARAMETER for a null
 * phAdapters or an unknown flag. */
KESTRUNE_C_API DWORD WINAPI KestruneGetAdaptersEx(DWORD dwFlags,
    HKESTRUNE_ADAPTERS *phAdapters);
KESTRUNE_C_API DWORD WINAPI KestruneGetAdapterCount(HKESTRUNE_ADAPTERS hAdapters,
    DWORD *pdwCount);
/* Adapter iAdapter (0-based) of the snapshot; ERROR_NOT_FOUND past the end.
 * The text pointers stay valid until the snapshot is released. */
KESTRUNE_C_API DWORD WINAPI KestruneGetAdapter(HKESTRUNE_ADAPTERS hAdapters,
    DWORD iAdapter, KESTRUNE_ADAPTER *pAdapter);
/* Entry iEntry of one of the adapter's address lists (KESTRUNE_LIST_*;
 * another dwList gives ERROR_INVALID_PARAMETER); ERROR_NOT_FOUND past the
 * end of either. szAddress is the recommended text form, an IPv6 address
 * with a zone index followed by "%zone". */
KESTRUNE_C_API DWORD WINAPI KestruneGetAdapterAddress(HKESTRUNE_ADAPTERS hAdapters,
    DWORD iAdapter, DWORD dwList, DWORD iEntry, KESTRUNE_ADDRESS *pAddress);
KESTRUNE_C_API void WINAPI KestruneReleaseAdapters(HKESTRUNE_ADAPTERS hAdapters);

/* ------------------------------------------------------------------------
 * Traffic counters, 64-bit
 * ------------------------------------------------------------------------ */

typedef struct KestruneTrafficSnapshot *HKESTRUNE_TRAFFIC;

typedef struct KESTRUNE_INTERFACE_TRAFFIC {
    /* in: sizeof(KESTRUNE_INTERFACE_TRAFFIC) */
    DWORD cbSize;
    DWORD dwIfIndex;
    ULONG64 ullLuid;
    /* KESTRUNE_IF_TYPE_* */
    DWORD dwIfType;
    /* KESTRUNE_OPER_STATUS_* */
    DWORD dwOperStatus;
    /* KESTRUNE_MEDIA_* */
    DWORD dwMediaConnectState;
    DWORD dwReserved;
    ULONG64 ullInOctets;
    ULONG64 ullOutOctets;
    ULONG64 ullInUnicastPackets;
    ULONG64 ullOutUnicastPackets;
    ULONG64 ullInNonUnicastPackets;
    ULONG64 ullOutNonUnicastPackets;
    ULONG64 ullInErrors;
    ULONG64 ullOutErrors;
    ULONG64 ullInDiscards;
    ULONG64 ullOutDiscards;
} KESTRUNE_INTERFACE_TRAFFIC;
#define KESTRUNE_INTERFACE_TRAFFIC_V1_SIZE \
    (offsetof(KESTRUNE_INTERFACE_TRAFFIC, ullOutDiscards) + sizeof(ULONG64))

/* The machine's totals, counted as the ANSI GetNetworkFlux counts them
 * (Ethernet both ways, PPP sent only, interfaces the adapter list knows),
 * in 64 bits: a rate is the plain difference of two readings. */
typedef struct KESTRUNE_TRAFFIC_TOTALS {
    /* in: sizeof(KESTRUNE_TRAFFIC_TOTALS) */
    DWORD cbSize;
    DWORD dwReserved;
    ULONG64 ullReceivedOctets;
    ULONG64 ullSentOctets;
} KESTRUNE_TRAFFIC_TOTALS;
#define KESTRUNE_TRAFFIC_TOTALS_V1_SIZE \
    (offsetof(KESTRUNE_TRAFFIC_TOTALS, ullSentOctets) + sizeof(ULONG64))

/* Takes a snapshot of the 64-bit interface table (GetIfTable2), every row,
 * and of the totals above; ERROR_CALL_NOT_IMPLEMENTED where the system has
 * no such table, the system's code where the table or the adapter list
 * (GetAdaptersInfo, retried as for KestruneGetAdapters) cannot be read.
 * No adapters at all give totals of 0. Release it with
 * KestruneReleaseTraffic; the accessors answer as the adapter ones do. */
KESTRUNE_C_API DWORD WINAPI KestruneGetTraffic(HKESTRUNE_TRAFFIC *phTraffic);
KESTRUNE_C_API DWORD WINAPI KestruneGetInterfaceTrafficCount(HKESTRUNE_TRAFFIC hTraffic,
    DWORD *pdwCount);
KESTRUNE_C_API DWORD WINAPI KestruneGetInterfaceTraffic(HKESTRUNE_TRAFFIC hTraffic,
    DWORD iInterface, KESTRUNE_INTERFACE_TRAFFIC *pTraffic);
KESTRUNE_C_API DWORD WINAPI KestruneGetTrafficTotals(HKESTRUNE_TRAFFIC hTraffic,
    KESTRUNE_TRAFFIC_TOTALS *pTotals);
KESTRUNE_C_API void WINAPI KestruneReleaseTraffic(HKESTRUNE_TRAFFIC hTraffic);

/* ------------------------------------------------------------------------
 * Change watching
 * ------------------------------------------------------------------------ */

typedef struct KestruneWatch *HKESTRUNE_WATCH;

/* KESTRUNE_CHANGE.dwKind */
#define KESTRUNE_CHANGE_ADAPTER_ADDED 1
#define KESTRUNE_CHANGE_ADAPTER_REMOVED 2
#define KESTRUNE_CHANGE_ADDRESS_ADDED 3
#define KESTRUNE_CHANGE_ADDRESS_REMOVED 4
#define KESTRUNE_CHANGE_OPER_STATUS 5
#define KESTRUNE_CHANGE_MEDIA_STATE 6

/* One change. An adapter that appears is reported as added and then each of
 * its unicast addresses as added; one that goes, each of its addresses as
 * removed and then the adapter. Adapters are told apart by their LUID. */
typedef struct KESTRUNE_CHANGE {
    /* set by the library: the size it passes */
    DWORD cbSize;
    /* KESTRUNE_CHANGE_* */
    DWORD dwKind;
    /* the adapter that changed */
    ULONG64 ullLuid;
    /* its IPv4 interface index, else its IPv6 one */
    DWORD dwIfIndex;
    /* KESTRUNE_OPER_STATUS_*: the adapter's state now (for a removed adapter:
     * as last seen) */
    DWORD dwOperStatus;
    /* KESTRUNE_MEDIA_*: likewise */
    DWORD dwMediaConnectState;
    DWORD dwReserved;
    /* the address, for KESTRUNE_CHANGE_ADDRESS_*; else zero but for its cbSize */
    KESTRUNE_ADDRESS address;
} KESTRUNE_CHANGE;

/* dwIntervalMilliseconds of KestruneWatchChanges: 0 stands for the default;
 * other values are held inside the range. */
#define KESTRUNE_WATCH_DEFAULT_INTERVAL 1000
#define KESTRUNE_WATCH_MINIMUM_INTERVAL 50
#define KESTRUNE_WATCH_MAXIMUM_INTERVAL 3600000
/* Once the platform's interface and address notifications have each been
 * seen to arrive, the comparisons between notifications come only this far
 * apart (a safety poll), or at the interval when that is longer. */
#define KESTRUNE_WATCH_SAFETY_POLL_INTERVAL 60000

/* Called on a thread of the library, one change at a time per registration
 * (callbacks of different registrations may run at the same time). The
 * change is valid for the length of the call. The callback may call any
 * function of this interface, KestruneCancelWatch and KestruneReleaseWatch on
 * its own registration included; it must not wait for another registration's
 * callback. */
typedef void (WINAPI *KESTRUNE_CHANGE_CALLBACK)(void *pContext,
    const KESTRUNE_CHANGE *pChange);

/* Starts watching: pfnCallback(pContext, change) for every change seen
 * after the call, measured against the adapters as they are when it
 * returns. Every registration has a thread of its own (the only functions of
 * the library that start a thread). The adapters are compared every
 * dwIntervalMilliseconds and, where the platform delivers interface and
 * address notifications, at once after each of them; once both kinds have
 * been seen to arrive, the comparisons at the interval give way to one every
 * KESTRUNE_WATCH_SAFETY_POLL_INTERVAL (or the interval, if longer), so that
 * a watch costs next to nothing while nothing changes (docs/watch.md tells
 * how fast a change is seen). Comparisons fall due at whole multiples of the
 * interval on the system's clock, so registrations of one interval (or of
 * intervals that divide each other) compare at the same moments and share
 * one reading of the adapters. While nothing changes a comparison reads only
 * the unicast address table and the interface table (GetUnicastIpAddressTable,
 * GetIfTable2); the full adapter list is read to describe a change, and
 * where those tables are missing. Interfaces that the adapter list does not
 * show (filter and tunnel pseudo-interfaces) are never reported. *phWatch
 * is written before the first callback can run. ERROR_INVALID_PARAMETER for
 * a null callback or phWatch; ERROR_CALL_NOT_IMPLEMENTED on systems before
 * Windows Vista; the
 * platform's code, or ERROR_RETRY as from KestruneGetAdapters, when the
 * first reading of the adapters fails. Release every registration with
 * KestruneReleaseWatch before unloading the library (a running watch keeps
 * it loaded). None of these functions may be called from a DllMain.
 * Wine 8 sends no notifications: docs/wine.md#change-watching. */
KESTRUNE_C_API DWORD WINAPI KestruneWatchChanges(KESTRUNE_CHANGE_CALLBACK pfnCallback,
    void *pContext, DWORD dwIntervalMilliseconds, HKESTRUNE_WATCH *phWatch);
/* Stops watching; the handle stays valid until KestruneReleaseWatch. Waits
 * for a running callback to finish; no callback runs after it returns.
 * Called from the registration's own callback it returns at once and
 * nothing more is called back. ERROR_SUCCESS, also for a registration
 * already stopped. Thread-safe. */
KESTRUNE_C_API DWORD WINAPI KestruneCancelWatch(HKESTRUNE_WATCH hWatch);
/* Stops watching as KestruneCancelWatch does, then releases the handle.
 * Called from the registration's own callback it returns at once, nothing
 * more is called back, and the registration goes when the callback
 * returns. Thread-safe. */
KESTRUNE_C_API void WINAPI KestruneReleaseWatch(HKESTRUNE_WATCH hWatch);

/* ------------------------------------------------------------------------
 * Adapter identity
 *
 * An adapter is named by its adapter name, the GUID text with braces that
 * the adapter listings give (L"{6B29FC40-CA47-1067-B31D-00DD010662DA}",
 * hexadecimal digits in either case), or by its LUID. Any other adapter
 * name (empty, without braces, with a backslash, a NUL inside its 38
 * characters, anything after them) gives ERROR_INVALID_PARAMETER before
 * anything is read.
 * ------------------------------------------------------------------------ */

/* The connection name ("Name" of the adapter's network-connection key) in
 * UTF-16, at any length, names outside the ANSI code page included.
 * ERROR_NOT_FOUND when the adapter has no connection key, no text there, or
 * the empty text: no name is stored (the ANSI GetInterfaceNameFromGuid
 * answers 0 and the empty text for it, which its callers take for "no name"
 * as they take a failed lookup). The outputs are then untouched. */
KESTRUNE_C_API DWORD WINAPI KestruneGetConnectionName(const WCHAR *pszAdapterName,
    WCHAR *pszBuffer, DWORD *pcchBuffer);
KESTRUNE_C_API DWORD WINAPI KestruneGetConnectionNameByLuid(ULONG64 ullLuid,
    WCHAR *pszBuffer, DWORD *pcchBuffer);
/* The media subtype ("MediaSubType", the numbers of _MediaSubType in
 * Kestrune.h); ERROR_NOT_FOUND when there is no connection key or no
 * REG_DWORD of that name (unlike the ANSI lookup, nothing is written then). */
KESTRUNE_C_API DWORD WINAPI KestruneGetMediaSubType(const WCHAR *pszAdapterName,
    DWORD *pdwMediaSubType);
KESTRUNE_C_API DWORD WINAPI KestruneGetMediaSubTypeByLuid(ULONG64 ullLuid,
    DWORD *pdwMediaSubType);
/* Conversions between LUID, adapter name and interface index, by the
 * system's own conversions (looked up at run time:
 * ERROR_CALL_NOT_IMPLEMENTED before Windows Vista). An unknown LUID, name
 * or index gives ERROR_NOT_FOUND (the LUID 0 and the index 0 the system's
 * ERROR_INVALID_PARAMETER); so do the ...ByLuid lookups above. The adapter
 * name is written in upper case, as the listings give it. */
KESTRUNE_C_API DWORD WINAPI KestruneLuidToAdapterName(ULONG64 ullLuid, WCHAR *pszBuffer,
    DWORD *pcchBuffer);
KESTRUNE_C_API DWORD WINAPI KestruneAdapterNameToLuid(const WCHAR *pszAdapterName,
    ULONG64 *pullLuid);
KESTRUNE_C_API DWORD WINAPI KestruneLuidToIndex(ULONG64 ullLuid, DWORD *pdwIfIndex);
KESTRUNE_C_API DWORD WINAPI KestruneIndexToLuid(DWORD dwIfIndex, ULONG64 *pullLuid);

/* ------------------------------------------------------------------------
 * Stored configuration, IPv4 and IPv6
 *
 * An adapter's configuration as the system stores it: the IPv4 values of
 * HKLM\SYSTEM\CurrentControlSet\Services\Tcpip\Parameters\Interfaces\<name>
 * ("EnableDHCP", "IPAddress", "SubnetMask", "DefaultGateway",
 * "DefaultGatewayMetric", "NameServer", "Domain") and the IPv6 DNS servers
 * of ...\Services\Tcpip6\Parameters\Interfaces\<name> ("NameServer", in
 * the same form). The library opens these keys and never creates them.
 * docs/configuration.md shows the stored bytes of each record shape.
 * ------------------------------------------------------------------------ */

/* The most entries a record holds; the stored values may hold fewer:
 * "IPAddress" and "SubnetMask" take at most 255 bytes of text each, and
 * "NameServer" at most 255 characters (the ANSI listings read no more). */
#define KESTRUNE_CONFIG_MAX_ADDRESSES 16
#define KESTRUNE_CONFIG_MAX_GATEWAYS 8
#define KESTRUNE_CONFIG_MAX_DNS_SERVERS 8
#define KESTRUNE_CONFIG_MAX_METRIC 9999

/* KESTRUNE_CONFIGURATION.dwFields: the parts of a record that hold values.
 * Reading sets every part the system stores; applying and comparing touch
 * only the parts set (a record of KESTRUNE_CONFIG_DNS_IPV6 alone changes
 * only the IPv6 servers). */
#define KESTRUNE_CONFIG_ADDRESSING 0x1 /* bDhcpEnabled, addresses, gateways */
#define KESTRUNE_CONFIG_DNS_IPV4 0x2   /* dnsServers */
#define KESTRUNE_CONFIG_DNS_IPV6 0x4   /* ipv6DnsServers (needs the Tcpip6 key) */
#define KESTRUNE_CONFIG_DNS_SUFFIX 0x8 /* szDnsSuffix */
#define KESTRUNE_CONFIG_ALL 0xF

/* One address of a record. Address text: IPv4 as a dotted quad of four
 * decimal parts of 0 to 255 without leading zeros; IPv6 as RFC 4291 writes
 * it, with an optional zone "%N" for DNS servers. Only unicast addresses:
 * no unspecified, loopback, multicast or broadcast address (nor the subnet
 * broadcast of an address's own prefix). */
typedef struct KESTRUNE_CONFIG_ADDRESS {
    WCHAR szAddress[64];
    /* addresses: 0 to 32 (stored as the subnet mask); else 0 */
    DWORD dwPrefixLength;
    /* gateways: 0 (automatic) to KESTRUNE_CONFIG_MAX_METRIC; else 0 */
    DWORD dwMetric;
} KESTRUNE_CONFIG_ADDRESS;

typedef struct KESTRUNE_CONFIGURATION {
    /* in: sizeof(KESTRUNE_CONFIGURATION) */
    DWORD cbSize;
    /* KESTRUNE_CONFIG_* */
    DWORD dwFields;
    /* TRUE: addresses and gateways by DHCP (then none may be given) */
    BOOL bDhcpEnabled;
    /* static IPv4 addresses, in order */
    DWORD cAddresses;
    KESTRUNE_CONFIG_ADDRESS addresses[KESTRUNE_CONFIG_MAX_ADDRESSES];
    /* default gateways with their metrics, in order */
    DWORD cGateways;
    KESTRUNE_CONFIG_ADDRESS gateways[KESTRUNE_CONFIG_MAX_GATEWAYS];
    /* IPv4 DNS servers in order; 0: none of its own (automatic) */
    DWORD cDnsServers;
    KESTRUNE_CONFIG_ADDRESS dnsServers[KESTRUNE_CONFIG_MAX_DNS_SERVERS];
    /* IPv6 DNS servers in order; 0: none of its own */
    DWORD cIpv6DnsServers;
    KESTRUNE_CONFIG_ADDRESS ipv6DnsServers[KESTRUNE_CONFIG_MAX_DNS_SERVERS];
    /* the adapter's DNS suffix ("Domain"); empty for none */
    WCHAR szDnsSuffix[256];
} KESTRUNE_CONFIGURATION;
#define KESTRUNE_CONFIGURATION_V1_SIZE \
    (offsetof(KESTRUNE_CONFIGURATION, szDnsSuffix) + 256 * sizeof(WCHAR))

/* Fills *pConfig (cbSize set by the caller) from the stored values.
 * "EnableDHCP" missing or not a REG_DWORD counts as static; under DHCP the
 * addresses and gateways are not read. Entries "0.0.0.0" and empty ones are
 * left out; a list value of another type counts as absent; servers are
 * separated by commas or blanks. ERROR_NOT_FOUND when the adapter has no
 * IPv4 interface key (KESTRUNE_CONFIG_DNS_IPV6 is set only where it has an
 * IPv6 one); ERROR_INVALID_DATA when a stored value is more than a record
 * can hold (a mask that is no prefix, a text that is no address, too many
 * entries, a metric that is no number up to 9999): the ANSI listings show
 * those as they are. Only reads, with read access, except after an
 * interrupted store of the adapter (see KestruneApplyConfiguration), whose
 * old values it puts back first: that needs write access, and without it
 * the registry's code comes back (ERROR_ACCESS_DENIED). While no store of
 * the adapter is in progress it takes no lock (the shared store marks say
 * so, without a call to the system); else it reads under the adapter's
 * store lock. A caller that may not open that lock (another account made
 * it) reads without it, as long as no store was cut short. ERROR_TIMEOUT
 * when another caller holds the adapter's store for 30 s. */
KESTRUNE_C_API DWORD WINAPI KestruneReadConfiguration(const WCHAR *pszAdapterName,
    KESTRUNE_CONFIGURATION *pConfig);

/* KestruneCompareConfiguration's *pdwChangedValues: the stored values that
 * applying the record would change. */
#define KESTRUNE_VALUE_ENABLE_DHCP 0x01
#define KESTRUNE_VALUE_IP_ADDRESS 0x02
#define KESTRUNE_VALUE_SUBNET_MASK 0x04
#define KESTRUNE_VALUE_DEFAULT_GATEWAY 0x08
#define KESTRUNE_VALUE_GATEWAY_METRIC 0x10
#define KESTRUNE_VALUE_NAME_SERVER 0x20
#define KESTRUNE_VALUE_DOMAIN 0x40
#define KESTRUNE_VALUE_IPV6_NAME_SERVER 0x80

/* Says, value by value, what applying *pConfig would change (a value of
 * the same bytes and another type counts as changed); writes nothing but,
 * as KestruneReadConfiguration does, the old values of an interrupted
 * store. Refuses exactly what KestruneApplyConfiguration refuses. */
KESTRUNE_C_API DWORD WINAPI KestruneCompareConfiguration(const WCHAR *pszAdapterName,
    const KESTRUNE_CONFIGURATION *pConfig, DWORD *pdwChangedValues);

/* Applies *pConfig on the caller's thread, in three stages:
 *  1. Stores the parts of dwFields as one transaction across both keys:
 *     every value is read whole first, every write is checked, and when one
 *     fails every value this call wrote is put back exactly as it was (a
 *     value that did not exist is deleted again); the result is then that
 *     write's code and nothing has changed. The values are encoded as the
 *     ANSI SetAdapterIPInfo stores them ("NameServer" ends in a comma).
 *     The store is whole also when the process ends in the middle of it
 *     (killed, crashed, the power lost): the values it replaces are first
 *     written and flushed to a journal of the library's own (HKLM
 *     "SOFTWARE\Kestrune\Interrupted stores", one value per adapter, in
 *     the 64-bit view), which goes once the new values are flushed. From
 *     before its first write until its journal is gone, a store raises the
 *     adapter's mark in the store marks every process of the library
 *     shares (the section "Global\Kestrune.ConfigurationStores.1"). During
 *     a store, the library's readers of the adapter in every process (the
 *     reading, the comparison, the ANSI GetAdapterInfoEx and SetAdapterIPInfo
 *     and every apply) see the old record or the new one: a reading that
 *     began without the lock and finds a store marked or finished since
 *     reads again under the adapter's store lock, which waits for the
 *     store. After an interrupted store (its mark stays raised, its lock
 *     abandoned), the first of them puts the old values back before
 *     anything else: from then on every reader sees the old record whole,
 *     in both keys; so also after a reboot, whose first reader marks the
 *     journals left from before. A store in a process that cannot map the
 *     marks fails with the system's code and writes nothing. A reader outside the library sees the
 *     values as they stand: for the milliseconds of a store, and from an
 *     interrupted store until the library's next call for the adapter, a
 *     mixture of both records.
 *  2. Tells the DHCP client service, once per static address (once under
 *     DHCP), as SetAdapterIPInfo does; a failed notification is not reported.
 *  3. From Windows Vista on, when the adapter has a connection name (not
 *     the empty text):
 *     disables the connection with the network shell, waits 10 s, enables
 *     it and waits 10 s (the thread is held for 20 s).
 * ERROR_INVALID_PARAMETER, with nothing written, for a null pointer, a
 * cbSize below KESTRUNE_CONFIGURATION_V1_SIZE, dwFields 0 or with unknown
 * bits, a count past its array, addresses or gateways under DHCP, a text
 * that is no address of its family (see KESTRUNE_CONFIG_ADDRESS), a prefix
 * past 32, a metric past 9999, a suffix that is no DNS name (letters,
 * digits and hyphens in labels of up to 63, 253 characters in all), lists
 * that do not fit their stored values, and a connection name that cannot
 * stand as one quoted argument (one holding a double quote) or whose
 * command would not fit a command line, where a restart follows.
 * ERROR_NOT_FOUND when the IPv4 interface key is missing, or the IPv6 one
 * for KESTRUNE_CONFIG_DNS_IPV6.
 * ERROR_TIMEOUT when another caller holds the adapter's store for 30 s.
 * Threads: the stores of one adapter take turns across every process that
 * uses the library (a lock of the system's, named after the adapter), so
 * two of them never mix their values; the later one wins whole (a trial's
 * revert puts back what it replaced, also over a later apply). No callback
 * runs while that lock is held. */
KESTRUNE_C_API DWORD WINAPI KestruneApplyConfiguration(const WCHAR *pszAdapterName,
    const KESTRUNE_CONFIGURATION *pConfig);

/* ------------------------------------------------------------------------
 * Applying on a library thread, and on trial
 * ------------------------------------------------------------------------ */

typedef struct KestruneApplyOperation *HKESTRUNE_APPLY;

/* KESTRUNE_APPLY_PROGRESS.dwStage, in the order they come. A trial that is
 * not confirmed in time goes on with REVERTING and then STORED, NOTIFIED,
 * DISABLED and ENABLED again for the values it puts back. */
/* nothing done yet */
#define KESTRUNE_APPLY_STAGE_STARTED 0
/* the values are stored */
#define KESTRUNE_APPLY_STAGE_STORED 1
/* the DHCP client service was told */
#define KESTRUNE_APPLY_STAGE_NOTIFIED 2
/* the connection was disabled (Windows Vista on) */
#define KESTRUNE_APPLY_STAGE_DISABLED 3
/* and enabled again */
#define KESTRUNE_APPLY_STAGE_ENABLED 4
/* a trial waits for its confirmation: once a second */
#define KESTRUNE_APPLY_STAGE_WAITING 5
/* final: applied (and confirmed, for a trial): "kept" */
#define KESTRUNE_APPLY_STAGE_DONE 6
/* final: dwResult says why; nothing is half-written */
#define KESTRUNE_APPLY_STAGE_FAILED 7
/* the trial's time ran out: the old values go back */
#define KESTRUNE_APPLY_STAGE_REVERTING 8
/* final: the old values are back: "reverted" */
#define KESTRUNE_APPLY_STAGE_REVERTED 9
/* final: stopped by KestruneCancelApply */
#define KESTRUNE_APPLY_STAGE_CANCELLED 10

typedef struct KESTRUNE_APPLY_PROGRESS {
    /* set by the library; in for KestruneGetApplyProgress */
    DWORD cbSize;
    /* KESTRUNE_APPLY_STAGE_* */
    DWORD dwStage;
    /* ERROR_SUCCESS, or the code of the failure */
    DWORD dwResult;
    /* since the operation started */
    DWORD dwSecondsElapsed;
    /* a trial: seconds left to confirm; else 0 */
    DWORD dwSecondsLeft;
    /* the stage belongs to putting the old values back */
    BOOL bReverting;
} KESTRUNE_APPLY_PROGRESS;
#define KESTRUNE_APPLY_PROGRESS_V1_SIZE \
    (offsetof(KESTRUNE_APPLY_PROGRESS, bReverting) + sizeof(BOOL))

/* Called on the operation's thread, one stage at a time; the progress is
 * valid for the length of the call. The callback may call any function of
 * this interface, KestruneCancelApply and KestruneReleaseApply on its own
 * operation included. */
typedef void (WINAPI *KESTRUNE_APPLY_CALLBACK)(void *pContext,
    const KESTRUNE_APPLY_PROGRESS *pProgress);

/* The most seconds a trial may wait for its confirmation. */
#define KESTRUNE_MAX_TRIAL_SECONDS 86400

/* Checks and opens as KestruneApplyConfiguration does (the same refusals,
 * returned at once with nothing written), then runs the three stages on a
 * thread of the library, calling pfnCallback (may be null: then poll with
 * KestruneGetApplyProgress) after each. *phApply is written before the
 * first callback can run.
 * dwTrialSeconds 0: a plain apply, final stage DONE or FAILED.
 * dwTrialSeconds T (1 to KESTRUNE_MAX_TRIAL_SECONDS): the library keeps the
 * values it replaced; after the stages it waits for KestruneConfirmApply,
 * calling back WAITING every second. Confirmed in time: DONE ("kept").
 * Otherwise: REVERTING, the old values are put back with the same
 * transaction (a value that did not exist is deleted again), notified and
 * the connection restarted, then REVERTED ("reverted"); when putting them
 * back fails, FAILED with that code and the trial's values stay whole.
 * When the process ends before T, nothing is reverted: the trial's values
 * stay stored (the library keeps nothing beyond its process); a client that
 * must not keep an unconfirmed change releases the operation before it
 * exits. Release every operation before unloading the library (a running
 * one keeps it loaded). Not from a DllMain. */
KESTRUNE_C_API DWORD WINAPI KestruneApplyConfigurationAsync(const WCHAR *pszAdapterName,
    const KESTRUNE_CONFIGURATION *pConfig, DWORD dwTrialSeconds,
    KESTRUNE_APPLY_CALLBACK pfnCallback, void *pContext, HKESTRUNE_APPLY *phApply);
/* Confirms a trial. ERROR_SUCCESS: confirmed now, before or while it waits
 * (its stages still run; it ends DONE without waiting further), and also
 * for a second confirm, which changes nothing. ERROR_TIMEOUT: too late, the
 * revert began (time ran out, or the operation was cancelled); the old
 * values come back all the same. ERROR_INVALID_STATE: the apply failed,
 * there is nothing to keep. ERROR_NOT_SUPPORTED: not a trial. */
KESTRUNE_C_API DWORD WINAPI KestruneConfirmApply(HKESTRUNE_APPLY hApply);
/* The latest stage, as the callback last got it (or STARTED). */
KESTRUNE_C_API DWORD WINAPI KestruneGetApplyProgress(HKESTRUNE_APPLY hApply,
    KESTRUNE_APPLY_PROGRESS *pProgress);
/* Stops the operation and waits for its thread; no callback runs after it
 * returns. A store is never cut in half: what is stored stays stored, a
 * disabled connection is enabled again, and a trial not yet confirmed is
 * put back in full (stored, the DHCP client service told of the old
 * addressing, the connection disabled and enabled, without the waits),
 * whether the cancel comes from another thread or from the callback at any
 * stage; a revert already running goes to its end with its waits cut.
 * The final stage is then CANCELLED (or the final stage reached before).
 * Called from the operation's own callback it returns at once and nothing
 * more is called back. ERROR_SUCCESS, also for an operation that ended. */
KESTRUNE_C_API DWORD WINAPI KestruneCancelApply(HKESTRUNE_APPLY hApply);
/* Cancels as KestruneCancelApply does when the operation still runs (so a
 * release without confirm puts a trial's old values back), then releases
 * the handle. Called from its own callback, the thread ends and frees the
 * operation after the callback returns. */
KESTRUNE_C_API void WINAPI KestruneReleaseApply(HKESTRUNE_APPLY hApply);

/* ------------------------------------------------------------------------
 * Temporary addresses
 *
 * Addresses that live as long as the adapter's current instance: nothing is
 * stored, a restart or a reboot removes them. The adapter is found by the
 * system's conversions (ERROR_CALL_NOT_IMPLEMENTED before Windows Vista).
 * Each change is read back (GetUnicastIpAddressEntry) before it is
 * reported: a system that answers success and changes nothing gives
 * ERROR_NOT_SUPPORTED. pszAddress is checked as the record's addresses are
 * (IPv6 without a zone); dwPrefixLength 0 to 32 or 0 to 128.
 * Wine 8 refuses both families: docs/wine.md#temporary-addresses.
 * ------------------------------------------------------------------------ */

/* Adds the address. IPv4 through AddIPAddress, as the ANSI AddTempIPAddress
 * does: *pdwContext receives its context, which deleting it takes. IPv6
 * through CreateUnicastIpAddressEntry (manual, infinite lifetimes):
 * *pdwContext receives 0. */
KESTRUNE_C_API DWORD WINAPI KestruneAddTemporaryAddress(const WCHAR *pszAdapterName,
    const WCHAR *pszAddress, DWORD dwPrefixLength, DWORD *pdwContext);
/* Removes it again: IPv4 by its context (DeleteIPAddress), IPv6 by the
 * address (DeleteUnicastIpAddressEntry; dwContext unused). */
KESTRUNE_C_API DWORD WINAPI KestruneDeleteTemporaryAddress(const WCHAR *pszAdapterName,
    const WCHAR *pszAddress, DWORD dwContext);

/* ------------------------------------------------------------------------
 * Directory trees and paths, UTF-16, long paths
 *
 * Paths may be longer than MAX_PATH: the library resolves a directory path
 * to its full path (relative components and the current directory taken
 * into account, as the platform does) and hands it to the platform in the
 * \\?\ form (\\?\UNC\ for a share), which takes any length up to 32,767
 * characters. A path already in the \\?\ or \??\ form is taken as it
 * stands; it may then hold no . or .. component.
 *
 * Every directory path is refused with ERROR_INVALID_PARAMETER, before any
 * file-system call, when it is empty or holds a wildcard (* ? < > ");
 * ERROR_FILENAME_EXCED_RANGE when it is longer than 32,767 characters.
 * The backslash is the only separator the path split knows.
 * ------------------------------------------------------------------------ */

typedef struct KestruneFileList *HKESTRUNE_FILES;

/* Creates every missing level of pszPath, the last component included
 * (with or without a trailing backslash). ERROR_SUCCESS when pszPath is a
 * directory afterwards, whether it was made now or was there before (a
 * drive or share root is only checked). Otherwise the platform's code for
 * the deepest level: ERROR_ALREADY_EXISTS when a file has that name,
 * ERROR_PATH_NOT_FOUND when a level above could not be made. Levels made
 * before a failure stay. */
KESTRUNE_C_API DWORD WINAPI KestruneCreateDirectoryTree(const WCHAR *pszPath);
/* Deletes the directory pszPath with everything below it. Each entry is
 * deleted as it is; only when that fails are its attributes reset to normal
 * and the delete tried once more (so read-only, hidden and system entries
 * go, and a file keeps its attributes under its other hard-linked names).
 * Directory links (junctions, mount points, symbolic links) are removed and
 * never followed, also when pszPath itself is one. What the delete checks is
 * what it deletes: every entry is opened relative to the directory that
 * listed it, without following a link, and is deleted, listed or entered
 * only when that handle is the entry listed (the same file ID, at the path
 * of that directory and the listed name; a directory on the tree's
 * volume), so an entry
 * renamed away and replaced by a link while the delete runs cannot lead it
 * out of the tree; a link is removed as a link, never entered. The delete
 * goes on past failures and returns ERROR_SUCCESS when everything went,
 * else the platform's code of the first failure (what could not go stays,
 * with the directories above it; a file and a directory above it keep
 * normal attributes, a directory that could not be listed or entered keeps
 * its own, with everything in it): ERROR_SHARING_VIOLATION for an entry
 * that another program holds open without sharing its delete, which
 * includes a directory that a search of the same tree (KestruneSearchFiles,
 * here or in another program) is listing at that moment: a delete racing a
 * search may fail that way, and says so. ERROR_NOT_A_REPARSE_POINT for an
 * entry that could not be opened as itself (a link that the platform
 * follows, or an entry put in its place since the listing): it stays, and
 * nothing through it or below it is touched.
 * ERROR_INVALID_PARAMETER, with nothing touched, when pszPath names a drive
 * or share root in any spelling (C:, C:\, \\server\share, \\?\C:\,
 * \??\C:\, \\?\UNC\server\share, \\?\Volume{...}\,
 * \\?\GLOBALROOT\Device\HarddiskVolume1, a share through a redirector device
 * such as \\?\GLOBALROOT\Device\Mup\server\share or
 * \\.\GLOBALROOT\Device\LanmanRedirector\;X:0000000000012345\server\share,
 * also through .. components);
 * ERROR_DIRECTORY when it names a file (nothing is deleted);
 * ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND when there is no such entry.
 * Under Wine 8 links are left, not removed: see docs/wine.md (File system). */
KESTRUNE_C_API DWORD WINAPI KestruneDeleteDirectoryTree(const WCHAR *pszPath);
/* The directory of the program that loaded the library, ending with a
 * backslash, at any length; the platform's code when its path cannot be read. */
KESTRUNE_C_API DWORD WINAPI KestruneGetProgramDirectory(WCHAR *pszBuffer,
    DWORD *pcchBuffer);
/* The directory part of pszPath, up to and including its last backslash;
 * ERROR_NOT_FOUND when pszPath holds no backslash. No file-system call. */
KESTRUNE_C_API DWORD WINAPI KestruneGetPathDirectory(const WCHAR *pszPath,
    WCHAR *pszBuffer, DWORD *pcchBuffer);
/* The file-name part of pszPath: the text after its last backslash (empty
 * when it ends with one), or all of pszPath when it holds none. Nothing is
 * cut or checked. No file-system call. */
KESTRUNE_C_API DWORD WINAPI KestruneGetPathFileName(const WCHAR *pszPath,
    WCHAR *pszBuffer, DWORD *pcchBuffer);

/* Files below pszDirectory whose names match pszPattern (and below its
 * subdirectories too when bRecursive), as full paths: pszDirectory's full
 * path in the caller's spelling (no \\?\ added), a backslash, the path
 * below it. The matching rule is the platform's own: in each directory a
 * listing of directory + pattern (FindFirstFileExW: * and ?, case
 * insensitive, *.* matching every name) gives the files; directories are
 * never in the list. With bRecursive every subdirectory that is not a link
 * is searched, whether or not its name matches. pszPattern names files of
 * one directory: ERROR_INVALID_PARAMETER for an empty pattern, one holding
 * \, / or :, and .. (or dots and spaces with two dots or more);
 * ERROR_FILENAME_EXCED_RANGE for one longer than 32,767 characters. The order
 * of the list is the listing order, which the platform does not fix.
 * A subdirectory that cannot be listed (no access, removed meanwhile) is
 * left out with everything below it and the search goes on: ERROR_SUCCESS
 * with the files of the rest of the tree. A pszDirectory that cannot be
 * listed gives the platform's code (ERROR_PATH_NOT_FOUND when there is
 * none). No match is ERROR_SUCCESS with an empty list. */
KESTRUNE_C_API DWORD WINAPI KestruneSearchFiles(const WCHAR *pszDirectory,
    const WCHAR *pszPattern, BOOL bRecursive, HKESTRUNE_FILES *phFiles);
KESTRUNE_C_API DWORD WINAPI KestruneGetFileCount(HKESTRUNE_FILES hFiles, DWORD *pdwCount);
/* Path iFile (0-based) of the list; ERROR_NOT_FOUND past its end. */
KESTRUNE_C_API DWORD WINAPI KestruneGetFile(HKESTRUNE_FILES hFiles, DWORD iFile,
    const WCHAR **ppszPath);
KESTRUNE_C_API void WINAPI KestruneReleaseFiles(HKESTRUNE_FILES hFiles);

/* ------------------------------------------------------------------------
 * Shell: the desktop folder and shortcuts
 * ------------------------------------------------------------------------ */

typedef struct KestruneShortcutSnapshot *HKESTRUNE_SHORTCUT;

typedef struct KESTRUNE_SHORTCUT {
    /* in: sizeof(KESTRUNE_SHORTCUT) */
    DWORD cbSize;
    /* required when creating */
    const WCHAR *pszTarget;
    /* optional (null = none) */
    const WCHAR *pszArguments;
    /* optional */
    const WCHAR *pszWorkingDirectory;
    /* optional */
    const WCHAR *pszDescription;
    /* optional */
    const WCHAR *pszIconPath;
    int iIconIndex;
} KESTRUNE_SHORTCUT;
#define KESTRUNE_SHORTCUT_V1_SIZE (offsetof(KESTRUNE_SHORTCUT, iIconIndex) + sizeof(int))

/* What a link holds: a link path of at most KESTRUNE_LINK_PATH_CHARS
 * WCHARs once ".lnk" is added, and as much for the target, the working
 * directory and the icon path; arguments and description of at most
 * KESTRUNE_LINK_TEXT_CHARS. Longer paths give ERROR_FILENAME_EXCED_RANGE,
 * longer texts ERROR_INVALID_PARAMETER: nothing is ever cut. A link path
 * that is empty or ends in a backslash or slash names no file and gives
 * ERROR_INVALID_PARAMETER. */
#define KESTRUNE_LINK_PATH_CHARS 259
#define KESTRUNE_LINK_TEXT_CHARS 1023

/* The current user's desktop directory, ending with a backslash.
 * ERROR_CALL_NOT_IMPLEMENTED before Windows Vista. */
KESTRUNE_C_API DWORD WINAPI KestruneGetDesktopDirectory(WCHAR *pszBuffer,
    DWORD *pcchBuffer);
/* Saves a shortcut at pszLinkPath (".lnk" is added when missing). */
KESTRUNE_C_API DWORD WINAPI KestruneCreateShortcut(const WCHAR *pszLinkPath,
    const KESTRUNE_SHORTCUT *pShortcut);
/* Reads a shortcut back (".lnk" is added when missing, as when creating);
 * ERROR_NOT_FOUND when there is no such file. KestruneGetShortcutInfo
 * copies its parts out; every text is non-null, empty when the link has none. */
KESTRUNE_C_API DWORD WINAPI KestruneGetShortcut(const WCHAR *pszLinkPath,
    HKESTRUNE_SHORTCUT *phShortcut);
KESTRUNE_C_API DWORD WINAPI KestruneGetShortcutInfo(HKESTRUNE_SHORTCUT hShortcut,
    KESTRUNE_SHORTCUT *pShortcut);
KESTRUNE_C_API void WINAPI KestruneReleaseShortcut(HKESTRUNE_SHORTCUT hShortcut);
/* Saves a shortcut to the network connection named pszConnectionName (the
 * first whose name equals it, compared without regard to case);
 * ERROR_NOT_FOUND when none has that name. */
KESTRUNE_C_API DWORD WINAPI KestruneCreateConnectionShortcut(
    const WCHAR *pszConnectionName, const WCHAR *pszLinkPath);

/* ------------------------------------------------------------------------
 * Hardware identity, read silently
 * ------------------------------------------------------------------------ */

typedef struct KestruneHardwareSnapshot *HKESTRUNE_HARDWARE;

typedef struct KESTRUNE_HARDWARE {
    /* in: sizeof(KESTRUNE_HARDWARE) */
    DWORD cbSize;
    /* the same text as GetHardwareInfo's computer ID */
    const WCHAR *pszComputerId;
    /* empty when no serial was found */
    const WCHAR *pszDriveSerial;
    /* the model of the drive whose serial was taken; empty without one */
    const WCHAR *pszDriveModel;
    /* empty when it could not be read */
    const WCHAR *pszProcessorName;
    /* installed memory in whole megabytes */
    ULONG64 ullMemoryMegabytes;
} KESTRUNE_HARDWARE;
#define KESTRUNE_HARDWARE_V1_SIZE \
    (offsetof(KESTRUNE_HARDWARE, ullMemoryMegabytes) + sizeof(ULONG64))

/* Reads the hardware identity; writes nothing to any output stream. */
KESTRUNE_C_API DWORD WINAPI KestruneGetHardware(HKESTRUNE_HARDWARE *phHardware);
KESTRUNE_C_API DWORD WINAPI KestruneGetHardwareInfo(HKESTRUNE_HARDWARE hHardware,
    KESTRUNE_HARDWARE *pHardware);
KESTRUNE_C_API void WINAPI KestruneReleaseHardware(HKESTRUNE_HARDWARE hHardware);

/* ------------------------------------------------------------------------
 * Routes, neighbours, endpoints and protocol statistics
 *
 * Four snapshots of the system's tables, each taken at once and read with
 * the accessors that follow it, with one release each. Each prefers the
 * platform's newer call (Windows Vista and later, both families) and falls
 * back to the older IPv4 call where the newer one is missing or fails;
 * every record says in dwSource which call it came from. The accessors
 * answer ERROR_INVALID_PARAMETER for a null handle or output and
 * ERROR_INVALID_HANDLE for a handle of another kind or one released.
 * dwFamily of the Get functions: KESTRUNE_FAMILY_ANY (both),
 * KESTRUNE_FAMILY_IPV4 or KESTRUNE_FAMILY_IPV6; anything else gives
 * ERROR_INVALID_PARAMETER. An IPv6 request where only the IPv4 call exists
 * gives ERROR_CALL_NOT_IMPLEMENTED; a request for both gives the IPv4 rows.
 * ------------------------------------------------------------------------ */

/* dwSource of the records below. */
/* not available on this system */
#define KESTRUNE_SOURCE_NONE 0
/* GetIpForwardTable2 / GetIpNetTable2 */
#define KESTRUNE_SOURCE_TABLE2 1
/* GetIpForwardTable / GetIpNetTable (IPv4 only) */
#define KESTRUNE_SOURCE_IPV4_TABLE 2
/* GetExtendedTcpTable / GetExtendedUdpTable */
#define KESTRUNE_SOURCE_EXTENDED 3
/* GetTcpTable / GetUdpTable (IPv4, no owner) */
#define KESTRUNE_SOURCE_BASIC 4
/* Get*StatisticsEx for the family */
#define KESTRUNE_SOURCE_STATISTICS_EX 5
/* GetIpStatistics, GetTcpStatistics, ... (IPv4 only) */
#define KESTRUNE_SOURCE_STATISTICS 6

typedef struct KestruneRouteSnapshot *HKESTRUNE_ROUTES;

/* KESTRUNE_ROUTE.dwOrigin, as the platform numbers route origins. */
#define KESTRUNE_ROUTE_ORIGIN_MANUAL 0
#define KESTRUNE_ROUTE_ORIGIN_WELL_KNOWN 1
#define KESTRUNE_ROUTE_ORIGIN_DHCP 2
#define KESTRUNE_ROUTE_ORIGIN_ROUTER_ADVERTISEMENT 3
#define KESTRUNE_ROUTE_ORIGIN_6TO4 4

typedef struct KESTRUNE_ROUTE {
    /* in: sizeof(KESTRUNE_ROUTE) */
    DWORD cbSize;
    /* KESTRUNE_SOURCE_TABLE2 or _IPV4_TABLE */
    DWORD dwSource;
    /* the prefix; bPrefixLength its length (0: default route) */
    KESTRUNE_ADDRESS destination;
    /* all zero (L"0.0.0.0", L"::"): on the link itself */
    KESTRUNE_ADDRESS nextHop;
    /* the interface; 0 from the IPv4 table */
    ULONG64 ullLuid;
    DWORD dwIfIndex;
    /* the route's own metric */
    DWORD dwMetric;
    /* the platform's routing protocol number (3: manual, 2: local) */
    DWORD dwProtocol;
    /* KESTRUNE_ROUTE_ORIGIN_*; KESTRUNE_UNKNOWN from the IPv4 table */
    DWORD dwOrigin;
    /* seconds since the route was made; KESTRUNE_UNKNOWN when not known */
    DWORD dwAgeSeconds;
    /* a route to the machine itself; FALSE from the IPv4 table */
    BOOL bLoopback;
} KESTRUNE_ROUTE;
#define KESTRUNE_ROUTE_V1_SIZE (offsetof(KESTRUNE_ROUTE, bLoopback) + sizeof(BOOL))

/* The routing table, in the system's order.
 * Wine 8 has no IPv6 rows: docs/wine.md#routes-neighbours-and-endpoints. */
KESTRUNE_C_API DWORD WINAPI KestruneGetRoutes(DWORD dwFamily, HKESTRUNE_ROUTES *phRoutes);
KESTRUNE_C_API DWORD WINAPI KestruneGetRouteCount(HKESTRUNE_ROUTES hRoutes,
    DWORD *pdwCount);
KESTRUNE_C_API DWORD WINAPI KestruneGetRoute(HKESTRUNE_ROUTES hRoutes, DWORD iRoute,
    KESTRUNE_ROUTE *pRoute);
KESTRUNE_C_API void WINAPI KestruneReleaseRoutes(HKESTRUNE_ROUTES hRoutes);

typedef struct KestruneNeighbourSnapshot *HKESTRUNE_NEIGHBOURS;

/* KESTRUNE_NEIGHBOUR.dwState, as the platform numbers neighbour states. */
#define KESTRUNE_NEIGHBOUR_UNREACHABLE 0
#define KESTRUNE_NEIGHBOUR_INCOMPLETE 1
#define KESTRUNE_NEIGHBOUR_PROBE 2
#define KESTRUNE_NEIGHBOUR_DELAY 3
#define KESTRUNE_NEIGHBOUR_STALE 4
#define KESTRUNE_NEIGHBOUR_REACHABLE 5
#define KESTRUNE_NEIGHBOUR_PERMANENT 6

typedef struct KESTRUNE_NEIGHBOUR {
    /* in: sizeof(KESTRUNE_NEIGHBOUR) */
    DWORD cbSize;
    /* KESTRUNE_SOURCE_TABLE2 or _IPV4_TABLE */
    DWORD dwSource;
    KESTRUNE_ADDRESS address;
    /* 0 from the IPv4 table */
    ULONG64 ullLuid;
    DWORD dwIfIndex;
    /* KESTRUNE_NEIGHBOUR_*; the IPv4 table knows only static (PERMANENT),
     * dynamic (REACHABLE) and invalid (UNREACHABLE) */
    DWORD dwState;
    /* FALSE from the IPv4 table */
    BOOL bRouter;
    /* bytes used in abPhysicalAddress; 0 while unresolved */
    DWORD cbPhysicalAddress;
    BYTE abPhysicalAddress[32];
} KESTRUNE_NEIGHBOUR;
#define KESTRUNE_NEIGHBOUR_V1_SIZE (offsetof(KESTRUNE_NEIGHBOUR, abPhysicalAddress) + 32)

/* The neighbour (ARP and neighbour discovery) cache.
 * Wine 8 has the IPv4 rows only: docs/wine.md#routes-neighbours-and-endpoints. */
KESTRUNE_C_API DWORD WINAPI KestruneGetNeighbours(DWORD dwFamily,
    HKESTRUNE_NEIGHBOURS *phNeighbours);
KESTRUNE_C_API DWORD WINAPI KestruneGetNeighbourCount(HKESTRUNE_NEIGHBOURS hNeighbours,
    DWORD *pdwCount);
KESTRUNE_C_API DWORD WINAPI KestruneGetNeighbour(HKESTRUNE_NEIGHBOURS hNeighbours,
    DWORD iNeighbour, KESTRUNE_NEIGHBOUR *pNeighbour);
KESTRUNE_C_API void WINAPI KestruneReleaseNeighbours(HKESTRUNE_NEIGHBOURS hNeighbours);

typedef struct KestruneEndpointSnapshot *HKESTRUNE_ENDPOINTS;

/* KESTRUNE_ENDPOINT.dwProtocol */
#define KESTRUNE_PROTOCOL_TCP 6
#define KESTRUNE_PROTOCOL_UDP 17

/* KESTRUNE_ENDPOINT.dwState for TCP, as the platform numbers TCP states;
 * 0 for UDP. */
#define KESTRUNE_TCP_CLOSED 1
#define KESTRUNE_TCP_LISTEN 2
#define KESTRUNE_TCP_SYN_SENT 3
#define KESTRUNE_TCP_SYN_RECEIVED 4
#define KESTRUNE_TCP_ESTABLISHED 5
#define KESTRUNE_TCP_FIN_WAIT1 6
#define KESTRUNE_TCP_FIN_WAIT2 7
#define KESTRUNE_TCP_CLOSE_WAIT 8
#define KESTRUNE_TCP_CLOSING 9
#define KESTRUNE_TCP_LAST_ACK 10
#define KESTRUNE_TCP_TIME_WAIT 11
#define KESTRUNE_TCP_DELETE_TCB 12

typedef struct KESTRUNE_ENDPOINT {
    /* in: sizeof(KESTRUNE_ENDPOINT) */
    DWORD cbSize;
    /* KESTRUNE_SOURCE_EXTENDED or _BASIC */
    DWORD dwSource;
    /* KESTRUNE_PROTOCOL_* */
    DWORD dwProtocol;
    /* KESTRUNE_TCP_*; 0 for UDP */
    DWORD dwState;
    KESTRUNE_ADDRESS localAddress;
    /* UDP: the family's zero address */
    KESTRUNE_ADDRESS remoteAddress;
    /* host byte order */
    WORD wLocalPort;
    /* host byte order; 0 for UDP */
    WORD wRemotePort;
    /* 0 where the source has none */
    DWORD dwOwningPid;
} KESTRUNE_ENDPOINT;
#define KESTRUNE_ENDPOINT_V1_SIZE \
    (offsetof(KESTRUNE_ENDPOINT, dwOwningPid) + sizeof(DWORD))

/* Every TCP connection and listener and every UDP endpoint of the family:
 * TCP rows first (IPv4, then IPv6), then UDP rows (likewise).
 * Wine 8 gives no owning process: docs/wine.md#routes-neighbours-and-endpoints. */
KESTRUNE_C_API DWORD WINAPI KestruneGetEndpoints(DWORD dwFamily,
    HKESTRUNE_ENDPOINTS *phEndpoints);
KESTRUNE_C_API DWORD WINAPI KestruneGetEndpointCount(HKESTRUNE_ENDPOINTS hEndpoints,
    DWORD *pdwCount);
KESTRUNE_C_API DWORD WINAPI KestruneGetEndpoint(HKESTRUNE_ENDPOINTS hEndpoints,
    DWORD iEndpoint, KESTRUNE_ENDPOINT *pEndpoint);
KESTRUNE_C_API void WINAPI KestruneReleaseEndpoints(HKESTRUNE_ENDPOINTS hEndpoints);

typedef struct KestruneStatisticsSnapshot *HKESTRUNE_STATISTICS;

/* The counters of one family, as the platform keeps them since start-up.
 * Each protocol's dw*Source says where its counters came from;
 * KESTRUNE_SOURCE_NONE leaves them 0. */
typedef struct KESTRUNE_PROTOCOL_STATISTICS {
    /* in: sizeof(KESTRUNE_PROTOCOL_STATISTICS) */
    DWORD cbSize;
    /* KESTRUNE_FAMILY_IPV4 or _IPV6 */
    DWORD dwFamily;
    /* KESTRUNE_SOURCE_STATISTICS_EX, _STATISTICS or _NONE */
    DWORD dwIpSource;
    DWORD dwTcpSource;
    DWORD dwUdpSource;
    DWORD dwIcmpSource;
    /* IP */
    /* 1: forwarding, 2: not */
    DWORD dwIpForwarding;
    DWORD dwIpDefaultTtl;
    ULONG64 ullIpInReceives;
    ULONG64 ullIpInHeaderErrors;
    ULONG64 ullIpInAddressErrors;
    ULONG64 ullIpForwardedDatagrams;
    ULONG64 ullIpInUnknownProtocols;
    ULONG64 ullIpInDiscards;
    ULONG64 ullIpInDelivers;
    ULONG64 ullIpOutRequests;
    ULONG64 ullIpOutDiscards;
    ULONG64 ullIpOutNoRoutes;
    ULONG64 ullIpReassemblyRequired;
    ULONG64 ullIpReassembled;
    ULONG64 ullIpReassemblyFailures;
    ULONG64 ullIpFragmented;
    ULONG64 ullIpFragmentFailures;
    ULONG64 ullIpFragmentsCreated;
    /* TCP */
    ULONG64 ullTcpActiveOpens;
    ULONG64 ullTcpPassiveOpens;
    ULONG64 ullTcpAttemptFails;
    ULONG64 ullTcpEstablishedResets;
    ULONG64 ullTcpCurrentEstablished;
    ULONG64 ullTcpInSegments;
    ULONG64 ullTcpOutSegments;
    ULONG64 ullTcpRetransmittedSegments;
    ULONG64 ullTcpInErrors;
    ULONG64 ullTcpOutResets;
    ULONG64 ullTcpConnections;
    /* UDP */
    ULONG64 ullUdpInDatagrams;
    ULONG64 ullUdpNoPorts;
    ULONG64 ullUdpInErrors;
    ULONG64 ullUdpOutDatagrams;
    ULONG64 ullUdpListeners;
    /* ICMP (ICMPv6 for IPv6) */
    ULONG64 ullIcmpInMessages;
    ULONG64 ullIcmpInErrors;
    ULONG64 ullIcmpOutMessages;
    ULONG64 ullIcmpOutErrors;
    ULONG64 ullIcmpInEchoRequests;
    ULONG64 ullIcmpInEchoReplies;
    ULONG64 ullIcmpOutEchoRequests;
    ULONG64 ullIcmpOutEchoReplies;
    ULONG64 ullIcmpInDestinationUnreachables;
    ULONG64 ullIcmpOutDestinationUnreachables;
} KESTRUNE_PROTOCOL_STATISTICS;
#define KESTRUNE_PROTOCOL_STATISTICS_V1_SIZE \
    (offsetof(KESTRUNE_PROTOCOL_STATISTICS, ullIcmpOutDestinationUnreachables) \
     + sizeof(ULONG64))

/* The IP, TCP, UDP and ICMP counters of both families, read at once. A
 * family whose counters cannot be read at all has every source
 * KESTRUNE_SOURCE_NONE; the snapshot fails only when not even the IPv4 IP
 * counters can be read (the platform's code). */
KESTRUNE_C_API DWORD WINAPI KestruneGetStatistics(HKESTRUNE_STATISTICS *phStatistics);
/* dwFamily: KESTRUNE_FAMILY_IPV4 or KESTRUNE_FAMILY_IPV6, else
 * ERROR_INVALID_PARAMETER. */
KESTRUNE_C_API DWORD WINAPI KestruneGetProtocolStatistics(
    HKESTRUNE_STATISTICS hStatistics, DWORD dwFamily,
    KESTRUNE_PROTOCOL_STATISTICS *pStatistics);
KESTRUNE_C_API void WINAPI KestruneReleaseStatistics(HKESTRUNE_STATISTICS hStatistics);

/* ------------------------------------------------------------------------
 * Connection diagnosis: where the way to the network breaks
 * ------------------------------------------------------------------------ */

typedef struct KestruneDiagnosis *HKESTRUNE_DIAGNOSIS;

/* KESTRUNE_DIAGNOSIS_STAGE_RESULT.dwStage: the stages, in the order they
 * run, and the verdict, reported last. */
/* present, enabled, up, media connected */
#define KESTRUNE_DIAGNOSIS_STAGE_ADAPTER 1
/* a usable IPv4 or a preferred global IPv6 address */
#define KESTRUNE_DIAGNOSIS_STAGE_ADDRESS 2
/* a default route (or one to the target's address) */
#define KESTRUNE_DIAGNOSIS_STAGE_ROUTE 3
/* the next hop answers echo requests */
#define KESTRUNE_DIAGNOSIS_STAGE_GATEWAY 4
/* each configured name server answers, asked directly */
#define KESTRUNE_DIAGNOSIS_STAGE_NAME_SERVERS 5
/* the system resolver resolves the name */
#define KESTRUNE_DIAGNOSIS_STAGE_RESOLUTION 6
/* a TCP connection to host:port, or a GET of a URL */
#define KESTRUNE_DIAGNOSIS_STAGE_TARGET 7
/* the verdict over the stages */
#define KESTRUNE_DIAGNOSIS_STAGE_VERDICT 8
/* how many results a diagnosis holds, the verdict's included */
#define KESTRUNE_DIAGNOSIS_STAGE_COUNT 8

/* KESTRUNE_DIAGNOSIS_STAGE_RESULT.dwOutcome */
#define KESTRUNE_OUTCOME_PASSED 1
#define KESTRUNE_OUTCOME_FAILED 2
#define KESTRUNE_OUTCOME_SKIPPED 3 /* nothing to check, or an earlier stage failed */
#define KESTRUNE_OUTCOME_NOT_AVAILABLE 4 /* this system cannot make the check */

typedef struct KESTRUNE_DIAGNOSIS_OPTIONS {
    /* in: sizeof(KESTRUNE_DIAGNOSIS_OPTIONS) */
    DWORD cbSize;
    /* the adapter's GUID text ("{8-4-4-4-12}"); null: the adapter of the
     * lowest-metric default route, else the first one up with a gateway */
    const WCHAR *pszAdapterName;
    /* a host name (ASCII letters, digits, '-', '_', dots) for the name server
     * and resolution stages; null: both skipped */
    const WCHAR *pszName;
    /* "host:port" ("[v6]:port" for an IPv6 literal), or an "http://" or
     * "https://" URL (an optional port of 1 to 65535, no user name), fetched
     * with GET through WinHTTP and the system's proxy settings (a PAC file
     * where configured); null: skipped. A host is a name as pszName, a
     * dotted quad of four decimal parts without leading zeros, or a
     * bracketed IPv6 literal */
    const WCHAR *pszTarget;
    /* the whole diagnosis; 0: 10000; held in 100..60000 */
    DWORD dwDeadlineMilliseconds;
    /* echo requests to the gateway; 0: 4; at most 10 */
    DWORD dwEchoCount;
    /* the wait for each reply; 0: 1000; at most 5000 */
    DWORD dwEchoTimeoutMilliseconds;
} KESTRUNE_DIAGNOSIS_OPTIONS;
#define KESTRUNE_DIAGNOSIS_OPTIONS_V1_SIZE \
    (offsetof(KESTRUNE_DIAGNOSIS_OPTIONS, dwEchoTimeoutMilliseconds) + sizeof(DWORD))

typedef struct KESTRUNE_DIAGNOSIS_STAGE_RESULT {
    /* in: sizeof(KESTRUNE_DIAGNOSIS_STAGE_RESULT); set by the library in
     * callbacks */
    DWORD cbSize;
    /* KESTRUNE_DIAGNOSIS_STAGE_* */
    DWORD dwStage;
    /* KESTRUNE_OUTCOME_*; the verdict: PASSED or FAILED */
    DWORD dwOutcome;
    /* the code behind a failure (Win32, Windows Sockets, DNS, IP status:
     * ERROR_TIMEOUT when the deadline passed); else 0 */
    DWORD dwError;
    /* the stage's time; the verdict: the whole diagnosis */
    DWORD dwElapsedMilliseconds;
    /* the verdict: the first failed stage, 0 when none; else 0 */
    DWORD dwFailedStage;
    /* gateway: echo requests; name servers: servers asked */
    DWORD dwProbesSent;
    /* replies; servers that answered */
    DWORD dwProbesAnswered;
    /* microseconds over the answers; KESTRUNE_UNKNOWN without one */
    DWORD dwRoundTripMinimum;
    DWORD dwRoundTripAverage;
    DWORD dwRoundTripMaximum;
    /* the address the evidence is about (adapter address, next hop, gateway,
     * first failing name server, resolved or connected address); all zero when
     * none */
    KESTRUNE_ADDRESS address;
    /* what was seen, one line of text of at most 1024 characters, never null */
    const WCHAR *pszEvidence;
    /* Since 0.3: dwElapsedMilliseconds in microseconds (at most 0xFFFFFFFF) */
    DWORD dwElapsedMicroseconds;
} KESTRUNE_DIAGNOSIS_STAGE_RESULT;
#define KESTRUNE_DIAGNOSIS_STAGE_RESULT_V1_SIZE \
    (offsetof(KESTRUNE_DIAGNOSIS_STAGE_RESULT, pszEvidence) + sizeof(const WCHAR *))

/* Called on the diagnosis's own thread once per stage as it completes, in
 * stage order, then once with the verdict. The result and its evidence are
 * valid for the length of the call (and through KestruneGetDiagnosisStage
 * until the handle goes). The callback may call any function of this
 * interface, KestruneCancelDiagnosis and KestruneReleaseDiagnosis on its own
 * diagnosis included. */
typedef void (WINAPI *KESTRUNE_DIAGNOSIS_CALLBACK)(void *pContext,
    const KESTRUNE_DIAGNOSIS_STAGE_RESULT *pResult);

/* Starts a diagnosis on a thread of the library and returns at once; the
 * handle is written before the first callback can run. The stages run in
 * order under the overall deadline: a stage that the deadline interrupts
 * fails with ERROR_TIMEOUT and the stages after it are skipped. A failed
 * adapter, address or route stage skips the stages after it (nothing
 * beyond can work); the others do not. The library sends nothing to any
 * host but the gateway (echo requests), the adapter's configured name
 * servers (one query each, at once, for pszName) and the target. The
 * system resolver's own waits (stage 6) are not cut by the deadline or a
 * cancel. pfnCallback may be null (read the results when
 * KestruneWaitDiagnosis says it is done). ERROR_INVALID_PARAMETER for null
 * pOptions or phDiagnosis, a cbSize below the first size, an adapter name
 * that is no GUID text, a name that is not a host name, a target that is
 * neither host:port nor a URL as described: all read here, once. A URL's
 * stage passes for any HTTP response below 500 and fails with the status
 * for 500 and above (a server or proxy error); it keeps the deadline and
 * the cancel however long the server takes (the request runs on a thread
 * of its own, which ends by itself when the system gives the request up).
 * Release the handle with KestruneReleaseDiagnosis, also after the
 * diagnosis has ended; a running diagnosis keeps the library loaded. None
 * of these functions may be called from a DllMain. */
KESTRUNE_C_API DWORD WINAPI KestruneDiagnoseConnection(
    const KESTRUNE_DIAGNOSIS_OPTIONS *pOptions, KESTRUNE_DIAGNOSIS_CALLBACK pfnCallback,
    void *pContext, HKESTRUNE_DIAGNOSIS *phDiagnosis);
/* Waits up to dwMilliseconds (INFINITE allowed) for the verdict:
 * ERROR_SUCCESS once it is there, WAIT_TIMEOUT before; ERROR_CANCELLED
 * for a diagnosis cancelled before its verdict. */
KESTRUNE_C_API DWORD WINAPI KestruneWaitDiagnosis(HKESTRUNE_DIAGNOSIS hDiagnosis,
    DWORD dwMilliseconds);
/* The result of stage dwStage (1 to KESTRUNE_DIAGNOSIS_STAGE_VERDICT) once
 * it has completed; ERROR_NOT_FOUND before that; ERROR_INVALID_PARAMETER
 * for another stage number. */
KESTRUNE_C_API DWORD WINAPI KestruneGetDiagnosisStage(HKESTRUNE_DIAGNOSIS hDiagnosis,
    DWORD dwStage, KESTRUNE_DIAGNOSIS_STAGE_RESULT *pResult);
/* Stops the diagnosis; the handle stays valid, with the stages completed
 * before the cancel, until KestruneReleaseDiagnosis. Waits for the stage
 * that is running to give up (within 50 ms; an echo request: at most one
 * echo timeout; the system resolver: its own wait) and for a running
 * callback to return; no callback runs after it returns. Called from the
 * diagnosis's own callback it returns at once and nothing more is called
 * back. ERROR_SUCCESS, also for a diagnosis that has ended. Thread-safe. */
KESTRUNE_C_API DWORD WINAPI KestruneCancelDiagnosis(HKESTRUNE_DIAGNOSIS hDiagnosis);
/* Cancels as KestruneCancelDiagnosis does when the diagnosis still runs,
 * then releases the handle. Called from the diagnosis's own callback it
 * returns at once, nothing more is called back, and the diagnosis goes
 * when the callback returns. Thread-safe. */
KESTRUNE_C_API void WINAPI KestruneReleaseDiagnosis(HKESTRUNE_DIAGNOSIS hDiagnosis);

/* ------------------------------------------------------------------------
 * Line quality: round trip, jitter and loss to one or more hosts
 *
 * A run sends dwCount probes to each host, one every
 * dwIntervalMilliseconds, on a thread of the library, without waiting for
 * one answer before sending the next (so answers can be seen out of
 * order). A probe is an echo request (IPv4 or IPv6, as the host's address
 * is) or, where echoes are filtered, a TCP connection set up to host:port
 * and closed again at once. Round trips are the library's own: the
 * platform's echo call reports whole milliseconds (RoundTripTime of
 * IcmpSendEcho2 and Icmp6SendEcho2), so the library reads the system's
 * highest-resolution clock (QueryPerformanceCounter) when it sends a probe
 * and when the answer is signalled, and reports microseconds. The library
 * sends nothing but the probes, to the hosts named (or the gateway of the
 * default route).
 * ------------------------------------------------------------------------ */

typedef struct KestruneQuality *HKESTRUNE_QUALITY;

/* KESTRUNE_QUALITY_OPTIONS.dwProbe */
#define KESTRUNE_QUALITY_PROBE_ECHO 1 /* echo requests; the default */
#define KESTRUNE_QUALITY_PROBE_TCP 2  /* TCP connection set-up to dwTcpPort */

/* The bounds of the options; a value outside them gives
 * ERROR_INVALID_PARAMETER (0 stands for the default where one is named). */
#define KESTRUNE_QUALITY_MAXIMUM_HOSTS 16
#define KESTRUNE_QUALITY_MAXIMUM_COUNT 100000
#define KESTRUNE_QUALITY_MINIMUM_INTERVAL 10 /* milliseconds */
#define KESTRUNE_QUALITY_MAXIMUM_INTERVAL 60000
#define KESTRUNE_QUALITY_MAXIMUM_PAYLOAD 1400   /* bytes of an echo's data */
#define KESTRUNE_QUALITY_MAXIMUM_TIMEOUT 10000  /* milliseconds */
#define KESTRUNE_QUALITY_MAXIMUM_DEADLINE 86400000
#define KESTRUNE_QUALITY_MAXIMUM_HOST_LENGTH 255 /* characters of a host's text */

typedef struct KESTRUNE_QUALITY_OPTIONS {
    /* in: sizeof(KESTRUNE_QUALITY_OPTIONS) */
    DWORD cbSize;
    /* dwHostCount texts, each a literal IPv4 or IPv6 address or a host name
       (ASCII letters, digits, '-', '_', dots); null with dwHostCount 0: the
       next hop of the default route */
    const WCHAR *const *ppszHosts;
    DWORD dwHostCount;
    /* KESTRUNE_QUALITY_PROBE_*; 0: echo requests */
    DWORD dwProbe;
    /* the port of TCP probes, 1..65535; must be 0 for echo requests */
    DWORD dwTcpPort;
    /* probes per host; 0: 10 */
    DWORD dwCount;
    /* between two probes to a host; 0: 1000 */
    DWORD dwIntervalMilliseconds;
    /* the data of an echo request; 0: 32 */
    DWORD dwPayloadBytes;
    /* the wait for each answer; a probe unanswered by then is lost; 0: 1000 */
    DWORD dwTimeoutMilliseconds;
    /* the whole run, resolution included; 0: what the probes need
       (count x interval + timeout) and 5 seconds more */
    DWORD dwDeadlineMilliseconds;
} KESTRUNE_QUALITY_OPTIONS;
#define KESTRUNE_QUALITY_OPTIONS_V1_SIZE \
    (offsetof(KESTRUNE_QUALITY_OPTIONS, dwDeadlineMilliseconds) + sizeof(DWORD))

/* KESTRUNE_QUALITY_SAMPLE.dwOutcome */
#define KESTRUNE_QUALITY_SAMPLE_ANSWERED 1
/* no answer within the timeout */
#define KESTRUNE_QUALITY_SAMPLE_LOST 2
/* a second answer to a probe already answered */
#define KESTRUNE_QUALITY_SAMPLE_DUPLICATE 3

typedef struct KESTRUNE_QUALITY_SAMPLE {
    /* sizeof(KESTRUNE_QUALITY_SAMPLE), set by the library */
    DWORD cbSize;
    /* the host, 0-based in the order of the options */
    DWORD iHost;
    /* the probe's number at its host, 0 for the first sent */
    DWORD dwSequence;
    /* KESTRUNE_QUALITY_SAMPLE_* */
    DWORD dwOutcome;
    /* microseconds; KESTRUNE_UNKNOWN when lost */
    DWORD dwRoundTripMicroseconds;
    /* the platform's code for an unanswered probe (IP status, Windows
       Sockets); else 0 */
    DWORD dwError;
} KESTRUNE_QUALITY_SAMPLE;
#define KESTRUNE_QUALITY_SAMPLE_V1_SIZE \
    (offsetof(KESTRUNE_QUALITY_SAMPLE, dwError) + sizeof(DWORD))

/* KESTRUNE_QUALITY_RESULT.dwState */
#define KESTRUNE_QUALITY_STATE_RUNNING 1
/* every probe sent and answered or lost */
#define KESTRUNE_QUALITY_STATE_COMPLETED 2
/* the deadline ended the run; the figures cover the probes sent until then */
#define KESTRUNE_QUALITY_STATE_DEADLINE 3
#define KESTRUNE_QUALITY_STATE_CANCELLED 4

typedef struct KESTRUNE_QUALITY_RESULT {
    /* in: sizeof(KESTRUNE_QUALITY_RESULT) */
    DWORD cbSize;
    /* KESTRUNE_QUALITY_STATE_* */
    DWORD dwState;
    /* the hosts measured (the gateway counts as one) */
    DWORD dwHostCount;
    /* since the run started */
    DWORD dwElapsedMilliseconds;
} KESTRUNE_QUALITY_RESULT;
#define KESTRUNE_QUALITY_RESULT_V1_SIZE \
    (offsetof(KESTRUNE_QUALITY_RESULT, dwElapsedMilliseconds) + sizeof(DWORD))

/* The figures of one host. Round trips and jitter are microseconds over
 * the first answer to each probe, KESTRUNE_UNKNOWN without any answer. */
typedef struct KESTRUNE_QUALITY_HOST {
    /* in: sizeof(KESTRUNE_QUALITY_HOST) */
    DWORD cbSize;
    /* the host as the caller named it, or the gateway's address text; valid
       until the handle's release */
    const WCHAR *pszHost;
    /* the address probed; all zero when the name did not resolve */
    KESTRUNE_ADDRESS address;
    /* KESTRUNE_QUALITY_PROBE_* */
    DWORD dwProbe;
    /* why the host could not be measured at all, else 0: the resolver's
       code, WSAECONNREFUSED when every TCP probe was refused (the port is
       closed), ERROR_NOT_FOUND when there is no default route, the
       platform's code when no probe could be sent */
    DWORD dwError;
    DWORD dwSent;
    /* probes answered (each once) */
    DWORD dwReceived;
    DWORD dwLost;
    /* dwLost / dwSent in hundredths of a percent, 0..10000 */
    DWORD dwLossHundredthsPercent;
    DWORD dwDuplicates;
    /* answers that came after an answer to a later probe */
    DWORD dwOutOfOrder;
    /* the most consecutive probes lost */
    DWORD dwLongestLossRun;
    DWORD dwRoundTripMinimum;
    DWORD dwRoundTripMean;
    DWORD dwRoundTripMaximum;
    /* the population's standard deviation */
    DWORD dwRoundTripDeviation;
    /* nearest-rank percentiles */
    DWORD dwRoundTripP50;
    DWORD dwRoundTripP95;
    DWORD dwRoundTripP99;
    /* RFC 3550's smoothed estimate, J += (|D| - J) / 16 over the answers in
       the order they came, D the difference of two round trips */
    DWORD dwJitterRfc3550;
    /* the mean absolute difference of the round trips of consecutive probes */
    DWORD dwJitterMeanDifference;
} KESTRUNE_QUALITY_HOST;
#define KESTRUNE_QUALITY_HOST_V1_SIZE \
    (offsetof(KESTRUNE_QUALITY_HOST, dwJitterMeanDifference) + sizeof(DWORD))

/* Called on the run's own thread for every answer and every loss, in the
 * order the library sees them. The sample is valid for the length of the
 * call. The callback may call any function of this interface, the cancel
 * and the release of its own run included. */
typedef void(WINAPI *KESTRUNE_QUALITY_CALLBACK)(void *pContext,
    const KESTRUNE_QUALITY_SAMPLE *pSample);

/* Checks the options and starts the run on a thread of the library; the
 * handle is written before the first callback can run. Every option is
 * checked before anything is sent: ERROR_INVALID_PARAMETER for null
 * pOptions or phQuality, a cbSize below the first size, a host text that
 * is neither an address nor a host name or longer than
 * KESTRUNE_QUALITY_MAXIMUM_HOST_LENGTH, more hosts than
 * KESTRUNE_QUALITY_MAXIMUM_HOSTS (or a count without the array), an unknown
 * probe, a TCP probe without a port (or an echo with one), and a count,
 * interval, payload, timeout or deadline outside its bounds. Host names
 * are resolved on the run's thread through the system resolver (its own
 * waits are not cut by the deadline or a cancel). pfnCallback may be null.
 * A running run keeps the library loaded. Release the handle with
 * KestruneReleaseQuality. None of these functions may be called from a
 * DllMain. Thread-safe. */
KESTRUNE_C_API DWORD WINAPI KestruneMeasureQuality(
    const KESTRUNE_QUALITY_OPTIONS *pOptions, KESTRUNE_QUALITY_CALLBACK pfnCallback,
    void *pContext, HKESTRUNE_QUALITY *phQuality);
/* Waits up to dwMilliseconds (INFINITE allowed) for the run to end:
 * ERROR_SUCCESS once it has (completed, ended by its deadline or
 * cancelled: see KestruneGetQualityResult), WAIT_TIMEOUT before and when
 * called from the run's own callback. */
KESTRUNE_C_API DWORD WINAPI KestruneWaitQuality(HKESTRUNE_QUALITY hQuality,
    DWORD dwMilliseconds);
/* The run's state; may be read while it runs. */
KESTRUNE_C_API DWORD WINAPI KestruneGetQualityResult(HKESTRUNE_QUALITY hQuality,
    KESTRUNE_QUALITY_RESULT *pResult);
/* The figures of host iHost (0-based) so far: ERROR_NOT_FOUND past the
 * last host (and before a host name is resolved). */
KESTRUNE_C_API DWORD WINAPI KestruneGetQualityHost(HKESTRUNE_QUALITY hQuality,
    DWORD iHost, KESTRUNE_QUALITY_HOST *pHost);
/* Stops the run: waits for the probes in flight to be given up (at once:
 * nothing waits for them) and for a running callback to return; no
 * callback runs after it returns. From the run's own callback it returns
 * at once and nothing more is called back. The handle stays valid for
 * reading the figures. ERROR_INVALID_PARAMETER for null,
 * ERROR_INVALID_HANDLE for a handle that is not a live quality run. */
KESTRUNE_C_API DWORD WINAPI KestruneCancelQuality(HKESTRUNE_QUALITY hQuality);
/* Releases the handle, cancelling a run that still runs as
 * KestruneCancelQuality does; from the run's own callback the run ends
 * once the callback returns. Ignores null and handles of other kinds. */
KESTRUNE_C_API void WINAPI KestruneReleaseQuality(HKESTRUNE_QUALITY hQuality);

/* ------------------------------------------------------------------------
 * Reachability: is the internet reachable from here, or is something in
 * the way?
 *
 * A check GETs the caller's probe URL once, on a thread of the library,
 * through WinHTTP with the system's proxy settings and without following
 * redirects, and compares the answer with what the caller expects: the
 * status, and the body's text or its SHA-256 digest. Before the request
 * the probe's host name is resolved twice: through the system resolver,
 * and by asking the name servers of the adapter that routes to the
 * resolved address directly (one query each, as the connection diagnosis
 * does). The verdict, in this order:
 *  - NO_ROUTE: no route to the probe's address (or to the name servers
 *    when the name does not resolve), or the connection cannot be made;
 *  - HIJACKED: the name resolves to a private (10/8, 172.16/12,
 *    192.168/16, fc00::/7), loopback or link-local address, or the
 *    adapter's name servers answer with addresses none of which the system
 *    resolver gave;
 *  - NO_ANSWER: the deadline passed first, the request timed out, or the
 *    name does not resolve;
 *  - CAPTIVE_PORTAL: an answer, but not the one expected (a redirect, whose
 *    Location is the portal's URL; another status; another body);
 *  - REACHABLE: the answer expected.
 * The library sends nothing but the name queries and the one request.
 * ------------------------------------------------------------------------ */

typedef struct KestruneReachability *HKESTRUNE_REACHABILITY;

/* The bounds of the options; a value outside them gives
 * ERROR_INVALID_PARAMETER (0 stands for the default where one is named). */
#define KESTRUNE_REACHABILITY_MAXIMUM_URL_LENGTH 2048  /* characters */
#define KESTRUNE_REACHABILITY_MAXIMUM_BODY_LENGTH 4096 /* characters of the expected text */
#define KESTRUNE_REACHABILITY_MAXIMUM_DEADLINE 60000   /* milliseconds */
/* The most body bytes read; a longer body is compared by what was read. */
#define KESTRUNE_REACHABILITY_BODY_READ 65536

typedef struct KESTRUNE_REACHABILITY_OPTIONS {
    /* in: sizeof(KESTRUNE_REACHABILITY_OPTIONS) */
    DWORD cbSize;
    /* "http://" or "https://", a host name or literal address, an optional
       port, path and query: printable ASCII without blanks or user name */
    const WCHAR *pszUrl;
    /* the status the probe must return, 100..599; 0: 200 */
    DWORD dwExpectedStatus;
    /* the body the probe must return, compared as UTF-8 bytes with white
       space at both ends ignored; null: any body (or see pszExpectedSha256) */
    const WCHAR *pszExpectedBody;
    /* the SHA-256 digest of the body, 64 hexadecimal digits in either case;
       null: none. At most one of pszExpectedBody and pszExpectedSha256. */
    const WCHAR *pszExpectedSha256;
    /* the whole check; 0: 10000 (at least 100) */
    DWORD dwDeadlineMilliseconds;
} KESTRUNE_REACHABILITY_OPTIONS;
#define KESTRUNE_REACHABILITY_OPTIONS_V1_SIZE \
    (offsetof(KESTRUNE_REACHABILITY_OPTIONS, dwDeadlineMilliseconds) + sizeof(DWORD))

/* KESTRUNE_REACHABILITY_RESULT.dwState */
#define KESTRUNE_REACHABILITY_STATE_RUNNING 1
#define KESTRUNE_REACHABILITY_STATE_COMPLETED 2 /* the verdict is there */
#define KESTRUNE_REACHABILITY_STATE_CANCELLED 3

/* KESTRUNE_REACHABILITY_RESULT.dwVerdict (the header's comment above) */
#define KESTRUNE_REACHABILITY_VERDICT_REACHABLE 1
#define KESTRUNE_REACHABILITY_VERDICT_CAPTIVE_PORTAL 2
#define KESTRUNE_REACHABILITY_VERDICT_HIJACKED 3
#define KESTRUNE_REACHABILITY_VERDICT_NO_ROUTE 4
#define KESTRUNE_REACHABILITY_VERDICT_NO_ANSWER 5

typedef struct KESTRUNE_REACHABILITY_RESULT {
    /* in: sizeof(KESTRUNE_REACHABILITY_RESULT) */
    DWORD cbSize;
    /* KESTRUNE_REACHABILITY_STATE_* */
    DWORD dwState;
    /* KESTRUNE_REACHABILITY_VERDICT_*; 0 until completed, and when cancelled */
    DWORD dwVerdict;
    /* the platform's code behind NO_ROUTE or NO_ANSWER (WinHTTP's, the
       resolver's, ERROR_TIMEOUT for the deadline); else 0 */
    DWORD dwError;
    /* the HTTP status; 0 without a response */
    DWORD dwStatus;
    /* the first address the system resolver gave (or the URL's literal);
       all zero without one */
    KESTRUNE_ADDRESS address;
    /* a captive portal's URL (a redirect's Location), else null; valid until
       the handle's release */
    const WCHAR *pszPortalUrl;
    /* what was asked and answered, at most 1024 characters ("..." at the
       end of a text cut); never null once completed; valid until the
       handle's release */
    const WCHAR *pszEvidence;
    /* since the check started */
    DWORD dwElapsedMilliseconds;
} KESTRUNE_REACHABILITY_RESULT;
#define KESTRUNE_REACHABILITY_RESULT_V1_SIZE \
    (offsetof(KESTRUNE_REACHABILITY_RESULT, dwElapsedMilliseconds) + sizeof(DWORD))

/* Called once, on the check's own thread, when the verdict is there (not
 * after a cancel). The result is valid for the length of the call. The
 * callback may call any function of this interface, the release of its own
 * check included. */
typedef void(WINAPI *KESTRUNE_REACHABILITY_CALLBACK)(void *pContext,
    const KESTRUNE_REACHABILITY_RESULT *pResult);

/* Checks the options and starts the check on a thread of the library; the
 * handle is written before the callback can run. Every option is checked
 * before anything is sent: ERROR_INVALID_PARAMETER for null pOptions or
 * phReachability, a cbSize below the first size, a URL that is not as
 * described or longer than KESTRUNE_REACHABILITY_MAXIMUM_URL_LENGTH, an
 * expected body longer than KESTRUNE_REACHABILITY_MAXIMUM_BODY_LENGTH or
 * not UTF-16, a digest that is not 64 hexadecimal digits, both a body and a
 * digest, and a status or deadline outside its bounds. Every wait (the
 * resolver's and WinHTTP's included) ends at the deadline or a cancel:
 * the library stops waiting for WinHTTP, whatever its own timeouts do, and
 * lets it finish on a thread of its own. pfnCallback may be null. A
 * running check keeps the library loaded. Release the handle with
 * KestruneReleaseReachability. None of these functions may be called from
 * a DllMain. Thread-safe. */
KESTRUNE_C_API DWORD WINAPI KestruneCheckReachability(
    const KESTRUNE_REACHABILITY_OPTIONS *pOptions, KESTRUNE_REACHABILITY_CALLBACK pfnCallback,
    void *pContext, HKESTRUNE_REACHABILITY *phReachability);
/* Waits up to dwMilliseconds (INFINITE allowed) for the check to end:
 * ERROR_SUCCESS once it has (completed or cancelled), WAIT_TIMEOUT before
 * and when called from the check's own callback. */
KESTRUNE_C_API DWORD WINAPI KestruneWaitReachability(HKESTRUNE_REACHABILITY hReachability,
    DWORD dwMilliseconds);
/* The check's state and, once completed, its verdict; may be read while it
 * runs. */
KESTRUNE_C_API DWORD WINAPI KestruneGetReachabilityResult(
    HKESTRUNE_REACHABILITY hReachability, KESTRUNE_REACHABILITY_RESULT *pResult);
/* Stops the check: returns once its thread has stopped waiting (at once:
 * nothing waits for the request in flight) and a running callback has
 * returned; no callback runs after it. From the callback it returns at
 * once. The handle stays valid for reading. ERROR_INVALID_PARAMETER for
 * null, ERROR_INVALID_HANDLE for a handle that is not a live check. */
KESTRUNE_C_API DWORD WINAPI KestruneCancelReachability(HKESTRUNE_REACHABILITY hReachability);
/* Releases the handle, cancelling a check that still runs as
 * KestruneCancelReachability does; from the check's own callback the check
 * ends once the callback returns. Ignores null and handles of other kinds. */
KESTRUNE_C_API void WINAPI KestruneReleaseReachability(HKESTRUNE_REACHABILITY hReachability);

/* ------------------------------------------------------------------------
 * Throughput: how fast the line carries a download or an upload
 *
 * A run makes one request to the caller's http(s) URL, on a thread of the
 * library, through WinHTTP with the system's proxy settings (a PAC file
 * included), following redirects: a GET whose body it reads and discards
 * (into one fixed buffer; the library keeps nothing it reads), or a POST of
 * ullBytes bytes that the library makes up itself (never the caller's
 * data). The transfer ends when the body ends (a download), when ullBytes
 * have gone either way, when dwSeconds have passed since it began, at the
 * deadline or at a cancel, whichever comes first. The transfer's clock
 * starts when the response's headers are in (a download) or when the
 * request's headers are sent (an upload) and stops at the body's last byte
 * read (a download) or when the server has answered the upload. Rates are
 * bits per second over the bytes of the body (HTTP's own headers and the
 * lower layers' not counted). An upload counts the bytes handed to the
 * system, which holds some in its buffers: its per-second rates run ahead
 * at first; its mean, taken when the server has answered, does not.
 * The library sends nothing but the one request (and what the proxy
 * settings need).
 * ------------------------------------------------------------------------ */

typedef struct KestruneThroughput *HKESTRUNE_THROUGHPUT;

/* KESTRUNE_THROUGHPUT_OPTIONS.dwDirection */
#define KESTRUNE_THROUGHPUT_DOWNLOAD 1 /* a GET of the URL; the default */
#define KESTRUNE_THROUGHPUT_UPLOAD 2   /* a POST of ullBytes to the URL */

/* The bounds of the options; a value outside them gives
 * ERROR_INVALID_PARAMETER (0 stands for the default where one is named). */
#define KESTRUNE_THROUGHPUT_MAXIMUM_URL_LENGTH 2048 /* characters */
#define KESTRUNE_THROUGHPUT_MAXIMUM_SECONDS 600
#define KESTRUNE_THROUGHPUT_MAXIMUM_BYTES 0x10000000000ull /* 1 TiB, a download */
#define KESTRUNE_THROUGHPUT_MAXIMUM_UPLOAD 0xFFFFFFFFull   /* bytes, an upload */
#define KESTRUNE_THROUGHPUT_MINIMUM_DEADLINE 100           /* milliseconds */
#define KESTRUNE_THROUGHPUT_MAXIMUM_DEADLINE 900000
#define KESTRUNE_THROUGHPUT_MINIMUM_PROGRESS 50 /* milliseconds */
#define KESTRUNE_THROUGHPUT_MAXIMUM_PROGRESS 10000

typedef struct KESTRUNE_THROUGHPUT_OPTIONS {
    /* in: sizeof(KESTRUNE_THROUGHPUT_OPTIONS) */
    DWORD cbSize;
    /* "http://" or "https://", a host name or literal address, an optional
       port, path and query: printable ASCII without blanks or user name */
    const WCHAR *pszUrl;
    /* KESTRUNE_THROUGHPUT_*; 0: a download */
    DWORD dwDirection;
    /* the longest the transfer runs, 1..KESTRUNE_THROUGHPUT_MAXIMUM_SECONDS;
       0: 10 */
    DWORD dwSeconds;
    /* a download: the most bytes read, 0 for no bound but the body's end;
       (at most KESTRUNE_THROUGHPUT_MAXIMUM_BYTES); an upload: the bytes
       sent, 1..KESTRUNE_THROUGHPUT_MAXIMUM_UPLOAD (0 is refused) */
    ULONGLONG ullBytes;
    /* between two progress callbacks, KESTRUNE_THROUGHPUT_MINIMUM_PROGRESS..
       KESTRUNE_THROUGHPUT_MAXIMUM_PROGRESS; 0: 250 */
    DWORD dwProgressMilliseconds;
    /* the whole run, the connection and the answer included, at least
       dwSeconds x 1000; 0: dwSeconds x 1000 + 10000 */
    DWORD dwDeadlineMilliseconds;
} KESTRUNE_THROUGHPUT_OPTIONS;
#define KESTRUNE_THROUGHPUT_OPTIONS_V1_SIZE \
    (offsetof(KESTRUNE_THROUGHPUT_OPTIONS, dwDeadlineMilliseconds) + sizeof(DWORD))

/* Handed to the progress callback. */
typedef struct KESTRUNE_THROUGHPUT_PROGRESS {
    /* sizeof(KESTRUNE_THROUGHPUT_PROGRESS), set by the library */
    DWORD cbSize;
    /* since the transfer began; 0 before */
    DWORD dwMilliseconds;
    /* the body's bytes so far */
    ULONGLONG ullBytes;
    /* over the last second of the transfer (less at its start) */
    ULONGLONG ullBitsPerSecond;
} KESTRUNE_THROUGHPUT_PROGRESS;
#define KESTRUNE_THROUGHPUT_PROGRESS_V1_SIZE \
    (offsetof(KESTRUNE_THROUGHPUT_PROGRESS, ullBitsPerSecond) + sizeof(ULONGLONG))

/* KESTRUNE_THROUGHPUT_RESULT.dwState */
#define KESTRUNE_THROUGHPUT_STATE_RUNNING 1
/* the transfer ended by itself or by one of its bounds: see dwEnd */
#define KESTRUNE_THROUGHPUT_STATE_COMPLETED 2
/* the deadline ended the run; the figures cover the transfer until then */
#define KESTRUNE_THROUGHPUT_STATE_DEADLINE 3
#define KESTRUNE_THROUGHPUT_STATE_CANCELLED 4
/* no transfer, or one broken off: dwError says why */
#define KESTRUNE_THROUGHPUT_STATE_FAILED 5

/* KESTRUNE_THROUGHPUT_RESULT.dwEnd, once completed */
#define KESTRUNE_THROUGHPUT_END_BODY 1    /* the body ended (an upload: the server answered) */
#define KESTRUNE_THROUGHPUT_END_BYTES 2   /* ullBytes were read */
#define KESTRUNE_THROUGHPUT_END_SECONDS 3 /* dwSeconds passed */

typedef struct KESTRUNE_THROUGHPUT_RESULT {
    /* in: sizeof(KESTRUNE_THROUGHPUT_RESULT) */
    DWORD cbSize;
    /* KESTRUNE_THROUGHPUT_STATE_* */
    DWORD dwState;
    /* KESTRUNE_THROUGHPUT_END_*; 0 unless completed */
    DWORD dwEnd;
    /* why it failed: WinHTTP's code, the HTTP status of an answer outside
       200..299, ERROR_TIMEOUT for the deadline; else 0 */
    DWORD dwError;
    /* the HTTP status; 0 without a response (yet) */
    DWORD dwStatus;
    /* from the request's start (the connection included) to the response's
       headers; KESTRUNE_UNKNOWN before them */
    DWORD dwFirstByteMicroseconds;
    /* the body's bytes moved */
    ULONGLONG ullBytes;
    /* the mean rate of the transfer: ullBytes x 8 over dwMilliseconds */
    ULONGLONG ullBitsPerSecond;
    /* the transfer's length */
    DWORD dwMilliseconds;
    /* the seconds of KestruneGetThroughputSecond, the last one maybe short */
    DWORD dwSecondCount;
    /* since the run started */
    DWORD dwElapsedMilliseconds;
} KESTRUNE_THROUGHPUT_RESULT;
#define KESTRUNE_THROUGHPUT_RESULT_V1_SIZE \
    (offsetof(KESTRUNE_THROUGHPUT_RESULT, dwElapsedMilliseconds) + sizeof(DWORD))

/* One second of the transfer, for a client to plot. */
typedef struct KESTRUNE_THROUGHPUT_SECOND {
    /* in: sizeof(KESTRUNE_THROUGHPUT_SECOND) */
    DWORD cbSize;
    /* its length: about 1000, the last one of a run maybe less */
    DWORD dwMilliseconds;
    /* the bytes moved in it */
    ULONGLONG ullBytes;
    /* ullBytes x 8 over dwMilliseconds */
    ULONGLONG ullBitsPerSecond;
} KESTRUNE_THROUGHPUT_SECOND;
#define KESTRUNE_THROUGHPUT_SECOND_V1_SIZE \
    (offsetof(KESTRUNE_THROUGHPUT_SECOND, ullBitsPerSecond) + sizeof(ULONGLONG))

/* Called on the run's own thread every dwProgressMilliseconds while the
 * transfer runs. The progress is valid for the length of the call. The
 * callback may call any function of this interface, the cancel and the
 * release of its own run included. */
typedef void(WINAPI *KESTRUNE_THROUGHPUT_CALLBACK)(void *pContext,
    const KESTRUNE_THROUGHPUT_PROGRESS *pProgress);

/* Checks the options and starts the run on a thread of the library; the
 * handle is written before the first callback can run. Every option is
 * checked before anything is sent: ERROR_INVALID_PARAMETER for null
 * pOptions or phThroughput, a cbSize below the first size, a URL that is
 * not as described or longer than KESTRUNE_THROUGHPUT_MAXIMUM_URL_LENGTH,
 * an unknown direction, an upload without bytes, and seconds, bytes,
 * progress interval or deadline outside their bounds. Every wait ends at
 * the deadline, the seconds bound or a cancel, within 50 ms: the transfer
 * runs on a thread of its own that the run stops waiting for, whatever
 * WinHTTP's own timeouts do; it lets go of the connection as soon as
 * WinHTTP returns to it. pfnCallback may be null. A running run keeps the
 * library loaded. Release the handle with KestruneReleaseThroughput. None
 * of these functions may be called from a DllMain. Thread-safe. */
KESTRUNE_C_API DWORD WINAPI KestruneMeasureThroughput(
    const KESTRUNE_THROUGHPUT_OPTIONS *pOptions, KESTRUNE_THROUGHPUT_CALLBACK pfnCallback,
    void *pContext, HKESTRUNE_THROUGHPUT *phThroughput);
/* Waits up to dwMilliseconds (INFINITE allowed) for the run to end:
 * ERROR_SUCCESS once it has (completed, failed, ended by its deadline or
 * cancelled: see KestruneGetThroughputResult), WAIT_TIMEOUT before and
 * when called from the run's own callback. Thread-safe. */
KESTRUNE_C_API DWORD WINAPI KestruneWaitThroughput(HKESTRUNE_THROUGHPUT hThroughput,
    DWORD dwMilliseconds);
/* The run's state and figures; may be read while it runs. Thread-safe. */
KESTRUNE_C_API DWORD WINAPI KestruneGetThroughputResult(HKESTRUNE_THROUGHPUT hThroughput,
    KESTRUNE_THROUGHPUT_RESULT *pResult);
/* Second iSecond (0-based) of the transfer: ERROR_NOT_FOUND at and past
 * dwSecondCount. Thread-safe. */
KESTRUNE_C_API DWORD WINAPI KestruneGetThroughputSecond(HKESTRUNE_THROUGHPUT hThroughput,
    DWORD iSecond, KESTRUNE_THROUGHPUT_SECOND *pSecond);
/* Stops the run within 50 ms (nothing waits for WinHTTP) once a running
 * callback has returned; no callback runs after it returns. From the run's
 * own callback it returns at once and nothing more is called back. The
 * handle stays valid for reading the figures. ERROR_SUCCESS, also for a
 * run that has ended; ERROR_INVALID_PARAMETER for null,
 * ERROR_INVALID_HANDLE for a handle that is not a live throughput run.
 * Thread-safe. */
KESTRUNE_C_API DWORD WINAPI KestruneCancelThroughput(HKESTRUNE_THROUGHPUT hThroughput);
/* Releases the handle, cancelling a run that still runs as
 * KestruneCancelThroughput does; from the run's own callback the run ends
 * once the callback returns. Ignores null and handles of other kinds.
 * Thread-safe. */
KESTRUNE_C_API void WINAPI KestruneReleaseThroughput(HKESTRUNE_THROUGHPUT hThroughput);

/* ------------------------------------------------------------------------
 * Function-pointer types, one for every function above, for clients that
 * load the DLL at run time (LoadLibraryW and GetProcAddress with the plain
 * name), e.g.
 *     PFN_KestruneGetVersion pfnGetVersion =
 *         (PFN_KestruneGetVersion)(void *)GetProcAddress(hModule, "KestruneGetVersion");
 * New functions append theirs here.
 * ------------------------------------------------------------------------ */

typedef DWORD(WINAPI *PFN_KestruneGetVersion)(KESTRUNE_VERSION *pVersion);
typedef DWORD(WINAPI *PFN_KestruneGetAdapters)(HKESTRUNE_ADAPTERS *phAdapters);
typedef DWORD(WINAPI *PFN_KestruneGetAdapterCount)(HKESTRUNE_ADAPTERS hAdapters,
    DWORD *pdwCount);
typedef DWORD(WINAPI *PFN_KestruneGetAdapter)(HKESTRUNE_ADAPTERS hAdapters,
    DWORD iAdapter, KESTRUNE_ADAPTER *pAdapter);
typedef DWORD(WINAPI *PFN_KestruneGetAdapterAddress)(HKESTRUNE_ADAPTERS hAdapters,
    DWORD iAdapter, DWORD dwList, DWORD iEntry, KESTRUNE_ADDRESS *pAddress);
typedef void(WINAPI *PFN_KestruneReleaseAdapters)(HKESTRUNE_ADAPTERS hAdapters);
typedef DWORD(WINAPI *PFN_KestruneGetTraffic)(HKESTRUNE_TRAFFIC *phTraffic);
typedef DWORD(WINAPI *PFN_KestruneGetInterfaceTrafficCount)(HKESTRUNE_TRAFFIC hTraffic,
    DWORD *pdwCount);
typedef DWORD(WINAPI *PFN_KestruneGetInterfaceTraffic)(HKESTRUNE_TRAFFIC hTraffic,
    DWORD iInterface, KESTRUNE_INTERFACE_TRAFFIC *pTraffic);
typedef DWORD(WINAPI *PFN_KestruneGetTrafficTotals)(HKESTRUNE_TRAFFIC hTraffic,
    KESTRUNE_TRAFFIC_TOTALS *pTotals);
typedef void(WINAPI *PFN_KestruneReleaseTraffic)(HKESTRUNE_TRAFFIC hTraffic);
typedef DWORD(WINAPI *PFN_KestruneWatchChanges)(KESTRUNE_CHANGE_CALLBACK pfnCallback,
    void *pContext, DWORD dwIntervalMilliseconds, HKESTRUNE_WATCH *phWatch);
typedef DWORD(WINAPI *PFN_KestruneCancelWatch)(HKESTRUNE_WATCH hWatch);
typedef void(WINAPI *PFN_KestruneReleaseWatch)(HKESTRUNE_WATCH hWatch);
typedef DWORD(WINAPI *PFN_KestruneCreateDirectoryTree)(const WCHAR *pszPath);
typedef DWORD(WINAPI *PFN_KestruneDeleteDirectoryTree)(const WCHAR *pszPath);
typedef DWORD(WINAPI *PFN_KestruneGetProgramDirectory)(WCHAR *pszBuffer,
    DWORD *pcchBuffer);
typedef DWORD(WINAPI *PFN_KestruneGetPathDirectory)(const WCHAR *pszPath,
    WCHAR *pszBuffer, DWORD *pcchBuffer);
typedef DWORD(WINAPI *PFN_KestruneGetPathFileName)(const WCHAR *pszPath, WCHAR *pszBuffer,
    DWORD *pcchBuffer);
typedef DWORD(WINAPI *PFN_KestruneSearchFiles)(const WCHAR *pszDirectory,
    const WCHAR *pszPattern, BOOL bRecursive, HKESTRUNE_FILES *phFiles);
typedef DWORD(WINAPI *PFN_KestruneGetFileCount)(HKESTRUNE_FILES hFiles, DWORD *pdwCount);
typedef DWORD(WINAPI *PFN_KestruneGetFile)(HKESTRUNE_FILES hFiles, DWORD iFile,
    const WCHAR **ppszPath);
typedef void(WINAPI *PFN_KestruneReleaseFiles)(HKESTRUNE_FILES hFiles);
typedef DWORD(WINAPI *PFN_KestruneGetDesktopDirectory)(WCHAR *pszBuffer,
    DWORD *pcchBuffer);
typedef DWORD(WINAPI *PFN_KestruneCreateShortcut)(const WCHAR *pszLinkPath,
    const KESTRUNE_SHORTCUT *pShortcut);
typedef DWORD(WINAPI *PFN_KestruneGetShortcut)(const WCHAR *pszLinkPath,
    HKESTRUNE_SHORTCUT *phShortcut);
typedef DWORD(WINAPI *PFN_KestruneGetShortcutInfo)(HKESTRUNE_SHORTCUT hShortcut,
    KESTRUNE_SHORTCUT *pShortcut);
typedef void(WINAPI *PFN_KestruneReleaseShortcut)(HKESTRUNE_SHORTCUT hShortcut);
typedef DWORD(WINAPI *PFN_KestruneCreateConnectionShortcut)(
    const WCHAR *pszConnectionName, const WCHAR *pszLinkPath);
typedef DWORD(WINAPI *PFN_KestruneGetHardware)(HKESTRUNE_HARDWARE *phHardware);
typedef DWORD(WINAPI *PFN_KestruneGetHardwareInfo)(HKESTRUNE_HARDWARE hHardware,
    KESTRUNE_HARDWARE *pHardware);
typedef void(WINAPI *PFN_KestruneReleaseHardware)(HKESTRUNE_HARDWARE hHardware);
typedef DWORD(WINAPI *PFN_KestruneGetConnectionName)(const WCHAR *pszAdapterName,
    WCHAR *pszBuffer, DWORD *pcchBuffer);
typedef DWORD(WINAPI *PFN_KestruneGetConnectionNameByLuid)(ULONG64 ullLuid,
    WCHAR *pszBuffer, DWORD *pcchBuffer);
typedef DWORD(WINAPI *PFN_KestruneGetMediaSubType)(const WCHAR *pszAdapterName,
    DWORD *pdwMediaSubType);
typedef DWORD(WINAPI *PFN_KestruneGetMediaSubTypeByLuid)(ULONG64 ullLuid,
    DWORD *pdwMediaSubType);
typedef DWORD(WINAPI *PFN_KestruneLuidToAdapterName)(ULONG64 ullLuid, WCHAR *pszBuffer,
    DWORD *pcchBuffer);
typedef DWORD(WINAPI *PFN_KestruneAdapterNameToLuid)(const WCHAR *pszAdapterName,
    ULONG64 *pullLuid);
typedef DWORD(WINAPI *PFN_KestruneLuidToIndex)(ULONG64 ullLuid, DWORD *pdwIfIndex);
typedef DWORD(WINAPI *PFN_KestruneIndexToLuid)(DWORD dwIfIndex, ULONG64 *pullLuid);
typedef DWORD(WINAPI *PFN_KestruneReadConfiguration)(const WCHAR *pszAdapterName,
    KESTRUNE_CONFIGURATION *pConfig);
typedef DWORD(WINAPI *PFN_KestruneCompareConfiguration)(const WCHAR *pszAdapterName,
    const KESTRUNE_CONFIGURATION *pConfig, DWORD *pdwChangedValues);
typedef DWORD(WINAPI *PFN_KestruneApplyConfiguration)(const WCHAR *pszAdapterName,
    const KESTRUNE_CONFIGURATION *pConfig);
typedef DWORD(WINAPI *PFN_KestruneApplyConfigurationAsync)(const WCHAR *pszAdapterName,
    const KESTRUNE_CONFIGURATION *pConfig, DWORD dwTrialSeconds,
    KESTRUNE_APPLY_CALLBACK pfnCallback, void *pContext, HKESTRUNE_APPLY *phApply);
typedef DWORD(WINAPI *PFN_KestruneConfirmApply)(HKESTRUNE_APPLY hApply);
typedef DWORD(WINAPI *PFN_KestruneGetApplyProgress)(HKESTRUNE_APPLY hApply,
    KESTRUNE_APPLY_PROGRESS *pProgress);
typedef DWORD(WINAPI *PFN_KestruneCancelApply)(HKESTRUNE_APPLY hApply);
typedef void(WINAPI *PFN_KestruneReleaseApply)(HKESTRUNE_APPLY hApply);
typedef DWORD(WINAPI *PFN_KestruneAddTemporaryAddress)(const WCHAR *pszAdapterName,
    const WCHAR *pszAddress, DWORD dwPrefixLength, DWORD *pdwContext);
typedef DWORD(WINAPI *PFN_KestruneDeleteTemporaryAddress)(const WCHAR *pszAdapterName,
    const WCHAR *pszAddress, DWORD dwContext);
typedef DWORD(WINAPI *PFN_KestruneGetRoutes)(DWORD dwFamily, HKESTRUNE_ROUTES *phRoutes);
typedef DWORD(WINAPI *PFN_KestruneGetRouteCount)(HKESTRUNE_ROUTES hRoutes,
    DWORD *pdwCount);
typedef DWORD(WINAPI *PFN_KestruneGetRoute)(HKESTRUNE_ROUTES hRoutes, DWORD iRoute,
    KESTRUNE_ROUTE *pRoute);
typedef void(WINAPI *PFN_KestruneReleaseRoutes)(HKESTRUNE_ROUTES hRoutes);
typedef DWORD(WINAPI *PFN_KestruneGetNeighbours)(DWORD dwFamily,
    HKESTRUNE_NEIGHBOURS *phNeighbours);
typedef DWORD(WINAPI *PFN_KestruneGetNeighbourCount)(HKESTRUNE_NEIGHBOURS hNeighbours,
    DWORD *pdwCount);
typedef DWORD(WINAPI *PFN_KestruneGetNeighbour)(HKESTRUNE_NEIGHBOURS hNeighbours,
    DWORD iNeighbour, KESTRUNE_NEIGHBOUR *pNeighbour);
typedef void(WINAPI *PFN_KestruneReleaseNeighbours)(HKESTRUNE_NEIGHBOURS hNeighbours);
typedef DWORD(WINAPI *PFN_KestruneGetEndpoints)(DWORD dwFamily,
    HKESTRUNE_ENDPOINTS *phEndpoints);
typedef DWORD(WINAPI *PFN_KestruneGetEndpointCount)(HKESTRUNE_ENDPOINTS hEndpoints,
    DWORD *pdwCount);
typedef DWORD(WINAPI *PFN_KestruneGetEndpoint)(HKESTRUNE_ENDPOINTS hEndpoints,
    DWORD iEndpoint, KESTRUNE_ENDPOINT *pEndpoint);
typedef void(WINAPI *PFN_KestruneReleaseEndpoints)(HKESTRUNE_ENDPOINTS hEndpoints);
typedef DWORD(WINAPI *PFN_KestruneGetStatistics)(HKESTRUNE_STATISTICS *phStatistics);
typedef DWORD(WINAPI *PFN_KestruneGetProtocolStatistics)(HKESTRUNE_STATISTICS hStatistics,
    DWORD dwFamily, KESTRUNE_PROTOCOL_STATISTICS *pStatistics);
typedef void(WINAPI *PFN_KestruneReleaseStatistics)(HKESTRUNE_STATISTICS hStatistics);
typedef DWORD(WINAPI *PFN_KestruneDiagnoseConnection)(
    const KESTRUNE_DIAGNOSIS_OPTIONS *pOptions, KESTRUNE_DIAGNOSIS_CALLBACK pfnCallback,
    void *pContext, HKESTRUNE_DIAGNOSIS *phDiagnosis);
typedef DWORD(WINAPI *PFN_KestruneWaitDiagnosis)(HKESTRUNE_DIAGNOSIS hDiagnosis,
    DWORD dwMilliseconds);
typedef DWORD(WINAPI *PFN_KestruneGetDiagnosisStage)(HKESTRUNE_DIAGNOSIS hDiagnosis,
    DWORD dwStage, KESTRUNE_DIAGNOSIS_STAGE_RESULT *pResult);
typedef DWORD(WINAPI *PFN_KestruneCancelDiagnosis)(HKESTRUNE_DIAGNOSIS hDiagnosis);
typedef void(WINAPI *PFN_KestruneReleaseDiagnosis)(HKESTRUNE_DIAGNOSIS hDiagnosis);
typedef DWORD(WINAPI *PFN_KestruneGetAdaptersEx)(DWORD dwFlags,
    HKESTRUNE_ADAPTERS *phAdapters);
typedef DWORD(WINAPI *PFN_KestruneMeasureQuality)(
    const KESTRUNE_QUALITY_OPTIONS *pOptions, KESTRUNE_QUALITY_CALLBACK pfnCallback,
    void *pContext, HKESTRUNE_QUALITY *phQuality);
typedef DWORD(WINAPI *PFN_KestruneWaitQuality)(HKESTRUNE_QUALITY hQuality,
    DWORD dwMilliseconds);
typedef DWORD(WINAPI *PFN_KestruneGetQualityResult)(HKESTRUNE_QUALITY hQuality,
    KESTRUNE_QUALITY_RESULT *pResult);
typedef DWORD(WINAPI *PFN_KestruneGetQualityHost)(HKESTRUNE_QUALITY hQuality,
    DWORD iHost, KESTRUNE_QUALITY_HOST *pHost);
typedef DWORD(WINAPI *PFN_KestruneCancelQuality)(HKESTRUNE_QUALITY hQuality);
typedef void(WINAPI *PFN_KestruneReleaseQuality)(HKESTRUNE_QUALITY hQuality);
typedef DWORD(WINAPI *PFN_KestruneCheckReachability)(
    const KESTRUNE_REACHABILITY_OPTIONS *pOptions, KESTRUNE_REACHABILITY_CALLBACK pfnCallback,
    void *pContext, HKESTRUNE_REACHABILITY *phReachability);
typedef DWORD(WINAPI *PFN_KestruneWaitReachability)(HKESTRUNE_REACHABILITY hReachability,
    DWORD dwMilliseconds);
typedef DWORD(WINAPI *PFN_KestruneGetReachabilityResult)(
    HKESTRUNE_REACHABILITY hReachability, KESTRUNE_REACHABILITY_RESULT *pResult);
typedef DWORD(WINAPI *PFN_KestruneCancelReachability)(HKESTRUNE_REACHABILITY hReachability);
typedef void(WINAPI *PFN_KestruneReleaseReachability)(HKESTRUNE_REACHABILITY hReachability);
typedef DWORD(WINAPI *PFN_KestruneMeasureThroughput)(
    const KESTRUNE_THROUGHPUT_OPTIONS *pOptions, KESTRUNE_THROUGHPUT_CALLBACK pfnCallback,
    void *pContext, HKESTRUNE_THROUGHPUT *phThroughput);
typedef DWORD(WINAPI *PFN_KestruneWaitThroughput)(HKESTRUNE_THROUGHPUT hThroughput,
    DWORD dwMilliseconds);
typedef DWORD(WINAPI *PFN_KestruneGetThroughputResult)(HKESTRUNE_THROUGHPUT hThroughput,
    KESTRUNE_THROUGHPUT_RESULT *pResult);
typedef DWORD(WINAPI *PFN_KestruneGetThroughputSecond)(HKESTRUNE_THROUGHPUT hThroughput,
    DWORD iSecond, KESTRUNE_THROUGHPUT_SECOND *pSecond);
typedef DWORD(WINAPI *PFN_KestruneCancelThroughput)(HKESTRUNE_THROUGHPUT hThroughput);
typedef void(WINAPI *PFN_KestruneReleaseThroughput)(HKESTRUNE_THROUGHPUT hThroughput);

/* ------------------------------------------------------------------------
 * Names of 0.2, kept for 0.3 only: they go in 0.4.0. A client defines
 * KESTRUNE_NO_DEPRECATED to build without them; the CHANGELOG gives each
 * one's replacement. The functions below stay exported under their old
 * names too, and do what their replacements do.
 * ------------------------------------------------------------------------ */
#ifndef KESTRUNE_NO_DEPRECATED

#if defined(_MSC_VER)
#define KESTRUNE_DEPRECATED(replacement) __declspec(deprecated("use " replacement))
#elif defined(__GNUC__)
#define KESTRUNE_DEPRECATED(replacement) __attribute__((deprecated("use " replacement)))
#else
#define KESTRUNE_DEPRECATED(replacement)
#endif

#define KESTRUNE_STAGE_STARTED KESTRUNE_APPLY_STAGE_STARTED
#define KESTRUNE_STAGE_STORED KESTRUNE_APPLY_STAGE_STORED
#define KESTRUNE_STAGE_NOTIFIED KESTRUNE_APPLY_STAGE_NOTIFIED
#define KESTRUNE_STAGE_DISABLED KESTRUNE_APPLY_STAGE_DISABLED
#define KESTRUNE_STAGE_ENABLED KESTRUNE_APPLY_STAGE_ENABLED
#define KESTRUNE_STAGE_WAITING KESTRUNE_APPLY_STAGE_WAITING
#define KESTRUNE_STAGE_DONE KESTRUNE_APPLY_STAGE_DONE
#define KESTRUNE_STAGE_FAILED KESTRUNE_APPLY_STAGE_FAILED
#define KESTRUNE_STAGE_REVERTING KESTRUNE_APPLY_STAGE_REVERTING
#define KESTRUNE_STAGE_REVERTED KESTRUNE_APPLY_STAGE_REVERTED
#define KESTRUNE_STAGE_CANCELLED KESTRUNE_APPLY_STAGE_CANCELLED

#define KESTRUNE_STAGE_ADAPTER KESTRUNE_DIAGNOSIS_STAGE_ADAPTER
#define KESTRUNE_STAGE_ADDRESS KESTRUNE_DIAGNOSIS_STAGE_ADDRESS
#define KESTRUNE_STAGE_ROUTE KESTRUNE_DIAGNOSIS_STAGE_ROUTE
#define KESTRUNE_STAGE_GATEWAY KESTRUNE_DIAGNOSIS_STAGE_GATEWAY
#define KESTRUNE_STAGE_NAME_SERVERS KESTRUNE_DIAGNOSIS_STAGE_NAME_SERVERS
#define KESTRUNE_STAGE_RESOLUTION KESTRUNE_DIAGNOSIS_STAGE_RESOLUTION
#define KESTRUNE_STAGE_TARGET KESTRUNE_DIAGNOSIS_STAGE_TARGET
#define KESTRUNE_STAGE_VERDICT KESTRUNE_DIAGNOSIS_STAGE_VERDICT
#define KESTRUNE_STAGE_COUNT KESTRUNE_DIAGNOSIS_STAGE_COUNT
#define KESTRUNE_STAGE_RESULT_V1_SIZE KESTRUNE_DIAGNOSIS_STAGE_RESULT_V1_SIZE
typedef KESTRUNE_DIAGNOSIS_STAGE_RESULT KESTRUNE_STAGE_RESULT;
typedef KESTRUNE_DIAGNOSIS_CALLBACK KESTRUNE_STAGE_CALLBACK;

KESTRUNE_C_API KESTRUNE_DEPRECATED("KestruneGetInterfaceTrafficCount")
DWORD WINAPI KestruneGetTrafficCount(HKESTRUNE_TRAFFIC hTraffic, DWORD *pdwCount);
KESTRUNE_C_API KESTRUNE_DEPRECATED("KestruneGetFile")
DWORD WINAPI KestruneGetFilePath(HKESTRUNE_FILES hFiles, DWORD iFile, const WCHAR **ppszPath);
KESTRUNE_C_API KESTRUNE_DEPRECATED("KestruneGetShortcut")
DWORD WINAPI KestruneReadShortcut(const WCHAR *pszLinkPath, HKESTRUNE_SHORTCUT *phShortcut);
KESTRUNE_C_API KESTRUNE_DEPRECATED("KestruneGetHardware")
DWORD WINAPI KestruneReadHardware(HKESTRUNE_HARDWARE *phHardware);

typedef PFN_KestruneGetInterfaceTrafficCount PFN_KestruneGetTrafficCount;
typedef PFN_KestruneGetFile PFN_KestruneGetFilePath;
typedef PFN_KestruneGetShortcut PFN_KestruneReadShortcut;
typedef PFN_KestruneGetHardware PFN_KestruneReadHardware;

#endif /* KESTRUNE_NO_DEPRECATED */

#ifdef __cplusplus
}
#endif

#endif /* KESTRUNE_API_H */
