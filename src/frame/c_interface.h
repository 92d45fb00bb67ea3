// What every function of the C interface (KestruneApi.h) shares: the
// barrier that keeps exceptions inside the library, the copy of a result
// into a caller structure that may be older and smaller than ours, and the
// copy of a text into a caller buffer with the size query.
#ifndef KESTRUNE_C_INTERFACE_H
#define KESTRUNE_C_INTERFACE_H

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrune::capi {

// Runs `body` (which returns a Win32 code) so that no exception crosses the
// boundary: running out of memory (or a container's length limit) becomes
// ERROR_NOT_ENOUGH_MEMORY, anything else ERROR_INTERNAL_ERROR.
template <class Body>
DWORD Guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    } catch (const std::length_error&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    } catch (...) {
        return ERROR_INTERNAL_ERROR;
    }
}

// Copies `ours` into the caller's structure, whose cbSize tells how many
// bytes it has: never more than that, never less than `minimumSize` (the
// structure's first published size). The caller's cbSize is kept.
template <class Struct>
DWORD CopyToCaller(const Struct& ours, Struct* theirs, std::size_t minimumSize) {
    if (theirs == nullptr || theirs->cbSize < minimumSize) return ERROR_INVALID_PARAMETER;
    const DWORD callerSize = theirs->cbSize;
    const std::size_t count = callerSize < sizeof(Struct) ? callerSize : sizeof(Struct);
    std::memcpy(static_cast<void*>(theirs), &ours, count);
    theirs->cbSize = callerSize;
    return ERROR_SUCCESS;
}

// Reads the caller's input structure into `ours`: the fields its cbSize
// covers, the rest zero. ERROR_INVALID_PARAMETER when it is null or shorter
// than `minimumSize`.
template <class Struct>
DWORD ReadFromCaller(const Struct* theirs, Struct& ours, std::size_t minimumSize) {
    if (theirs == nullptr || theirs->cbSize < minimumSize) return ERROR_INVALID_PARAMETER;
    std::memset(static_cast<void*>(&ours), 0, sizeof(Struct));
    const std::size_t count = theirs->cbSize < sizeof(Struct) ? theirs->cbSize : sizeof(Struct);
    std::memcpy(static_cast<void*>(&ours), theirs, count);
    ours.cbSize = sizeof(Struct);
    return ERROR_SUCCESS;
}

// The caller's text of at most `maximum` characters into `out`, read no
// further than that (a text without its terminator in reach is not read
// past it); false, `out` untouched, when it is longer.
inline bool ReadCallerText(const WCHAR* text, std::size_t maximum, std::wstring& out) {
    std::size_t length = 0;
    while (length <= maximum && text[length] != L'\0') ++length;
    if (length > maximum) return false;
    out.assign(text, length);
    return true;
}

// Writes `text` and its terminator into the caller's buffer. *capacity is
// the buffer's size in WCHARs, terminator included; on success it becomes
// the text's length, on ERROR_INSUFFICIENT_BUFFER the size needed
// (terminator included) and the buffer is left as it was.
inline DWORD CopyTextToCaller(std::wstring_view text, WCHAR* buffer, DWORD* capacity) {
    if (capacity == nullptr) return ERROR_INVALID_PARAMETER;
    if (*capacity != 0 && buffer == nullptr) return ERROR_INVALID_PARAMETER;
    // A text longer than a DWORD can count cannot be handed out at all.
    if (text.size() >= static_cast<std::size_t>(MAXDWORD)) return ERROR_NOT_ENOUGH_MEMORY;
    const DWORD needed = static_cast<DWORD>(text.size() + 1);
    if (*capacity < needed) {
        *capacity = needed;
        return ERROR_INSUFFICIENT_BUFFER;
    }
    if (!text.empty()) std::wmemcpy(buffer, text.data(), text.size());
    buffer[text.size()] = L'\0';
    *capacity = needed - 1;
    return ERROR_SUCCESS;
}

}  // namespace kestrune::capi

#endif  // KESTRUNE_C_INTERFACE_H
