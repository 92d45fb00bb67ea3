// The C interface's shell functions: the desktop folder, shortcuts to a
// program saved and read back, and the shortcut to a network connection,
// all in UTF-16 through the wide shell interfaces.
#include "KestruneApi.h"

#include <shlobj.h>

#include <cwchar>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../frame/c_interface.h"
#include "../frame/com_ptr.h"
#include "../frame/handle_table.h"
#include "../frame/system_calls.h"
#include "../frame/system_directory.h"
#include "connection_shortcut.h"
#include "shell_text.h"

static_assert(kestrune::kLinkPathChars == KESTRUNE_LINK_PATH_CHARS &&
                  kestrune::kLinkTextChars == KESTRUNE_LINK_TEXT_CHARS,
              "the published limits are the ones applied");

struct KestruneShortcutSnapshot {
    std::wstring target;
    std::wstring arguments;
    std::wstring workingDirectory;
    std::wstring description;
    std::wstring iconPath;
    int iconIndex = 0;
};

namespace {

using kestrune::ComPtr;

constexpr kestrune::handles::Kind kShortcutKind = kestrune::handles::Kind::Shortcut;

// The Win32 code of a failed shell or COM call.
DWORD ErrorOf(HRESULT result) {
    if (result == E_OUTOFMEMORY) return ERROR_NOT_ENOUGH_MEMORY;
    if (HRESULT_FACILITY(result) == FACILITY_WIN32) return HRESULT_CODE(result);
    if (result == E_INVALIDARG) return ERROR_INVALID_PARAMETER;
    return static_cast<DWORD>(result);
}

// The shell's module for the length of a call, loaded from the system
// directory by its full path (only a reference more when the process has it
// mapped already) and freed when the call ends. The one place where shell32
// is looked up at run time.
class ShellModule {
public:
    ShellModule() : module_(kestrune::LoadSystemModule("shell32.dll")) {}

    // SHGetKnownFolderPath (Windows Vista and later): the test's
    // replacement, else the shell's, else null.
    decltype(kestrune::sys::SystemCalls::SHGetKnownFolderPath) KnownFolderPath() const {
        if (const auto replacement = kestrune::sys::g_replacements.SHGetKnownFolderPath) return replacement;
        if (!module_) return nullptr;
        return kestrune::EntryPointOf<decltype(kestrune::sys::SystemCalls::SHGetKnownFolderPath)>(
            module_, "SHGetKnownFolderPath");
    }

private:
    kestrune::UniqueModule module_;
};

ComPtr<IShellLinkW> CreateShellLinkW() {
    IShellLinkW* link = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&link))) ||
        link == nullptr) {
        return ComPtr<IShellLinkW>();
    }
    return ComPtr<IShellLinkW>(link);
}

ComPtr<IPersistFile> PersistOf(IShellLinkW* link) {
    IPersistFile* persist = nullptr;
    if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist))) || persist == nullptr) {
        return ComPtr<IPersistFile>();
    }
    return ComPtr<IPersistFile>(persist);
}

// Saves the link at `linkPath`, remembering the name.
DWORD SaveLink(IShellLinkW* link, const std::wstring& linkPath) {
    const ComPtr<IPersistFile> persist = PersistOf(link);
    if (!persist) return ERROR_NOT_SUPPORTED;
    const HRESULT saved = persist.get()->Save(linkPath.c_str(), TRUE);
    return SUCCEEDED(saved) ? ERROR_SUCCESS : ErrorOf(saved);
}

std::size_t LengthOf(const WCHAR* text) { return text != nullptr ? std::wcslen(text) : 0; }

// The caller's shortcut texts checked against what a link holds. Paths too
// long for the link give ERROR_FILENAME_EXCED_RANGE, other texts too long
// ERROR_INVALID_PARAMETER, as does a missing or empty target.
DWORD CheckShortcutTexts(const KESTRUNE_SHORTCUT& shortcut) {
    if (shortcut.pszTarget == nullptr || shortcut.pszTarget[0] == L'\0') return ERROR_INVALID_PARAMETER;
    for (const WCHAR* path : {shortcut.pszTarget, shortcut.pszWorkingDirectory, shortcut.pszIconPath}) {
        if (LengthOf(path) > kestrune::kLinkPathChars) return ERROR_FILENAME_EXCED_RANGE;
    }
    for (const WCHAR* text : {shortcut.pszArguments, shortcut.pszDescription}) {
        if (LengthOf(text) > kestrune::kLinkTextChars) return ERROR_INVALID_PARAMETER;
    }
    return ERROR_SUCCESS;
}

DWORD SetShortcutTexts(IShellLinkW* link, const KESTRUNE_SHORTCUT& shortcut) {
    HRESULT result = link->SetPath(shortcut.pszTarget);
    if (SUCCEEDED(result) && shortcut.pszArguments != nullptr) result = link->SetArguments(shortcut.pszArguments);
    if (SUCCEEDED(result) && shortcut.pszWorkingDirectory != nullptr) {
        result = link->SetWorkingDirectory(shortcut.pszWorkingDirectory);
    }
    if (SUCCEEDED(result) && shortcut.pszDescription != nullptr) result = link->SetDescription(shortcut.pszDescription);
    if (SUCCEEDED(result) && shortcut.pszIconPath != nullptr) {
        result = link->SetIconLocation(shortcut.pszIconPath, shortcut.iIconIndex);
    }
    return SUCCEEDED(result) ? ERROR_SUCCESS : ErrorOf(result);
}

DWORD CreateShortcut(const WCHAR* pszLinkPath, const KESTRUNE_SHORTCUT* pShortcut) {
    KESTRUNE_SHORTCUT shortcut;
    if (pszLinkPath == nullptr ||
        kestrune::capi::ReadFromCaller(pShortcut, shortcut, KESTRUNE_SHORTCUT_V1_SIZE) != ERROR_SUCCESS) {
        return ERROR_INVALID_PARAMETER;
    }
    if (const DWORD checked = CheckShortcutTexts(shortcut); checked != ERROR_SUCCESS) return checked;
    const std::optional<std::wstring> linkPath = kestrune::CompleteWideLinkPath(pszLinkPath);
    if (!linkPath) return kestrune::NamesAFile(pszLinkPath) ? ERROR_FILENAME_EXCED_RANGE : ERROR_INVALID_PARAMETER;

    const kestrune::ComInitialization com;
    const ComPtr<IShellLinkW> link = CreateShellLinkW();
    if (!link) return ERROR_NOT_SUPPORTED;
    if (const DWORD set = SetShortcutTexts(link.get(), shortcut); set != ERROR_SUCCESS) return set;
    return SaveLink(link.get(), *linkPath);
}

// The link's target as a file-system path, through its item ID list: the
// path text the link also stores went through the ANSI code page on some
// systems and lost what that cannot show. A link without a list that names
// a file falls back to that text.
std::wstring TargetOf(IShellLinkW* link) {
    std::vector<WCHAR> path(MAX_PATH, L'\0');
    LPITEMIDLIST rawList = nullptr;
    if (SUCCEEDED(link->GetIDList(&rawList)) && rawList != nullptr) {
        const kestrune::UniqueTaskMemory list(rawList);
        if (::SHGetPathFromIDListW(rawList, path.data())) return std::wstring(path.data());
    }
    path.assign(MAX_PATH, L'\0');
    if (link->GetPath(path.data(), MAX_PATH, nullptr, SLGP_RAWPATH) == S_OK) return std::wstring(path.data());
    return std::wstring();
}

// A text that a link getter writes into a buffer of `capacity` units; empty
// when the getter fails.
template <class Getter>
std::wstring TextOf(std::size_t capacity, const Getter& get) {
    std::vector<WCHAR> text(capacity, L'\0');
    if (FAILED(get(text.data(), static_cast<int>(capacity)))) return std::wstring();
    text.back() = L'\0';
    return std::wstring(text.data());
}

DWORD ReadShortcut(const WCHAR* pszLinkPath, HKESTRUNE_SHORTCUT* phShortcut) {
    if (pszLinkPath == nullptr || phShortcut == nullptr) return ERROR_INVALID_PARAMETER;
    const std::optional<std::wstring> linkPath = kestrune::CompleteWideLinkPath(pszLinkPath);
    if (!linkPath) return kestrune::NamesAFile(pszLinkPath) ? ERROR_FILENAME_EXCED_RANGE : ERROR_INVALID_PARAMETER;

    const kestrune::ComInitialization com;
    const ComPtr<IShellLinkW> link = CreateShellLinkW();
    if (!link) return ERROR_NOT_SUPPORTED;
    const ComPtr<IPersistFile> persist = PersistOf(link.get());
    if (!persist) return ERROR_NOT_SUPPORTED;
    const HRESULT loaded = persist.get()->Load(linkPath->c_str(), STGM_READ);
    if (FAILED(loaded)) {
        const DWORD error = ErrorOf(loaded);
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ERROR_NOT_FOUND : error;
    }

    auto snapshot = std::make_unique<KestruneShortcutSnapshot>();
    IShellLinkW* const l = link.get();
    snapshot->target = TargetOf(l);
    // Links written elsewhere may carry arguments longer than ours; a
    // command line holds at most 32767 characters.
    snapshot->arguments = TextOf(32768, [l](WCHAR* text, int capacity) { return l->GetArguments(text, capacity); });
    snapshot->workingDirectory =
        TextOf(MAX_PATH, [l](WCHAR* text, int capacity) { return l->GetWorkingDirectory(text, capacity); });
    snapshot->description =
        TextOf(INFOTIPSIZE, [l](WCHAR* text, int capacity) { return l->GetDescription(text, capacity); });
    int iconIndex = 0;
    snapshot->iconPath = TextOf(MAX_PATH, [l, &iconIndex](WCHAR* text, int capacity) {
        return l->GetIconLocation(text, capacity, &iconIndex);
    });
    snapshot->iconIndex = iconIndex;
    *phShortcut = kestrune::handles::Register<HKESTRUNE_SHORTCUT>(kShortcutKind, std::move(snapshot));
    return ERROR_SUCCESS;
}

DWORD CreateConnectionShortcut(const WCHAR* pszConnectionName, const WCHAR* pszLinkPath) {
    if (pszConnectionName == nullptr || pszLinkPath == nullptr || pszConnectionName[0] == L'\0') {
        return ERROR_INVALID_PARAMETER;
    }
    const std::optional<std::wstring> linkPath = kestrune::CompleteWideLinkPath(pszLinkPath);
    if (!linkPath) return kestrune::NamesAFile(pszLinkPath) ? ERROR_FILENAME_EXCED_RANGE : ERROR_INVALID_PARAMETER;

    const kestrune::ComInitialization com;
    IMalloc* rawAllocator = nullptr;
    if (FAILED(::SHGetMalloc(&rawAllocator)) || rawAllocator == nullptr) return ERROR_NOT_SUPPORTED;
    const ComPtr<IMalloc> allocator(rawAllocator);

    const kestrune::UniqueItemIdList connection(allocator.get(),
                                                kestrune::FindConnectionIDListW(pszConnectionName, allocator.get()));
    if (!connection) return ERROR_NOT_FOUND;

    const ComPtr<IShellLinkW> link = CreateShellLinkW();
    if (!link) return ERROR_NOT_SUPPORTED;
    if (const HRESULT set = link.get()->SetIDList(connection.get()); FAILED(set)) return ErrorOf(set);
    return SaveLink(link.get(), *linkPath);
}

DWORD GetDesktopDirectory(WCHAR* pszBuffer, DWORD* pcchBuffer) {
    if (pcchBuffer == nullptr || (*pcchBuffer != 0 && pszBuffer == nullptr)) return ERROR_INVALID_PARAMETER;
    const ShellModule shell;
    const auto knownFolderPath = shell.KnownFolderPath();
    if (knownFolderPath == nullptr) return ERROR_CALL_NOT_IMPLEMENTED;
    PWSTR rawPath = nullptr;
    const HRESULT found = knownFolderPath(FOLDERID_Desktop, 0, nullptr, &rawPath);
    // The path is the caller's to free also when the call fails.
    const kestrune::UniqueTaskMemory path(rawPath);
    if (FAILED(found)) return ErrorOf(found);
    if (rawPath == nullptr || rawPath[0] == L'\0') return ERROR_PATH_NOT_FOUND;
    return kestrune::capi::CopyTextToCaller(kestrune::WithTrailingBackslash(rawPath), pszBuffer, pcchBuffer);
}

}  // namespace

extern "C" DWORD WINAPI KestruneGetDesktopDirectory(WCHAR* pszBuffer, DWORD* pcchBuffer) {
    return kestrune::capi::Guarded([&] { return GetDesktopDirectory(pszBuffer, pcchBuffer); });
}

extern "C" DWORD WINAPI KestruneCreateShortcut(const WCHAR* pszLinkPath, const KESTRUNE_SHORTCUT* pShortcut) {
    return kestrune::capi::Guarded([&] { return CreateShortcut(pszLinkPath, pShortcut); });
}

extern "C" DWORD WINAPI KestruneGetShortcut(const WCHAR* pszLinkPath, HKESTRUNE_SHORTCUT* phShortcut) {
    return kestrune::capi::Guarded([&] { return ReadShortcut(pszLinkPath, phShortcut); });
}

extern "C" DWORD WINAPI KestruneGetShortcutInfo(HKESTRUNE_SHORTCUT hShortcut, KESTRUNE_SHORTCUT* pShortcut) {
    DWORD result;
    const auto snapshot = kestrune::handles::Lookup<const KestruneShortcutSnapshot>(hShortcut, kShortcutKind, result);
    if (!snapshot) return result;
    KESTRUNE_SHORTCUT info = {};
    info.cbSize = sizeof info;
    info.pszTarget = snapshot->target.c_str();
    info.pszArguments = snapshot->arguments.c_str();
    info.pszWorkingDirectory = snapshot->workingDirectory.c_str();
    info.pszDescription = snapshot->description.c_str();
    info.pszIconPath = snapshot->iconPath.c_str();
    info.iIconIndex = snapshot->iconIndex;
    return kestrune::capi::CopyToCaller(info, pShortcut, KESTRUNE_SHORTCUT_V1_SIZE);
}

extern "C" void WINAPI KestruneReleaseShortcut(HKESTRUNE_SHORTCUT hShortcut) {
    kestrune::handles::Release(hShortcut, kShortcutKind);
}

extern "C" DWORD WINAPI KestruneCreateConnectionShortcut(const WCHAR* pszConnectionName, const WCHAR* pszLinkPath) {
    return kestrune::capi::Guarded([&] { return CreateConnectionShortcut(pszConnectionName, pszLinkPath); });
}
