#include "registry_key.h"

#include <cstring>

namespace kestrune {

namespace {

// Reads a value into `buffer`, whose capacity in bytes `*chars` gives, and
// reports its type and byte count. `*chars` becomes 0; the caller sets it
// once it accepts the value.
LONG QueryRaw(HKEY key, const char* name, char* buffer, ULONG* chars, DWORD& type, ULONG& bytes) {
    if (buffer == nullptr || chars == nullptr) return ERROR_INVALID_PARAMETER;
    bytes = *chars;
    *chars = 0;
    return ::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
}

}  // namespace

LONG RegistryKey::Open(HKEY parent, const char* subKey) {
    key_.reset();
    HKEY opened = nullptr;
    const LONG result = ::RegOpenKeyExA(parent, subKey, 0, kAccess, &opened);
    if (result == ERROR_SUCCESS) key_.reset(opened);
    return result;
}

LONG RegistryKey::Close() {
    if (!key_) return ERROR_SUCCESS;
    return ::RegCloseKey(key_.release());
}

LONG RegistryKey::QueryStringValue(const char* name, char* buffer, ULONG* chars) const {
    const ULONG capacity = chars != nullptr ? *chars : 0;
    DWORD type = 0;
    ULONG bytes = 0;
    const LONG result = QueryRaw(key_.get(), name, buffer, chars, type, bytes);
    if (result != ERROR_SUCCESS) return result;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
    if (bytes == 0) {
        if (capacity > 0) buffer[0] = '\0';
    } else if (buffer[bytes - 1] != '\0') {
        return ERROR_INVALID_DATA;
    }
    *chars = bytes;
    return ERROR_SUCCESS;
}

LONG RegistryKey::QueryMultiStringValue(const char* name, char* buffer, ULONG* chars) const {
    DWORD type = 0;
    ULONG bytes = 0;
    const LONG result = QueryRaw(key_.get(), name, buffer, chars, type, bytes);
    if (result != ERROR_SUCCESS) return result;
    if (type != REG_MULTI_SZ) return ERROR_INVALID_DATA;
    const bool singleNul = bytes == 1 && buffer[0] == '\0';
    const bool endsInTwoNuls = bytes >= 2 && buffer[bytes - 1] == '\0' && buffer[bytes - 2] == '\0';
    if (!singleNul && !endsInTwoNuls) return ERROR_INVALID_DATA;
    *chars = bytes;
    return ERROR_SUCCESS;
}

LONG RegistryKey::SetStringValue(const char* name, const char* text) const {
    if (text == nullptr) return ERROR_INVALID_PARAMETER;
    // A text the registry cannot count is refused, never written cut.
    const std::size_t bytes = std::strlen(text) + 1;
    if (!FitsRegistryByteCount(bytes)) return ERROR_INVALID_PARAMETER;
    return ::RegSetValueExA(key_.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                            static_cast<DWORD>(bytes));
}

LONG RegistryKey::SetMultiStringValue(const char* name, const char* strings) const {
    if (strings == nullptr) return ERROR_INVALID_PARAMETER;
    const std::size_t bytes = MultiStringByteCount(strings);
    if (!FitsRegistryByteCount(bytes)) return ERROR_INVALID_PARAMETER;
    return ::RegSetValueExA(key_.get(), name, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(strings),
                            static_cast<DWORD>(bytes));
}

LONG RegistryKey::SetDwordValue(const char* name, DWORD value) const {
    return ::RegSetValueExA(key_.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

}  // namespace kestrune
