/* The crash guard of every test program, in C so that the client written in
 * C has it too. It is the last-chance handler for exceptions that nothing
 * handled (access violations, stack overflows, illegal instructions,
 * breakpoints, raised exceptions of any code, on any thread, also while the
 * program ends): it prints the exception's code and address and ends the
 * process at once with kestrune_crash_exit_code. GoogleTest built by MinGW
 * catches no structured exception, and Wine ends a process whose fault
 * nothing handled in ways that may report success (exit code 0 after the
 * debugger's backtrace, or only the faulting thread ending).
 *
 * The handler uses no C runtime: what faulted may have been the runtime
 * itself, holding its locks, and a stack overflow leaves little room. */
#include "support/crash_guard_c.h"

static void write_to_standard_error(const char *text, DWORD length) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, length, &written, NULL);
}

/* Appends "0x" and the eight upper-case hexadecimal digits of `value`. */
static char *append_hex(char *at, ULONG_PTR value, int digits) {
    static const char hex[] = "0123456789ABCDEF";
    int shift;
    *at++ = '0';
    *at++ = 'x';
    for (shift = (digits - 1) * 4; shift >= 0; shift -= 4) *at++ = hex[(value >> shift) & 0xF];
    return at;
}

static char *append_text(char *at, const char *text) {
    while (*text != '\0') *at++ = *text++;
    return at;
}

static LONG WINAPI end_process_on_crash(EXCEPTION_POINTERS *exception) {
    const EXCEPTION_RECORD *record = exception != NULL ? exception->ExceptionRecord : NULL;
    char line[128];
    char *at = line;
    at = append_text(at, "\nunhandled exception ");
    at = append_hex(at, record != NULL ? record->ExceptionCode : 0, 8);
    at = append_text(at, " at ");
    at = append_hex(at, record != NULL ? (ULONG_PTR)record->ExceptionAddress : 0, (int)(2 * sizeof(void *)));
    at = append_text(at, ": the test program ends with ");
    at = append_hex(at, kestrune_crash_exit_code, 4);
    at = append_text(at, "\n");
    write_to_standard_error(line, (DWORD)(at - line));
    TerminateProcess(GetCurrentProcess(), kestrune_crash_exit_code);
    /* Not reached; should the termination not take, nothing goes on. */
    ExitProcess(kestrune_crash_exit_code);
    return EXCEPTION_EXECUTE_HANDLER;
}

/* The room a thread's stack keeps for the handler after a stack overflow. */
enum { overflow_room = 64 * 1024 };

/* Makes the current thread's stack overflow with `overflow_room` left for
 * the handler. On Windows SetThreadStackGuarantee alone does that. Wine
 * commits a thread's whole stack with one guard page just above the
 * inaccessible bottom page and raises the overflow only when a guard page is
 * hit inside the guaranteed room, so the exception is dispatched on what is
 * left of that one guard page: less than 4 KiB, too little for the 64-bit
 * dispatcher (its context with the processor's extended state and the
 * unwinding of the frames), and Wine then ends only the faulting thread, the
 * process going on as if nothing had happened. A second guard page at the
 * top of the guaranteed room makes Wine raise the overflow there. On Windows
 * that page is merely reserved and the call changes nothing. */
static void keep_room_for_stack_overflow(void) {
    ULONG guarantee = overflow_room;
    MEMORY_BASIC_INFORMATION stack;
    char *bottom;
    char *guard;
    DWORD previous;
    if (!SetThreadStackGuarantee(&guarantee)) return;
    if (VirtualQuery(&stack, &stack, sizeof stack) == 0) return;
    bottom = (char *)stack.AllocationBase;
    guard = bottom + overflow_room;
    /* A stack too small to spare the room keeps what it has. */
    if (guard + overflow_room > (char *)&stack) return;
    VirtualProtect(guard, 1, PAGE_READWRITE | PAGE_GUARD, &previous);
}

/* Set once the guard is installed: from then on every thread's stack keeps
 * the room (see on_thread_start). */
static volatile LONG guard_installed;

void kestrune_install_crash_guard(void) {
    keep_room_for_stack_overflow();
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(end_process_on_crash);
    InterlockedExchange(&guard_installed, 1);
}

/* Runs on every thread that starts, on that thread and before its own
 * function: the program's thread-local-storage callback. */
static void NTAPI on_thread_start(PVOID module, DWORD reason, PVOID reserved) {
    (void)module;
    (void)reserved;
    if (reason == DLL_THREAD_ATTACH && guard_installed) keep_room_for_stack_overflow();
}

/* The linker gathers the callbacks from the sections .CRT$XL[A-Z]. */
__attribute__((used, section(".CRT$XLK"))) static const PIMAGE_TLS_CALLBACK kestrune_crash_guard_thread_start =
    on_thread_start;
