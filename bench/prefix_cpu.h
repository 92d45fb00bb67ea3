// The CPU time of every process of a benchmark's Wine prefix (the program,
// its wineserver and Wine's own services, which do much of a table
// reading's work), from Linux's /proc through Wine's Z: drive.
#ifndef KESTRUNE_BENCH_PREFIX_CPU_H
#define KESTRUNE_BENCH_PREFIX_CPU_H

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kestrune::bench {

// A whole file (of /proc, whose files tell no size).
inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The /proc folders of the prefix's processes; none where the program does
// not run under Wine.
inline std::vector<std::string> PrefixProcesses() {
    std::vector<std::string> folders;
    char prefix[2048] = {};
    const DWORD length = ::GetEnvironmentVariableA("WINEPREFIX", prefix, sizeof prefix);
    if (length == 0 || length >= sizeof prefix) return folders;
    const std::string marker = std::string("WINEPREFIX=") + prefix + '\0';
    WIN32_FIND_DATAA entry;
    const HANDLE listing = ::FindFirstFileA("Z:\\proc\\*", &entry);
    if (listing == INVALID_HANDLE_VALUE) return folders;
    do {
        const std::string name = entry.cFileName;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string folder = "Z:\\proc\\" + name + "\\";
        if (ReadAll(folder + "environ").find(marker) != std::string::npos) folders.push_back(folder);
    } while (::FindNextFileA(listing, &entry));
    ::FindClose(listing);
    return folders;
}

// Seconds run by every thread of the processes (the first field of each
// task's schedstat, in nanoseconds, far finer than the 10 ms tick).
inline double RunTime(const std::vector<std::string>& folders) {
    double seconds = 0;
    for (const std::string& folder : folders) {
        WIN32_FIND_DATAA entry;
        const HANDLE listing = ::FindFirstFileA((folder + "task\\*").c_str(), &entry);
        if (listing == INVALID_HANDLE_VALUE) continue;
        do {
            if (entry.cFileName[0] == '.') continue;
            const std::string stat = ReadAll(folder + "task\\" + entry.cFileName + "\\schedstat");
            seconds += std::strtod(stat.c_str(), nullptr) / 1e9;
        } while (::FindNextFileA(listing, &entry));
        ::FindClose(listing);
    }
    return seconds;
}

}  // namespace kestrune::bench

#endif  // KESTRUNE_BENCH_PREFIX_CPU_H
