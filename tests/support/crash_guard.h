// Ends the test process with a non-zero code on any unhandled structured
// exception (see test_main.cpp). Programs with a main of their own call
// InstallCrashGuard() first thing.
#ifndef KESTRUNE_TEST_CRASH_GUARD_H
#define KESTRUNE_TEST_CRASH_GUARD_H

#include <windows.h>

namespace kestrune::test {

// The exit code of a process that the guard ended.
constexpr UINT kCrashExitCode = 0xC0DE;

void InstallCrashGuard();

}  // namespace kestrune::test

#endif  // KESTRUNE_TEST_CRASH_GUARD_H
