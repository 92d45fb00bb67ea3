#include <gtest/gtest.h>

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

// The run-time entry points of the delay-loaded COM and shell modules are
// found before anything has mapped those modules: LateModule loads a module
// of the system directory that is not mapped yet, gives the mapped one
// again, and gives null for a module that is not there.
TEST(SystemCalls, LateModuleLoadsASystemModuleThatIsNotMappedYet) {
    struct Candidate {
        const wchar_t* module;
        const char* entry;
    };
    const Candidate candidates[] = {{L"cabinet.dll", "FCICreate"}, {L"msacm32.dll", "acmGetVersion"},
                                    {L"mapi32.dll", "MAPIInitialize"}};
    const Candidate* unmapped = nullptr;
    for (const Candidate& candidate : candidates) {
        if (::GetModuleHandleW(candidate.module) == nullptr) {
            unmapped = &candidate;
            break;
        }
    }
    ASSERT_NE(nullptr, unmapped) << "every candidate module is mapped already";
    const HMODULE loaded = kestrune::sys::LateModule(unmapped->module);
    ASSERT_NE(nullptr, loaded);
    EXPECT_NE(nullptr, reinterpret_cast<void*>(::GetProcAddress(loaded, unmapped->entry)));
    EXPECT_EQ(loaded, kestrune::sys::LateModule(unmapped->module));
    EXPECT_EQ(nullptr, kestrune::sys::LateModule(L"kestrune-no-such-module.dll"));
    EXPECT_EQ(nullptr, kestrune::sys::LateModule(std::wstring(300, L'a').c_str()));
}
