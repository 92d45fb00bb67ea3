#include "registry_key.h"

#include <cstring>

#include "system_calls.h"

namespace kestrune {

namespace {

// Reads a value into `buffer`, whose capacity in bytes `*chars` gives, and
// reports its type and byte count. `*chars` becomes 0; the caller sets it
// once it accepts the value.
LONG QueryRaw(HKEY key, const char* name, char* buffer, ULONG* chars, DWORD& type, ULONG& bytes) {
    // A null buffer would turn this into a size query that succeeds, and the callers below would
    // then read through it.
    if (buffer == nullptr || chars == nullptr) return ERROR_INVALID_PARAMETER;
    bytes = *chars;
    *chars = 0;
    return ::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
}

}  // namespace

LONG RegistryKey::Open(HKEY parent, const char* subKey, REGSAM access) {
    // The old key goes first, so a failed open leaves the object holding none.
    key_.reset();
    HKEY opened = nullptr;
    const LONG result = ::RegOpenKeyExA(parent, subKey, 0, access, &opened);
    if (result == ERROR_SUCCESS) key_.reset(opened);
    return result;
}

LONG RegistryKey::Close() {
    if (!key_) return ERROR_SUCCESS;
    // Ownership is given up first, so the key is not closed again later and the caller gets the
    // result of closing.
    return ::RegCloseKey(key_.release());
}

LONG RegistryKey::QueryStringValue(const char* name, char* buffer, ULONG* chars) const {
    // Taken before QueryRaw, which sets *chars to 0.
    const ULONG capacity = chars != nullptr ? *chars : 0;
    DWORD type = 0;
    ULONG bytes = 0;
    const LONG result = QueryRaw(key_.get(), name, buffer, chars, type, bytes);
    if (result != ERROR_SUCCESS) return result;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
    // A value of zero bytes has no last byte to test. It reads as an empty text, terminated only
    // if the buffer has room.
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
    // One NUL is the empty list, just as MultiStringByteCount gives 1 for it. A list of "a" is
    // stored as 3 bytes and ends in two NULs; zero bytes are refused.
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
    return SetValue({name, REG_SZ, text, static_cast<DWORD>(bytes)});
}

LONG RegistryKey::SetMultiStringValue(const char* name, const char* strings) const {
    if (strings == nullptr) return ERROR_INVALID_PARAMETER;
    const std::size_t bytes = MultiStringByteCount(strings);
    if (!FitsRegistryByteCount(bytes)) return ERROR_INVALID_PARAMETER;
    return SetValue({name, REG_MULTI_SZ, strings, static_cast<DWORD>(bytes)});
}

LONG RegistryKey::SetDwordValue(const char* name, DWORD value) const {
    return SetValue({name, REG_DWORD, &value, sizeof value});
}

LONG RegistryKey::SetValue(const ValueWrite& write) const {
    return sys::RegSetValueExA(key_.get(), write.name, 0, write.type, static_cast<const BYTE*>(write.data),
                               write.bytes);
}

namespace {

// The first buffer of SaveValue: every value the library reads is far
// smaller (addresses, masks, names).
constexpr DWORD kFirstReadBytes = 1024;

// A value name in wide form, converted from the ANSI code page as the
// narrow registry calls convert it.
std::wstring WideName(const char* name) {
    const int chars = ::MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
    if (chars <= 0) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(chars), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, name, -1, &wide[0], chars);
    // The count includes the terminator, which the string keeps for itself: "abc" gives 4, cut to
    // 3.
    wide.resize(static_cast<std::size_t>(chars) - 1);
    return wide;
}

}  // namespace

LONG RegistryKey::SaveValue(const char* name, SavedValue& saved) const {
    if (name == nullptr) return ERROR_INVALID_PARAMETER;
    const std::wstring wide = WideName(name);
    if (wide.empty() && name[0] != '\0') return ERROR_INVALID_PARAMETER;
    return SaveValue(wide.c_str(), saved);
}

LONG RegistryKey::SaveValue(const wchar_t* name, SavedValue& saved) const {
    if (name == nullptr) return ERROR_INVALID_PARAMETER;
    // One read into a buffer that holds the values the library stores; only a
    // larger value is read again at the size it reported (and again should
    // it grow in between).
    BYTE first[kFirstReadBytes];
    std::vector<BYTE> larger;
    BYTE* buffer = first;
    DWORD capacity = sizeof first;
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD type = REG_NONE;
        DWORD bytes = capacity;
        const LONG result = sys::RegQueryValueExW(key_.get(), name, nullptr, &type, buffer, &bytes);
        if (result == ERROR_FILE_NOT_FOUND) {
            saved = SavedValue();
            return ERROR_SUCCESS;
        }
        if (result == ERROR_MORE_DATA) {
            if (bytes == MAXDWORD) return ERROR_MORE_DATA;
            // One byte more than reported: a report no larger than the
            // buffer still makes the next buffer larger.
            const DWORD next = bytes > capacity ? bytes + 1 : capacity * 2;
            larger.assign(next, 0);
            buffer = larger.data();
            capacity = next;
            continue;
        }
        if (result != ERROR_SUCCESS) return result;
        if (bytes > capacity) return ERROR_MORE_DATA;
        saved.exists = true;
        saved.type = type;
        saved.bytes.assign(buffer, buffer + bytes);
        return ERROR_SUCCESS;
    }
    return ERROR_MORE_DATA;
}

LONG RegistryKey::RestoreValue(const char* name, const SavedValue& saved) const {
    if (name == nullptr) return ERROR_INVALID_PARAMETER;
    if (!saved.exists) {
        const LONG result = sys::RegDeleteValueA(key_.get(), name);
        // A value that is already gone is in the state wanted.
        return result == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : result;
    }
    const std::wstring wide = WideName(name);
    if (saved.bytes.size() > MAXDWORD) return ERROR_INVALID_PARAMETER;
    return sys::RegSetValueExW(key_.get(), wide.c_str(), 0, saved.type, saved.bytes.data(),
                               static_cast<DWORD>(saved.bytes.size()));
}

LONG RegistryKey::SetValuesAllOrNone(std::initializer_list<ValueWrite> writes) const {
    std::vector<KeyedWrite> keyed;
    keyed.reserve(writes.size());
    for (const ValueWrite& write : writes) keyed.push_back({this, write});
    return WriteAllOrNone(keyed);
}

namespace {

// Writes new data or, when restore is set, an earlier saved state, so one batch can mix both.
LONG Put(const KeyedWrite& write) {
    if (write.restore != nullptr) return write.key->RestoreValue(write.write.name, *write.restore);
    return write.key->SetValue(write.write);
}

}  // namespace

LONG WriteAllOrNone(const std::vector<KeyedWrite>& writes, std::vector<SavedValue>* replaced) {
    std::vector<SavedValue> saved(writes.size());
    for (std::size_t at = 0; at < writes.size(); ++at) {
        // The old values are all read before the first write, so a failed read changes nothing,
        // and a value listed twice saves the same original both times.
        const LONG result = writes[at].key->SaveValue(writes[at].write.name, saved[at]);
        if (result != ERROR_SUCCESS) return result;
    }
    for (std::size_t at = 0; at < writes.size(); ++at) {
        const LONG result = Put(writes[at]);
        // A failure at index 2 restores 2, 1 and 0, the failed one included. The caller gets the
        // code of the failed write, not that of a restore.
        if (result != ERROR_SUCCESS) {
            // Back to the state before the call, latest value first.
            for (std::size_t undo = at + 1; undo-- > 0;)
                writes[undo].key->RestoreValue(writes[undo].write.name, saved[undo]);
            return result;
        }
    }
    // Handed out only on success, in the order of the writes: entry 0 is what writes[0] replaced.
    if (replaced != nullptr) *replaced = std::move(saved);
    return ERROR_SUCCESS;
}

}  // namespace kestrune
