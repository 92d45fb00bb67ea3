// CDirectoryEx::GetDesktopFolder and CreateLink: the user's desktop directory
// and shell links to a program.
#include "shortcuts.h"

#include <cstring>

#include "Kestrune.h"
#include "../frame/com_ptr.h"

namespace kestrune {

std::string CompleteLinkPath(const std::string& linkPath) {
    const std::size_t length = linkPath.size();
    if (length >= 4 && ::_stricmp(linkPath.c_str() + length - 4, ".lnk") == 0) return linkPath;
    return linkPath + ".lnk";
}

ComPtr<IShellLinkA> CreateShellLink() {
    IShellLinkA* link = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                  reinterpret_cast<void**>(&link)))) {
        return ComPtr<IShellLinkA>();
    }
    return ComPtr<IShellLinkA>(link);
}

HRESULT SaveLink(IShellLinkA* link, const char* completedPath) {
    IPersistFile* rawPersist = nullptr;
    const HRESULT queried = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&rawPersist));
    if (FAILED(queried) || rawPersist == nullptr) return FAILED(queried) ? queried : E_NOINTERFACE;
    const ComPtr<IPersistFile> persist(rawPersist);

    // A name that does not fit is not cut to fit: the link would land under
    // another name than the caller asked for.
    WCHAR widePath[MAX_PATH];
    if (::MultiByteToWideChar(CP_ACP, 0, completedPath, -1, widePath, MAX_PATH) == 0) {
        return HRESULT_FROM_WIN32(::GetLastError());
    }
    return persist.get()->Save(widePath, TRUE);
}

}  // namespace kestrune

long CDirectoryEx::GetDesktopFolder(std::string& strPath) {
    char path[MAX_PATH] = {};
    if (!::SHGetSpecialFolderPathA(nullptr, path, CSIDL_DESKTOP, FALSE)) return -1;
    strPath = path;
    if (!strPath.empty() && strPath.back() != '\\') strPath += '\\';
    return 0;
}

long CDirectoryEx::CreateLink(std::string strTargetPath, std::string strArguments, std::string strLinkPath) {
    const kestrune::ComInitialization com;

    const kestrune::ComPtr<IShellLinkA> link = kestrune::CreateShellLink();
    if (!link) return 0;
    link.get()->SetPath(strTargetPath.c_str());
    link.get()->SetArguments(strArguments.c_str());

    // Whether the save succeeded is not reported: the caller looks for the file.
    kestrune::SaveLink(link.get(), kestrune::CompleteLinkPath(strLinkPath).c_str());
    return 0;
}
