#include "system_calls.h"

#include <cwchar>

namespace kestrune::sys {

// Constant-initialised: loading the library runs no code for it.
SystemCalls g_replacements{};

HMODULE LateModule(const wchar_t* module) {
    if (const HMODULE mapped = ::GetModuleHandleW(module)) return mapped;
    // By full path, so that no other file of that name is taken.
    wchar_t path[MAX_PATH] = {};
    const UINT length = ::GetSystemDirectoryW(path, MAX_PATH);
    const std::size_t nameLength = std::wcslen(module);
    if (length == 0 || length >= MAX_PATH || length + 1 + nameLength >= MAX_PATH) return nullptr;
    path[length] = L'\\';
    std::wmemcpy(path + length + 1, module, nameLength + 1);
    return ::LoadLibraryW(path);
}

}  // namespace kestrune::sys
