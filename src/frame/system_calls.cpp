#include "system_calls.h"

namespace kestrune::sys {

// Constant-initialised: loading the library runs no code for it.
SystemCalls g_replacements{};

}  // namespace kestrune::sys
