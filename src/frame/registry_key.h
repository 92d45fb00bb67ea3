// A registry key opened for reading and writing, with the value operations
// the library needs. Results are the registry's own codes (ERROR_SUCCESS on
// success); the key is closed when the object goes.
#ifndef KESTRUNE_REGISTRY_KEY_H
#define KESTRUNE_REGISTRY_KEY_H

#include <windows.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "caller_text.h"
#include "multi_string.h"
#include "unique_any.h"

namespace kestrune {

// A value as the registry holds it: whether it exists, its type and its
// bytes exactly as stored (read in wide form, so texts are not converted).
struct SavedValue {
    bool exists = false;
    DWORD type = REG_NONE;
    std::vector<BYTE> bytes;
};

// One value to write: exactly `bytes` bytes of `data` under `type`.
struct ValueWrite {
    const char* name;
    DWORD type;
    const void* data;
    DWORD bytes;
};

class RegistryKey {
public:
    // Access for every key the library opens, also where only reading
    // follows: a caller who may not write the key cannot open it.
    static constexpr REGSAM kAccess = KEY_READ | KEY_WRITE;

    // Closes any key held before, then opens (never creates) `subKey` below
    // `parent`, with kAccess unless told otherwise.
    LONG Open(HKEY parent, const char* subKey, REGSAM access = kAccess);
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
    // Writes exactly what `write` gives.
    LONG SetValue(const ValueWrite& write) const;

    // Reads the value `name` whole, of any type and size; a missing value
    // is saved as not existing (ERROR_SUCCESS).
    LONG SaveValue(const char* name, SavedValue& saved) const;
    // The same by the value's wide name, with no conversion to make.
    LONG SaveValue(const wchar_t* name, SavedValue& saved) const;
    // Puts back a value saved before: its type and bytes, or no value at
    // all when it did not exist.
    LONG RestoreValue(const char* name, const SavedValue& saved) const;

    // Writes the values in order, all or none: every value is saved first
    // (nothing is written when one cannot be read), and when a write fails,
    // the values this call wrote, the failed one included, are put back as
    // they were. The result of the first failure, else ERROR_SUCCESS.
    LONG SetValuesAllOrNone(std::initializer_list<ValueWrite> writes) const;

private:
    UniqueHkey key_;
};

// One value of a write that may span several keys: `write` into `key`, or,
// when `restore` is set, that saved value put back under `write.name` (its
// type and bytes, or no value at all when it did not exist).
struct KeyedWrite {
    const RegistryKey* key;
    ValueWrite write;
    const SavedValue* restore = nullptr;
};

// The one rule for writing stored settings: all or none. Every value is
// read whole first (nothing is written when one cannot be read); the writes
// follow in order, each checked; when one fails, every value this call
// wrote, the failed one included, is put back exactly as it was, latest
// first, a value that did not exist being deleted again. `replaced`, when
// given, receives the values as they were before, in the order of
// `writes`. The result of the first failure, else ERROR_SUCCESS.
LONG WriteAllOrNone(const std::vector<KeyedWrite>& writes, std::vector<SavedValue>* replaced = nullptr);

}  // namespace kestrune

#endif  // KESTRUNE_REGISTRY_KEY_H
