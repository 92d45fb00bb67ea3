// A registry key opened for reading and writing, with the value operations
// the library needs. Results are the registry's own codes (ERROR_SUCCESS on
// success); the key is closed when the object goes.
#ifndef KESTRUNE_REGISTRY_KEY_H
#define KESTRUNE_REGISTRY_KEY_H

#include <windows.h>

#include <string>

#include "caller_text.h"
#include "multi_string.h"
#include "unique_any.h"

namespace kestrune {

class RegistryKey {
public:
    // Access for every key the library opens, also where only reading
    // follows: a caller who may not write the key cannot open it.
    static constexpr REGSAM kAccess = KEY_READ | KEY_WRITE;

    // Closes any key held before, then opens (never creates) `subKey` below
    // `parent`.
    LONG Open(HKEY parent, const char* subKey);
    LONG Close();
    HKEY get() const { return key_.get(); }

    // REG_SZ or REG_EXPAND_SZ (not expanded) whose data is empty or ends in a
    // NUL. `chars` holds the buffer's capacity in characters and receives
    // the byte count with the terminator (0 on failure). ERROR_INVALID_DATA
    // for another type or an unterminated text.
    LONG QueryStringValue(const char* name, char* buffer, ULONG* chars) const;
    // REG_MULTI_SZ whose data ends in two NULs or is a single NUL; `chars` as above.
    LONG QueryMultiStringValue(const char* name, char* buffer, ULONG* chars) const;

    // Writes `text` as REG_SZ: its length plus one bytes.
    LONG SetStringValue(const char* name, const char* text) const;
    // Writes REG_MULTI_SZ; the byte count covers the strings up to and
    // including the first empty one.
    LONG SetMultiStringValue(const char* name, const char* strings) const;
    // Writes REG_DWORD: 4 bytes.
    LONG SetDwordValue(const char* name, DWORD value) const;

private:
    UniqueHkey key_;
};

}  // namespace kestrune

#endif  // KESTRUNE_REGISTRY_KEY_H
