// kestrune-info find and remove: the files below a directory whose names
// match a pattern, and a directory tree deleted, through the C interface in
// UTF-16. The paths are taken from the wide command line (the narrow one
// holds only what the ANSI code page can spell) and printed in UTF-8.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include <KestruneApi.h>

#include "wide_console.h"

int FindFiles(bool recurse) {
    const std::vector<std::wstring> arguments = WideArguments();
    if (arguments.size() < 4) return 2;
    const std::wstring& directory = arguments[2];
    const std::wstring& pattern = arguments[3];
    ::SetConsoleOutputCP(CP_UTF8);
    HKESTRUNE_FILES files = nullptr;
    const DWORD code = KestruneSearchFiles(directory.c_str(), pattern.c_str(), recurse, &files);
    if (code != ERROR_SUCCESS) {
        std::fprintf(stderr, "cannot search %s for %s: error %lu\n", Utf8(directory).c_str(), Utf8(pattern).c_str(),
                     code);
        return 1;
    }
    DWORD count = 0;
    KestruneGetFileCount(files, &count);
    for (DWORD i = 0; i < count; ++i) {
        const WCHAR* path = nullptr;
        if (KestruneGetFile(files, i, &path) == ERROR_SUCCESS) std::printf("%s\n", Utf8(path).c_str());
    }
    KestruneReleaseFiles(files);
    if (count == 0) {
        std::fprintf(stderr, "no file matches %s in %s\n", Utf8(pattern).c_str(), Utf8(directory).c_str());
        return 1;
    }
    return 0;
}

int RemoveTree() {
    const std::vector<std::wstring> arguments = WideArguments();
    if (arguments.size() < 3) return 2;
    const std::wstring& directory = arguments[2];
    ::SetConsoleOutputCP(CP_UTF8);
    const DWORD code = KestruneDeleteDirectoryTree(directory.c_str());
    if (code != ERROR_SUCCESS) {
        std::fprintf(stderr, "%s: not removed completely, error %lu\n", Utf8(directory).c_str(), code);
        return 1;
    }
    std::printf("%s: removed with everything in it\n", Utf8(directory).c_str());
    return 0;
}
