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
