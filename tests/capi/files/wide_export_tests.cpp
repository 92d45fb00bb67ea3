// The program's directory, the path split and the search's list through
// the C functions: buffers and size queries, accessors, the matching rule.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "KestruneApi.h"
#include "capi/files/wide_tree.h"

using kestrune::test::ScopedSystemCalls;
using kestrune::test::Search;
using kestrune::test::SearchOf;
using kestrune::test::Sorted;
using kestrune::test::Utf8;
using kestrune::test::WideScratchTree;
using kestrune::test::WideStrings;

namespace {

using TextCall = DWORD(WINAPI*)(const WCHAR*, WCHAR*, DWORD*);

// The meaning of the count depends on the code: after success it is the length without the
// terminator, after ERROR_INSUFFICIENT_BUFFER it is the capacity needed, terminator included.
struct TextResult {
    DWORD code;
    std::wstring text;
    DWORD count;  // *pcchBuffer afterwards
};

// Calls `call` with a buffer of `capacity` WCHARs that starts as "before".
TextResult CallWithBuffer(TextCall call, const std::wstring& path, DWORD capacity) {
    // The extra element is a guard that exists even when the capacity is 0.
    std::wstring buffer(capacity + 1, L'#');
    const wchar_t before[] = L"before";
    // "before" takes 7 WCHARs with its terminator. Smaller buffers simply stay filled with "#".
    if (capacity >= 7) std::memcpy(&buffer[0], before, sizeof before);
    DWORD count = capacity;
    // A capacity of 0 is passed with a null buffer, which is the form of a size query.
    const DWORD code = call(path.c_str(), capacity == 0 ? nullptr : &buffer[0], &count);
    // Nothing at or past the capacity is ever written.
    EXPECT_EQ(L'#', buffer[capacity]) << Utf8(path);
    // The text ends at the first terminator. If there is none, find returns npos and the whole
    // buffer comes back, guard included, so a missing terminator shows up as wrong text.
    return {code, buffer.substr(0, buffer.find(L'\0')), count};
}

}  // namespace

TEST(PathSplit, DirectoryAndFileNameThroughCallerBuffers) {
    // The split is at the last backslash, which stays with the directory. A forward slash doesn't
    // count, so "C:/A/b.txt" is all file name. Without a backslash the directory call fails and
    // must leave "before" in the buffer, while the name call still succeeds. Surrogates, even the
    // lone 0xDC00, pass through unchanged.
    const struct {
        std::wstring path;
        DWORD directoryCode;
        std::wstring directory, name;
    } cases[] = {
        {L"C:\\A\\b.txt", ERROR_SUCCESS, L"C:\\A\\", L"b.txt"},
        {L"C:\\\x4E2D\x6587\\caf\xE9\xD83D\xDE00.txt", ERROR_SUCCESS, L"C:\\\x4E2D\x6587\\",
         L"caf\xE9\xD83D\xDE00.txt"},
        {L"C:\\A\\", ERROR_SUCCESS, L"C:\\A\\", L""},
        {L"C:\\Down\\setup.exe?id=7", ERROR_SUCCESS, L"C:\\Down\\", L"setup.exe?id=7"},
        {L"C:\\A\\\xDC00", ERROR_SUCCESS, L"C:\\A\\", L"\xDC00"},
        {L"b.txt", ERROR_NOT_FOUND, L"before", L"b.txt"},
        {L"C:/A/b.txt", ERROR_NOT_FOUND, L"before", L"C:/A/b.txt"},
        {L"", ERROR_NOT_FOUND, L"before", L""},
    };
    for (const auto& c : cases) {
        // 64 WCHARs hold any result in the table and leave room for the "before" marker.
        TextResult directory = CallWithBuffer(&KestruneGetPathDirectory, c.path, 64);
        EXPECT_EQ(c.directoryCode, directory.code) << Utf8(c.path);
        EXPECT_EQ(c.directory, directory.text) << Utf8(c.path);
        if (c.directoryCode == ERROR_SUCCESS) {
            EXPECT_EQ(c.directory.size(), directory.count);
        }

        const TextResult name = CallWithBuffer(&KestruneGetPathFileName, c.path, 64);
        EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), name.code) << Utf8(c.path);
        EXPECT_EQ(c.name, name.text) << Utf8(c.path);
        EXPECT_EQ(c.name.size(), name.count);

        // Too small by one, and the size query: the capacity needed, nothing written.
        const DWORD needed = static_cast<DWORD>(c.name.size() + 1);
        // For "b.txt" 6 are needed, so 5 and 0 are tried. For an empty name 1 is needed, and both
        // tries are size queries. The suffix in 0ul gives both list elements the same type, as the
        // initializer list requires.
        for (const DWORD capacity : {needed - 1, 0ul}) {
            const TextResult small = CallWithBuffer(&KestruneGetPathFileName, c.path, capacity);
            EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), small.code) << Utf8(c.path);
            EXPECT_EQ(needed, small.count) << Utf8(c.path);
        }
    }
    // 100,000 characters split as any other path.
    const std::wstring huge = L"C:\\T\\" + std::wstring(100000, L'x');
    // The capacity is exactly the name plus its terminator, so this also checks the upper edge of
    // a long result.
    EXPECT_EQ(std::wstring(100000, L'x'), CallWithBuffer(&KestruneGetPathFileName, huge, 100001).text);
    // The directory is 5 characters long, so 64 is plenty: the capacity needed follows the result
    // and not the 100,005 characters of the path.
    EXPECT_EQ(L"C:\\T\\", CallWithBuffer(&KestruneGetPathDirectory, huge, 64).text);
}

TEST(ProgramDirectory, IsTheProgramsDirectoryWithOneBackslash) {
    DWORD needed = 0;
    // The size query. An ASSERT, because the buffer below is allocated from the value it returns.
    ASSERT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), KestruneGetProgramDirectory(nullptr, &needed));
    std::wstring buffer(needed, L'#');
    DWORD count = needed;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneGetProgramDirectory(&buffer[0], &count));
    // The size query counted the terminator and the successful call doesn't, hence the difference
    // of one.
    ASSERT_EQ(needed - 1, count);
    const std::wstring directory = buffer.substr(0, count);
    // Protects the index size() - 2 below, which would wrap around for a shorter string.
    ASSERT_GE(directory.size(), 2u);
    EXPECT_EQ(L'\\', directory.back());
    EXPECT_NE(L'\\', directory[directory.size() - 2]);
    // Appending the name directly works only if the backslash is already there. The check also
    // ties the test to its executable's name: renaming the program means changing this string.
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW((directory + L"capi_files_tests.exe").c_str()))
        << Utf8(directory);
}

namespace {

// A program path of 600 characters in a Unicode directory, which needs more
// than the first buffer; or a failing call.
const std::wstring kLongProgramDirectory = L"C:\\" + std::wstring(580, L'\x5BA2') + L"\\";

// Stands in for GetModuleFileNameW with a path of 3 + 580 + 1 + 10 = 594 characters. The
// comparison is <= because the terminator needs a place too: a capacity of 594 is still too small,
// 595 is enough.
DWORD WINAPI LongModuleFileName(HMODULE, LPWSTR buffer, DWORD capacity) {
    const std::wstring path = kLongProgramDirectory + L"client.exe";
    if (capacity <= path.size()) {
        // The cut copy has no terminator, so a caller that treats it as a finished string would
        // read past its buffer.
        std::memcpy(buffer, path.c_str(), capacity * sizeof(wchar_t));
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        // A result equal to the capacity is how the caller recognises a cut path and knows to try
        // again with a larger buffer.
        return capacity;
    }
    std::memcpy(buffer, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    return static_cast<DWORD>(path.size());
}

DWORD WINAPI FailingModuleFileName(HMODULE, LPWSTR, DWORD) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    // Zero means failure; the reason is in the last error set just before.
    return 0;
}

}  // namespace

TEST(ProgramDirectory, LongerThanMaxPathOrNotAtAll) {
    ScopedSystemCalls calls;
    // From here on the library sees the long path, so success depends on it enlarging its own
    // buffer until the whole path fits.
    calls->GetModuleFileNameW = &LongModuleFileName;
    WCHAR buffer[1024];
    DWORD count = 1024;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneGetProgramDirectory(buffer, &count));
    // Building the string from the count checks the count as well: it must be 584, without the
    // terminator.
    EXPECT_EQ(kLongProgramDirectory, std::wstring(buffer, count));

    calls->GetModuleFileNameW = &FailingModuleFileName;
    // The successful call left 584 in the count, so it is set again. The checks below then show
    // that a failure changes neither the count nor the buffer, and that the system's error code is
    // passed on.
    count = 1024;
    buffer[0] = L'#';
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), KestruneGetProgramDirectory(buffer, &count));
    EXPECT_EQ(1024u, count);
    EXPECT_EQ(L'#', buffer[0]);
}

TEST(FileSearch, ThePatternIsMatchedInEveryDirectory) {
    WideScratchTree tree;
    // A trailing backslash makes a directory. "dir.txt" is a directory whose name matches *.txt,
    // and it holds a file that doesn't, so listing directories by mistake would show.
    tree.Make({L"D\\", L"D\\a.txt", L"D\\b.log", L"D\\noext", L"D\\Sub\\", L"D\\Sub\\c.txt", L"D\\Sub\\Deep\\",
               L"D\\Sub\\Deep\\e.txt", L"D\\dir.txt\\", L"D\\dir.txt\\f.log", L"D\\.cache\\", L"D\\.cache\\g.txt"});
    tree.Make({L"D\\hidden.txt"}, FILE_ATTRIBUTE_HIDDEN);
    tree.Make({L"D\\readonly.txt"}, FILE_ATTRIBUTE_READONLY);
    // Matching ignores case, so "A.TXT" finds a.txt, and "?" stands for one character. "Sub"
    // matches only a directory, which gives success with an empty list. Hidden and read-only files
    // are found like others.
    const struct {
        std::wstring pattern;
        bool recursive;
        WideStrings found;
    } cases[] = {
        // Subdirectories are searched whether or not their names match;
        // directories are never in the list, even when they match.
        {L"*.txt", true,
         Sorted(tree.Paths({L"D\\a.txt", L"D\\hidden.txt", L"D\\readonly.txt", L"D\\Sub\\c.txt", L"D\\Sub\\Deep\\e.txt",
                            L"D\\.cache\\g.txt"}))},
        {L"*.txt", false, Sorted(tree.Paths({L"D\\a.txt", L"D\\hidden.txt", L"D\\readonly.txt"}))},
        {L"e.txt", true, tree.Paths({L"D\\Sub\\Deep\\e.txt"})},
        {L"*.log", true, Sorted(tree.Paths({L"D\\b.log", L"D\\dir.txt\\f.log"}))},
        {L"?.log", false, tree.Paths({L"D\\b.log"})},
        {L"A.TXT", false, tree.Paths({L"D\\a.txt"})},
        {L"*", false,
         Sorted(tree.Paths({L"D\\a.txt", L"D\\b.log", L"D\\noext", L"D\\hidden.txt", L"D\\readonly.txt"}))},
        // The platform's own rule: *.* is every name, with or without a dot.
        {L"*.*", false,
         Sorted(tree.Paths({L"D\\a.txt", L"D\\b.log", L"D\\noext", L"D\\hidden.txt", L"D\\readonly.txt"}))},
        {L"Sub", true, {}},
    };
    for (const auto& c : cases) {
        const Search search = SearchOf(tree / L"D", c.pattern, c.recursive);
        EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), search.code) << Utf8(c.pattern);
        // The paths are compared as they come, so SearchOf has to return them in the order Sorted
        // gives.
        EXPECT_EQ(c.found, search.paths) << Utf8(c.pattern) << " recursive=" << c.recursive;
    }
    // A directory that is not there, or a file.
    const Search missing = SearchOf(tree / L"Missing", L"*.txt", true);
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), missing.code);
    // For a file in place of a directory only failure is required, not a particular code.
    EXPECT_NE(static_cast<DWORD>(ERROR_SUCCESS), SearchOf(tree / L"D\\a.txt", L"*", false).code);
}

TEST(FileSearch, TheListIsASnapshotReadByIndex) {
    WideScratchTree tree;
    tree.Make({L"D\\", L"D\\a.txt", L"D\\b.txt"});
    HKESTRUNE_FILES files = nullptr;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneSearchFiles((tree / L"D").c_str(), L"*", FALSE, &files));
    DWORD count = 0;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneGetFileCount(files, &count));
    ASSERT_EQ(2u, count);
    const WCHAR* first = nullptr;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneGetFile(files, 0, &first));
    // The files go; the snapshot does not change.
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneDeleteDirectoryTree((tree / L"D").c_str()));
    const WCHAR* path = L"untouched";
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_FOUND), KestruneGetFile(files, 2, &path));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_FOUND), KestruneGetFile(files, MAXDWORD, &path));
    EXPECT_EQ(std::wstring(L"untouched"), path);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneGetFile(files, 0, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneGetFileCount(files, nullptr));
    EXPECT_EQ(Sorted(tree.Paths({L"D\\a.txt", L"D\\b.txt"})), Sorted(kestrune::test::PathsOf(files)));
    EXPECT_EQ(std::wstring(first), kestrune::test::PathsOf(files)[0]);
    KestruneReleaseFiles(files);

    // An empty result is a list too.
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneCreateDirectoryTree((tree / L"E").c_str()));
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneSearchFiles((tree / L"E").c_str(), L"*", TRUE, &files));
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneGetFileCount(files, &count));
    EXPECT_EQ(0u, count);
    KestruneReleaseFiles(files);
}

TEST(FileSearch, ARelativeDirectoryGivesFullPaths) {
    WideScratchTree tree;
    tree.Make({L"D\\", L"D\\a.txt"});
    // The current directory belongs to the whole process, so it is put back before any result is
    // checked; otherwise later tests would resolve relative paths from here.
    wchar_t saved[MAX_PATH] = {};
    ASSERT_NE(0u, ::GetCurrentDirectoryW(MAX_PATH, saved));
    ASSERT_TRUE(::SetCurrentDirectoryW(tree.root().c_str()));
    const Search plain = SearchOf(L"D", L"*", true);
    // Dot segments and a trailing forward slash must be resolved, so this spelling yields the same
    // full paths as plain "D".
    const Search dotted = SearchOf(L".\\D\\..\\D/", L"*", true);
    // Deleting by relative path has to run while the scratch root is still current, since "D"
    // would otherwise name something else.
    const DWORD deleted = KestruneDeleteDirectoryTree(L"D");
    ::SetCurrentDirectoryW(saved);
    EXPECT_EQ(tree.Paths({L"D\\a.txt"}), plain.paths);
    EXPECT_EQ(tree.Paths({L"D\\a.txt"}), dotted.paths);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), deleted);
    EXPECT_FALSE(tree.Exists(L"D"));
}
