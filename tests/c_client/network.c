/* The C client's checks of adapters and traffic. */
#include "c_client.h"

void CheckNetwork(void) {
}
