// Path splitting, and the two members of CDirectoryEx that only split text.
#include "path_text.h"

#include <cstring>

#include "Kestrune.h"

namespace {

// Characters that cannot stand in a file name. The name after the last
// backslash is cut to this many characters when it holds one of them.
constexpr char kForbiddenInName[] = "\\/:*?\"<>|";
constexpr std::size_t kCutNameLength = 9;

}  // namespace

std::vector<std::string> kestrune::DirectoryPrefixes(const std::string& path) {
    std::vector<std::string> prefixes;
    for (std::size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 1)) {
        prefixes.push_back(path.substr(0, at));
    }
    return prefixes;
}

std::optional<std::string> kestrune::DirectoryPart(const std::string& path) {
    const std::size_t last = path.rfind('\\');
    if (last == std::string::npos) return std::nullopt;
    return path.substr(0, last + 1);
}

void kestrune::EnsureTrailingBackslash(std::string& path) {
    if (!path.empty() && path.back() != '\\') path += '\\';
}

std::optional<std::string> kestrune::ModuleDirectory(const char* buffer, DWORD copied, DWORD capacity) {
    // A result equal to the capacity means the path was cut to fit.
    if (copied == 0 || copied >= capacity) return std::nullopt;
    return DirectoryPart(std::string(buffer, copied));
}

long CDirectoryEx::GetFilePath(std::string strFullPath, std::string& strFilePath) {
    std::optional<std::string> directory = kestrune::DirectoryPart(strFullPath);
    if (!directory) return -1;
    strFilePath = std::move(*directory);
    return 0;
}

long CDirectoryEx::GetFileName(std::string strFullPath, std::string& strFileName) {
    if (strFullPath.empty()) return -1;
    const std::size_t last = strFullPath.rfind('\\');
    if (last == std::string::npos) {
        strFileName = strFullPath;
        return -1;
    }
    std::string name = strFullPath.substr(last + 1);
    if (name.find_first_of(kForbiddenInName, 0, std::strlen(kForbiddenInName)) != std::string::npos &&
        name.size() > kCutNameLength) {
        name.resize(kCutNameLength);
    }
    strFileName = std::move(name);
    return 0;
}
