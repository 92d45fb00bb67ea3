// The load benchmark's client of Kestrune.dll: loads it (and the C++
// runtime beside it) and makes a first call: GetMemory, or with the
// argument "shell" GetDesktopFolder, which binds COM and the shell.
#include <cstring>
#include <string>

#include "Kestrune.h"

int main(int argc, char** argv) {
    std::string text;
    if (argc > 1 && std::strcmp(argv[1], "shell") == 0) {
        return CDirectoryEx::GetDesktopFolder(text) == 0 && !text.empty() ? 0 : 1;
    }
    return GetMemory(text) == 0 && text.size() > 3 ? 0 : 1;
}
