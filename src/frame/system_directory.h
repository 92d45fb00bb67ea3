// Files of the system directory, addressed by their full paths: a bare file
// name would let the program search order (the client's folder, the current
// directory, the PATH) pick some other file of that name.
#ifndef KESTRUNE_SYSTEM_DIRECTORY_H
#define KESTRUNE_SYSTEM_DIRECTORY_H

#include <windows.h>

#include <optional>
#include <string>

#include "system_calls.h"
#include "unique_any.h"

namespace kestrune {

// "<system directory>\<fileName>"; none when the system directory is unknown.
std::optional<std::string> SystemFilePath(const char* fileName);

// Loads the module `fileName` of the system directory by its full path,
// through the seam; empty when it does not load. The owner frees it: a
// module looked up at run time is held for the call that uses it.
UniqueModule LoadSystemModule(const char* fileName);

// Keeps `module` loaded until the process ends (the platform's pin); false
// where it cannot. For a module that leaves work of its own running on
// threads of the system after its calls return, which an unload would pull
// out from under them.
bool KeepLoadedForTheProcess(const UniqueModule& module);

// The entry point `name` of a loaded module, as a `Function` pointer; null
// when the module has none of that name.
template <class Function>
Function EntryPointOf(const UniqueModule& module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(sys::GetProcAddress(module.get(), name)));
}

}  // namespace kestrune

#endif  // KESTRUNE_SYSTEM_DIRECTORY_H
