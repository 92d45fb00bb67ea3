// The 32-bit DLL in a 32-bit process on a 64-bit system (WoW64), where
// wow64_test.sh has written, with the 64-bit registry tool, a connection
// name under SYSTEM and a processor name under HARDWARE, and put a marker
// file into the 64-bit system's SysWOW64 folder. The library's keys are not
// redirected: it reads what the 64-bit tool wrote. SOFTWARE is: a value the
// probe writes there lands in the 32-bit view (the script checks where).
// The system directory is: its files are SysWOW64's.
//   wow64_probe ADAPTER CONNECTION PROCESSOR MARKER
// Exits 0 when all holds, 1 otherwise.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Kestrune.h"
#include "support/crash_guard.h"

namespace {

int g_failures = 0;

void Check(bool holds, const std::string& what) {
    std::printf("%s: %s\n", holds ? "ok" : "FAILED", what.c_str());
    if (!holds) ++g_failures;
}

}  // namespace

int main(int argc, char** argv) {
    kestrune::test::InstallCrashGuard();
    if (argc != 5) {
        std::printf("usage: wow64_probe ADAPTER CONNECTION PROCESSOR MARKER\n");
        return 1;
    }
    const std::string adapter = argv[1];
    const std::string connection = argv[2];
    const std::string processor = argv[3];
    const std::string marker = argv[4];

    BOOL wow64 = FALSE;
    Check(sizeof(void*) == 4 && ::IsWow64Process(::GetCurrentProcess(), &wow64) && wow64,
          "a 32-bit process on a 64-bit system");

    std::string name = "before";
    const bool named = CAdapterInfo::GetInterfaceNameFromGuid(adapter, name) == 0;
    Check(named && name == connection, "the connection key under SYSTEM is the 64-bit system's: " + name);
    std::string cpu = "before";
    const bool read = GetCPU(cpu) == 1;
    Check(read && cpu == processor, "the processor key under HARDWARE is the 64-bit system's: " + cpu);

    char directory[MAX_PATH] = {};
    ::GetSystemDirectoryA(directory, MAX_PATH);
    const std::string markerPath = std::string(directory) + "\\" + marker;
    Check(::GetFileAttributesA(markerPath.c_str()) != INVALID_FILE_ATTRIBUTES,
          std::string("the system directory ") + directory + " shows SysWOW64's files");

    HKEY key = nullptr;
    bool written = ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kestrune WoW64 Probe", 0, nullptr, 0, KEY_WRITE,
                                     nullptr, &key, nullptr) == ERROR_SUCCESS;
    if (written) {
        const DWORD one = 1;
        written = ::RegSetValueExA(key, "Written", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one) ==
                  ERROR_SUCCESS;
        ::RegCloseKey(key);
    }
    Check(written, "a value written under SOFTWARE");
    return g_failures == 0 ? 0 : 1;
}
