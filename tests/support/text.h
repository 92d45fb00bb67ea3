// The tests' text conversions, one of each: ASCII widened and narrowed unit
// by unit (for texts known to be ASCII, such as addresses and names the
// tests choose), and texts of the ANSI code page to UTF-16 and back (for the
// ANSI faces, whose texts are in that code page).
#ifndef KESTRUNE_TEST_TEXT_H
#define KESTRUNE_TEST_TEXT_H

#include <windows.h>

#include <string>
#include <string_view>

namespace kestrune::test {

// Each byte as the UTF-16 unit of the same value.
inline std::wstring Widen(std::string_view ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Each unit as the byte of the same value; '?' for a unit outside ASCII.
inline std::string Narrow(std::wstring_view text) {
    std::string narrow;
    for (const wchar_t c : text) narrow += c < 0x80 ? static_cast<char>(c) : '?';
    return narrow;
}

// A text of the ANSI code page in UTF-16.
inline std::wstring FromCodePage(std::string_view text) {
    const int chars = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(chars > 0 ? chars : 0), L'\0');
    if (chars > 0)
        ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], chars);
    return wide;
}

// A UTF-16 text in the ANSI code page (what it cannot spell as the code
// page's default character).
inline std::string ToCodePage(std::wstring_view text) {
    const int bytes =
        ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0)
        ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &narrow[0], bytes, nullptr,
                              nullptr);
    return narrow;
}

}  // namespace kestrune::test

#endif  // KESTRUNE_TEST_TEXT_H
