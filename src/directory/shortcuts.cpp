// CDirectoryEx::GetDesktopFolder and CreateLink: the user's desktop directory
// and shell links to a program.
#include "shortcuts.h"

#include <cstring>
#include <exception>

#include "Kestrune.h"
#include "../frame/caller_text.h"
#include "../frame/com_ptr.h"
#include "../frame/system_calls.h"
#include "../frame/ansi_code_page.h"
#include "path_text.h"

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

namespace {

// CreateLink's work: a link to `target` with `arguments`, saved at `linkPath`
// completed with ".lnk"; always 0.
long SaveProgramLink(const std::string& target, const std::string& arguments, const std::string& linkPath) {
    const std::string completed = CompleteLinkPath(linkPath);
    const ComInitialization com;

    const ComPtr<IShellLinkA> link = CreateShellLink();
    if (!link) return 0;
    link.get()->SetPath(target.c_str());
    link.get()->SetArguments(arguments.c_str());

    // Whether the save succeeded is not reported: the caller looks for the file.
    SaveLink(link.get(), completed.c_str());
    return 0;
}

}  // namespace

}  // namespace kestrune

long CDirectoryEx::GetDesktopFolder(std::string& strPath) {
    try {
        char path[MAX_PATH] = {};
        if (!kestrune::sys::SHGetSpecialFolderPathA(nullptr, path, CSIDL_DESKTOP, FALSE)) return -1;
        path[MAX_PATH - 1] = '\0';
        std::string folder = path;
        kestrune::EnsureTrailingBackslash(folder, kestrune::AnsiLeadBytes());
        strPath = std::move(folder);
        return 0;
    } catch (const std::exception&) {
        return -1;
    }
}

long CDirectoryEx::CreateLink(std::string strTargetPath, std::string strArguments, std::string strLinkPath) {
    // The platform would cut a text at a NUL: the link would point elsewhere
    // or land on another file than the caller named.
    if (kestrune::HoldsNul(strTargetPath) || kestrune::HoldsNul(strArguments) || kestrune::HoldsNul(strLinkPath)) {
        return 0;
    }
    try {
        return kestrune::SaveProgramLink(strTargetPath, strArguments, strLinkPath);
    } catch (const std::exception&) {
        return 0;
    }
}
