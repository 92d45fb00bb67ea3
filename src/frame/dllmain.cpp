#include <windows.h>

// The entry point does no work: what the library keeps between calls (the
// table of live handles, the change watch's shared readings) is made on
// first use. It only asks the loader not to call it for every thread the
// client starts and ends.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) ::DisableThreadLibraryCalls(instance);
    return TRUE;
}
