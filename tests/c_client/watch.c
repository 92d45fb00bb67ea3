/* The C client's checks of change watching. */
#include "c_client.h"

void CheckWatch(void) {
}
