/*
 * Reads saved links back through the real shell link object and runs work on threads in a chosen
 * COM state. LoadLink starts a single-threaded apartment on a new thread, and the link object is
 * created, read and released there before COM is shut down. InitializeComAs sets a thread's state
 * and ComStateOfThisThread reads it, so tests can compare the two.
 */
#include "shortcut/link_files.h"

#include <objbase.h>
#include <shlobj.h>

#include <thread>

#include "directory/connection_shortcut.h"

namespace kestrune::test {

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
            // Set as soon as the file loads; a getter that fails afterwards just leaves its field
            // empty.
            result.loaded = true;
            char text[MAX_PATH * 2] = {};
            // GetPath returns S_FALSE for a link without a path, which SUCCEEDED would accept, so
            // S_OK is required.
            if (link->GetPath(text, sizeof text, nullptr, SLGP_RAWPATH) == S_OK) result.path = text;
            // Clears the path, so it cannot pass for the arguments.
            text[0] = '\0';
            if (SUCCEEDED(link->GetArguments(text, sizeof text))) result.arguments = text;
            LPITEMIDLIST list = nullptr;
            if (link->GetIDList(&list) == S_OK && list != nullptr) {
                const BYTE* bytes = reinterpret_cast<const BYTE*>(list);
                // The two extra bytes take in the terminator. The copy is made before the list is
                // freed.
                result.idList.assign(bytes, bytes + kestrune::ItemIdListSize(list) + sizeof(USHORT));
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
        case ComState::None:
            return "no COM";
        case ComState::Apartment:
            return "apartment-threaded";
        case ComState::Multithreaded:
            return "multithreaded";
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
    // Apartment types other than the multithreaded one all count as Apartment here.
    return type == APTTYPE_MTA ? ComState::Multithreaded : ComState::Apartment;
}

// CoInitializeEx returns S_FALSE on a thread already in the same mode. That counts as success and
// still needs its own CoUninitialize, so it gives true; a conflicting mode fails and leaves
// nothing to undo.
bool InitializeComAs(ComState state) {
    if (state == ComState::Apartment) return SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    if (state == ComState::Multithreaded) return SUCCEEDED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    return false;
}

// Joining before the return keeps the caller's captured variables alive while `body` uses them. An
// exception leaving `body` would end the process, since it would escape the thread's function.
void RunOnFreshThread(ComState initial, const std::function<void()>& body) {
    std::thread thread([&] {
        const bool initialised = InitializeComAs(initial);
        body();
        if (initialised) ::CoUninitialize();
    });
    thread.join();
}

}  // namespace kestrune::test
