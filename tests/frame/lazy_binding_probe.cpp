// Kestrune.dll binds COM (ole32) and the shell (shell32) on the first call
// that needs them: a client that loaded the DLL and made other calls has
// neither module mapped; its first desktop and shortcut calls map them, from
// the system directory, and work as before. Links nothing but the DLL, so
// that nothing else brings the two modules in. Exits 0 when all holds, 1
// otherwise.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Kestrune.h"
#include "support/crash_guard.h"

namespace {

int g_failures = 0;

void Check(bool holds, const char* what) {
    std::printf("%s: %s\n", holds ? "ok" : "FAILED", what);
    if (!holds) ++g_failures;
}

bool Mapped(const wchar_t* module) { return ::GetModuleHandleW(module) != nullptr; }

// True when the mapped module `module` is the system directory's own file.
bool FromSystemDirectory(const wchar_t* module) {
    wchar_t path[MAX_PATH] = {};
    wchar_t directory[MAX_PATH] = {};
    const HMODULE mapped = ::GetModuleHandleW(module);
    if (mapped == nullptr || ::GetModuleFileNameW(mapped, path, MAX_PATH) == 0) return false;
    const UINT length = ::GetSystemDirectoryW(directory, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return false;
    const std::wstring expected = std::wstring(directory, length) + L"\\" + module;
    std::printf("  %ls from %ls\n", module, path);
    return ::lstrcmpiW(expected.c_str(), path) == 0;
}

}  // namespace

int main() {
    kestrune::test::InstallCrashGuard();
    Check(!Mapped(L"ole32.dll") && !Mapped(L"shell32.dll"), "loading the DLL maps neither ole32 nor shell32");

    std::string memory;
    std::string processor;
    std::string directory;
    std::vector<_ADAPTER_INFO> adapters;
    unsigned long in = 0;
    unsigned long out = 0;
    GetMemory(memory);
    GetCPU(processor);
    CDirectoryEx::GetFilePath("C:\\windows\\notepad.exe", directory);
    CAdapterInfo::GetAdapterInfo(adapters);
    CNetworkFlux::GetNetworkFlux(in, out);
    Check(directory == "C:\\windows\\" && !memory.empty(), "the other calls work");
    Check(!Mapped(L"ole32.dll") && !Mapped(L"shell32.dll"), "calls without the shell map neither");

    std::string desktop = "before";
    Check(CDirectoryEx::GetDesktopFolder(desktop) == 0 && desktop != "before" && !desktop.empty() &&
              desktop.back() == '\\',
          "the first desktop call finds the desktop");
    Check(Mapped(L"shell32.dll"), "the desktop call mapped shell32");
    Check(FromSystemDirectory(L"shell32.dll"), "shell32 is the system directory's");

    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    const std::string link = std::string(temp) + "kestrune-lazy-" + std::to_string(::GetCurrentProcessId());
    CDirectoryEx::CreateLink("C:\\windows\\notepad.exe", "", link);
    const std::string file = link + ".lnk";
    Check(::GetFileAttributesA(file.c_str()) != INVALID_FILE_ATTRIBUTES, "the first shortcut call saves the shortcut");
    Check(Mapped(L"ole32.dll"), "the shortcut call mapped ole32");
    Check(FromSystemDirectory(L"ole32.dll"), "ole32 is the system directory's");
    ::DeleteFileA(file.c_str());
    return g_failures == 0 ? 0 : 1;
}
