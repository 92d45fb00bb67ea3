// The UTF-16 directory functions on real trees under Wine: Unicode names
// under the code page the run was started with, trees deeper than MAX_PATH,
// the refusals through the seam, links, and the delete-first rule.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "KestruneApi.h"
#include "capi/files/wide_tree.h"
#include "directory/wide_directory.h"
#include "directory/wide_path_text.h"
#include "directory/wide_search.h"

using kestrune::test::AttributesOf;
using kestrune::test::Long;
using kestrune::test::ScopedSystemCalls;
using kestrune::test::Search;
using kestrune::test::SearchOf;
using kestrune::test::Sorted;
using kestrune::test::Utf8;
using kestrune::test::WideListingSeam;
using kestrune::test::WideScratchTree;
using kestrune::test::WideStrings;

namespace {

// Typed as DWORD because ERROR_SUCCESS is a signed constant, while the functions return an
// unsigned DWORD and EXPECT_EQ compares the two types as they are. The static_cast<DWORD> on other
// codes below is there for the same reason.
constexpr DWORD kSuccess = ERROR_SUCCESS;

// Names in Chinese, Greek, Cyrillic, an emoji (a surrogate pair) and café:
// none of them fits code page 1252 whole, and café does not fit 932.
const std::wstring kChinese = L"\x4E2D\x6587";                                             // 中文
const std::wstring kChineseFile = L"\x6587\x4EF6.txt";                                     // 文件.txt
const std::wstring kGreek = L"\x0395\x03BB\x03BB\x03B7\x03BD\x03B9\x03BA\x03AC";           // Ελληνικά
const std::wstring kGreekFile = L"\x03B1\x03C1\x03C7\x03B5\x03AF\x03BF.txt";               // αρχείο.txt
const std::wstring kCyrillic = L"\x041A\x0438\x0440\x0438\x043B\x043B\x0438\x0446\x0430";  // Кириллица
const std::wstring kCyrillicFile = L"\x0444\x0430\x0439\x043B.txt";                        // файл.txt
// One character but two wchar_t units on Windows, so every length or ? count over a name with it
// must count two.
const std::wstring kEmoji = L"\xD83D\xDE00";                                               // 😀
// The é has to end the literal: a \x escape takes in every hex digit that follows it. Extensions
// are therefore added with +, and the literals that go on after an escape go on with a dot or
// another backslash.
const std::wstring kCafe = L"caf\xE9";

// U\ with a directory and a file under each name, and beside U a file and
// a directory whose names start the same, which nothing may touch.
class UnicodeTree : public testing::Test {
protected:
    void SetUp() override {
        // A trailing backslash marks a directory, and each directory is listed before what it
        // holds. U.txt and U2 share the first letter with U, so a delete that compared only the
        // start of the text would take them too.
        tree.Make({L"U\\", L"U\\plain.txt", L"U\\" + kChinese + L"\\", L"U\\" + kChinese + L"\\" + kChineseFile,
                   L"U\\" + kGreek + L"\\", L"U\\" + kGreek + L"\\" + kGreekFile, L"U\\" + kCyrillic + L"\\",
                   L"U\\" + kCyrillic + L"\\" + kCyrillicFile, L"U\\" + kEmoji + L"\\",
                   L"U\\" + kEmoji + L"\\" + kEmoji + L".txt", L"U\\" + kCafe + L"\\",
                   L"U\\" + kCafe + L"\\" + kCafe + L".txt", L"U\\" + kCafe + L"\\" + kEmoji + kChinese + L".log",
                   L"U.txt", L"U2\\", L"U2\\" + kCafe + L".txt"});
    }

    // The seven files below U, without the directories, since a search returns files only. Sorted
    // because a listing promises no order; expectations of a single path need no sorting.
    WideStrings AllFiles() const {
        return Sorted(tree.Paths({L"U\\plain.txt", L"U\\" + kChinese + L"\\" + kChineseFile,
                                  L"U\\" + kGreek + L"\\" + kGreekFile, L"U\\" + kCyrillic + L"\\" + kCyrillicFile,
                                  L"U\\" + kEmoji + L"\\" + kEmoji + L".txt", L"U\\" + kCafe + L"\\" + kCafe + L".txt",
                                  L"U\\" + kCafe + L"\\" + kEmoji + kChinese + L".log"}));
    }

    WideScratchTree tree;
};

}  // namespace

TEST(CodePage, IsTheOneTheRunAskedFor) {
    // The same tests run under 1252 and under 932 (from the locale).
    const char* expected = std::getenv("KESTRUNE_EXPECTED_CODE_PAGE");
    // An ASSERT, not an EXPECT: atoi on a null pointer is undefined, so the test has to stop here
    // when the variable is not set.
    ASSERT_NE(nullptr, expected);
    EXPECT_EQ(static_cast<UINT>(std::atoi(expected)), ::GetACP());
}

TEST_F(UnicodeTree, SearchFindsEachFileUnderItsTrueName) {
    const struct {
        std::wstring pattern;
        bool recursive;
        WideStrings found;
    } cases[] = {
        {L"*", true, AllFiles()},
        {L"*", false, tree.Paths({L"U\\plain.txt"})},
        {L"*.txt", true,
         Sorted(tree.Paths({L"U\\plain.txt", L"U\\" + kChinese + L"\\" + kChineseFile,
                            L"U\\" + kGreek + L"\\" + kGreekFile, L"U\\" + kCyrillic + L"\\" + kCyrillicFile,
                            L"U\\" + kEmoji + L"\\" + kEmoji + L".txt", L"U\\" + kCafe + L"\\" + kCafe + L".txt"}))},
        {kCafe + L".txt", true, tree.Paths({L"U\\" + kCafe + L"\\" + kCafe + L".txt"})},
        {L"CAF\xC9.TXT", true, tree.Paths({L"U\\" + kCafe + L"\\" + kCafe + L".txt"})},
        {kEmoji + L"*", true,
         Sorted(tree.Paths(
             {L"U\\" + kEmoji + L"\\" + kEmoji + L".txt", L"U\\" + kCafe + L"\\" + kEmoji + kChinese + L".log"}))},
        {L"\x6587*", true, tree.Paths({L"U\\" + kChinese + L"\\" + kChineseFile})},
        {L"?????.txt", true, tree.Paths({L"U\\plain.txt"})},
        {L"*.log", false, {}},
        {L"nothing-matches", true, {}},
    };
    for (const auto& c : cases) {
        // With and without the trailing backslash the results must be the same text, so a
        // separator is neither doubled nor lost when paths are joined.
        for (const std::wstring& directory : {tree / L"U", tree / L"U\\"}) {
            const Search search = SearchOf(directory, c.pattern, c.recursive);
            EXPECT_EQ(kSuccess, search.code) << Utf8(c.pattern);
            EXPECT_EQ(c.found, search.paths) << Utf8(directory) << " " << Utf8(c.pattern) << " " << c.recursive;
        }
    }
    // The expected paths are built by the test itself; reading their attributes shows that files
    // really exist under them, so equal text above means paths that open.
    for (const std::wstring& path : AllFiles()) EXPECT_NE(INVALID_FILE_ATTRIBUTES, AttributesOf(path)) << Utf8(path);
}

TEST_F(UnicodeTree, DeleteRemovesAllOfItAndNothingBeside) {
    EXPECT_EQ(kSuccess, KestruneDeleteDirectoryTree((tree / L"U").c_str()));
    EXPECT_FALSE(tree.Exists(L"U"));
    for (const std::wstring& kept : WideStrings{L"U.txt", L"U2\\" + kCafe + L".txt"})
        EXPECT_TRUE(tree.Exists(kept)) << Utf8(kept);
    // Gone already: the platform's code for a missing directory.
    const DWORD again = KestruneDeleteDirectoryTree((tree / L"U").c_str());
    // Either code is accepted, as the test does not depend on which of the two the platform picks
    // for a directory that is not there.
    EXPECT_TRUE(again == ERROR_FILE_NOT_FOUND || again == ERROR_PATH_NOT_FOUND) << again;
}

TEST_F(UnicodeTree, CreateMakesEveryLevelUnderItsName) {
    // U and the emoji directory exist already; the Greek, café and Chinese levels below are new.
    // One call thus has to pass over levels that are there and make three more.
    const std::wstring path = tree / (L"U\\" + kEmoji + L"\\" + kGreek + L"\\" + kCafe + L"\\" + kChinese);
    EXPECT_EQ(kSuccess, KestruneCreateDirectoryTree(path.c_str()));
    EXPECT_TRUE(tree.IsDirectory(L"U\\" + kEmoji + L"\\" + kGreek + L"\\" + kCafe + L"\\" + kChinese));
    // There before counts as made.
    EXPECT_EQ(kSuccess, KestruneCreateDirectoryTree(path.c_str()));
    EXPECT_EQ(kSuccess, KestruneCreateDirectoryTree((path + L"\\").c_str()));
}

TEST(WideTrees, DeeperThanMaxPathAreCreatedSearchedAndDeleted) {
    WideScratchTree tree;
    std::wstring relative = L"L";
    // Each level adds a backslash, its number, a dash, four units of café and two of the emoji: 9
    // units for levels 0 to 9 and 10 for levels 10 to 59. With the leading L that is 1 + 90 + 500
    // = 591 units, past the 520 of twice MAX_PATH even before the scratch root is counted.
    for (int level = 0; level < 60; ++level) relative += L"\\" + std::to_wstring(level) + L"-" + kCafe + kEmoji;
    const std::wstring deepest = tree / relative;
    ASSERT_GT(deepest.size(), 2u * MAX_PATH);
    ASSERT_EQ(kSuccess, KestruneCreateDirectoryTree(deepest.c_str()));
    ASSERT_TRUE(tree.IsDirectory(relative));
    // One file at the top, one a level down and one at the very bottom, so the walk must report
    // from short and long paths alike.
    tree.Make({relative + L"\\" + kChineseFile, L"L\\top.txt", L"L\\0-" + kCafe + kEmoji + L"\\second.txt"});

    // Installed only after the tree is made, so that the log holds nothing but the search's own
    // listings.
    ScopedSystemCalls calls;
    WideListingSeam::Install(calls);
    // The search opens one listing per directory: L itself and the 60 levels below it give the 61
    // expected next. A count of more would mean a directory listed twice, one of fewer a level
    // left out.
    const Search search = SearchOf(tree / L"L", L"*", true);
    EXPECT_EQ(kSuccess, search.code);
    // Every listing in the form that takes any length.
    EXPECT_EQ(61u, ScopedSystemCalls::CallLog().size());
    for (const std::string& pattern : ScopedSystemCalls::CallLog()) EXPECT_EQ("\\\\?\\", pattern.substr(0, 4));
    // In the caller's spelling: the \\?\ form the walk used stays inside.
    EXPECT_EQ(Sorted({deepest + L"\\" + kChineseFile, tree / L"L\\top.txt",
                      tree / (L"L\\0-" + kCafe + kEmoji + L"\\second.txt")}),
              search.paths);

    EXPECT_EQ(kSuccess, KestruneDeleteDirectoryTree((tree / L"L").c_str()));
    EXPECT_FALSE(tree.Exists(L"L"));
}

TEST(WideTrees, RefusalsReachNoListing) {
    WideScratchTree tree;
    tree.Make({L"T\\", L"T\\keep.txt"});
    // Going up from a drive's root stays at the root, so 20 steps reach it from any scratch
    // directory no more than 20 levels deep. The text has to be resolved before it can be seen to
    // name a root.
    std::wstring upwards = tree.root();
    for (int level = 0; level < 20; ++level) upwards += L"\\..";
    // Built by count, because a literal converted from a pointer ends at its first NUL and would
    // give an empty string.
    const std::wstring nul(1, L'\0');
    // Far over the 32,767 units that Windows takes for a path even in its long form, so the length
    // alone must refuse it.
    const std::wstring huge = tree / L"T\\" + std::wstring(100000, L'x');
    ScopedSystemCalls calls;
    // From here to the end of the test every call is a refusal, and the log checked at the end
    // must still be empty: each text is judged before the disk is looked at.
    WideListingSeam::InstallRecorder(calls);

    // Roots, which no delete empties (the other functions take them).
    for (const std::wstring& root :
         {std::wstring(L"\\"), std::wstring(L"/"), std::wstring(L"C:"), std::wstring(L"C:\\"), std::wstring(L"c:/\\"),
          std::wstring(L"\\\\server\\share"), std::wstring(L"//server/share/"), std::wstring(L"\\\\?\\C:\\"),
          std::wstring(L"\\\\?\\C:"), std::wstring(L"\\??\\C:\\"), std::wstring(L"\\\\.\\C:\\"),
          std::wstring(L"\\\\?\\UNC\\server\\share\\"), std::wstring(L"\\??\\UNC\\server\\share"),
          std::wstring(L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1"),
          std::wstring(L"\\\\.\\GLOBALROOT\\Device\\Mup\\server\\share"),
          std::wstring(L"\\\\?\\GLOBALROOT\\Device\\Mup\\server\\share\\"),
          std::wstring(L"\\\\?\\GLOBALROOT\\Device\\LanmanRedirector\\server\\share"),
          std::wstring(L"\\\\?\\GLOBALROOT\\Device\\LanmanRedirector\\;X:0000000000012345\\server\\share"),
          std::wstring(L"\\\\?\\GLOBALROOT\\Device\\Mup\\;LanmanRedirector\\server\\share"),
          std::wstring(L"\\\\?\\Volume{0d8b3f2c-0000-0000-0000-100000000000}\\"),
          // Reached through relative components.
          std::wstring(L"C:\\windows\\.."), std::wstring(L"C:\\.\\"), std::wstring(L"\\\\server\\share\\dir\\.."),
          upwards}) {
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneDeleteDirectoryTree(root.c_str())) << Utf8(root);
    }

    // Texts that name no directory: refused by every function.
    const struct {
        // The text given as the directory and the code that delete, create and search must all
        // return for it.
        std::wstring path;
        DWORD code;
    } refused[] = {
        {L"", ERROR_INVALID_PARAMETER},
        // The literal form takes . and .. as names.
        {L"\\\\?\\C:\\windows\\..", ERROR_INVALID_PARAMETER},
        {L"\\\\?\\" + tree.root() + L"\\T\\.", ERROR_INVALID_PARAMETER},
        // Wildcards would list other entries.
        {tree / L"T*", ERROR_INVALID_PARAMETER},
        {tree / L"?", ERROR_INVALID_PARAMETER},
        {tree / L"T\\<", ERROR_INVALID_PARAMETER},
        {huge, ERROR_FILENAME_EXCED_RANGE},
        {std::wstring(100000, L'\\'), ERROR_FILENAME_EXCED_RANGE},
    };
    for (const auto& c : refused) {
        // Only the first 80 units go into a failure message, since two of the texts are about
        // 100,000 long.
        const std::string shown = Utf8(c.path.substr(0, 80));
        EXPECT_EQ(c.code, KestruneDeleteDirectoryTree(c.path.c_str())) << shown;
        EXPECT_EQ(c.code, KestruneCreateDirectoryTree(c.path.c_str())) << shown;
        HKESTRUNE_FILES files = nullptr;
        EXPECT_EQ(c.code, KestruneSearchFiles(c.path.c_str(), L"*", TRUE, &files)) << shown;
        // A refused search leaves the output handle null, so a caller has nothing to release after
        // a failure.
        EXPECT_EQ(nullptr, files);
    }

    // Patterns that lead out of the directory, or name no file of it.
    for (const std::wstring pattern : {L"", L"..", L"...", L". .", L"..\\*", L"../*", L"Sub\\*.txt", L"\\*", L"/*",
                                       L"C:*", L"C:\\*", L"*:stream", L"\\\\server\\share\\*"}) {
        HKESTRUNE_FILES files = nullptr;
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER),
                  KestruneSearchFiles((tree / L"T").c_str(), pattern.c_str(), TRUE, &files))
            << Utf8(pattern);
        EXPECT_EQ(nullptr, files);
    }

    HKESTRUNE_FILES files = nullptr;
    // A pattern that is too long gets the range code, not the invalid-parameter code of the
    // malformed patterns above.
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE),
              KestruneSearchFiles((tree / L"T").c_str(), std::wstring(100000, L'*').c_str(), TRUE, &files));
    EXPECT_EQ(nullptr, files);

    // A NUL would end the text for the platform: refused by the inner functions.
    KestruneFileList list;
    // The / binds before the +, so the NUL is added to the finished path. Cut at the NUL, this
    // text would name T itself and the whole directory would be deleted.
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER),
              kestrune::wide::DeleteDirectoryTree(tree / L"T" + nul + L"more"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER),
              kestrune::wide::DeleteDirectoryTree(tree / L"T\\keep.txt" + nul + L"\\x"));
    // Cut at the NUL this would create N, which is why N is checked to be absent below.
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER),
              kestrune::wide::CreateDirectoryTree(tree / L"N" + nul + L"\\M"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER),
              kestrune::wide::SearchFiles(tree / L"T" + nul + L"x", L"*", true, list));
    // Cut at the NUL the pattern would be a plain * and match every file instead of none.
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER),
              kestrune::wide::SearchFiles(tree / L"T", L"*" + nul + L".txt", true, list));
    EXPECT_EQ(0u, list.Count());

    EXPECT_EQ(std::vector<std::string>{}, ScopedSystemCalls::CallLog());
    EXPECT_TRUE(tree.Exists(L"T\\keep.txt"));
    EXPECT_FALSE(tree.Exists(L"N"));
    // The create call was given T* as well; had it reached the disk, a directory of that name
    // might now stand here.
    EXPECT_FALSE(tree.Exists(L"T*"));
}

TEST(WideTrees, NullPointersAreRefused) {
    // A null handle is an invalid parameter, unlike a released or foreign handle, which gets
    // ERROR_INVALID_HANDLE from the accessors.
    const DWORD invalid = ERROR_INVALID_PARAMETER;
    EXPECT_EQ(invalid, KestruneCreateDirectoryTree(nullptr));
    EXPECT_EQ(invalid, KestruneDeleteDirectoryTree(nullptr));
    EXPECT_EQ(invalid, KestruneGetProgramDirectory(nullptr, nullptr));
    DWORD capacity = 10;
    EXPECT_EQ(invalid, KestruneGetProgramDirectory(nullptr, &capacity));
    // The capacity is both input and output; a refusal must leave the caller's 10 in place.
    EXPECT_EQ(10u, capacity);
    WCHAR buffer[10];
    EXPECT_EQ(invalid, KestruneGetPathDirectory(nullptr, buffer, &capacity));
    EXPECT_EQ(invalid, KestruneGetPathFileName(L"C:\\a", buffer, nullptr));
    HKESTRUNE_FILES files = nullptr;
    EXPECT_EQ(invalid, KestruneSearchFiles(nullptr, L"*", TRUE, &files));
    EXPECT_EQ(invalid, KestruneSearchFiles(L"C:\\windows", nullptr, TRUE, &files));
    EXPECT_EQ(invalid, KestruneSearchFiles(L"C:\\windows", L"*", TRUE, nullptr));
    DWORD count = 7;
    EXPECT_EQ(invalid, KestruneGetFileCount(nullptr, &count));
    EXPECT_EQ(7u, count);
    const WCHAR* path = nullptr;
    EXPECT_EQ(invalid, KestruneGetFile(nullptr, 0, &path));
    // Release returns nothing, so the check is simply that a null handle comes back without a
    // crash.
    KestruneReleaseFiles(nullptr);
}

TEST(WideTrees, CreateReportsTheDeepestLevel) {
    WideScratchTree tree;
    tree.Make({L"File"});
    // The rows run in order on one tree. The second asks again for A\B\C, now existing, and must
    // still succeed. In the fourth, A\..\R\.\Q becomes R\Q, and A\R must not appear, as it would
    // if the .. were merely dropped. An empty present or absent means there is nothing to check.
    const struct {
        std::wstring path;
        DWORD code;
        std::wstring present, absent;
    } cases[] = {
        {tree / L"A\\B\\C", ERROR_SUCCESS, L"A\\B\\C", L""},
        {tree / L"A\\B\\C\\", ERROR_SUCCESS, L"A\\B\\C", L""},
        // Slashes separate, as the platform reads them.
        {tree / L"S/T/", ERROR_SUCCESS, L"S\\T", L""},
        // Relative components are resolved first.
        {tree / L"A\\..\\R\\.\\Q", ERROR_SUCCESS, L"R\\Q", L"A\\R"},
        // A file stands where the directory should be, or above it.
        {tree / L"File", ERROR_ALREADY_EXISTS, L"", L""},
        {tree / L"File\\Below", ERROR_PATH_NOT_FOUND, L"", L"File\\Below"},
        {L"\\\\?\\" + tree.root() + L"\\Literal\\" + kCafe, ERROR_SUCCESS, L"Literal\\" + kCafe, L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.code, KestruneCreateDirectoryTree(c.path.c_str())) << Utf8(c.path);
        if (!c.present.empty()) {
            EXPECT_TRUE(tree.IsDirectory(c.present)) << Utf8(c.present);
        }
        if (!c.absent.empty()) {
            EXPECT_FALSE(tree.Exists(c.absent)) << Utf8(c.absent);
        }
    }
    // ERROR_ALREADY_EXISTS must mean that the file was left alone, not replaced by a directory.
    EXPECT_FALSE(tree.IsDirectory(L"File"));
    // A root has nothing to make.
    EXPECT_EQ(kSuccess, KestruneCreateDirectoryTree(L"C:\\"));
}

TEST(WideTrees, DeleteRemovesEveryKindOfEntryAndLeavesTheParent) {
    // A fresh tree for each spelling, since the first delete leaves nothing for the second.
    for (const wchar_t* suffix : {L"", L"\\"}) {
        WideScratchTree tree;
        // The parent gets an attribute that can be lost: if the delete cleared attributes one
        // level too high, the comparison at the end would show it.
        ASSERT_TRUE(::SetFileAttributesW(tree.root().c_str(), FILE_ATTRIBUTE_HIDDEN));
        const DWORD parentBefore = ::GetFileAttributesW(tree.root().c_str());
        tree.Make({L"T\\", L"T\\plain.txt", L"T\\noext", L"T\\.cache\\", L"T\\.cache\\entry", L"T\\Sub\\",
                   L"T\\Sub\\" + kGreek + L"\\", L"T\\Sub\\" + kGreek + L"\\" + kGreekFile});
        // Windows refuses to delete a read-only file or remove a read-only directory, so the
        // delete has to clear that attribute for these entries, for Sub and for T itself.
        tree.Make({L"T\\readonly.txt", L"T\\Sub\\" + kGreek + L"\\readonly"}, FILE_ATTRIBUTE_READONLY);
        tree.Make({L"T\\hidden.txt"}, FILE_ATTRIBUTE_HIDDEN);
        tree.Make({L"T\\system.sys"}, FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
        ASSERT_TRUE(::SetFileAttributesW((tree / L"T\\Sub").c_str(), FILE_ATTRIBUTE_READONLY));
        ASSERT_TRUE(::SetFileAttributesW((tree / L"T").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));

        EXPECT_EQ(kSuccess, KestruneDeleteDirectoryTree((tree / L"T" + suffix).c_str()));

        EXPECT_FALSE(tree.Exists(L"T"));
        EXPECT_EQ(parentBefore, ::GetFileAttributesW(tree.root().c_str()));
    }
}

TEST(WideTrees, DeleteGivesTheFirstFailureAndRemovesTheRest) {
    WideScratchTree tree;
    tree.Make({L"T\\", L"T\\a.txt", L"T\\Keep\\", L"T\\Keep\\busy.txt", L"T\\Keep\\z.txt", L"T\\Gone\\",
               L"T\\Gone\\x.txt", L"T\\z.txt", L"file.txt"});
    // Share mode 0 lets no one else open the file, not even to delete it, for as long as this
    // handle is open.
    HANDLE busy = ::CreateFileW((tree / L"T\\Keep\\busy.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, busy);
    // busy.txt is refused first; Keep and T then cannot go because they are not empty. The result
    // must be the first code, which names the cause, and not the ERROR_DIR_NOT_EMPTY that follows
    // from it.
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), KestruneDeleteDirectoryTree((tree / L"T").c_str()));
    ::CloseHandle(busy);
    for (const wchar_t* kept : {L"T", L"T\\Keep", L"T\\Keep\\busy.txt"}) EXPECT_TRUE(tree.Exists(kept)) << Utf8(kept);
    // The siblings of the busy file and the rest of T must be gone: a failure is remembered, but
    // the walk goes on.
    for (const wchar_t* gone : {L"T\\a.txt", L"T\\Keep\\z.txt", L"T\\Gone", L"T\\z.txt"}) {
        EXPECT_FALSE(tree.Exists(gone)) << Utf8(gone);
    }
    // A file is no directory: nothing is deleted.
    EXPECT_EQ(static_cast<DWORD>(ERROR_DIRECTORY), KestruneDeleteDirectoryTree((tree / L"file.txt").c_str()));
    EXPECT_TRUE(tree.Exists(L"file.txt"));
}

TEST(WideTrees, LinksAreRemovedAndNeverFollowed) {
    WideScratchTree tree;
    // Link stands for a junction whose target holds target.txt; EmptyLink
    // for one that the system lets go.
    tree.Make({L"T\\", L"T\\a.txt", L"T\\Link\\", L"T\\Link\\target.txt", L"T\\EmptyLink\\", L"T\\Sub\\",
               L"T\\Sub\\b.txt", L"W\\", L"W\\Link\\", L"W\\Link\\target.txt"});
    ScopedSystemCalls calls;
    // Any directory with one of these names is reported as a link, though on disk it is an
    // ordinary directory. Removing one therefore succeeds only when it is empty, whereas a real
    // junction would go whatever its target held.
    WideListingSeam::Install(calls, {L"Link", L"EmptyLink"});

    const Search search = SearchOf(tree / L"T", L"*", true);
    EXPECT_EQ(Sorted(tree.Paths({L"T\\a.txt", L"T\\Sub\\b.txt"})), search.paths);
    EXPECT_EQ(WideListingSeam::Opens(), WideListingSeam::Closes());

    // The target's contents stay, so the non-empty stand-in stays, and the tree with it.
    EXPECT_EQ(static_cast<DWORD>(ERROR_DIR_NOT_EMPTY), KestruneDeleteDirectoryTree((tree / L"T").c_str()));
    EXPECT_TRUE(tree.Exists(L"T\\Link\\target.txt"));
    // EmptyLink goes because the system can remove an empty directory, and a link that stays does
    // not keep its siblings from being removed.
    for (const wchar_t* gone : {L"T\\a.txt", L"T\\EmptyLink", L"T\\Sub"}) EXPECT_FALSE(tree.Exists(gone)) << Utf8(gone);

    // The directory named is itself a link: only the link goes.
    EXPECT_EQ(static_cast<DWORD>(ERROR_DIR_NOT_EMPTY), KestruneDeleteDirectoryTree((tree / L"W\\Link").c_str()));
    EXPECT_TRUE(tree.Exists(L"W\\Link\\target.txt"));
    EXPECT_EQ(WideListingSeam::Opens(), WideListingSeam::Closes());
}

TEST(WideTrees, EveryListingOpenedIsClosed) {
    WideScratchTree tree;
    tree.Make({L"T\\", L"T\\a.txt", L"T\\Sub\\", L"T\\Sub\\Deep\\", L"T\\Sub\\Deep\\b.txt", L"T\\Other\\"});
    ScopedSystemCalls calls;
    WideListingSeam::Install(calls);
    // a.txt and b.txt are the only files, so both patterns find two: Sub, Deep and Other are
    // walked but never returned, even for *.
    EXPECT_EQ(2u, SearchOf(tree / L"T", L"*.txt", true).paths.size());
    EXPECT_EQ(2u, SearchOf(tree / L"T", L"*", true).paths.size());
    EXPECT_EQ(kSuccess, KestruneDeleteDirectoryTree((tree / L"T").c_str()));
    EXPECT_FALSE(tree.Exists(L"T"));
    // Without this, the equality below would also hold as 0 == 0 if no call went through the seam.
    EXPECT_GT(WideListingSeam::Opens(), 0);
    EXPECT_EQ(WideListingSeam::Opens(), WideListingSeam::Closes());
}

// The delete is tried before any attribute is touched. Attributes belong to the file and not to
// one of its names, so clearing them first would also change the file as seen through its other
// name.
TEST(WideTrees, DeleteLeavesTheAttributesOfWhatItRemovesAtOnce) {
    WideScratchTree tree;
    tree.Make({L"T\\", L"T\\" + kCafe + L".txt"});
    // One file with two names: one in the tree, one outside it.
    ASSERT_TRUE(
        ::CreateHardLinkW((tree / L"outside.txt").c_str(), (tree / (L"T\\" + kCafe + L".txt")).c_str(), nullptr));
    // Hidden alone does not stop a delete, so there is no refusal here that would justify changing
    // attributes.
    ASSERT_TRUE(::SetFileAttributesW((tree / L"outside.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(kSuccess, KestruneDeleteDirectoryTree((tree / L"T").c_str()));
    EXPECT_FALSE(tree.Exists(L"T"));
    // Masked, because the file may carry other attributes, such as archive, that the test does not
    // care about.
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN),
              ::GetFileAttributesW((tree / L"outside.txt").c_str()) & FILE_ATTRIBUTE_HIDDEN);
}

namespace {

// The directory whose listing turns "late.txt" read-only once it has
// listed it, as another program might between the listing and the delete.
std::wstring lateDirectory;

// A plain function pointer cannot capture anything, so the directory comes from lateDirectory. The
// entry is filled before the file changes, so the caller holds attributes without read-only while
// the disk already has it.
BOOL WINAPI FindNextMakingLateReadOnly(HANDLE listing, LPWIN32_FIND_DATAW entry) {
    const BOOL found = ::FindNextFileW(listing, entry);
    // found is tested first: at the end of a listing the entry is not to be read, and skipping the
    // branch leaves the last error of FindNextFileW for the caller.
    if (found && std::wstring(entry->cFileName) == L"late.txt") {
        ::SetFileAttributesW((lateDirectory + L"late.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    }
    return found;
}

}  // namespace

TEST(WideTrees, DeleteRemovesAFileMadeReadOnlyAfterItWasListed) {
    WideScratchTree tree;
    tree.Make({L"T\\", L"T\\a.txt", L"T\\late.txt", L"T\\z.txt"});
    // Set before the hook goes in, and with the trailing backslash, because the hook appends the
    // file name directly.
    lateDirectory = tree / L"T\\";
    ScopedSystemCalls calls;
    // Only the next-entry call is replaced. That is enough, as a subdirectory's listing starts
    // with the . entry and late.txt comes later. The delete must then learn of read-only from the
    // refusal, not from what was listed.
    calls->FindNextFileW = &FindNextMakingLateReadOnly;
    EXPECT_EQ(kSuccess, KestruneDeleteDirectoryTree((tree / L"T").c_str()));
    EXPECT_FALSE(tree.Exists(L"T"));
}

TEST(WideTrees, LoneSurrogatesNameOnlyWhatTheyName) {
    WideScratchTree tree;
    // U+FFFD, which a lossy conversion would make of a lone surrogate.
    tree.Make({L"T\\", L"T\\\xFFFD\\", L"T\\\xFFFD\\keep.txt", L"T\\a\xFFFD.txt"});
    const std::wstring lone = tree / L"T\\\xD800";
    const DWORD deleted = KestruneDeleteDirectoryTree(lone.c_str());
    // No such directory exists, so success could only mean that the name had been turned into
    // U+FFFD and the wrong directory deleted.
    EXPECT_NE(kSuccess, deleted);
    EXPECT_TRUE(tree.Exists(L"T\\\xFFFD\\keep.txt"));
    const Search search = SearchOf(tree / L"T", L"a\xDC00.txt", true);
    EXPECT_EQ(kSuccess, search.code);
    EXPECT_EQ(WideStrings{}, search.paths);
    // Made exactly as named, or not at all.
    if (KestruneCreateDirectoryTree(lone.c_str()) == kSuccess) {
        EXPECT_TRUE(tree.IsDirectory(L"T\\\xD800"));
    }
    EXPECT_FALSE(tree.Exists(L"T\\\xFFFD\\\xD800"));
}

TEST(WideTrees, ALiteralPathBeyondTheLongestIsRefusedBeforeAnyLevelIsMade) {
    WideScratchTree tree;
    // \\?\...\L\xxx...\xxx...: every level but the last few would fit.
    std::wstring path = L"\\\\?\\" + tree.root() + L"\\L";
    while (path.size() <= kestrune::wide::kLongestPath) path += L"\\" + std::wstring(200, L'x');
    // Each pass of the loop adds 201 units, a backslash and 200 x, and stops at the first length
    // over the limit, so the path is too long by at most 201.
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE), KestruneCreateDirectoryTree(path.c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE), KestruneDeleteDirectoryTree(path.c_str()));
    // L would be the first level made if the length were checked only as each level is reached,
    // leaving a partial tree behind a failed call.
    EXPECT_FALSE(tree.Exists(L"L"));
}

namespace {

// Listings of anything below a directory named Locked are refused, as for
// a directory the caller may not list.
HANDLE WINAPI FindFirstRefusingLocked(LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID entry, FINDEX_SEARCH_OPS search,
                                      LPVOID filter, DWORD flags) {
    // The closing backslash matters: listing T asks for a pattern in T, which does not contain
    // \Locked\, so the entry Locked is still seen. Listing Locked itself, or Deep below it, does
    // contain it and is refused.
    if (std::wstring(pattern).find(L"\\Locked\\") != std::wstring::npos) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return ::FindFirstFileExW(pattern, level, entry, search, filter, flags);
}

}  // namespace

TEST(WideTrees, ASubdirectoryThatCannotBeListedIsLeftOutAndTheSearchGoesOn) {
    WideScratchTree tree;
    tree.Make({L"T\\", L"T\\a.txt", L"T\\Locked\\", L"T\\Locked\\l.txt", L"T\\Locked\\Deep\\",
               L"T\\Locked\\Deep\\d.txt", L"T\\Z\\", L"T\\Z\\z.txt"});
    ScopedSystemCalls calls;
    calls->FindFirstFileExW = &FindFirstRefusingLocked;
    // Locked must be skipped whether the pattern matches every name or only some, and Z, which
    // follows it in name order, must still be searched.
    for (const wchar_t* pattern : {L"*", L"*.txt"}) {
        const Search search = SearchOf(tree / L"T", pattern, true);
        EXPECT_EQ(kSuccess, search.code) << Utf8(pattern);
        EXPECT_EQ(Sorted(tree.Paths({L"T\\a.txt", L"T\\Z\\z.txt"})), search.paths) << Utf8(pattern);
    }
    // The directory searched itself is no subdirectory: its refusal is the result.
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), SearchOf(tree / L"T\\Locked\\Deep", L"*", true).code);
}
