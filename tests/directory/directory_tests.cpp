// Path splitting on tables of cases, and the directory utilities on real
// trees under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "Kestrune.h"
#include "directory/path_text.h"
#include "support/scratch_tree.h"
#include "support/scoped_system_calls.h"

using kestrune::test::RecordCall;
using kestrune::test::ScopedSystemCalls;
using kestrune::test::ScratchTree;
using Strings = std::vector<std::string>;

TEST(PathText, DirectoryPrefixesStopAtTheLastBackslash) {
    struct Case {
        std::string path;
        Strings prefixes;
    };
    const Case cases[] = {
        {"C:\\Data\\Logs\\today.txt", {"C:", "C:\\Data", "C:\\Data\\Logs"}},
        {"C:\\Data\\Logs\\", {"C:", "C:\\Data", "C:\\Data\\Logs"}},
        {"\\\\server\\share\\New\\", {"", "\\", "\\\\server", "\\\\server\\share", "\\\\server\\share\\New"}},
        {"\\Top", {""}},
        {"", {}},
        {"bare", {}},
        {"C:/A/B/", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.prefixes, kestrune::DirectoryPrefixes(c.path)) << c.path;
}

TEST(PathText, FilePathKeepsTheBackslashOrLeavesTheOutput) {
    struct Case {
        std::string path;
        long result;
        std::string output;  // starts as "before"
    };
    const Case cases[] = {
        {"C:\\A\\b.txt", 0, "C:\\A\\"},
        {"C:\\A\\", 0, "C:\\A\\"},
        {"C:\\", 0, "C:\\"},
        {"\\", 0, "\\"},
        {"C:\\A/b.txt", 0, "C:\\"},
        {"b.txt", -1, "before"},
        {"C:/A/b.txt", -1, "before"},
        {"", -1, "before"},
    };
    for (const Case& c : cases) {
        std::string output = "before";
        EXPECT_EQ(c.result, CDirectoryEx::GetFilePath(c.path, output)) << c.path;
        EXPECT_EQ(c.output, output) << c.path;
    }
}

TEST(PathText, FileNameIsCutToNineCharactersWhenItHoldsAForbiddenOne) {
    struct Case {
        std::string path;
        long result;
        std::string output;  // starts as "before"
    };
    const Case cases[] = {
        {"C:\\A\\b.txt", 0, "b.txt"},
        {"C:\\A\\", 0, ""},
        {"C:\\A\\a-long-file-name.txt", 0, "a-long-file-name.txt"},
        {"C:\\Down\\setup.exe?id=7", 0, "setup.exe"},
        {"C:\\A\\x:y", 0, "x:y"},
        {"C:\\A\\report|a2.txt", 0, "report|a2"},
        {"C:\\A\\ninechar*", 0, "ninechar*"},
        {"C:\\A\\sub/dir/name.txt", 0, "sub/dir/n"},
        {"C:\\A\\\"quoted\".txt", 0, "\"quoted\"."},
        {"C:\\A\\<angled>.txt", 0, "<angled>."},
        {"b.txt", -1, "b.txt"},
        // No backslash: the whole path, without the character check.
        {"C:/A/setup.exe?id=7", -1, "C:/A/setup.exe?id=7"},
        {"", -1, "before"},
    };
    for (const Case& c : cases) {
        std::string output = "before";
        EXPECT_EQ(c.result, CDirectoryEx::GetFileName(c.path, output)) << c.path;
        EXPECT_EQ(c.output, output) << c.path;
    }
}

TEST(PathText, ModuleDirectoryNeedsAWholePathWithABackslash) {
    const std::string full = "C:\\Program Files\\Client\\client.exe";
    const std::string longest = "C:\\" + std::string(MAX_PATH - 4, 'x');  // 259 characters
    const std::string cut = longest + "y";                                // did not fit
    struct Case {
        std::string buffer;
        DWORD copied;
        std::optional<std::string> directory;
    };
    const Case cases[] = {
        {full, static_cast<DWORD>(full.size()), "C:\\Program Files\\Client\\"},
        {longest, MAX_PATH - 1, "C:\\"},
        {cut, MAX_PATH, std::nullopt},
        {"client.exe", 10, std::nullopt},
        {"", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.directory, kestrune::ModuleDirectory(c.buffer.c_str(), c.copied, MAX_PATH)) << c.buffer;
    }
}

TEST(ApplicationPath, IsTheProgramsDirectoryWithOneBackslash) {
    std::string path = "before";
    ASSERT_EQ(0, CDirectoryEx::GetApplicationPath(path));
    ASSERT_GE(path.size(), 2u);
    EXPECT_EQ('\\', path.back());
    EXPECT_NE('\\', path[path.size() - 2]);
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA((path + "directory_tests.exe").c_str())) << path;
}

TEST(CreateMultipleDirectory, CreatesEveryPrefixAndReportsTheLast) {
    ScratchTree tree;
    tree.Make({"File"});
    struct Case {
        std::string path;
        long result;
        Strings present;
        Strings absent;
    };
    const Case cases[] = {
        {tree / "A\\B\\C\\", 1, {"A", "A\\B", "A\\B\\C"}, {}},
        // The deepest directory existed before: 0, though all are present.
        {tree / "A\\B\\C\\", 0, {"A\\B\\C"}, {}},
        // The text after the last backslash is a file name.
        {tree / "F\\G\\file.txt", 1, {"F", "F\\G"}, {"F\\G\\file.txt"}},
        // A file stands where the directory should be.
        {tree / "File\\", 0, {}, {}},
        // Slashes separate nothing.
        {[&] {
             std::string slashed = tree / "S/T/";
             std::replace(slashed.begin(), slashed.end(), '\\', '/');
             return slashed;
         }(),
         0, {}, {"S"}},
        {"", 0, {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, CDirectoryEx::CreateMultipleDirectory(c.path)) << c.path;
        for (const std::string& name : c.present) {
            EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, ::GetFileAttributesA((tree / name).c_str()) & FILE_ATTRIBUTE_DIRECTORY)
                << name;
        }
        for (const std::string& name : c.absent) EXPECT_FALSE(tree.Exists(name)) << name;
    }
}

TEST(DeleteDirectory, RemovesTheTreeWithOrWithoutTrailingBackslash) {
    for (const char* suffix : {"", "\\"}) {
        ScratchTree tree;
        // The parent's attributes must stay as they are.
        ASSERT_TRUE(::SetFileAttributesA(tree.root().c_str(), FILE_ATTRIBUTE_HIDDEN));
        const DWORD parentBefore = ::GetFileAttributesA(tree.root().c_str());
        tree.Make({"T\\", "T\\plain.txt", "T\\noext", "T\\.cache\\", "T\\.cache\\entry", "T\\Sub\\",
                   "T\\Sub\\Deep\\", "T\\Sub\\Deep\\deep.txt"});
        tree.Make({"T\\readonly.txt", "T\\Sub\\Deep\\readonly"}, FILE_ATTRIBUTE_READONLY);
        tree.Make({"T\\hidden.txt"}, FILE_ATTRIBUTE_HIDDEN);
        tree.Make({"T\\system.sys"}, FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
        ASSERT_TRUE(::SetFileAttributesA((tree / "T\\Sub").c_str(), FILE_ATTRIBUTE_READONLY));
        ASSERT_TRUE(::SetFileAttributesA((tree / "T").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));

        CDirectoryEx::DeleteDirectory(tree / "T" + suffix);

        EXPECT_FALSE(tree.Exists("T")) << suffix;
        EXPECT_EQ(parentBefore, ::GetFileAttributesA(tree.root().c_str())) << suffix;
    }
}

TEST(DeleteDirectory, AFileInUseKeepsItsDirectoriesAndTheRestGoes) {
    ScratchTree tree;
    tree.Make({"T\\", "T\\a.txt", "T\\Keep\\", "T\\Keep\\busy.txt", "T\\Keep\\z.txt", "T\\Gone\\",
               "T\\Gone\\x.txt", "T\\z.txt"});
    HANDLE busy = ::CreateFileA((tree / "T\\Keep\\busy.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, busy);

    CDirectoryEx::DeleteDirectory(tree / "T");
    ::CloseHandle(busy);

    for (const char* kept : {"T", "T\\Keep", "T\\Keep\\busy.txt"}) EXPECT_TRUE(tree.Exists(kept)) << kept;
    for (const char* gone : {"T\\a.txt", "T\\Keep\\z.txt", "T\\Gone", "T\\z.txt"}) {
        EXPECT_FALSE(tree.Exists(gone)) << gone;
    }
}

TEST(DeleteDirectory, AMissingDirectoryOrAFileDeletesNothing) {
    ScratchTree tree;
    tree.Make({"file.txt", "Other\\", "Other\\inside.txt"});
    CDirectoryEx::DeleteDirectory(tree / "Missing");
    CDirectoryEx::DeleteDirectory(tree / "file.txt");
    for (const char* kept : {"file.txt", "Other\\inside.txt"}) EXPECT_TRUE(tree.Exists(kept)) << kept;
}

namespace {

// Listings of the real file system in which the entries named here carry
// FILE_ATTRIBUTE_REPARSE_POINT as a junction does. Wine cannot make a
// junction (it refuses FSCTL_SET_REPARSE_POINT, and CreateSymbolicLinkA does
// nothing), so a real directory stands for the junction and its contents for
// the contents of the junction's target.
std::set<std::string> junctionNames;

void MarkJunction(WIN32_FIND_DATAA* entry) {
    if (junctionNames.count(entry->cFileName)) entry->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
}

HANDLE WINAPI FindFirstWithJunctions(LPCSTR pattern, LPWIN32_FIND_DATAA entry) {
    HANDLE listing = ::FindFirstFileA(pattern, entry);
    if (listing != INVALID_HANDLE_VALUE) MarkJunction(entry);
    return listing;
}

BOOL WINAPI FindNextWithJunctions(HANDLE listing, LPWIN32_FIND_DATAA entry) {
    const BOOL found = ::FindNextFileA(listing, entry);
    if (found) MarkJunction(entry);
    return found;
}

HANDLE WINAPI RecordFindFirst(LPCSTR pattern, LPWIN32_FIND_DATAA) {
    RecordCall(std::string("FindFirstFileA ") + pattern);
    ::SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
}

}  // namespace

TEST(DeleteDirectory, AJunctionIsRemovedWithoutWalkingIt) {
    ScratchTree tree;
    // Link: a junction whose target holds target.txt; EmptyLink: one that
    // the system lets go (here: an empty directory).
    tree.Make({"T\\", "T\\a.txt", "T\\Link\\", "T\\Link\\target.txt", "T\\EmptyLink\\", "T\\Sub\\", "T\\Sub\\b.txt"});
    ScopedSystemCalls calls;
    calls->FindFirstFileA = &FindFirstWithJunctions;
    calls->FindNextFileA = &FindNextWithJunctions;
    junctionNames = {"Link", "EmptyLink"};

    CDirectoryEx::DeleteDirectory(tree / "T");

    // The target's contents stay, so the non-empty stand-in stays, and the tree with it.
    EXPECT_TRUE(tree.Exists("T\\Link\\target.txt"));
    for (const char* gone : {"T\\a.txt", "T\\EmptyLink", "T\\Sub"}) EXPECT_FALSE(tree.Exists(gone)) << gone;
}

TEST(DirectoryWalks, AnEmptyPathListsNothing) {
    // An empty path must not become the root of the current drive.
    ScopedSystemCalls calls;
    calls->FindFirstFileA = &RecordFindFirst;
    CDirectoryEx::DeleteDirectory("");
    Strings found = {"earlier"};
    CDirectoryEx::SearchFile("", true, "*", found);
    EXPECT_EQ(Strings{"earlier"}, found);
    EXPECT_EQ(Strings{}, ScopedSystemCalls::CallLog());
}
