#include "system_directory.h"

#include "system_calls.h"

namespace kestrune {

std::optional<std::string> SystemFilePath(const char* fileName) {
    char directory[MAX_PATH] = {};
    const UINT length = ::GetSystemDirectoryA(directory, MAX_PATH);
    // 0 on failure; the size needed when the buffer is too small.
    if (length == 0 || length >= MAX_PATH) return std::nullopt;
    std::string path(directory, length);
    // The path is non-empty here, as back() requires; a root directory already ends in a
    // backslash.
    if (path.back() != '\\') path += '\\';
    return path + fileName;
}

UniqueModule LoadSystemModule(const char* fileName) {
    const std::optional<std::string> path = SystemFilePath(fileName);
    // No fallback to the bare name, which would bring back the search order.
    if (!path) return UniqueModule();
    return UniqueModule(sys::LoadLibraryA(path->c_str()));
}

bool KeepLoadedForTheProcess(const UniqueModule& module) {
    HMODULE pinned = nullptr;
    return module && ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                          reinterpret_cast<LPCWSTR>(module.get()), &pinned) != FALSE;
}

}  // namespace kestrune
