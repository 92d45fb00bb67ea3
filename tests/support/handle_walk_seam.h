// The tree delete's native calls through the seam, for the walk tests of
// both faces: real calls, in which entries of the named names are shown as
// links both in listings and on the handles opened on them as links, with
// FILE_OPEN_REPARSE_POINT (Wine shows a link only in listings, and cannot
// make a junction); entries of named names on another volume; the options of every open, recorded; listings of whole
// directories counted against their closes; a hook after each listing and
// each open, where a test plants a race; and a recorder that opens nothing.
#ifndef KESTRUNE_TEST_HANDLE_WALK_SEAM_H
#define KESTRUNE_TEST_HANDLE_WALK_SEAM_H

#include <windows.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "directory/native_files.h"
#include "support/scoped_system_calls.h"

namespace kestrune::test {

struct HandleWalkSeam {
    // Entries of these names are links.
    static std::set<std::wstring>& LinkNames() {
        static std::set<std::wstring> names;
        return names;
    }
    // Handles opened on such an entry as a link.
    static std::set<HANDLE>& LinkHandles() {
        static std::set<HANDLE> handles;
        return handles;
    }
    // Entries of these names report another volume than the tree's.
    static std::set<std::wstring>& OtherVolumeNames() {
        static std::set<std::wstring> names;
        return names;
    }
    static std::set<HANDLE>& OtherVolumeHandles() {
        static std::set<HANDLE> handles;
        return handles;
    }
    // The options of every open, in order.
    static std::vector<ULONG>& OpenOptions() {
        static std::vector<ULONG> options;
        return options;
    }
    // Directories whose entries were listed, not yet closed.
    static std::set<HANDLE>& Listed() {
        static std::set<HANDLE> handles;
        return handles;
    }
    static int& Listings() {
        static int listings = 0;
        return listings;
    }
    static int& ListingCloses() {
        static int closes = 0;
        return closes;
    }
    // Called after each listing read of a whole directory (the directory's
    // handle), and after each open of an entry (its name and new handle).
    static std::function<void(HANDLE)>& AfterListing() {
        static std::function<void(HANDLE)> hook;
        return hook;
    }
    static std::function<void(const std::wstring&, HANDLE)>& AfterOpen() {
        static std::function<void(const std::wstring&, HANDLE)> hook;
        return hook;
    }

    template <class Call>
    static Call Real(const char* name) {
        return reinterpret_cast<Call>(
            reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), name)));
    }

    static std::wstring NameOf(void* object) {
        const auto* named = static_cast<native::ObjectName*>(object);
        return std::wstring(named->name->text, named->name->length / sizeof(wchar_t));
    }

    static LONG NTAPI Open(HANDLE* file, ACCESS_MASK access, void* object, void* status, ULONG share, ULONG options) {
        static const auto real = Real<decltype(sys::SystemCalls::NtOpenFile)>("NtOpenFile");
        OpenOptions().push_back(options);
        const LONG result = real(file, access, object, status, share, options);
        if (result == native::kSuccess) {
            const std::wstring name = NameOf(object);
            // Opened without FILE_OPEN_REPARSE_POINT, a link is its target:
            // the stand-in's content, which is the target's.
            if (LinkNames().count(name) && (options & native::kOpenReparsePoint)) LinkHandles().insert(*file);
            if (OtherVolumeNames().count(name)) OtherVolumeHandles().insert(*file);
            if (AfterOpen()) AfterOpen()(name, *file);
        }
        return result;
    }
    static LONG NTAPI List(HANDLE file, HANDLE event, void* apc, void* apcContext, void* status, void* entries,
                           ULONG length, int informationClass, BOOLEAN single, void* name, BOOLEAN restart) {
        static const auto real = Real<decltype(sys::SystemCalls::NtQueryDirectoryFile)>("NtQueryDirectoryFile");
        const LONG result =
            real(file, event, apc, apcContext, status, entries, length, informationClass, single, name, restart);
        if (name == nullptr && restart && Listed().insert(file).second) ++Listings();
        if (result == native::kSuccess && informationClass == native::kIdFullDirectoryInformation) {
            auto* bytes = static_cast<unsigned char*>(entries);
            for (ULONG offset = 0;;) {
                auto* entry = reinterpret_cast<native::ListedEntry*>(bytes + offset);
                if (LinkNames().count(std::wstring(entry->name, entry->nameBytes / sizeof(wchar_t)))) {
                    entry->attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
                }
                if (entry->next == 0) break;
                offset += entry->next;
            }
            if (name == nullptr && AfterListing()) AfterListing()(file);
        }
        return result;
    }
    static LONG NTAPI Query(HANDLE file, void* status, void* information, ULONG length, int informationClass) {
        static const auto real = Real<decltype(sys::SystemCalls::NtQueryInformationFile)>("NtQueryInformationFile");
        const LONG result = real(file, status, information, length, informationClass);
        if (result == native::kSuccess && informationClass == native::kBasicInformation && LinkHandles().count(file)) {
            static_cast<native::BasicInformation*>(information)->attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        }
        return result;
    }
    // The full name of a handle on another volume names another one: the
    // first letter of its volume's part (the device, or the drive) changed.
    static LONG NTAPI Name(HANDLE handle, int informationClass, void* information, ULONG length, ULONG* returned) {
        static const auto real = Real<decltype(sys::SystemCalls::NtQueryObject)>("NtQueryObject");
        const LONG result = real(handle, informationClass, information, length, returned);
        if (result == native::kSuccess && informationClass == native::kObjectNameInformation &&
            OtherVolumeHandles().count(handle)) {
            const auto* counted = static_cast<native::CountedText*>(information);
            auto* text = const_cast<wchar_t*>(counted->text);
            for (std::size_t i = 0; i < counted->length / sizeof(wchar_t); ++i) {
                if ((text[i] >= L'A' && text[i] <= L'Z') || (text[i] >= L'a' && text[i] <= L'z')) {
                    text[i] = text[i] == L'Q' ? L'R' : L'Q';
                    break;
                }
            }
        }
        return result;
    }
    static BOOL WINAPI Close(HANDLE handle) {
        LinkHandles().erase(handle);
        OtherVolumeHandles().erase(handle);
        if (Listed().erase(handle)) ++ListingCloses();
        return ::CloseHandle(handle);
    }
    static HANDLE WINAPI RecordCreateFile(LPCWSTR path, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
        std::string shown;
        for (const wchar_t* c = path; *c != L'\0'; ++c) shown += *c < 0x80 ? static_cast<char>(*c) : '?';
        RecordCall("CreateFileW " + shown);
        ::SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }

    // Real calls with the links named, listings counted, no hooks.
    static void Install(ScopedSystemCalls& calls, std::set<std::wstring> links = {}) {
        LinkNames() = std::move(links);
        LinkHandles().clear();
        OtherVolumeNames().clear();
        OtherVolumeHandles().clear();
        Listed().clear();
        OpenOptions().clear();
        Listings() = 0;
        ListingCloses() = 0;
        AfterListing() = nullptr;
        AfterOpen() = nullptr;
        calls->NtOpenFile = &Open;
        calls->NtQueryDirectoryFile = &List;
        calls->NtQueryInformationFile = &Query;
        calls->NtQueryObject = &Name;
        calls->CloseHandle = &Close;
    }
    // Opens of the directory above the one named that open nothing and
    // record what they were asked for.
    static void InstallRecorder(ScopedSystemCalls& calls) { calls->CreateFileW = &RecordCreateFile; }
};

}  // namespace kestrune::test

#endif  // KESTRUNE_TEST_HANDLE_WALK_SEAM_H
