/* Installs the crash guard before main runs, for a test program whose main
 * is not ours to change (the client written in C). */
#include "support/crash_guard_c.h"

__attribute__((constructor)) static void install_crash_guard_at_start(void) { kestrune_install_crash_guard(); }
