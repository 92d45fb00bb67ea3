/*
 * Kestrune C interface: the library's services for clients built with any
 * compiler or written in any language that can call a stdcall C function
 * (C, C++, Delphi, C#, JavaScript through an FFI).
 *
 * Conventions, common to every function below:
 *
 *  - Names. Every function, type and constant starts with Kestrune / KESTRUNE.
 *    Functions are WINAPI (stdcall on 32-bit x86), `extern "C"`, and exported
 *    under their plain names, so GetProcAddress(module, "KestruneGetAdapters")
 *    finds them in the 32-bit and the 64-bit DLL alike.
 *
 *  - Results. Every function but the release functions returns a Win32
 *    error code (DWORD, ERROR_SUCCESS = 0):
 *      ERROR_INVALID_PARAMETER    a null pointer, a size member too small,
 *                                 an unknown flag, or malformed text;
 *      ERROR_INSUFFICIENT_BUFFER  the caller's text buffer is too small: the
 *                                 size it needs is written back;
 *      ERROR_NOT_FOUND            no such item (an index past a list's end,
 *                                 an adapter, a file);
 *      ERROR_NOT_ENOUGH_MEMORY    the library ran out of memory;
 *      ERROR_CALL_NOT_IMPLEMENTED the system lacks what the function needs;
 *      anything else              the operating system's own code.
 *    Outputs are written only on success and are left untouched on failure.
 *    No exception leaves a function.
 *
 *  - Texts are UTF-16 (WCHAR), zero-terminated. Input text ends at its first
 *    NUL. A single output text is written into a caller buffer: *pcchBuffer
 *    holds the buffer's capacity in WCHARs, terminator included; on success
 *    it receives the text's length without the terminator; when the buffer
 *    is too small (or null with a capacity of 0) the result is
 *    ERROR_INSUFFICIENT_BUFFER and *pcchBuffer receives the capacity needed,
 *    terminator included. Nothing is written into the buffer then.
 *
 *  - Lists (adapters, traffic rows, found files) and multi-part records
 *    (a shortcut read back, the hardware identity) come as snapshots: an
 *    opaque handle that a Get function creates, accessors that copy parts of
 *    it out, and exactly one release function per kind of handle. A snapshot
 *    never changes; the text pointers an accessor hands out belong to the
 *    snapshot and stay valid until its release. Nothing the library
 *    allocates is ever freed by the caller in any other way. Releasing a
 *    null handle does nothing.
 *
 *  - Growable structures start with cbSize, which the caller sets to
 *    sizeof(the structure) as its header declares it. The library writes no
 *    byte at or past cbSize and reads none from input structures past it
 *    (absent input fields count as null or zero); a cbSize smaller than the
 *    first published size (the KESTRUNE_*_V1_SIZE constants) gives
 *    ERROR_INVALID_PARAMETER. A client built against an older, smaller
 *    structure therefore keeps working with a newer library.
 *
 *  - Threads. Every function may be called from any thread at once. A
 *    snapshot may be read from several threads at once; it must not be
 *    released while another thread still reads it.
 *
 * This header is valid C99 and C++ and needs only <windows.h>.
 */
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
    DWORD cbSize;                   /* in: sizeof(KESTRUNE_ADAPTER) */
    const WCHAR *pszAdapterName;    /* GUID text with braces, as the ANSI listings give it */
    const WCHAR *pszFriendlyName;   /* the connection name, e.g. L"Ethernet" */
    const WCHAR *pszDescription;
    const WCHAR *pszDnsSuffix;      /* empty when none */
    DWORD dwIfIndex;                /* IPv4 interface index; 0 when IPv4 is off */
    DWORD dwIpv6IfIndex;            /* IPv6 interface index; 0 when IPv6 is off */
    ULONG64 ullLuid;                /* the interface's locally unique identifier */
    DWORD dwIfType;                 /* KESTRUNE_IF_TYPE_* and the platform's other numbers */
    DWORD dwOperStatus;             /* KESTRUNE_OPER_STATUS_* */
    DWORD dwMediaConnectState;      /* KESTRUNE_MEDIA_* */
    DWORD dwMtu;
    ULONG64 ullTransmitLinkSpeed;   /* bits per second; 0 when unknown */
    ULONG64 ullReceiveLinkSpeed;    /* bits per second; 0 when unknown */
    BOOL bDhcpEnabled;
    DWORD cbPhysicalAddress;        /* bytes used in abPhysicalAddress */
    BYTE abPhysicalAddress[8];
    DWORD cUnicastAddresses;        /* entries of KESTRUNE_LIST_UNICAST */
    DWORD cGateways;                /* entries of KESTRUNE_LIST_GATEWAY */
    DWORD cDnsServers;              /* entries of KESTRUNE_LIST_DNS_SERVER */
} KESTRUNE_ADAPTER;
#define KESTRUNE_ADAPTER_V1_SIZE (offsetof(KESTRUNE_ADAPTER, cDnsServers) + sizeof(DWORD))

/* The address lists of an adapter, for KestruneGetAdapterAddress. */
#define KESTRUNE_LIST_UNICAST 1
#define KESTRUNE_LIST_GATEWAY 2
#define KESTRUNE_LIST_DNS_SERVER 3

/* KESTRUNE_ADDRESS.wFamily */
#define KESTRUNE_FAMILY_IPV4 2   /* AF_INET */
#define KESTRUNE_FAMILY_IPV6 23  /* AF_INET6 */

/* KESTRUNE_ADDRESS.dwScopeLevel, for IPv6 (0 for IPv4). */
#define KESTRUNE_SCOPE_INTERFACE 1
#define KESTRUNE_SCOPE_LINK 2
#define KESTRUNE_SCOPE_SITE 5
#define KESTRUNE_SCOPE_GLOBAL 14

typedef struct KESTRUNE_ADDRESS {
    DWORD cbSize;                   /* in: sizeof(KESTRUNE_ADDRESS) */
    WORD wFamily;                   /* KESTRUNE_FAMILY_* */
    BYTE bPrefixLength;             /* unicast entries: the on-link prefix length; else 0 */
    BYTE bReserved;
    BYTE abAddress[16];             /* network byte order; IPv4 uses the first 4 bytes */
    DWORD dwScopeId;                /* IPv6 zone index (the %N of a link-local address); else 0 */
    DWORD dwScopeLevel;             /* KESTRUNE_SCOPE_* for IPv6; else 0 */
    WCHAR szAddress[64];            /* text form: L"192.0.2.7", L"fd00::5", L"fe80::1%3" */
} KESTRUNE_ADDRESS;
#define KESTRUNE_ADDRESS_V1_SIZE (offsetof(KESTRUNE_ADDRESS, szAddress) + 64 * sizeof(WCHAR))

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
 * output and ERROR_INVALID_HANDLE for a handle of another kind.
 * Under Wine 8: no IPv6 gateways, link speeds 0, dwIpv6IfIndex 0, the DHCP
 * flag not set, pszFriendlyName the Linux device name. */
KESTRUNE_C_API DWORD WINAPI KestruneGetAdapters(HKESTRUNE_ADAPTERS *phAdapters);
/* dwFlags of KestruneGetAdaptersEx. */
#define KESTRUNE_ADAPTERS_NO_MEDIA_STATE 0x1 /* skip the interface table: every
                                                dwMediaConnectState is then
                                                KESTRUNE_MEDIA_UNKNOWN */
/* KestruneGetAdapters with flags (KESTRUNE_ADAPTERS_*; 0 gives the same as
 * KestruneGetAdapters). The media connect state is the only thing the
 * snapshot reads from the 64-bit interface table, a good part of its cost
 * on machines with many interfaces: a client that does not show it passes
 * KESTRUNE_ADAPTERS_NO_MEDIA_STATE. ERROR_INVALID_PARAMETER for a null
 * phAdapters or an unknown flag. */
KESTRUNE_C_API DWORD WINAPI KestruneGetAdaptersEx(DWORD dwFlags, HKESTRUNE_ADAPTERS *phAdapters);
KESTRUNE_C_API DWORD WINAPI KestruneGetAdapterCount(HKESTRUNE_ADAPTERS hAdapters, DWORD *pdwCount);
/* Adapter iAdapter (0-based) of the snapshot; ERROR_NOT_FOUND past the end.
 * The text pointers stay valid until the snapshot is released. */
KESTRUNE_C_API DWORD WINAPI KestruneGetAdapter(HKESTRUNE_ADAPTERS hAdapters, DWORD iAdapter,
                                               KESTRUNE_ADAPTER *pAdapter);
/* Entry iEntry of one of the adapter's address lists (KESTRUNE_LIST_*;
 * another dwList gives ERROR_INVALID_PARAMETER); ERROR_NOT_FOUND past the
 * end of either. szAddress is the recommended text form, an IPv6 address
 * with a zone index followed by "%zone". */
KESTRUNE_C_API DWORD WINAPI KestruneGetAdapterAddress(HKESTRUNE_ADAPTERS hAdapters, DWORD iAdapter, DWORD dwList,
                                                      DWORD iEntry, KESTRUNE_ADDRESS *pAddress);
KESTRUNE_C_API void WINAPI KestruneReleaseAdapters(HKESTRUNE_ADAPTERS hAdapters);

/* ------------------------------------------------------------------------
 * Traffic counters, 64-bit
 * ------------------------------------------------------------------------ */

typedef struct KestruneTrafficSnapshot *HKESTRUNE_TRAFFIC;

typedef struct KESTRUNE_INTERFACE_TRAFFIC {
    DWORD cbSize;                   /* in: sizeof(KESTRUNE_INTERFACE_TRAFFIC) */
    DWORD dwIfIndex;
    ULONG64 ullLuid;
    DWORD dwIfType;                 /* KESTRUNE_IF_TYPE_* */
    DWORD dwOperStatus;             /* KESTRUNE_OPER_STATUS_* */
    DWORD dwMediaConnectState;      /* KESTRUNE_MEDIA_* */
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
#define KESTRUNE_INTERFACE_TRAFFIC_V1_SIZE (offsetof(KESTRUNE_INTERFACE_TRAFFIC, ullOutDiscards) + sizeof(ULONG64))

/* The machine's totals, counted as the ANSI GetNetworkFlux counts them
 * (Ethernet both ways, PPP sent only, interfaces the adapter list knows),
 * in 64 bits: a rate is the plain difference of two readings. */
typedef struct KESTRUNE_TRAFFIC_TOTALS {
    DWORD cbSize;                   /* in: sizeof(KESTRUNE_TRAFFIC_TOTALS) */
    DWORD dwReserved;
    ULONG64 ullReceivedOctets;
    ULONG64 ullSentOctets;
} KESTRUNE_TRAFFIC_TOTALS;
#define KESTRUNE_TRAFFIC_TOTALS_V1_SIZE (offsetof(KESTRUNE_TRAFFIC_TOTALS, ullSentOctets) + sizeof(ULONG64))

/* Takes a snapshot of the 64-bit interface table (GetIfTable2), every row,
 * and of the totals above; ERROR_CALL_NOT_IMPLEMENTED where the system has
 * no such table, the system's code where the table or the adapter list
 * (GetAdaptersInfo, retried as for KestruneGetAdapters) cannot be read.
 * No adapters at all give totals of 0. Release it with
 * KestruneReleaseTraffic; the accessors answer as the adapter ones do. */
KESTRUNE_C_API DWORD WINAPI KestruneGetTraffic(HKESTRUNE_TRAFFIC *phTraffic);
KESTRUNE_C_API DWORD WINAPI KestruneGetTrafficCount(HKESTRUNE_TRAFFIC hTraffic, DWORD *pdwCount);
KESTRUNE_C_API DWORD WINAPI KestruneGetInterfaceTraffic(HKESTRUNE_TRAFFIC hTraffic, DWORD iInterface,
                                                        KESTRUNE_INTERFACE_TRAFFIC *pTraffic);
KESTRUNE_C_API DWORD WINAPI KestruneGetTrafficTotals(HKESTRUNE_TRAFFIC hTraffic, KESTRUNE_TRAFFIC_TOTALS *pTotals);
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
    DWORD cbSize;                   /* set by the library: the size it passes */
    DWORD dwKind;                   /* KESTRUNE_CHANGE_* */
    ULONG64 ullLuid;                /* the adapter that changed */
    DWORD dwIfIndex;                /* its IPv4 interface index, else its IPv6 one */
    DWORD dwOperStatus;             /* KESTRUNE_OPER_STATUS_*: the adapter's state now
                                       (for a removed adapter: as last seen) */
    DWORD dwMediaConnectState;      /* KESTRUNE_MEDIA_*: likewise */
    DWORD dwReserved;
    KESTRUNE_ADDRESS address;       /* the address, for KESTRUNE_CHANGE_ADDRESS_*; else zero
                                       but for its cbSize */
} KESTRUNE_CHANGE;

/* dwIntervalMilliseconds of KestruneWatchChanges: 0 stands for the default;
 * other values are held inside the range. */
#define KESTRUNE_WATCH_DEFAULT_INTERVAL 1000
#define KESTRUNE_WATCH_MINIMUM_INTERVAL 50
#define KESTRUNE_WATCH_MAXIMUM_INTERVAL 3600000

/* Called on a thread of the library, one change at a time per registration
 * (callbacks of different registrations may run at the same time). The
 * change is valid for the length of the call. The callback may call any
 * function of this interface, KestruneCancelWatch on its own registration
 * included; it must not wait for another registration's callback. */
typedef void(WINAPI *KESTRUNE_CHANGE_CALLBACK)(void *pContext, const KESTRUNE_CHANGE *pChange);

/* Starts watching: pfnCallback(pContext, change) for every change seen
 * after the call, measured against the adapters as they are when it
 * returns. Every registration has a thread of its own (the only functions of
 * the library that start a thread). The adapters are compared every
 * dwIntervalMilliseconds and, where the platform delivers interface and
 * address notifications, at once after each of them; see docs/watch.md for
 * how fast a change is seen. Comparisons fall due at whole multiples of the
 * interval on the system's clock, so registrations of one interval (or of
 * intervals that divide each other) compare at the same moments and share
 * one reading of the adapters. While nothing changes a comparison reads only
 * the unicast address table and the interface table (GetUnicastIpAddressTable,
 * GetIfTable2); the full adapter list is read to describe a change, and
 * where those tables are missing. Interfaces that the adapter list does not
 * show (filter and tunnel pseudo-interfaces) are never reported. *phWatch is written before the first callback can
 * run. ERROR_INVALID_PARAMETER for a null callback or phWatch;
 * ERROR_CALL_NOT_IMPLEMENTED on systems before Windows Vista; the
 * platform's code, or ERROR_RETRY as from KestruneGetAdapters, when the
 * first reading of the adapters fails. Cancel with KestruneCancelWatch; cancel every registration before unloading the
 * library (a running watch keeps it loaded). Neither function may be called
 * from a DllMain. */
KESTRUNE_C_API DWORD WINAPI KestruneWatchChanges(KESTRUNE_CHANGE_CALLBACK pfnCallback, void *pContext,
                                                 DWORD dwIntervalMilliseconds, HKESTRUNE_WATCH *phWatch);
/* Stops watching and releases the registration. Waits for a running
 * callback to finish; no callback runs after it returns. Called from the
 * registration's own callback it returns at once, nothing more is called
 * back, and the registration is released when the callback returns.
 * ERROR_INVALID_PARAMETER for null; ERROR_INVALID_HANDLE for a handle that
 * is not (or no longer) a registration. */
KESTRUNE_C_API DWORD WINAPI KestruneCancelWatch(HKESTRUNE_WATCH hWatch);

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
 * never followed, also when pszPath itself is one. The delete goes on past
 * failures and returns ERROR_SUCCESS when everything went, else the
 * platform's code of the first failure (e.g. ERROR_SHARING_VIOLATION for a
 * file in use; what could not go stays, with the directories above it).
 * ERROR_INVALID_PARAMETER, with nothing touched, when pszPath names a drive
 * or share root in any spelling (C:, C:\, \\server\share, \\?\C:\,
 * \??\C:\, \\?\UNC\server\share, \\?\Volume{...}\,
 * \\?\GLOBALROOT\Device\..., also through .. components);
 * ERROR_DIRECTORY when it names a file (nothing is deleted);
 * ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND when there is no such entry. */
KESTRUNE_C_API DWORD WINAPI KestruneDeleteDirectoryTree(const WCHAR *pszPath);
/* The directory of the program that loaded the library, ending with a
 * backslash, at any length; the platform's code when its path cannot be read. */
KESTRUNE_C_API DWORD WINAPI KestruneGetProgramDirectory(WCHAR *pszBuffer, DWORD *pcchBuffer);
/* The directory part of pszPath, up to and including its last backslash;
 * ERROR_NOT_FOUND when pszPath holds no backslash. No file-system call. */
KESTRUNE_C_API DWORD WINAPI KestruneGetPathDirectory(const WCHAR *pszPath, WCHAR *pszBuffer, DWORD *pcchBuffer);
/* The file-name part of pszPath: the text after its last backslash (empty
 * when it ends with one), or all of pszPath when it holds none. Nothing is
 * cut or checked. No file-system call. */
KESTRUNE_C_API DWORD WINAPI KestruneGetPathFileName(const WCHAR *pszPath, WCHAR *pszBuffer, DWORD *pcchBuffer);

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
 * Subdirectories that cannot be listed are left out; a pszDirectory that
 * cannot be listed gives the platform's code (ERROR_PATH_NOT_FOUND when
 * there is none). No match is ERROR_SUCCESS with an empty list. */
KESTRUNE_C_API DWORD WINAPI KestruneSearchFiles(const WCHAR *pszDirectory, const WCHAR *pszPattern, BOOL bRecursive,
                                                HKESTRUNE_FILES *phFiles);
KESTRUNE_C_API DWORD WINAPI KestruneGetFileCount(HKESTRUNE_FILES hFiles, DWORD *pdwCount);
/* Path iFile (0-based) of the list; ERROR_NOT_FOUND past its end. */
KESTRUNE_C_API DWORD WINAPI KestruneGetFilePath(HKESTRUNE_FILES hFiles, DWORD iFile, const WCHAR **ppszPath);
KESTRUNE_C_API void WINAPI KestruneReleaseFiles(HKESTRUNE_FILES hFiles);

/* ------------------------------------------------------------------------
 * Shell: the desktop folder and shortcuts
 * ------------------------------------------------------------------------ */

typedef struct KestruneShortcutSnapshot *HKESTRUNE_SHORTCUT;

typedef struct KESTRUNE_SHORTCUT {
    DWORD cbSize;                       /* in: sizeof(KESTRUNE_SHORTCUT) */
    const WCHAR *pszTarget;             /* required when creating */
    const WCHAR *pszArguments;          /* optional (null = none) */
    const WCHAR *pszWorkingDirectory;   /* optional */
    const WCHAR *pszDescription;        /* optional */
    const WCHAR *pszIconPath;           /* optional */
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
KESTRUNE_C_API DWORD WINAPI KestruneGetDesktopDirectory(WCHAR *pszBuffer, DWORD *pcchBuffer);
/* Saves a shortcut at pszLinkPath (".lnk" is added when missing). */
KESTRUNE_C_API DWORD WINAPI KestruneCreateShortcut(const WCHAR *pszLinkPath, const KESTRUNE_SHORTCUT *pShortcut);
/* Reads a shortcut back (".lnk" is added when missing, as when creating);
 * ERROR_NOT_FOUND when there is no such file. KestruneGetShortcutInfo
 * copies its parts out; every text is non-null, empty when the link has none. */
KESTRUNE_C_API DWORD WINAPI KestruneReadShortcut(const WCHAR *pszLinkPath, HKESTRUNE_SHORTCUT *phShortcut);
KESTRUNE_C_API DWORD WINAPI KestruneGetShortcutInfo(HKESTRUNE_SHORTCUT hShortcut, KESTRUNE_SHORTCUT *pShortcut);
KESTRUNE_C_API void WINAPI KestruneReleaseShortcut(HKESTRUNE_SHORTCUT hShortcut);
/* Saves a shortcut to the network connection named pszConnectionName (the
 * first whose name equals it, compared without regard to case);
 * ERROR_NOT_FOUND when none has that name. */
KESTRUNE_C_API DWORD WINAPI KestruneCreateConnectionShortcut(const WCHAR *pszConnectionName,
                                                             const WCHAR *pszLinkPath);

/* ------------------------------------------------------------------------
 * Hardware identity, read silently
 * ------------------------------------------------------------------------ */

typedef struct KestruneHardwareSnapshot *HKESTRUNE_HARDWARE;

typedef struct KESTRUNE_HARDWARE {
    DWORD cbSize;                       /* in: sizeof(KESTRUNE_HARDWARE) */
    const WCHAR *pszComputerId;         /* the same text as GetHardwareInfo's computer ID */
    const WCHAR *pszDriveSerial;        /* empty when no serial was found */
    const WCHAR *pszDriveModel;         /* the model of the drive whose serial was taken; empty without one */
    const WCHAR *pszProcessorName;      /* empty when it could not be read */
    ULONG64 ullMemoryMegabytes;         /* installed memory in whole megabytes */
} KESTRUNE_HARDWARE;
#define KESTRUNE_HARDWARE_V1_SIZE (offsetof(KESTRUNE_HARDWARE, ullMemoryMegabytes) + sizeof(ULONG64))

/* Reads the hardware identity; writes nothing to any output stream. */
KESTRUNE_C_API DWORD WINAPI KestruneReadHardware(HKESTRUNE_HARDWARE *phHardware);
KESTRUNE_C_API DWORD WINAPI KestruneGetHardwareInfo(HKESTRUNE_HARDWARE hHardware, KESTRUNE_HARDWARE *pHardware);
KESTRUNE_C_API void WINAPI KestruneReleaseHardware(HKESTRUNE_HARDWARE hHardware);

#ifdef __cplusplus
}
#endif

#endif /* KESTRUNE_API_H */
