// The delay-loaded modules (COM and the shell, see cmake/KestruneDelayLoad.cmake)
// come from the system directory. The linker's delay-load helper would load
// each by the bare name its import names ("ole32.dll"), which the program
// search order could resolve to a file of that name in the client's folder
// or the current directory. Its notification hook is asked before every such
// load and answers with the module of the system directory, loaded by its
// full path. The helper keeps that module for the life of the process, as
// it keeps its own loads.
#include <windows.h>
#include <delayimp.h>

#include <optional>
#include <string>

#include "system_directory.h"

namespace kestrune {

FARPROC WINAPI LoadDelayedModuleFromSystemDirectory(unsigned notification, PDelayLoadInfo info) {
    if (notification != dliNotePreLoadLibrary || info == nullptr || info->szDll == nullptr) return nullptr;
    const std::optional<std::string> path = SystemFilePath(info->szDll);
    // The real loader, never a test's replacement: delay-loading must work
    // whatever a test has installed. Null (no system directory, no such
    // module) leaves the load to the helper, which then fails or finds it.
    if (!path) return nullptr;
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(::LoadLibraryA(path->c_str())));
}

}  // namespace kestrune

// Read by the helper; constant-initialised, so loading the DLL runs no code for it.
// C linkage from its declaration in <delayimp.h>.
PfnDliHook __pfnDliNotifyHook2 = kestrune::LoadDelayedModuleFromSystemDirectory;
