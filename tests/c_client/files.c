/* The C client's checks of directory trees, paths and search. */
#include "c_client.h"

void CheckFiles(void) {
}
