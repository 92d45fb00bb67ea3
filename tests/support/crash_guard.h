// Ends the test process with a non-zero code on any unhandled structured
// exception (see crash_guard.c). test_main.cpp installs it before any test
// runs; programs with a main of their own call InstallCrashGuard() first thing.
#ifndef KESTRUNE_TEST_CRASH_GUARD_H
#define KESTRUNE_TEST_CRASH_GUARD_H

#include <windows.h>

#include "support/crash_guard_c.h"

namespace kestrune::test {

// The exit code of a process that the guard ended.
constexpr UINT kCrashExitCode = kestrune_crash_exit_code;

inline void InstallCrashGuard() { kestrune_install_crash_guard(); }

}  // namespace kestrune::test

#endif  // KESTRUNE_TEST_CRASH_GUARD_H
