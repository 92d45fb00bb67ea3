/* Runs the checks of every area; exits 0 only when all of them held. */
#include <stdio.h>

#include "c_client.h"

static int failures;

void ClientFailure(const char *file, int line, const char *expression) {
    ++failures;
    fprintf(stderr, "%s:%d: expected %s\n", file, line, expression);
}

int main(void) {
    CheckNetwork();
    CheckWatch();
    CheckFiles();
    CheckShell();
    if (failures != 0) {
        fprintf(stderr, "%d expectation(s) failed\n", failures);
        return 1;
    }
    puts("C client: every check held");
    return 0;
}
