// Every value of a registry key as stored (type and exact bytes), so that a
// test can show what a call changed in the key and that it changed nothing else.
#ifndef KESTRUNE_REGISTRY_VALUES_H
#define KESTRUNE_REGISTRY_VALUES_H

#include <windows.h>

#include <map>
#include <ostream>
#include <string>
#include <utility>

#include "support/test_registry.h"

namespace kestrune::test {

struct RegistryValue {
    DWORD type = REG_NONE;
    std::string bytes;

    bool operator==(const RegistryValue& other) const { return type == other.type && bytes == other.bytes; }
};

inline std::ostream& operator<<(std::ostream& out, const RegistryValue& value) {
    out << "type " << value.type << ", " << value.bytes.size() << " bytes \"";
    for (const char c : value.bytes) {
        if (c == '\0')
            out << "\\0";
        else
            out << c;
    }
    return out << '"';
}

using RegistryValues = std::map<std::string, RegistryValue>;

inline RegistryValue MultiSz(const std::string& bytes) { return {REG_MULTI_SZ, bytes}; }
inline RegistryValue Sz(const std::string& text) { return {REG_SZ, text + '\0'}; }
inline RegistryValue Dword(DWORD value) { return {REG_DWORD, std::string(reinterpret_cast<const char*>(&value), 4)}; }

// All values of `key` by name.
inline RegistryValues AllValues(HKEY key) {
    RegistryValues values;
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD nameChars = sizeof name;
        DWORD type = 0;
        DWORD bytes = 0;
        if (::RegEnumValueA(key, i, name, &nameChars, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) break;
        RegistryValue value{type, std::string(bytes, '\0')};
        nameChars = sizeof name;
        ::RegEnumValueA(key, i, name, &nameChars, nullptr, &type, reinterpret_cast<BYTE*>(&value.bytes[0]), &bytes);
        value.bytes.resize(bytes);
        values[name] = value;
    }
    return values;
}

// All values of `key` as the registry holds them, read in wide form so
// that texts come unconverted: byte for byte what is stored. Names are
// shown in the ANSI code page.
inline RegistryValues StoredValues(HKEY key) {
    RegistryValues values;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameChars = 256;
        DWORD type = 0;
        DWORD bytes = 0;
        if (::RegEnumValueW(key, i, name, &nameChars, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) break;
        RegistryValue value{type, std::string(bytes, '\0')};
        nameChars = 256;
        ::RegEnumValueW(key, i, name, &nameChars, nullptr, &type, reinterpret_cast<BYTE*>(&value.bytes[0]), &bytes);
        value.bytes.resize(bytes);
        char narrow[512] = {};
        ::WideCharToMultiByte(CP_ACP, 0, name, -1, narrow, sizeof narrow, nullptr, nullptr);
        values[narrow] = value;
    }
    return values;
}

// `values` with `changes` written over them.
inline RegistryValues With(RegistryValues values, const RegistryValues& changes) {
    for (const auto& [name, value] : changes) values[name] = value;
    return values;
}

// A test key created holding `values`, read back whole: a test shows what a
// writer changed in it, and that it changed nothing else.
struct FilledTestKey : TestKey {
    FilledTestKey(std::string subKey, const RegistryValues& values) : TestKey(std::move(subKey)) {
        for (const auto& [name, value] : values)
            SetRaw(name.c_str(), value.type, value.bytes.data(), static_cast<DWORD>(value.bytes.size()));
    }
    RegistryValues Values() const { return AllValues(handle()); }
    RegistryValues Stored() const { return StoredValues(handle()); }
};

}  // namespace kestrune::test

#endif  // KESTRUNE_REGISTRY_VALUES_H
