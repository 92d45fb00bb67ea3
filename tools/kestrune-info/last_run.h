// The figures of a command's last run, kept for kestrune-info metrics as
// Prometheus text in a file of the user's local application data (the
// temporary folder without one): `quality` and `speed` keep theirs,
// `metrics` adds them.
#ifndef KESTRUNE_INFO_LAST_RUN_H
#define KESTRUNE_INFO_LAST_RUN_H

#include <windows.h>

#include <string>

// The path of the file `name` in Kestrune's folder there (made when it is
// missing); empty without such a folder.
inline std::wstring LastRunPath(const wchar_t* name) {
    wchar_t folder[MAX_PATH] = {};
    DWORD length = ::GetEnvironmentVariableW(L"LOCALAPPDATA", folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) length = ::GetTempPathW(MAX_PATH, folder);
    if (length == 0 || length >= MAX_PATH) return std::wstring();
    std::wstring path(folder, length);
    if (path.back() != L'\\') path += L'\\';
    path += L"Kestrune";
    ::CreateDirectoryW(path.c_str(), nullptr);
    return path + L"\\" + name;
}

inline void KeepRunMetrics(const wchar_t* name, const std::string& text) {
    const std::wstring path = LastRunPath(name);
    if (path.empty()) return;
    const HANDLE file =
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(file);
}

// What was kept under `name`; empty without it.
inline std::string LastRunMetrics(const wchar_t* name) {
    const std::wstring path = LastRunPath(name);
    if (path.empty()) return std::string();
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    std::string text;
    char buffer[4096];
    DWORD read = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read != 0 && text.size() < (1u << 20))
        text.append(buffer, read);
    ::CloseHandle(file);
    return text;
}

#endif  // KESTRUNE_INFO_LAST_RUN_H
