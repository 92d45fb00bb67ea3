// The main function of every test program. Before any test runs it installs
// a last-chance handler for exceptions that nothing handled (access
// violations, stack overflows, illegal instructions, ...): GoogleTest built by
// MinGW catches no structured exception, and Wine sometimes ends a process
// that took an unhandled fault with exit code 0, so without the handler a
// read past a buffer could pass as success. The handler prints the code and
// address and ends the process at once with a non-zero code.
#include <windows.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "support/crash_guard.h"

int main(int argc, char** argv) {
    kestrune::test::InstallCrashGuard();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
