/* The crash guard, callable from C and C++ (see crash_guard.c). */
#ifndef KESTRUNE_TEST_CRASH_GUARD_C_H
#define KESTRUNE_TEST_CRASH_GUARD_C_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The exit code of a process that the guard ended. Wine hands only its low
 * byte (0xDE) to the system, which is neither 0 nor the test runner's skip
 * code 77. */
enum { kestrune_crash_exit_code = 0xC0DE };

/* Installs the guard for the whole process; call it before anything else. */
void kestrune_install_crash_guard(void);

#ifdef __cplusplus
}
#endif

#endif /* KESTRUNE_TEST_CRASH_GUARD_C_H */
