#include <gtest/gtest.h>

#include <string>

#include "frame/system_directory.h"
#include "support/scoped_system_calls.h"

using kestrune::test::RecordCall;
using kestrune::test::ScopedSystemCalls;

namespace {

BOOL WINAPI FakeGetVersionExA(OSVERSIONINFOA* info) {
    RecordCall("GetVersionExA size=" + std::to_string(info->dwOSVersionInfoSize));
    info->dwMajorVersion = 5;
    info->dwMinorVersion = 1;
    return TRUE;
}

DWORD AskMajorVersion() {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    kestrune::sys::GetVersionExA(&info);
    return info.dwMajorVersion;
}

}  // namespace

TEST(SystemCalls, GoToTheRealFunctionWhenNothingIsInstalled) {
    OSVERSIONINFOA real{};
    real.dwOSVersionInfoSize = sizeof real;
    ASSERT_TRUE(::GetVersionExA(&real));
    EXPECT_EQ(real.dwMajorVersion, AskMajorVersion());
}

TEST(SystemCalls, AnInstalledReplacementTakesTheCallUntilItsScopeEnds) {
    const DWORD real = AskMajorVersion();
    {
        ScopedSystemCalls calls;
        calls->GetVersionExA = &FakeGetVersionExA;
        EXPECT_EQ(5u, AskMajorVersion());
        EXPECT_EQ(std::vector<std::string>{"GetVersionExA size=148"}, ScopedSystemCalls::CallLog());
    }
    EXPECT_EQ(nullptr, kestrune::sys::g_replacements.GetVersionExA);
    EXPECT_EQ(real, AskMajorVersion());
}

// The one run-time loader: a module of the system directory that is not
// mapped yet is loaded from there by its full path and freed again when its
// owner goes; a module that is not there, or a name too long for a path,
// gives nothing.
TEST(SystemCalls, LoadSystemModuleLoadsFromTheSystemDirectoryAndFreesWithItsOwner) {
    struct Candidate {
        const char* module;
        const char* entry;
    };
    const Candidate candidates[] = {
        {"cabinet.dll", "FCICreate"}, {"msacm32.dll", "acmGetVersion"}, {"mapi32.dll", "MAPIInitialize"}};
    const Candidate* unmapped = nullptr;
    for (const Candidate& candidate : candidates) {
        if (::GetModuleHandleA(candidate.module) == nullptr) {
            unmapped = &candidate;
            break;
        }
    }
    ASSERT_NE(nullptr, unmapped) << "every candidate module is mapped already";
    {
        const kestrune::UniqueModule loaded = kestrune::LoadSystemModule(unmapped->module);
        ASSERT_TRUE(loaded.valid());
        EXPECT_NE(nullptr, kestrune::EntryPointOf<void (*)()>(loaded, unmapped->entry));
        char path[MAX_PATH] = {};
        char directory[MAX_PATH] = {};
        ASSERT_NE(0u, ::GetModuleFileNameA(loaded.get(), path, MAX_PATH));
        ASSERT_NE(0u, ::GetSystemDirectoryA(directory, MAX_PATH));
        EXPECT_EQ(0, ::lstrcmpiA((std::string(directory) + "\\" + unmapped->module).c_str(), path));
    }
    EXPECT_EQ(nullptr, ::GetModuleHandleA(unmapped->module));
    EXPECT_FALSE(kestrune::LoadSystemModule("kestrune-no-such-module.dll").valid());
    EXPECT_FALSE(kestrune::LoadSystemModule(std::string(300, 'a').c_str()).valid());
}

// The entries of Windows Vista and later are found in the IP Helper module
// the DLL imports, with nothing loaded for them.
TEST(SystemCalls, LateEntriesComeFromTheImportedIpHelperModule) {
    const HMODULE ipHelper = ::GetModuleHandleW(L"iphlpapi.dll");
    ASSERT_NE(nullptr, ipHelper);
    EXPECT_EQ(reinterpret_cast<void*>(::GetProcAddress(ipHelper, "GetIfTable2")),
              reinterpret_cast<void*>(kestrune::sys::GetIfTable2Entry()));
}
