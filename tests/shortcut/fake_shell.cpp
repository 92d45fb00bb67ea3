/*
 * Plays the part of the Windows shell for code that walks from the desktop folder to the
 * connections folder and its items. The replaced SHGetDesktopFolder leads to the current
 * FakeShell, whose desktop parses one path into a folder list, binds that list to the connections
 * folder, and that folder enumerates and names the items. The objects write to the shared call log
 * and check its failing step, so a test can stop the walk at a chosen point. Returned lists and
 * wide names belong to the caller, while the shell keeps only their addresses. The two allocator
 * classes track which blocks stay unfreed.
 */
#include "shortcut/fake_shell.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "directory/connection_shortcut.h"
#include "support/scoped_system_calls.h"

namespace kestrune::test {

namespace {

// Elements in the shell's class-identifier form (type byte 0x1F, a sort
// byte, a 16-byte identifier), which the shell link object keeps and loads
// back as they are. The identifiers are made up.
constexpr BYTE kGuidItem = 0x1F;
// Comes to 20: a 2-byte size, the type and sort bytes, and the 16-byte identifier. Offset names
// use the same value, so the layout in Element and this sum must change together.
constexpr std::size_t kNameOffset = 2 + 2 + sizeof(GUID);

// The size field counts the whole element including itself, so adding it to the element's address
// gives the next one. A 5-byte tail, for example, gives size 25. The sort byte at index 3 keeps
// the zero that the vector starts with.
std::vector<BYTE> Element(DWORD id, const std::string& tail) {
    GUID guid = {id, 0x4B53, 0x5452, {0x8E, 0x55, 0x4E, 0x45, 0x00, 0x00, 0x00, 0x01}};
    std::vector<BYTE> bytes(kNameOffset + tail.size());
    const USHORT size = static_cast<USHORT>(bytes.size());
    std::memcpy(bytes.data(), &size, sizeof size);
    bytes[2] = kGuidItem;
    std::memcpy(bytes.data() + 4, &guid, sizeof guid);
    std::memcpy(bytes.data() + kNameOffset, tail.data(), tail.size());
    return bytes;
}

// An element size of zero ends an ID list, hence two zero bytes.
std::vector<BYTE> Terminated(std::vector<BYTE> bytes) {
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

// The reference added on success belongs to the caller, who must release it; on refusal the output
// is null and the count is unchanged.
template <class Interface>
HRESULT Answer(Interface* self, REFIID riid, REFIID own, void** object) {
    if (riid == IID_IUnknown || riid == own) {
        self->AddRef();
        *object = self;
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// The replacement is a plain function with no room for state, so it finds its shell through
// FakeShell::current. The call is logged before the failure check, which lets a test see failed
// attempts too.
HRESULT WINAPI FakeDesktopFolder(IShellFolder** folder) {
    FakeShell& shell = *FakeShell::current;
    shell.calls.push_back("SHGetDesktopFolder");
    if (shell.failing == FailingStep::DesktopFolder) {
        *folder = nullptr;
        return E_FAIL;
    }
    shell.desktop.AddRef();
    *folder = &shell.desktop;
    return S_OK;
}

}  // namespace

std::vector<BYTE> FolderListBytes() { return Terminated(Element(0x4B000000, "")); }

// The low 16 bits of the identifier's first field hold the item number, because the base ends in
// four zero hex digits; GetDisplayNameOf reads them back. The added NUL ends the name for readers
// that take it by offset. Item 1 named "Home" takes 20 + 5 + 2 = 27 bytes.
std::vector<BYTE> ItemListBytes(int number, const std::string& name) {
    return Terminated(Element(0x4B100000 + number, name + '\0'));
}

// Hands out `bytes` in a block of the task allocator, recorded.
static LPITEMIDLIST HandOut(FakeShell& shell, const std::vector<BYTE>& bytes) {
    void* block = shell.allocator ? shell.allocator->Alloc(bytes.size()) : ::CoTaskMemAlloc(bytes.size());
    std::memcpy(block, bytes.data(), bytes.size());
    shell.lists.push_back(block);
    return static_cast<LPITEMIDLIST>(block);
}

FakeShell* FakeShell::current = nullptr;

// In the initialiser, `items` is the parameter and not the enumerator member of the same name.
// `current` is set before the replacement goes in, since the replacement dereferences it; the
// destructor undoes both in reverse order.
FakeShell::FakeShell(std::vector<FakeItem> items, FailingStep failingStep)
    : itemList(std::move(items)), failing(failingStep) {
    current = this;
    sys::g_replacements.SHGetDesktopFolder = &FakeDesktopFolder;
}

FakeShell::~FakeShell() {
    sys::g_replacements.SHGetDesktopFolder = nullptr;
    current = nullptr;
}

HRESULT FakeEnum::QueryInterface(REFIID riid, void** object) { return Answer(this, riid, IID_IEnumIDList, object); }

// Gives at most one item per call, whatever `count` asks for. With two items, the first two calls
// return S_OK and the third S_FALSE, which leaves `*items` unwritten.
HRESULT FakeEnum::Next(ULONG count, LPITEMIDLIST* items, ULONG* fetched) {
    shell_.calls.push_back("Next " + std::to_string(count));
    if (shell_.failing == FailingStep::Next) return E_FAIL;
    // The caller owns this item despite the error code. The position does not advance, and the
    // shell needs at least one item, as at(0) throws on an empty list.
    if (shell_.failing == FailingStep::NextWithItem) {
        *items = HandOut(shell_, ItemListBytes(0, shell_.itemList.at(0).name));
        if (fetched != nullptr) *fetched = 1;
        return E_FAIL;
    }
    if (next == shell_.itemList.size()) {
        if (fetched != nullptr) *fetched = 0;
        return S_FALSE;
    }
    *items = HandOut(shell_, ItemListBytes(static_cast<int>(next), shell_.itemList[next].name));
    ++next;
    if (fetched != nullptr) *fetched = 1;
    return S_OK;
}

HRESULT FakeFolder::QueryInterface(REFIID riid, void** object) { return Answer(this, riid, IID_IShellFolder, object); }

HRESULT FakeFolder::ParseDisplayName(HWND window, IBindCtx* context, LPWSTR name, ULONG* eaten, LPITEMIDLIST* list,
                                     ULONG* attributes) {
    // Callers are expected to pass null for the optional arguments; anything else adds "with
    // extras" to the log entry.
    const bool plain = window == nullptr && context == nullptr && eaten == nullptr && attributes == nullptr;
    shell_.calls.push_back(std::string("ParseDisplayName") + (isDesktop_ ? " desktop" : " folder") +
                           (plain ? "" : " with extras") +
                           (std::wcscmp(name, kNetworkConnectionsPath) == 0 ? " connections" : " other"));
    *list = nullptr;
    if (shell_.failing == FailingStep::Parse) return E_FAIL;
    // Success with a null list, so a caller that checks only the result code is caught out.
    if (shell_.failing == FailingStep::ParseGivesNoList) return S_OK;
    if (!isDesktop_ || std::wcscmp(name, kNetworkConnectionsPath) != 0) return E_INVALIDARG;
    *list = HandOut(shell_, FolderListBytes());
    return S_OK;
}

HRESULT FakeFolder::BindToObject(LPCITEMIDLIST list, IBindCtx*, REFIID riid, void** object) {
    shell_.calls.push_back("BindToObject");
    *object = nullptr;
    const std::vector<BYTE> expected = FolderListBytes();
    // The comparison covers the terminator as well, so a list with a further element after the
    // folder's own is refused.
    if (shell_.failing == FailingStep::Bind || !isDesktop_ || riid != IID_IShellFolder ||
        std::memcmp(list, expected.data(), expected.size()) != 0) {
        return E_FAIL;
    }
    shell_.folder.AddRef();
    *object = static_cast<IShellFolder*>(&shell_.folder);
    return S_OK;
}

HRESULT FakeFolder::EnumObjects(HWND window, SHCONTF flags, IEnumIDList** items) {
    shell_.calls.push_back("EnumObjects " + std::to_string(flags) + (window == nullptr ? "" : " with window"));
    *items = nullptr;
    if (shell_.failing == FailingStep::Enumerate || isDesktop_) return E_FAIL;
    shell_.items.AddRef();
    // There is a single enumerator, so a new enumeration also rewinds one that is still in use.
    shell_.items.next = 0;
    *items = &shell_.items;
    return S_OK;
}

HRESULT FakeFolder::GetDisplayNameOf(LPCITEMIDLIST item, SHGDNF flags, STRRET* name) {
    const BYTE* bytes = reinterpret_cast<const BYTE*>(item);
    // Bytes 4 and 5 are the low half of the identifier, low byte first: 0x02 and 0x01 give 2 + 256
    // = item 258.
    const int number = static_cast<int>(bytes[4]) | (static_cast<int>(bytes[5]) << 8);
    shell_.calls.push_back("GetDisplayNameOf " + std::to_string(number) + " " + std::to_string(flags));
    const FakeItem& fake = shell_.itemList.at(number);
    switch (fake.kind) {
        case NameKind::Wide: {
            const std::wstring wide(fake.name.begin(), fake.name.end());
            // Counts bytes, not characters, with the terminator: "Home" needs (4 + 1) * 2 = 10.
            // The caller frees the block.
            const std::size_t bytesNeeded = (wide.size() + 1) * sizeof(wchar_t);
            auto* text = static_cast<LPWSTR>(::CoTaskMemAlloc(bytesNeeded));
            std::memcpy(text, wide.c_str(), bytesNeeded);
            shell_.names.push_back(text);
            name->uType = STRRET_WSTR;
            name->pOleStr = text;
            return S_OK;
        }
        case NameKind::Offset:
            name->uType = STRRET_OFFSET;
            // The name lies inside the caller's own item list, so there is nothing extra to free
            // and the text lasts only as long as that list.
            name->uOffset = kNameOffset;
            return S_OK;
        case NameKind::Narrow:
            name->uType = STRRET_CSTR;
            std::memset(name->cStr, 0, sizeof name->cStr);
            // Copies at most one byte less than the buffer, so the zeroes written before it always
            // leave a terminator; longer names are cut.
            std::memcpy(name->cStr, fake.name.data(), std::min(fake.name.size(), sizeof name->cStr - 1));
            return S_OK;
        case NameKind::Unknown:
            name->uType = 7;
            return S_OK;
        case NameKind::Failing:
            break;
    }
    return E_FAIL;
}

HRESULT CountingAllocator::QueryInterface(REFIID riid, void** object) {
    return Answer(this, riid, IID_IMalloc, object);
}

void* CountingAllocator::Alloc(SIZE_T bytes) {
    // Counts before comparing, so failAt 1 fails the first allocation and the default 0 fails
    // none.
    if (++allocs == failAt) return nullptr;
    void* block = ::CoTaskMemAlloc(bytes);
    live.insert(block);
    return block;
}

void CountingAllocator::Free(void* block) {
    // A block that this allocator did not hand out, or has already taken back, is counted here.
    if (live.erase(block) == 0) ++foreignFrees;
    ::CoTaskMemFree(block);
}

TaskAllocatorSpy& TaskAllocatorSpy::Instance() {
    // Never destroyed: COM may hold on to it until the program ends.
    static TaskAllocatorSpy* spy = new TaskAllocatorSpy;
    return *spy;
}

TaskAllocatorSpy::TaskAllocatorSpy() {
    ::InitializeCriticalSection(&lock_);
    // The lock must exist first, because COM may call the spy as soon as it is registered.
    // Registration fails when another spy is already in place.
    registered_ = SUCCEEDED(::CoRegisterMallocSpy(this));
}

void TaskAllocatorSpy::Arm() {
    ::EnterCriticalSection(&lock_);
    live_.clear();
    armedThread_ = ::GetCurrentThreadId();
    ::LeaveCriticalSection(&lock_);
}

std::set<void*> TaskAllocatorSpy::Disarm() {
    ::EnterCriticalSection(&lock_);
    armedThread_ = 0;
    std::set<void*> live;
    live.swap(live_);
    ::LeaveCriticalSection(&lock_);
    return live;
}

HRESULT TaskAllocatorSpy::QueryInterface(REFIID riid, void** object) {
    return Answer(this, riid, IID_IMallocSpy, object);
}

void* TaskAllocatorSpy::PostAlloc(void* block) {
    ::EnterCriticalSection(&lock_);
    // COM calls this on the allocating thread, so only blocks allocated by the armed thread are
    // kept.
    if (block != nullptr && Watching()) live_.insert(block);
    ::LeaveCriticalSection(&lock_);
    return block;
}

void* TaskAllocatorSpy::PreFree(void* block, BOOL) {
    ::EnterCriticalSection(&lock_);
    // Applies to frees from any thread, so a block that the armed thread allocated and another one
    // freed is not reported as live.
    live_.erase(block);
    ::LeaveCriticalSection(&lock_);
    return block;
}

SIZE_T TaskAllocatorSpy::PreRealloc(void* block, SIZE_T bytes, void** newBlock, BOOL) {
    ::EnterCriticalSection(&lock_);
    // Forgets the old address before the block can move; PostRealloc then records the resulting
    // one through PostAlloc.
    live_.erase(block);
    ::LeaveCriticalSection(&lock_);
    *newBlock = block;
    return bytes;
}

void* TaskAllocatorSpy::PostRealloc(void* block, BOOL) { return PostAlloc(block); }

}  // namespace kestrune::test
