// Placeholder: not built yet; every function answers ERROR_CALL_NOT_IMPLEMENTED.
#include "KestruneApi.h"

extern "C" DWORD WINAPI KestruneReadHardware(HKESTRUNE_HARDWARE *) { return ERROR_CALL_NOT_IMPLEMENTED; }
extern "C" DWORD WINAPI KestruneGetHardwareInfo(HKESTRUNE_HARDWARE, KESTRUNE_HARDWARE *) { return ERROR_CALL_NOT_IMPLEMENTED; }
extern "C" void WINAPI KestruneReleaseHardware(HKESTRUNE_HARDWARE) {}
