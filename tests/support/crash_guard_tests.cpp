// The crash guard that every test program installs: each fault below is
// provoked on purpose, in a child process (GoogleTest's death tests start
// this program again for the one statement), which must end with the
// guard's exit code after printing the exception's code.
#include <windows.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "support/crash_guard.h"

using kestrune::test::kCrashExitCode;

namespace {

// One page with no access, as the block ledger puts behind every block.
const volatile char* InaccessiblePage() {
    return static_cast<const volatile char*>(::VirtualAlloc(nullptr, 4096, MEM_RESERVE, PAGE_NOACCESS));
}

// Recurses until the stack is used up; the volatile array keeps the frames.
#pragma GCC diagnostic ignored "-Winfinite-recursion"
int Recurse(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    return Recurse(depth + 1) + frame[0];
}

void ReadInaccessiblePage() { (void)*InaccessiblePage(); }

void WriteToNull() { *static_cast<volatile int*>(nullptr) = 1; }

void DivideByZero() {
    // Both volatile: a constant dividend of 1 lets the compiler do without the division.
    volatile int dividend = 7;
    volatile int zero = 0;
    volatile int quotient = dividend / zero;
    (void)quotient;
}

void PrivilegedInstruction() { __asm__ volatile("hlt"); }

DWORD WINAPI FaultOnThread(void*) {
    ReadInaccessiblePage();
    return 0;
}

void ReadInaccessiblePageOnAnotherThread() {
    HANDLE thread = ::CreateThread(nullptr, 0, &FaultOnThread, nullptr, 0, nullptr);
    ::WaitForSingleObject(thread, INFINITE);
}

// The stack of a thread that is not the main one.
DWORD WINAPI OverflowOnThread(void*) { return static_cast<DWORD>(Recurse(0)); }

void OverflowTheStackOfAnotherThread() {
    HANDLE thread = ::CreateThread(nullptr, 64 * 1024, &OverflowOnThread, nullptr, 0, nullptr);
    ::WaitForSingleObject(thread, INFINITE);
}

// A fault after the tests, while the program ends.
void ReadInaccessiblePageAtExit() {
    std::atexit(&ReadInaccessiblePage);
    std::exit(0);
}

void RaiseNonContinuable() { ::RaiseException(0xE0C0FFEE, EXCEPTION_NONCONTINUABLE, 0, nullptr); }

// What the guard prints for an exception of `code`.
std::string Report(const char* code) { return std::string("unhandled exception ") + code + " at "; }

}  // namespace

TEST(CrashGuard, EndsTheProcessWithItsCodeOnEveryKindOfFault) {
    const ::testing::ExitedWithCode guardCode(static_cast<int>(kCrashExitCode));
    EXPECT_EXIT(ReadInaccessiblePage(), guardCode, Report("0xC0000005"));
    EXPECT_EXIT(WriteToNull(), guardCode, Report("0xC0000005"));
    EXPECT_EXIT(Recurse(0), guardCode, Report("0xC00000FD"));
    EXPECT_EXIT(__builtin_trap(), guardCode, Report("0xC000001D"));
    EXPECT_EXIT(DivideByZero(), guardCode, Report("0xC0000094"));
    EXPECT_EXIT(PrivilegedInstruction(), guardCode, Report("0xC0000096"));
    EXPECT_EXIT(::DebugBreak(), guardCode, Report("0x80000003"));
    EXPECT_EXIT(RaiseNonContinuable(), guardCode, Report("0xE0C0FFEE"));
    EXPECT_EXIT(ReadInaccessiblePageOnAnotherThread(), guardCode, Report("0xC0000005"));
    EXPECT_EXIT(OverflowTheStackOfAnotherThread(), guardCode, Report("0xC00000FD"));
    EXPECT_EXIT(ReadInaccessiblePageAtExit(), guardCode, Report("0xC0000005"));
}

TEST(CrashGuard, LeavesAProgramThatEndsNormallyAlone) {
    EXPECT_EXIT(std::exit(0), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(std::exit(3), ::testing::ExitedWithCode(3), "");
}
