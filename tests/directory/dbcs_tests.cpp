// The path utilities and walks under a double-byte ANSI code page (932,
// which Wine takes from the Japanese locale that the test runs under). The
// characters used end in the byte 0x5C, the backslash: 表 (95 5C) and ソ
// (83 5C). Only real backslashes may count as separators.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "Kestrune.h"
#include "support/scratch_tree.h"
#include "support/scoped_system_calls.h"

using kestrune::test::ScopedSystemCalls;
using kestrune::test::ScratchTree;
using Strings = std::vector<std::string>;

namespace {

const std::string kHyo = "\x95\x5C";
const std::string kSo = "\x83\x5C";

// The names of every entry directly in `directory`, sorted.
Strings EntriesOf(const std::string& directory) {
    Strings names;
    WIN32_FIND_DATAA entry{};
    HANDLE listing = ::FindFirstFileA((directory + "\\*").c_str(), &entry);
    if (listing == INVALID_HANDLE_VALUE) return names;
    do {
        if (std::strcmp(entry.cFileName, ".") != 0 && std::strcmp(entry.cFileName, "..") != 0) {
            names.push_back(entry.cFileName);
        }
    } while (::FindNextFileA(listing, &entry));
    ::FindClose(listing);
    std::sort(names.begin(), names.end());
    return names;
}

Strings Sorted(Strings texts) {
    std::sort(texts.begin(), texts.end());
    return texts;
}

class DoubleByteCodePage : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(932u, ::GetACP()) << "run under a Japanese locale (LANG=ja_JP.UTF-8)";
        // 表\{a.txt ソ\{b.txt 表1.txt}}, and beside 表 the files 表.txt and 表x.txt.
        const std::string names[] = {kHyo + "\\",
                                     kHyo + "\\a.txt",
                                     kHyo + "\\" + kSo + "\\",
                                     kHyo + "\\" + kSo + "\\b.txt",
                                     kHyo + "\\" + kSo + "\\" + kHyo + "1.txt",
                                     kHyo + ".txt",
                                     kHyo + "x.txt"};
        for (const std::string& name : names) tree.Make({name.c_str()});
    }

    ScratchTree tree;
};

}  // namespace

TEST_F(DoubleByteCodePage, PathsSplitOnlyAtRealBackslashes) {
    std::string output = "before";
    EXPECT_EQ(0, CDirectoryEx::GetFileName("C:\\A\\" + kHyo + ".txt", output));
    EXPECT_EQ(kHyo + ".txt", output);
    EXPECT_EQ(0, CDirectoryEx::GetFilePath("C:\\A\\" + kHyo + ".txt", output));
    EXPECT_EQ("C:\\A\\", output);
    output = "before";
    EXPECT_EQ(-1, CDirectoryEx::GetFilePath(kHyo + ".txt", output));
    EXPECT_EQ("before", output);
}

TEST_F(DoubleByteCodePage, SearchFileNamesFilesThatExist) {
    Strings found;
    CDirectoryEx::SearchFile(tree / kHyo, true, "*", found);
    EXPECT_EQ(Sorted(tree.Paths({(kHyo + "\\a.txt").c_str(), (kHyo + "\\" + kSo + "\\b.txt").c_str(),
                                 (kHyo + "\\" + kSo + "\\" + kHyo + "1.txt").c_str()})),
              Sorted(found));
    found.clear();
    CDirectoryEx::SearchFile(tree / kHyo, false, kSo + "\\" + kHyo + "*", found);
    EXPECT_EQ(tree.Paths({(kHyo + "\\" + kSo + "\\" + kHyo + "1.txt").c_str()}), found);
    for (const std::string& path : found) EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA(path.c_str()));
}

TEST_F(DoubleByteCodePage, DeleteDirectoryRemovesOnlyTheDirectoryNamed) {
    CDirectoryEx::DeleteDirectory(tree / kHyo);
    EXPECT_EQ(Sorted({kHyo + ".txt", kHyo + "x.txt"}), EntriesOf(tree.root()));
}

TEST_F(DoubleByteCodePage, AWalkOfATextEndingInHalfACharacterDoesNothing) {
    // With a backslash appended, \x95 would become 表 and the walk would
    // list 表*; \x83 would become the empty directory ソ, and remove it.
    tree.Make({(kSo + "\\").c_str()});
    Strings found;
    CDirectoryEx::SearchFile(tree / kHyo.substr(0, 1), true, "*", found);
    EXPECT_EQ(Strings{}, found);
    CDirectoryEx::DeleteDirectory(tree / kHyo.substr(0, 1));
    CDirectoryEx::DeleteDirectory(tree / kSo.substr(0, 1));
    EXPECT_EQ(Sorted({kHyo, kHyo + ".txt", kHyo + "x.txt", kSo}), EntriesOf(tree.root()));
}

TEST_F(DoubleByteCodePage, CreateMultipleDirectoryCreatesWholeNames) {
    EXPECT_EQ(1, CDirectoryEx::CreateMultipleDirectory(tree / "New\\" + kSo + "\\" + kHyo + "\\"));
    EXPECT_EQ(Strings{kSo}, EntriesOf(tree / "New"));
    EXPECT_EQ(Strings{kHyo}, EntriesOf(tree / "New\\" + kSo));
}

namespace {

BOOL WINAPI DesktopEndingInATrailByte(HWND, LPSTR path, int, BOOL) {
    std::strcpy(path, ("C:\\users\\" + kHyo).c_str());
    return TRUE;
}

}  // namespace

TEST_F(DoubleByteCodePage, DesktopFolderGetsItsBackslash) {
    ScopedSystemCalls calls;
    calls->SHGetSpecialFolderPathA = &DesktopEndingInATrailByte;
    std::string folder;
    ASSERT_EQ(0, CDirectoryEx::GetDesktopFolder(folder));
    EXPECT_EQ("C:\\users\\" + kHyo + "\\", folder);
}
