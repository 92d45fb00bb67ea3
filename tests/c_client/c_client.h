/* A client of the C interface written in C99: it includes only
 * <windows.h> and KestruneApi.h and is linked without the C++ runtime.
 * Each area of the interface has its own file with one check function. */
#ifndef KESTRUNE_C_CLIENT_H
#define KESTRUNE_C_CLIENT_H

#include <windows.h>

#include "KestruneApi.h"

/* Counts a failed expectation and prints where it failed. */
void ClientFailure(const char *file, int line, const char *expression);
#define CLIENT_EXPECT(expression) ((expression) ? (void)0 : ClientFailure(__FILE__, __LINE__, #expression))

void CheckNetwork(void); /* adapters and traffic */
void CheckWatch(void);   /* change watching */
void CheckFiles(void);   /* directory trees, paths and search */
void CheckShell(void);   /* desktop, shortcuts and hardware */

#endif
