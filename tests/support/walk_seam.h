// Directory listings through the seam, for the walk tests of both faces and
// both character types: real listings in which named entries carry
// FILE_ATTRIBUTE_REPARSE_POINT as a junction does, whose opens and closes
// are counted; and listings that record what they were asked for and open
// nothing. The searches list by name (FindFirstFileA, FindFirstFileExW),
// the tree delete through directory handles (HandleWalkSeam): both kinds
// count, and both show the junctions.
//
// Wine cannot make a junction (it refuses FSCTL_SET_REPARSE_POINT, and
// CreateSymbolicLinkA does nothing), so a real directory stands for the
// junction and its contents for the contents of the junction's target.
#ifndef KESTRUNE_TEST_WALK_SEAM_H
#define KESTRUNE_TEST_WALK_SEAM_H

#include <windows.h>

#include <initializer_list>
#include <set>
#include <string>

#include "support/handle_walk_seam.h"
#include "support/scoped_system_calls.h"

namespace kestrune::test {

struct WalkSeam {
    // Entries of these names are reported as junctions.
    static std::set<std::wstring>& LinkNames() {
        static std::set<std::wstring> names;
        return names;
    }
    static int& FindOpens() {
        static int opens = 0;
        return opens;
    }
    static int& FindCloses() {
        static int closes = 0;
        return closes;
    }
    static int Opens() { return FindOpens() + HandleWalkSeam::Listings(); }
    static int Closes() { return FindCloses() + HandleWalkSeam::ListingCloses(); }

    static std::wstring Wide(const char* name) {
        const int units = ::MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
        std::wstring wide(units > 0 ? static_cast<std::size_t>(units) : 1, L'\0');
        ::MultiByteToWideChar(CP_ACP, 0, name, -1, &wide[0], units);
        wide.resize(wide.size() - 1);
        return wide;
    }
    static std::string Utf8(LPCWSTR text) {
        const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
        std::string utf8(size > 0 ? static_cast<std::size_t>(size) : 1, '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, text, -1, &utf8[0], size, nullptr, nullptr);
        utf8.resize(utf8.size() - 1);
        return utf8;
    }

    static void Mark(WIN32_FIND_DATAA* entry) {
        if (LinkNames().count(Wide(entry->cFileName))) entry->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    }
    static void Mark(WIN32_FIND_DATAW* entry) {
        if (LinkNames().count(entry->cFileName)) entry->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    }

    static HANDLE WINAPI FindFirstA(LPCSTR pattern, LPWIN32_FIND_DATAA entry) {
        HANDLE listing = ::FindFirstFileA(pattern, entry);
        if (listing != INVALID_HANDLE_VALUE) {
            ++FindOpens();
            Mark(entry);
        }
        return listing;
    }
    static BOOL WINAPI FindNextA(HANDLE listing, LPWIN32_FIND_DATAA entry) {
        const BOOL found = ::FindNextFileA(listing, entry);
        if (found) Mark(entry);
        return found;
    }
    // The UTF-16 search's patterns are recorded too.
    static HANDLE WINAPI FindFirstW(LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID entry, FINDEX_SEARCH_OPS search,
                                    LPVOID filter, DWORD flags) {
        RecordCall(Utf8(pattern));
        HANDLE listing = ::FindFirstFileExW(pattern, level, entry, search, filter, flags);
        if (listing != INVALID_HANDLE_VALUE) {
            ++FindOpens();
            Mark(static_cast<WIN32_FIND_DATAW*>(entry));
        }
        return listing;
    }
    static BOOL WINAPI FindNextW(HANDLE listing, LPWIN32_FIND_DATAW entry) {
        const BOOL found = ::FindNextFileW(listing, entry);
        if (found) Mark(entry);
        return found;
    }
    static BOOL WINAPI Close(HANDLE listing) {
        ++FindCloses();
        return ::FindClose(listing);
    }

    static HANDLE WINAPI RecordFindFirstA(LPCSTR pattern, LPWIN32_FIND_DATAA) {
        RecordCall(std::string("FindFirstFileA ") + pattern);
        ::SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    static HANDLE WINAPI RecordFindFirstW(LPCWSTR pattern, FINDEX_INFO_LEVELS, LPVOID, FINDEX_SEARCH_OPS, LPVOID,
                                          DWORD) {
        RecordCall("FindFirstFileExW " + Utf8(pattern));
        ::SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }

    // Real listings of both kinds with the junctions named, opens and
    // closes counted.
    static void Install(ScopedSystemCalls& calls, std::set<std::wstring> links = {}) {
        HandleWalkSeam::Install(calls, links);
        LinkNames() = std::move(links);
        FindOpens() = 0;
        FindCloses() = 0;
        calls->FindFirstFileA = &FindFirstA;
        calls->FindNextFileA = &FindNextA;
        calls->FindFirstFileExW = &FindFirstW;
        calls->FindNextFileW = &FindNextW;
        calls->FindClose = &Close;
    }
    // The same with the junctions named in the ANSI code page.
    static void Install(ScopedSystemCalls& calls, std::initializer_list<const char*> links) {
        std::set<std::wstring> wide;
        for (const char* name : links) wide.insert(Wide(name));
        Install(calls, std::move(wide));
    }
    // Listings that open nothing and record what they were asked for.
    static void InstallRecorder(ScopedSystemCalls& calls) {
        calls->FindFirstFileA = &RecordFindFirstA;
        calls->FindFirstFileExW = &RecordFindFirstW;
        HandleWalkSeam::InstallRecorder(calls);
    }
};

}  // namespace kestrune::test

#endif  // KESTRUNE_TEST_WALK_SEAM_H
