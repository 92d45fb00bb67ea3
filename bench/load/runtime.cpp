// The load benchmark's program with everything the library imports at load
// time: the system modules of imports.c and the C++ runtime DLLs
// (libstdc++ with libgcc and winpthread), which every client of the
// library loads with it. It makes a string through the runtime, as the
// client's first call hands one back, and calls no system function of
// the library's.
#include <windows.h>
#include <iphlpapi.h>

#include <string>

namespace {
void* volatile imported[] = {reinterpret_cast<void*>(&GetNumberOfInterfaces), reinterpret_cast<void*>(&RegOpenKeyExA)};
}

int main(int argc, char**) {
    std::string text(static_cast<std::size_t>(argc) + 40, 'k');
    return imported[0] != nullptr && imported[1] != nullptr && text.size() > 3 ? 0 : 1;
}
