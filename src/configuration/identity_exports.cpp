// The identity side of the C interface: the connection name and media
// subtype of an adapter by name or LUID, and the system's conversions
// between LUID, adapter name and interface index.
#include <winsock2.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../adapter/identity_lookups.h"
#include "../frame/c_interface.h"
#include "../frame/system_calls.h"
#include "../net/address_parse.h"
#include "configuration_plan.h"

namespace kestrune::config {

DWORD ReadConnectionName(const std::string& adapterName, std::u16string& name) {
    RegistryKey key;
    if (OpenConnectionKey(adapterName, LeadBytes(), key, KEY_READ) != ERROR_SUCCESS) return ERROR_NOT_FOUND;
    // Read in wide form: names outside the ANSI code page come whole.
    SavedValue value;
    if (key.SaveValue("Name", value) != ERROR_SUCCESS || !IsText(value)) return ERROR_NOT_FOUND;
    // The empty text is no name: the ANSI lookup's callers take its empty
    // result for a failed lookup too, and there is no connection to restart.
    std::u16string text = WideText(value);
    if (text.empty()) return ERROR_NOT_FOUND;
    name = std::move(text);
    return ERROR_SUCCESS;
}

}  // namespace kestrune::config

using kestrune::capi::Guarded;
namespace config = kestrune::config;

namespace {

// A failed conversion's code: the system's ERROR_FILE_NOT_FOUND for an
// adapter it does not know is the interface's one code for absence.
DWORD ConversionResult(DWORD result) { return result == ERROR_FILE_NOT_FOUND ? ERROR_NOT_FOUND : result; }

// The adapter name of a LUID, through the system's conversion.
DWORD AdapterNameOfLuid(ULONG64 luid, std::string& adapterName) {
    const auto convert = kestrune::sys::ConvertInterfaceLuidToGuidEntry();
    if (convert == nullptr) return ERROR_CALL_NOT_IMPLEMENTED;
    GUID guid{};
    if (const DWORD result = convert(&luid, &guid); result != NO_ERROR) return ConversionResult(result);
    kestrune::AdapterGuid bytes;
    std::memcpy(bytes.bytes, &guid, sizeof bytes.bytes);
    adapterName = kestrune::NarrowAscii<char16_t>(kestrune::AdapterNameText(bytes));
    return ERROR_SUCCESS;
}

DWORD ConnectionNameOf(const std::string& adapterName, WCHAR* buffer, DWORD* capacity) {
    if (capacity == nullptr) return ERROR_INVALID_PARAMETER;
    std::u16string name;
    if (const DWORD result = config::ReadConnectionName(adapterName, name); result != ERROR_SUCCESS) return result;
    return kestrune::capi::CopyTextToCaller(
        kestrune::AsWide(name), buffer, capacity);
}

DWORD MediaSubTypeOf(const std::string& adapterName, DWORD* subType) {
    if (subType == nullptr) return ERROR_INVALID_PARAMETER;
    kestrune::RegistryKey key;
    if (kestrune::OpenConnectionKey(adapterName, kestrune::LeadBytes(), key, KEY_READ) != ERROR_SUCCESS)
        return ERROR_NOT_FOUND;
    kestrune::SavedValue value;
    if (key.SaveValue("MediaSubType", value) != ERROR_SUCCESS || !value.exists || value.type != REG_DWORD ||
        value.bytes.size() != sizeof(DWORD))
        return ERROR_NOT_FOUND;
    std::memcpy(subType, value.bytes.data(), sizeof(DWORD));
    return ERROR_SUCCESS;
}

}  // namespace

extern "C" DWORD WINAPI KestruneGetConnectionName(const WCHAR* pszAdapterName, WCHAR* pszBuffer, DWORD* pcchBuffer) {
    return Guarded([&]() -> DWORD {
        std::string adapterName;
        if (!config::CheckAdapterName(pszAdapterName, adapterName)) return ERROR_INVALID_PARAMETER;
        return ConnectionNameOf(adapterName, pszBuffer, pcchBuffer);
    });
}

extern "C" DWORD WINAPI KestruneGetConnectionNameByLuid(ULONG64 ullLuid, WCHAR* pszBuffer, DWORD* pcchBuffer) {
    return Guarded([&]() -> DWORD {
        if (pcchBuffer == nullptr) return ERROR_INVALID_PARAMETER;
        std::string adapterName;
        if (const DWORD result = AdapterNameOfLuid(ullLuid, adapterName); result != ERROR_SUCCESS) return result;
        return ConnectionNameOf(adapterName, pszBuffer, pcchBuffer);
    });
}

extern "C" DWORD WINAPI KestruneGetMediaSubType(const WCHAR* pszAdapterName, DWORD* pdwMediaSubType) {
    return Guarded([&]() -> DWORD {
        std::string adapterName;
        if (!config::CheckAdapterName(pszAdapterName, adapterName)) return ERROR_INVALID_PARAMETER;
        return MediaSubTypeOf(adapterName, pdwMediaSubType);
    });
}

extern "C" DWORD WINAPI KestruneGetMediaSubTypeByLuid(ULONG64 ullLuid, DWORD* pdwMediaSubType) {
    return Guarded([&]() -> DWORD {
        if (pdwMediaSubType == nullptr) return ERROR_INVALID_PARAMETER;
        std::string adapterName;
        if (const DWORD result = AdapterNameOfLuid(ullLuid, adapterName); result != ERROR_SUCCESS) return result;
        return MediaSubTypeOf(adapterName, pdwMediaSubType);
    });
}

extern "C" DWORD WINAPI KestruneLuidToAdapterName(ULONG64 ullLuid, WCHAR* pszBuffer, DWORD* pcchBuffer) {
    return Guarded([&]() -> DWORD {
        if (pcchBuffer == nullptr) return ERROR_INVALID_PARAMETER;
        std::string adapterName;
        if (const DWORD result = AdapterNameOfLuid(ullLuid, adapterName); result != ERROR_SUCCESS) return result;
        const std::wstring wide(adapterName.begin(), adapterName.end());
        return kestrune::capi::CopyTextToCaller(wide, pszBuffer, pcchBuffer);
    });
}

extern "C" DWORD WINAPI KestruneAdapterNameToLuid(const WCHAR* pszAdapterName, ULONG64* pullLuid) {
    return Guarded([&]() -> DWORD {
        std::string adapterName;
        if (pullLuid == nullptr || !config::CheckAdapterName(pszAdapterName, adapterName))
            return ERROR_INVALID_PARAMETER;
        const auto convert = kestrune::sys::ConvertInterfaceGuidToLuidEntry();
        if (convert == nullptr) return ERROR_CALL_NOT_IMPLEMENTED;
        const auto bytes = kestrune::ParseAdapterName(kestrune::AsUtf16(pszAdapterName));
        GUID guid;
        std::memcpy(&guid, bytes->bytes, sizeof guid);
        ULONG64 luid = 0;
        if (const DWORD result = convert(&guid, &luid); result != NO_ERROR) return ConversionResult(result);
        *pullLuid = luid;
        return ERROR_SUCCESS;
    });
}

extern "C" DWORD WINAPI KestruneLuidToIndex(ULONG64 ullLuid, DWORD* pdwIfIndex) {
    return Guarded([&]() -> DWORD {
        if (pdwIfIndex == nullptr) return ERROR_INVALID_PARAMETER;
        const auto convert = kestrune::sys::ConvertInterfaceLuidToIndexEntry();
        if (convert == nullptr) return ERROR_CALL_NOT_IMPLEMENTED;
        DWORD index = 0;
        if (const DWORD result = convert(&ullLuid, &index); result != NO_ERROR) return ConversionResult(result);
        *pdwIfIndex = index;
        return ERROR_SUCCESS;
    });
}

extern "C" DWORD WINAPI KestruneIndexToLuid(DWORD dwIfIndex, ULONG64* pullLuid) {
    return Guarded([&]() -> DWORD {
        if (pullLuid == nullptr) return ERROR_INVALID_PARAMETER;
        const auto convert = kestrune::sys::ConvertInterfaceIndexToLuidEntry();
        if (convert == nullptr) return ERROR_CALL_NOT_IMPLEMENTED;
        ULONG64 luid = 0;
        if (const DWORD result = convert(dwIfIndex, &luid); result != NO_ERROR) return ConversionResult(result);
        *pullLuid = luid;
        return ERROR_SUCCESS;
    });
}
