/* The C client's checks of desktop, shortcuts and hardware. */
#include "c_client.h"

void CheckShell(void) {
}
