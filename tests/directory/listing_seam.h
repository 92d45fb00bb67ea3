// Directory listings through the seam, for the walk tests: listings of the
// real file system in which named entries carry FILE_ATTRIBUTE_REPARSE_POINT
// as a junction does; listings whose opens and closes are counted; and a
// listing that records what it was asked for and opens nothing.
//
// Wine cannot make a junction (it refuses FSCTL_SET_REPARSE_POINT, and
// CreateSymbolicLinkA does nothing), so a real directory stands for the
// junction and its contents for the contents of the junction's target.
#ifndef KESTRUNE_TEST_LISTING_SEAM_H
#define KESTRUNE_TEST_LISTING_SEAM_H

#include <windows.h>

#include <set>
#include <string>

#include "support/scoped_system_calls.h"

namespace kestrune::test {

struct ListingSeam {
    // Entries of these names are reported as junctions.
    static std::set<std::string>& JunctionNames() {
        static std::set<std::string> names;
        return names;
    }
    static int& Opens() {
        static int opens = 0;
        return opens;
    }
    static int& Closes() {
        static int closes = 0;
        return closes;
    }

    static void Mark(WIN32_FIND_DATAA* entry) {
        if (JunctionNames().count(entry->cFileName)) entry->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    }
    static HANDLE WINAPI FindFirst(LPCSTR pattern, LPWIN32_FIND_DATAA entry) {
        HANDLE listing = ::FindFirstFileA(pattern, entry);
        if (listing != INVALID_HANDLE_VALUE) {
            ++Opens();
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
        ++Closes();
        return ::FindClose(listing);
    }
    static HANDLE WINAPI RecordFindFirst(LPCSTR pattern, LPWIN32_FIND_DATAA) {
        RecordCall(std::string("FindFirstFileA ") + pattern);
        ::SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }

    // Real listings with the junctions named, opens and closes counted.
    static void Install(ScopedSystemCalls& calls, std::set<std::string> junctions = {}) {
        JunctionNames() = std::move(junctions);
        Opens() = 0;
        Closes() = 0;
        calls->FindFirstFileA = &FindFirst;
        calls->FindNextFileA = &FindNext;
        calls->FindClose = &Close;
    }
    // Listings that open nothing and record what they were asked for.
    static void InstallRecorder(ScopedSystemCalls& calls) { calls->FindFirstFileA = &RecordFindFirst; }
};

}  // namespace kestrune::test

#endif  // KESTRUNE_TEST_LISTING_SEAM_H
