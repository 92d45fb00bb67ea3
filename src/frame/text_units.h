// Texts between the library's character types: ASCII widened and narrowed,
// and the one place where the pure code's UTF-16 (std::u16string, the same
// on every platform, so that it builds and is fuzzed natively where wchar_t
// is four bytes) meets the platform's wide strings (WCHAR, wchar_t).
#ifndef KESTRUNE_TEXT_UNITS_H
#define KESTRUNE_TEXT_UNITS_H

#include <string>
#include <string_view>

namespace kestrune {

// Each byte as the code point of its value: an ASCII text as it stands, a
// byte above 0x7F as U+0080 to U+00FF (never sign-extended).
template <class Unit = wchar_t>
std::basic_string<Unit> WidenAscii(std::string_view text) {
    std::basic_string<Unit> wide;
    wide.reserve(text.size());
    for (const char c : text) wide += static_cast<Unit>(static_cast<unsigned char>(c));
    return wide;
}

// Each unit as its low byte: for a text already found to be ASCII.
template <class Unit>
std::string NarrowAscii(std::basic_string_view<Unit> text) {
    std::string narrow;
    narrow.reserve(text.size());
    for (const Unit c : text) narrow += static_cast<char>(c);
    return narrow;
}

// The text narrowed; false, and `narrow` untouched, where a unit is above
// U+007E (past printable ASCII).
template <class Unit>
bool NarrowAsciiChecked(std::basic_string_view<Unit> text, std::string& narrow) {
    for (const Unit c : text)
        if (static_cast<unsigned long>(c) > 0x7E) return false;
    narrow = NarrowAscii(text);
    return true;
}

#ifdef _WIN32
// On Windows WCHAR is wchar_t, and both it and char16_t are 16-bit UTF-16
// code units: the same text seen as the other type, nothing copied.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "WCHAR is UTF-16");

inline const char16_t* AsUtf16(const wchar_t* text) { return reinterpret_cast<const char16_t*>(text); }
inline std::u16string_view AsUtf16(std::wstring_view text) { return {AsUtf16(text.data()), text.size()}; }

inline const wchar_t* AsWide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
inline wchar_t* AsWide(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }
inline std::wstring_view AsWide(std::u16string_view text) { return {AsWide(text.data()), text.size()}; }
#endif

}  // namespace kestrune

#endif  // KESTRUNE_TEXT_UNITS_H
