// Directory listings through the seam, for the walk tests: listings of the
// real file system in which named entries carry FILE_ATTRIBUTE_REPARSE_POINT
// as a junction does; listings whose opens and closes are counted; and a
// listing that records what it was asked for and opens nothing. The search
// lists by name (FindFirstFileA), the delete through directory handles
// (HandleWalkSeam): both kinds count, and both show the junctions.
//
// Wine cannot make a junction (it refuses FSCTL_SET_REPARSE_POINT, and
// CreateSymbolicLinkA does nothing), so a real directory stands for the
// junction and its contents for the contents of the junction's target.
#ifndef KESTRUNE_TEST_LISTING_SEAM_H
#define KESTRUNE_TEST_LISTING_SEAM_H

#include <windows.h>

#include <set>
#include <string>

#include "support/handle_walk_seam.h"
#include "support/scoped_system_calls.h"

namespace kestrune::test {

struct ListingSeam {
    // Entries of these names are reported as junctions.
    static std::set<std::string>& JunctionNames() {
        static std::set<std::string> names;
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

    static void Mark(WIN32_FIND_DATAA* entry) {
        if (JunctionNames().count(entry->cFileName)) entry->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    }
    static HANDLE WINAPI FindFirst(LPCSTR pattern, LPWIN32_FIND_DATAA entry) {
        HANDLE listing = ::FindFirstFileA(pattern, entry);
        if (listing != INVALID_HANDLE_VALUE) {
            ++FindOpens();
            Mark(entry);
        }
        return listing;
    }
    static BOOL WINAPI FindNext(HANDLE listing, LPWIN32_FIND_DATAA entry) {
        const BOOL found = ::FindNextFileA(listing, entry);
        if (found) Mark(entry);
        return found;
    }
    static BOOL WINAPI Close(HANDLE listing) {
        ++FindCloses();
        return ::FindClose(listing);
    }
    static HANDLE WINAPI RecordFindFirst(LPCSTR pattern, LPWIN32_FIND_DATAA) {
        RecordCall(std::string("FindFirstFileA ") + pattern);
        ::SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }

    // Real listings with the junctions named, opens and closes counted.
    static void Install(ScopedSystemCalls& calls, std::set<std::string> junctions = {}) {
        std::set<std::wstring> wide;
        for (const std::string& name : junctions) wide.insert(std::wstring(name.begin(), name.end()));
        HandleWalkSeam::Install(calls, std::move(wide));
        JunctionNames() = std::move(junctions);
        FindOpens() = 0;
        FindCloses() = 0;
        calls->FindFirstFileA = &FindFirst;
        calls->FindNextFileA = &FindNext;
        calls->FindClose = &Close;
    }
    // Listings that open nothing and record what they were asked for.
    static void InstallRecorder(ScopedSystemCalls& calls) {
        calls->FindFirstFileA = &RecordFindFirst;
        HandleWalkSeam::InstallRecorder(calls);
    }
};

}  // namespace kestrune::test

#endif  // KESTRUNE_TEST_LISTING_SEAM_H
