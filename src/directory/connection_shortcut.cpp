// CreateDialUpLink: a shell link to one of the machine's network connections.
#include "connection_shortcut.h"

#include <cstring>
#include <exception>

#include "Kestrune.h"
#include "../frame/com_ptr.h"
#include "../frame/system_calls.h"
#include "shortcuts.h"

namespace kestrune {

const wchar_t kNetworkConnectionsPath[] =
    L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}\\"
    L"::{21EC2020-3AEA-1069-A2DD-08002B30309D}\\"
    L"::{7007acc7-3202-11d1-aad2-00805fc1270e}";

std::optional<std::string> CompleteConnectionLinkPath(const char* linkPath) {
    const std::size_t length = std::strlen(linkPath);
    std::string completed = linkPath;
    if (length < 4 || ::lstrcmpiA(linkPath + length - 4, ".lnk") != 0) completed += ".lnk";
    if (completed.size() >= MAX_PATH) return std::nullopt;
    return completed;
}

UINT ItemIdListSize(LPCITEMIDLIST list) {
    if (list == nullptr) return 0;
    // Each element starts with its own 16-bit byte size, which need not be
    // aligned.
    const BYTE* bytes = reinterpret_cast<const BYTE*>(list);
    UINT size = 0;
    for (;;) {
        USHORT elementSize = 0;
        std::memcpy(&elementSize, bytes + size, sizeof elementSize);
        if (elementSize == 0) return size;
        size += elementSize;
    }
}

LPITEMIDLIST ConcatIDList(IMalloc* allocator, LPCITEMIDLIST first, LPCITEMIDLIST second) {
    if (allocator == nullptr || second == nullptr) return nullptr;
    const UINT firstSize = ItemIdListSize(first);
    const UINT secondSize = ItemIdListSize(second) + sizeof(USHORT);
    void* block = allocator->Alloc(firstSize + secondSize);
    if (block == nullptr) return nullptr;
    BYTE* bytes = static_cast<BYTE*>(block);
    std::memset(bytes, 0, firstSize + secondSize);
    if (first != nullptr) std::memcpy(bytes, first, firstSize);
    std::memcpy(bytes + firstSize, second, secondSize);
    return static_cast<LPITEMIDLIST>(block);
}

bool ConvertStrRet(STRRET* strRet, LPCITEMIDLIST item, char (&name)[MAX_PATH]) {
    switch (strRet->uType) {
        case STRRET_WSTR: {
            if (strRet->pOleStr == nullptr) return false;
            const int converted =
                ::WideCharToMultiByte(CP_ACP, 0, strRet->pOleStr, -1, name, MAX_PATH, nullptr, nullptr);
            ::CoTaskMemFree(strRet->pOleStr);
            strRet->pOleStr = nullptr;
            return converted != 0;
        }
        case STRRET_OFFSET:
            if (item == nullptr) return false;
            ::lstrcpynA(name, reinterpret_cast<const char*>(item) + strRet->uOffset, MAX_PATH);
            return true;
        case STRRET_CSTR:
            ::lstrcpynA(name, strRet->cStr, MAX_PATH);
            return true;
        default:
            return false;
    }
}

namespace {

// The walk of the Network Connections folder: the absolute item ID list of
// the first item for whose display name `matches(STRRET*, item)` holds, made
// with `allocator` and owned by the caller; null when none matches or a step
// fails. `matches` owns the STRRET it is given once GetDisplayNameOf filled it.
template <class Matches>
LPITEMIDLIST FindConnectionItem(IMalloc* allocator, const Matches& matches) {
    if (allocator == nullptr) return nullptr;

    IShellFolder* rawDesktop = nullptr;
    if (FAILED(sys::SHGetDesktopFolder(&rawDesktop)) || rawDesktop == nullptr) return nullptr;
    LPITEMIDLIST rawFolderList = nullptr;
    const HRESULT parsed = rawDesktop->ParseDisplayName(nullptr, nullptr, const_cast<LPWSTR>(kNetworkConnectionsPath),
                                                        nullptr, &rawFolderList, nullptr);
    // Declared in this order so that the desktop folder is released before
    // the folder's list is freed, after the connections folder and the
    // enumerator below.
    const UniqueItemIdList folderList(allocator, rawFolderList);
    const ComPtr<IShellFolder> desktop(rawDesktop);
    if (FAILED(parsed) || !folderList) return nullptr;

    IShellFolder* rawFolder = nullptr;
    if (FAILED(desktop.get()->BindToObject(folderList.get(), nullptr, IID_IShellFolder,
                                           reinterpret_cast<void**>(&rawFolder))) ||
        rawFolder == nullptr) {
        return nullptr;
    }
    const ComPtr<IShellFolder> folder(rawFolder);

    IEnumIDList* rawItems = nullptr;
    if (FAILED(folder.get()->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, &rawItems)) ||
        rawItems == nullptr) {
        return nullptr;
    }
    const ComPtr<IEnumIDList> items(rawItems);

    for (;;) {
        LPITEMIDLIST rawItem = nullptr;
        ULONG fetched = 0;
        if (FAILED(items.get()->Next(1, &rawItem, &fetched)) || fetched == 0 || rawItem == nullptr) {
            if (rawItem != nullptr) allocator->Free(rawItem);
            return nullptr;
        }
        const UniqueItemIdList item(allocator, rawItem);

        STRRET strRet = {};
        if (SUCCEEDED(folder.get()->GetDisplayNameOf(item.get(), SHGDN_NORMAL, &strRet)) &&
            matches(&strRet, item.get())) {
            return ConcatIDList(allocator, folderList.get(), item.get());
        }
    }
}

}  // namespace

LPITEMIDLIST FindConnectionIDList(const char* connectionName, IMalloc* allocator) {
    return FindConnectionItem(allocator, [connectionName](STRRET* strRet, LPCITEMIDLIST item) {
        char name[MAX_PATH] = {};
        return ConvertStrRet(strRet, item, name) && ::lstrcmpiA(name, connectionName) == 0;
    });
}

bool ConvertStrRetW(STRRET* strRet, LPCITEMIDLIST item, std::wstring& name) {
    // The narrow kinds are read as the narrow walk reads them: at most 259
    // bytes, in the system ANSI code page.
    const auto fromAnsi = [&name](const char* text) {
        const std::size_t bytes = ::strnlen(text, MAX_PATH - 1);
        name.clear();
        if (bytes == 0) return true;
        const int count = static_cast<int>(bytes);
        const int chars = ::MultiByteToWideChar(CP_ACP, 0, text, count, nullptr, 0);
        if (chars <= 0) return false;
        name.assign(static_cast<std::size_t>(chars), L'\0');
        return ::MultiByteToWideChar(CP_ACP, 0, text, count, &name[0], chars) == chars;
    };
    switch (strRet->uType) {
        case STRRET_WSTR: {
            if (strRet->pOleStr == nullptr) return false;
            const UniqueTaskMemory owned(strRet->pOleStr);
            strRet->pOleStr = nullptr;
            name = static_cast<const wchar_t*>(owned.get());
            return true;
        }
        case STRRET_OFFSET:
            if (item == nullptr) return false;
            return fromAnsi(reinterpret_cast<const char*>(item) + strRet->uOffset);
        case STRRET_CSTR:
            return fromAnsi(strRet->cStr);
        default:
            return false;
    }
}

LPITEMIDLIST FindConnectionIDListW(const wchar_t* connectionName, IMalloc* allocator) {
    return FindConnectionItem(allocator, [connectionName](STRRET* strRet, LPCITEMIDLIST item) {
        std::wstring name;
        return ConvertStrRetW(strRet, item, name) && ::lstrcmpiW(name.c_str(), connectionName) == 0;
    });
}

}  // namespace kestrune

namespace {

int SaveConnectionLink(const char* connectionName, const char* givenLinkPath) {
    // A path that does not fit with its extension is refused rather than
    // saved under a cut name.
    const std::optional<std::string> linkPath = kestrune::CompleteConnectionLinkPath(givenLinkPath);
    if (!linkPath) return 0;

    const kestrune::ComInitialization com;

    IMalloc* rawAllocator = nullptr;
    if (FAILED(::SHGetMalloc(&rawAllocator)) || rawAllocator == nullptr) return 0;
    const kestrune::ComPtr<IMalloc> allocator(rawAllocator);

    const kestrune::UniqueItemIdList connection(allocator.get(),
                                                kestrune::FindConnectionIDList(connectionName, allocator.get()));
    if (!connection) return 0;

    const kestrune::ComPtr<IShellLinkA> link = kestrune::CreateShellLink();
    if (!link) return 0;
    if (FAILED(link.get()->SetIDList(connection.get()))) return 0;

    return SUCCEEDED(kestrune::SaveLink(link.get(), linkPath->c_str())) ? 1 : 0;
}

}  // namespace

extern "C" int __cdecl CreateDialUpLink(const char* pszConnectionName, const char* pszLinkPath) {
    if (pszConnectionName == nullptr || pszLinkPath == nullptr) return 0;
    // Both texts end at their first NUL, so the platform is handed exactly
    // what the caller gave. No exception leaves: out of memory gives 0.
    try {
        return SaveConnectionLink(pszConnectionName, pszLinkPath);
    } catch (const std::exception&) {
        return 0;
    }
}
