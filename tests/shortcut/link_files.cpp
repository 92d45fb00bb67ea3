#include "shortcut/link_files.h"

#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace kestrune::test {

ScratchDirectory::ScratchDirectory() {
    static std::atomic<int> counter{0};
    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    path_ = std::string(temp) + "kestrune-links-" + std::to_string(::GetCurrentProcessId()) + "-" +
            std::to_string(++counter) + "\\";
    ::CreateDirectoryA(path_.c_str(), nullptr);
}

ScratchDirectory::~ScratchDirectory() {
    for (const std::string& name : Files()) ::DeleteFileA((path_ + name).c_str());
    ::RemoveDirectoryA(path_.c_str());
}

std::vector<std::string> ScratchDirectory::Files() const {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data = {};
    HANDLE find = ::FindFirstFileA((path_ + "*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(data.cFileName);
    } while (::FindNextFileA(find, &data));
    ::FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

LoadedLink LoadOnThisThread(const std::string& linkPath) {
    LoadedLink result;
    IShellLinkA* link = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                  reinterpret_cast<void**>(&link)))) {
        return result;
    }
    IPersistFile* persist = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
        WCHAR widePath[MAX_PATH * 2] = {};
        ::MultiByteToWideChar(CP_ACP, 0, linkPath.c_str(), -1, widePath, MAX_PATH * 2);
        if (SUCCEEDED(persist->Load(widePath, STGM_READ))) {
            result.loaded = true;
            char text[MAX_PATH * 2] = {};
            if (link->GetPath(text, sizeof text, nullptr, SLGP_RAWPATH) == S_OK) result.path = text;
            text[0] = '\0';
            if (SUCCEEDED(link->GetArguments(text, sizeof text))) result.arguments = text;
            LPITEMIDLIST list = nullptr;
            if (link->GetIDList(&list) == S_OK && list != nullptr) {
                const BYTE* bytes = reinterpret_cast<const BYTE*>(list);
                std::size_t size = 0;
                for (USHORT cb; (cb = *reinterpret_cast<const USHORT*>(bytes + size)) != 0;) size += cb;
                result.idList.assign(bytes, bytes + size + 2);
                ::CoTaskMemFree(list);
            }
        }
        persist->Release();
    }
    link->Release();
    return result;
}

}  // namespace

LoadedLink LoadLink(const std::string& linkPath) {
    LoadedLink result;
    RunOnFreshThread(ComState::Apartment, [&] { result = LoadOnThisThread(linkPath); });
    return result;
}

const char* ComStateName(ComState state) {
    switch (state) {
    case ComState::None: return "no COM";
    case ComState::Apartment: return "apartment-threaded";
    case ComState::Multithreaded: return "multithreaded";
    }
    return "?";
}

ComState ComStateOfThisThread() {
    APTTYPE type = APTTYPE_CURRENT;
    APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
    if (FAILED(::CoGetApartmentType(&type, &qualifier))) return ComState::None;
    // A thread without COM of its own in a process with a multithreaded
    // apartment counts as that apartment's implicit member.
    if (qualifier == APTTYPEQUALIFIER_IMPLICIT_MTA) return ComState::None;
    return type == APTTYPE_MTA ? ComState::Multithreaded : ComState::Apartment;
}

void RunOnFreshThread(ComState initial, const std::function<void()>& body) {
    std::thread thread([&] {
        bool initialised = false;
        if (initial == ComState::Apartment) initialised = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        if (initial == ComState::Multithreaded) initialised = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        body();
        if (initialised) ::CoUninitialize();
    });
    thread.join();
}

}  // namespace kestrune::test
