// kestrune-info find: the files below a directory that match a pattern.
#include <cstdio>
#include <string>
#include <vector>

#include <Kestrune.h>

int FindFiles(const std::string& directory, const std::string& pattern, bool recurse) {
    std::vector<std::string> files;
    CDirectoryEx::SearchFile(directory, recurse, pattern, files);
    for (const std::string& file : files) std::printf("%s\n", file.c_str());
    if (files.empty()) {
        std::fprintf(stderr, "no file matches %s in %s\n", pattern.c_str(), directory.c_str());
        return 1;
    }
    return 0;
}
