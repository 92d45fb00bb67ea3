// A small shell namespace for the connection-shortcut tests: a desktop
// folder whose Network Connections path binds to a folder of made-up
// connection items, an allocator that counts its blocks, and a spy on the
// COM task allocator. The objects count their references, so a test can
// check that everything handed out was released and freed.
#ifndef KESTRUNE_TEST_FAKE_SHELL_H
#define KESTRUNE_TEST_FAKE_SHELL_H

#include <windows.h>
#include <shlobj.h>

#include <set>
#include <string>
#include <vector>

namespace kestrune::test {

// How an item's display name comes back from GetDisplayNameOf.
enum class NameKind {
    Wide,     // STRRET_WSTR, a string from CoTaskMemAlloc
    Offset,   // STRRET_OFFSET into the item's own list
    Narrow,   // STRRET_CSTR
    Unknown,  // a STRRET kind that does not exist
    Failing,  // GetDisplayNameOf fails
};

struct FakeItem {
    std::string name;
    NameKind kind;
};

// A step of the walk that the fake can make fail.
// NextWithItem: the enumerator hands out an item and reports a failure.
enum class FailingStep { None, DesktopFolder, Parse, ParseGivesNoList, Bind, Enumerate, Next, NextWithItem };

// The bytes of a made-up ID list, terminator included: for an item, one
// element with the item number and its narrow name inside.
std::vector<BYTE> FolderListBytes();
std::vector<BYTE> ItemListBytes(int number, const std::string& name);

// An IUnknown-derived object whose references are counted; it starts with
// the one reference its owner holds and is never deleted by Release.
template <class Interface>
class Counted : public Interface {
public:
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    ULONG refs = 1;
};

class FakeShell;

class FakeEnum : public Counted<IEnumIDList> {
public:
    explicit FakeEnum(FakeShell& shell) : shell_(shell) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE Next(ULONG count, LPITEMIDLIST* items, ULONG* fetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reset() override {
        next = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumIDList**) override { return E_NOTIMPL; }
    std::size_t next = 0;

private:
    FakeShell& shell_;
};

// The desktop (isDesktop) or the connections folder.
class FakeFolder : public Counted<IShellFolder> {
public:
    FakeFolder(FakeShell& shell, bool isDesktop) : shell_(shell), isDesktop_(isDesktop) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE ParseDisplayName(HWND, IBindCtx*, LPWSTR name, ULONG*, LPITEMIDLIST* list,
                                               ULONG*) override;
    HRESULT STDMETHODCALLTYPE EnumObjects(HWND, SHCONTF flags, IEnumIDList** items) override;
    HRESULT STDMETHODCALLTYPE BindToObject(LPCITEMIDLIST list, IBindCtx*, REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE BindToStorage(LPCITEMIDLIST, IBindCtx*, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CompareIDs(LPARAM, LPCITEMIDLIST, LPCITEMIDLIST) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateViewObject(HWND, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetAttributesOf(UINT, LPCITEMIDLIST*, SFGAOF*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetUIObjectOf(HWND, UINT, LPCITEMIDLIST*, REFIID, UINT*, void**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetDisplayNameOf(LPCITEMIDLIST item, SHGDNF flags, STRRET* name) override;
    HRESULT STDMETHODCALLTYPE SetNameOf(HWND, LPCITEMIDLIST, LPCWSTR, SHGDNF, LPITEMIDLIST*) override {
        return E_NOTIMPL;
    }

private:
    FakeShell& shell_;
    bool isDesktop_;
};

// Installs itself as the desktop folder of the library (through the seam)
// for its lifetime. One at a time.
class FakeShell {
public:
    explicit FakeShell(std::vector<FakeItem> items, FailingStep failing = FailingStep::None);
    ~FakeShell();
    FakeShell(const FakeShell&) = delete;
    FakeShell& operator=(const FakeShell&) = delete;

    // References that the library still holds on the three objects.
    ULONG HeldReferences() const { return desktop.refs + folder.refs + items.refs - 3; }

    std::vector<FakeItem> itemList;
    FailingStep failing;
    FakeFolder desktop{*this, true};
    FakeFolder folder{*this, false};
    FakeEnum items{*this};
    // The allocator that the lists come from (as the shell's come from the
    // shell's allocator); the task allocator when none is set.
    IMalloc* allocator = nullptr;
    // The ID lists and the wide name strings handed out.
    std::vector<void*> lists;
    std::vector<void*> names;
    // What the calls were given, one text per call.
    std::vector<std::string> calls;

    static FakeShell* current;
};

// An IMalloc over the COM task allocator that records its blocks.
class CountingAllocator : public Counted<IMalloc> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    void* STDMETHODCALLTYPE Alloc(SIZE_T bytes) override;
    void* STDMETHODCALLTYPE Realloc(void*, SIZE_T) override { return nullptr; }
    void STDMETHODCALLTYPE Free(void* block) override;
    SIZE_T STDMETHODCALLTYPE GetSize(void*) override { return static_cast<SIZE_T>(-1); }
    int STDMETHODCALLTYPE DidAlloc(void*) override { return -1; }
    void STDMETHODCALLTYPE HeapMinimize() override {}

    int failAt = 0;  // the allocation of this number (from 1) fails
    int allocs = 0;
    std::set<void*> live;  // allocated and not freed
    int foreignFrees = 0;  // frees of blocks that are not live
};

// Watches the COM task allocator (CoTaskMemAlloc, the shell's allocator) on
// one thread while armed: which blocks allocated there are still live.
// Registered once for the whole program, since COM keeps a spy for as long as
// blocks that it watched are live.
class TaskAllocatorSpy : public Counted<IMallocSpy> {
public:
    static TaskAllocatorSpy& Instance();
    // Starts watching the calling thread, forgetting what was seen before.
    void Arm();
    // Stops watching; gives the blocks allocated while armed and still live.
    std::set<void*> Disarm();
    bool registered() const { return registered_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T bytes) override { return bytes; }
    void* STDMETHODCALLTYPE PostAlloc(void* block) override;
    void* STDMETHODCALLTYPE PreFree(void* block, BOOL) override;
    void STDMETHODCALLTYPE PostFree(BOOL) override {}
    SIZE_T STDMETHODCALLTYPE PreRealloc(void* block, SIZE_T bytes, void** newBlock, BOOL) override;
    void* STDMETHODCALLTYPE PostRealloc(void* block, BOOL) override;
    void* STDMETHODCALLTYPE PreGetSize(void* block, BOOL) override { return block; }
    SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T bytes, BOOL) override { return bytes; }
    void* STDMETHODCALLTYPE PreDidAlloc(void* block, BOOL) override { return block; }
    int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int actual) override { return actual; }
    void STDMETHODCALLTYPE PreHeapMinimize() override {}
    void STDMETHODCALLTYPE PostHeapMinimize() override {}

private:
    TaskAllocatorSpy();
    bool Watching() const { return armedThread_ != 0 && ::GetCurrentThreadId() == armedThread_; }

    bool registered_ = false;
    DWORD armedThread_ = 0;
    std::set<void*> live_;
    CRITICAL_SECTION lock_;
};

}  // namespace kestrune::test

#endif  // KESTRUNE_TEST_FAKE_SHELL_H
