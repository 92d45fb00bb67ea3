#include "support/crash_guard.h"

#include <cstdio>

namespace kestrune::test {
namespace {

// Writes through the handle directly: the C runtime's buffers may be what
// the fault broke, and a stack overflow leaves little room.
void WriteToStandardError(const char* text, DWORD length) {
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), text, length, &written, nullptr);
}

LONG WINAPI EndProcessOnCrash(EXCEPTION_POINTERS* exception) {
    char line[160];
    const EXCEPTION_RECORD* record = exception ? exception->ExceptionRecord : nullptr;
    const int length = std::snprintf(line, sizeof line,
                                     "\nunhandled exception 0x%08lX at %p: the test program ends with 0x%X\n",
                                     record ? static_cast<unsigned long>(record->ExceptionCode) : 0ul,
                                     record ? record->ExceptionAddress : nullptr, kCrashExitCode);
    if (length > 0) WriteToStandardError(line, static_cast<DWORD>(length));
    ::TerminateProcess(::GetCurrentProcess(), kCrashExitCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void InstallCrashGuard() {
    // Keeps room on the stack for the handler after a stack overflow.
    ULONG guarantee = 64 * 1024;
    ::SetThreadStackGuarantee(&guarantee);
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    ::SetUnhandledExceptionFilter(EndProcessOnCrash);
}

}  // namespace kestrune::test
