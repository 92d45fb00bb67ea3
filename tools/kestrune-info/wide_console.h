// kestrune-info's UTF-16 side: the program's arguments as the wide command
// line holds them (the narrow argv has lost what the ANSI code page cannot
// show), and UTF-8 output to a console switched to that code page.
#ifndef KESTRUNE_INFO_WIDE_CONSOLE_H
#define KESTRUNE_INFO_WIDE_CONSOLE_H

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

// The arguments of the command line, the program's name first.
inline std::vector<std::wstring> WideArguments() {
    std::vector<std::wstring> arguments;
    int count = 0;
    LPWSTR* list = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (list == nullptr) return arguments;
    for (int i = 0; i < count; ++i) arguments.emplace_back(list[i]);
    ::LocalFree(list);
    return arguments;
}

// UTF-8 of a UTF-16 text; a lone surrogate becomes U+FFFD.
inline std::string Utf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int bytes =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &utf8[0], bytes, nullptr,
                              nullptr);
    }
    return utf8;
}

// What the program prints from here on is UTF-8; a console shows it so.
inline void UseUtf8Console() { ::SetConsoleOutputCP(CP_UTF8); }

#endif  // KESTRUNE_INFO_WIDE_CONSOLE_H
