// kestrune-info's shortcut commands: the desktop folder, and a shortcut
// saved through the library and read back through the shell's link object.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdio>
#include <string>

#include <Kestrune.h>

namespace {

// The link file as the shell's link object reads it back.
bool ReadLink(const std::string& linkPath, std::string& target, std::string& arguments) {
    bool read = false;
    const bool initialized = SUCCEEDED(::CoInitialize(nullptr));
    IShellLinkA* link = nullptr;
    if (SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                     reinterpret_cast<void**>(&link)))) {
        IPersistFile* persist = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
            WCHAR widePath[MAX_PATH] = {};
            char text[1024] = {};
            if (::MultiByteToWideChar(CP_ACP, 0, linkPath.c_str(), -1, widePath, MAX_PATH) != 0 &&
                SUCCEEDED(persist->Load(widePath, STGM_READ)) &&
                SUCCEEDED(link->GetPath(text, sizeof text, nullptr, SLGP_RAWPATH))) {
                target = text;
                text[0] = '\0';
                link->GetArguments(text, sizeof text);
                arguments = text;
                read = true;
            }
            persist->Release();
        }
        link->Release();
    }
    if (initialized) ::CoUninitialize();
    return read;
}

}  // namespace

int ShowDesktopFolder() {
    std::string folder;
    if (CDirectoryEx::GetDesktopFolder(folder) != 0) {
        std::puts("the shell gives no desktop folder");
        return 1;
    }
    std::printf("desktop folder: %s\n", folder.c_str());
    return 0;
}

int SaveAndShowLink(const std::string& target, const std::string& arguments, std::string linkPath) {
    // CreateLink reports nothing; whether the link is there shows on reading it.
    CDirectoryEx::CreateLink(target, arguments, linkPath);
    const std::size_t length = linkPath.size();
    if (length < 4 || ::_stricmp(linkPath.c_str() + length - 4, ".lnk") != 0) linkPath += ".lnk";
    std::string savedTarget, savedArguments;
    if (!ReadLink(linkPath, savedTarget, savedArguments)) {
        std::printf("%s: no link saved\n", linkPath.c_str());
        return 1;
    }
    std::printf("saved %s\n  target:    %s\n  arguments: %s\n", linkPath.c_str(), savedTarget.c_str(),
                savedArguments.c_str());
    return 0;
}
