// Connection name and media subtype of an adapter, read from its
// network-connection key, and the text form of a hardware address.
#include "Kestrune.h"

#include "../frame/ansi_code_page.h"
#include "../frame/registry_key.h"
#include "identity_lookups.h"
#include "identity_text.h"

using kestrune::RegistryKey;

LONG kestrune::OpenConnectionKey(const std::string& adapterName, const LeadBytes& lead, RegistryKey& key,
                                 REGSAM access) {
    const std::optional<std::string> path = ConnectionKeyPath(adapterName, lead);
    if (!path) return ERROR_INVALID_PARAMETER;
    return key.Open(HKEY_LOCAL_MACHINE, path->c_str(), access);
}

long CAdapterInfo::GetInterfaceNameFromGuid(std::string strAdapterName, std::string& strConnectionName) {
    RegistryKey key;
    if (kestrune::OpenConnectionKey(strAdapterName, kestrune::AnsiLeadBytes(), key) != ERROR_SUCCESS) return -1;

    // 256 bytes with the terminator: names of up to 255 characters.
    char name[256] = {};
    ULONG chars = sizeof name;
    if (key.QueryStringValue("Name", name, &chars) != ERROR_SUCCESS) return -1;
    strConnectionName = name;
    return 0;
}

long kestrune::ReadMediaSubType(const std::string& adapterName, _MediaSubType& subType) {
    RegistryKey key;
    if (OpenConnectionKey(adapterName, AnsiLeadBytes(), key) != ERROR_SUCCESS) return -1;

    DWORD value = 0;
    DWORD type = 0;
    DWORD bytes = sizeof value;
    const LONG result =
        ::RegQueryValueExA(key.get(), "MediaSubType", nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes);
    if (result != ERROR_SUCCESS || type != REG_DWORD) {
        // The key exists but holds no usable number.
        subType = MEDIA_SUBTYPE_DEFAULT;
        return -1;
    }
    subType = static_cast<_MediaSubType>(value);
    return 0;
}

long CAdapterInfo::GetInterfaceMediaSubTypeFromGuid(std::string strAdapterName, _MediaSubType& eMediaSubType) {
    return kestrune::ReadMediaSubType(strAdapterName, eMediaSubType);
}

void CAdapterInfo::MacAddr2Str(unsigned char* pAddress, unsigned long dwLength, std::string* pstrText) {
    if (pstrText == nullptr || (pAddress == nullptr && dwLength != 0)) return;
    kestrune::AppendHardwareAddress(*pstrText, pAddress, dwLength);
}
