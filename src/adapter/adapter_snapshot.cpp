// Placeholder: not built yet; every function answers ERROR_CALL_NOT_IMPLEMENTED.
#include "KestruneApi.h"

extern "C" DWORD WINAPI KestruneGetAdapters(HKESTRUNE_ADAPTERS *) { return ERROR_CALL_NOT_IMPLEMENTED; }
extern "C" DWORD WINAPI KestruneGetAdapterCount(HKESTRUNE_ADAPTERS, DWORD *) { return ERROR_CALL_NOT_IMPLEMENTED; }
extern "C" DWORD WINAPI KestruneGetAdapter(HKESTRUNE_ADAPTERS, DWORD, KESTRUNE_ADAPTER *) { return ERROR_CALL_NOT_IMPLEMENTED; }
extern "C" DWORD WINAPI KestruneGetAdapterAddress(HKESTRUNE_ADAPTERS, DWORD, DWORD, DWORD, KESTRUNE_ADDRESS *) { return ERROR_CALL_NOT_IMPLEMENTED; }
extern "C" void WINAPI KestruneReleaseAdapters(HKESTRUNE_ADAPTERS) {}
