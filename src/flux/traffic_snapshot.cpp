// Placeholder: not built yet; every function answers ERROR_CALL_NOT_IMPLEMENTED.
#include "KestruneApi.h"

extern "C" DWORD WINAPI KestruneGetTraffic(HKESTRUNE_TRAFFIC *) { return ERROR_CALL_NOT_IMPLEMENTED; }
extern "C" DWORD WINAPI KestruneGetTrafficCount(HKESTRUNE_TRAFFIC, DWORD *) { return ERROR_CALL_NOT_IMPLEMENTED; }
extern "C" DWORD WINAPI KestruneGetInterfaceTraffic(HKESTRUNE_TRAFFIC, DWORD, KESTRUNE_INTERFACE_TRAFFIC *) { return ERROR_CALL_NOT_IMPLEMENTED; }
extern "C" DWORD WINAPI KestruneGetTrafficTotals(HKESTRUNE_TRAFFIC, KESTRUNE_TRAFFIC_TOTALS *) { return ERROR_CALL_NOT_IMPLEMENTED; }
extern "C" void WINAPI KestruneReleaseTraffic(HKESTRUNE_TRAFFIC) {}
