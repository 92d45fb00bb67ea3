// Kestrune: system utilities for a broadband-access client.
//
// Every export is a static member of CAdapterInfo, CNetworkFlux or
// CDirectoryEx, or a free function. Texts are narrow std::string in the
// system ANSI code page. Results are numeric codes (see docs/ansi-exports.md); outputs are
// non-const references that are replaced on success and left as they were on
// failure; vector outputs are appended to, never cleared.
//
// The interface passes std::string and std::vector across the DLL boundary,
// so a client must be built with the same toolchain and share the library's
// C++ runtime DLLs (libstdc++, libgcc).
#ifndef KESTRUNE_H
#define KESTRUNE_H

#include <windows.h>

#include <string>
#include <vector>

#if defined(KESTRUNE_STATIC)
#define KESTRUNE_API
#elif defined(KESTRUNE_BUILDING_DLL)
#define KESTRUNE_API __declspec(dllexport)
#else
#define KESTRUNE_API __declspec(dllimport)
#endif

// The media subtype of an adapter's network connection. Carries whatever
// number the system stores for the connection, unchanged.
enum _MediaSubType : DWORD {
    // The connection's key exists but holds no usable "MediaSubType" value.
    MEDIA_SUBTYPE_DEFAULT = 1
};

// One address entry of an adapter record. In a gateway entry read from the
// stored settings, strMask carries the gateway's metric as decimal text.
struct _IP_ADDRESS {
    std::string strAddress;
    std::string strMask;
    DWORD dwContext = 0;  // IP Helper context: returned by adding, taken by deleting
};

// One network adapter with its IP settings.
struct _ADAPTER_INFO {
    DWORD dwIndex = 0;  // interface index as IP Helper reports it
    bool bDhcpEnabled = false;
    bool bAutoDns = false;
    std::string strConnectionName;  // user-visible connection name
    std::vector<_IP_ADDRESS> vecIpAddress;
    std::vector<_IP_ADDRESS> vecGateway;
    std::vector<_IP_ADDRESS> vecDnsServer;
    std::string strDescription;
    std::string strAdapterName;  // GUID text with braces
    std::string strMacAddress;   // e.g. 00-1A-2B-3C-4D-5E
    _MediaSubType eMediaSubType = static_cast<_MediaSubType>(0);
};

class KESTRUNE_API CAdapterInfo {
public:
    // Live settings from IP Helper; 0 listed, -1 when the adapter list cannot be obtained.
    static long GetAdapterInfo(std::vector<_ADAPTER_INFO>& vecAdapterInfo);
    // Stored settings from the registry; 0 listed, -1 when the adapter list cannot be obtained.
    static long GetAdapterInfoEx(std::vector<_ADAPTER_INFO>& vecAdapterInfo);
    // 0 found, -1 not found (output unchanged).
    static long GetInterfaceNameFromGuid(std::string strAdapterName, std::string& strConnectionName);
    // 0 when the adapter's stored settings were written, -1 when its key does not open.
    static long SetAdapterIPInfo(_ADAPTER_INFO& adapterInfo);
    // 0 when at least one of its two steps succeeded, -1 when both failed.
    static long SetAdapterIPInfo(std::string strAdapterName, std::string strAddress, std::string strMask,
                                 std::string strGateway, std::string strDns1, std::string strDns2,
                                 unsigned long dwOption, bool bAutoDns);
    // -1 when no adapter has that name, else the result of the index overload.
    static long AddTempIPAddress(const std::string& strAdapterName, _IP_ADDRESS& ipAddress);
    // The platform's error code of the address addition (0 = success).
    static long AddTempIPAddress(unsigned long dwIndex, _IP_ADDRESS& ipAddress);
    // The platform's error code of the address removal (0 = success).
    static long DeleteTempIPAddress(_IP_ADDRESS& ipAddress);

    CAdapterInfo& operator=(const CAdapterInfo&);

private:
    static long GetInterfaceMediaSubTypeFromGuid(std::string strAdapterName, _MediaSubType& eMediaSubType);
    static void MacAddr2Str(unsigned char* pAddress, unsigned long dwLength, std::string* pstrText);
    static long SetIpAddress(std::string strAdapterName, std::string strAddress, std::string strMask,
                             std::string strGateway, unsigned long dwOption);
    static long SetDNS(std::string strAdapterName, std::string strDns1, std::string strDns2);
    static long NotifyIPChange(std::string strAdapterName, std::string strAddress, std::string strMask, int nIndex);
    static bool IsVista();
    static void VistaRestartAdapter(std::string strConnectionName);
};

class KESTRUNE_API CNetworkFlux {
public:
    // -1 when the interface table cannot be read, otherwise 10 plus a byte total.
    static long GetNetworkFlux(unsigned long& dwInFlux, unsigned long& dwOutFlux);

    CNetworkFlux& operator=(const CNetworkFlux&);
};

class KESTRUNE_API CDirectoryEx {
public:
    CDirectoryEx();
    CDirectoryEx(const CDirectoryEx&);
    virtual ~CDirectoryEx();
    CDirectoryEx& operator=(const CDirectoryEx&);

    // 1 when the last directory creation succeeded, else 0.
    static long CreateMultipleDirectory(std::string strPath);
    static void DeleteDirectory(std::string strPath);
    // 0 / -1; the directory texts handed out end with a backslash.
    static long GetApplicationPath(std::string& strPath);
    static long GetFilePath(std::string strFullPath, std::string& strFilePath);
    static long GetFileName(std::string strFullPath, std::string& strFileName);
    static void SearchFile(std::string strDirectory, bool bRecursive, std::string strPattern,
                           std::vector<std::string>& vecFiles);
    // Always 0, whether or not the link was saved.
    static long CreateLink(std::string strTargetPath, std::string strArguments, std::string strLinkPath);
    static long GetDesktopFolder(std::string& strPath);
};

// Always 0; both outputs are assigned on every call.
KESTRUNE_API int GetHardwareInfo(std::string& strComputerId, std::string& strHardDriveSerial);
// 1 when the processor name was read, else 0 (output unchanged).
KESTRUNE_API int GetCPU(std::string& strCpuName);
// Always 0.
KESTRUNE_API int GetMemory(std::string& strMemory);

// 1 when the shortcut to the named network connection was saved, else 0.
extern "C" KESTRUNE_API int __cdecl CreateDialUpLink(const char* pszConnectionName, const char* pszLinkPath);

#endif  // KESTRUNE_H
