// kestrune-info find and remove: the files below a directory whose names
// match a pattern, and a directory tree deleted, through the C interface in
// UTF-16. The paths are the wide words of the command line (the narrow
// ones hold only what the ANSI code page can spell), printed in UTF-8.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include <KestruneApi.h>

#include "arguments.h"
#include "wide_console.h"

int FindFiles(const Arguments& arguments) {
    const std::wstring& directory = arguments.Word(0).wide;
    const std::wstring& pattern = arguments.Word(1).wide;
    const bool recurse = arguments.Has("--recurse");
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

int RemoveTree(const Arguments& arguments) {
    const std::wstring& directory = arguments.Word(0).wide;
    ::SetConsoleOutputCP(CP_UTF8);
    const DWORD code = KestruneDeleteDirectoryTree(directory.c_str());
    if (code != ERROR_SUCCESS) {
        std::fprintf(stderr, "%s: not removed completely, error %lu\n", Utf8(directory).c_str(), code);
        return 1;
    }
    std::printf("%s: removed with everything in it\n", Utf8(directory).c_str());
    return 0;
}
