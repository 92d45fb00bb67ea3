#include <windows.h>

// The entry point only asks the loader not to call it for every thread the
// client starts and ends. What the library keeps between calls (the table of
// live handles, the change watches' registrations) needs nothing done here.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) ::DisableThreadLibraryCalls(instance);
    return TRUE;
}
