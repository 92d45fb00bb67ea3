// Path splitting on tables of cases, and the directory utilities on real
// trees under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "Kestrune.h"
#include "directory/failing_allocation.h"
#include "directory/path_text.h"
#include "support/scoped_system_calls.h"
#include "support/scratch_tree.h"
#include "support/walk_seam.h"

using kestrune::LeadBytes;
using kestrune::test::WalkSeam;
using kestrune::test::ScopedSystemCalls;
using kestrune::test::ScratchTree;
using Strings = std::vector<std::string>;

namespace {

// The directory prefixes of `path` as texts.
Strings DirectoryPrefixes(const std::string& path, const LeadBytes& lead = LeadBytes()) {
    Strings prefixes;
    // Each length counts the bytes before a separating backslash, so the backslash itself is left
    // out: "C:\Data\Logs\" gives 2, 7 and 12. A path that starts with a backslash gives 0 first,
    // which becomes an empty text here.
    for (std::size_t length : kestrune::DirectoryPrefixLengths(path, lead)) prefixes.push_back(path.substr(0, length));
    return prefixes;
}

// The lead bytes of code page 932, as the platform describes it.
LeadBytes JapaneseLeadBytes() {
    LeadBytes lead;
    // 0x95 and 0x83, the first bytes of the two characters used below, both lie in this range,
    // while 0x5C lies in neither range: a backslash can end a character but not begin one. A
    // LeadBytes with nothing marked serves as a single-byte code page.
    lead.Mark(0x81, 0x9F);
    lead.Mark(0xE0, 0xFC);
    return lead;
}

// Characters of code page 932 whose trail byte is 0x5C, the backslash.
const std::string kHyo = "\x95\x5C";  // U+8868
const std::string kSo = "\x83\x5C";   // U+30BD

}  // namespace

TEST(PathText, DirectoryPrefixesStopAtTheLastBackslash) {
    struct Case {
        std::string path;
        Strings prefixes;
    };
    // What follows the last backslash counts as a file name and adds no prefix, so the first two
    // rows give the same list. In the share row the two leading backslashes stand at offsets 0 and
    // 1 and give the prefixes "" and "\". A slash is no separator, so the last row gives nothing.
    const Case cases[] = {
        {"C:\\Data\\Logs\\today.txt", {"C:", "C:\\Data", "C:\\Data\\Logs"}},
        {"C:\\Data\\Logs\\", {"C:", "C:\\Data", "C:\\Data\\Logs"}},
        {"\\\\server\\share\\New\\", {"", "\\", "\\\\server", "\\\\server\\share", "\\\\server\\share\\New"}},
        {"\\Top", {""}},
        {"", {}},
        {"bare", {}},
        {"C:/A/B/", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.prefixes, DirectoryPrefixes(c.path)) << c.path;
}

TEST(PathText, FilePathKeepsTheBackslashOrLeavesTheOutput) {
    struct Case {
        std::string path;
        long result;
        std::string output;  // starts as "before"
    };
    // The cut falls just after the last backslash, which stays: in "C:\A/b.txt" that is offset 2,
    // so "C:\" comes back and "A/b.txt" is taken for the name. Without a backslash the result is
    // -1 and the caller's text is not touched.
    const Case cases[] = {
        {"C:\\A\\b.txt", 0, "C:\\A\\"}, {"C:\\A\\", 0, "C:\\A\\"}, {"C:\\", 0, "C:\\"},          {"\\", 0, "\\"},
        {"C:\\A/b.txt", 0, "C:\\"},     {"b.txt", -1, "before"},   {"C:/A/b.txt", -1, "before"}, {"", -1, "before"},
    };
    for (const Case& c : cases) {
        // Set anew for each case, so that an output left alone can be told from one that was
        // emptied.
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
    // The cut keeps the first nine characters wherever the forbidden one stands, so it may remain:
    // "ninechar*" is exactly nine long and keeps its star, and "sub/dir/n" keeps both slashes. A
    // shorter name such as "x:y" stays whole. Unlike GetFilePath, the call writes the output even
    // when it returns -1, except for an empty path.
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

TEST(PathText, EachForbiddenCharacterCutsALongNameToNine) {
    // A backslash cannot follow the last one, so it is not among these.
    for (const char forbidden : std::string("/:*?\"<>|")) {
        // The forbidden character comes eleventh, after ten letters. A cut at that character would
        // leave "abcdefghij"; the expected "abcdefghi" shows that the length of nine decides, not
        // the position.
        const std::string name = std::string("abcdefghij") + forbidden + "klm.txt";
        std::string output = "before";
        EXPECT_EQ(0, CDirectoryEx::GetFileName("C:\\A\\" + name, output)) << forbidden;
        EXPECT_EQ("abcdefghi", output) << forbidden;
    }
}

TEST(PathText, DoubleByteCharactersAreNeverSplit) {
    const LeadBytes single;
    const LeadBytes japanese = JapaneseLeadBytes();
    // In a single-byte code page the same bytes split as they always did.
    EXPECT_EQ(Strings({"C:", "C:\\\x95"}), DirectoryPrefixes("C:\\" + kHyo + "x.txt", single));
    // The 0x5C inside each character is stepped over, so only the three real backslashes end a
    // prefix.
    EXPECT_EQ(Strings({"C:", "C:\\" + kHyo, "C:\\" + kHyo + "\\" + kSo}),
              DirectoryPrefixes("C:\\" + kHyo + "\\" + kSo + "\\", japanese));
    // Two such characters in a row: the scan has to go forward by whole characters, since the byte
    // before a 0x5C does not tell by itself whether it begins a character or ends one.
    EXPECT_EQ(Strings({"C:"}), DirectoryPrefixes("C:\\" + kHyo + kSo + "x", japanese));

    // An empty optional stands for a path without a separating backslash, which has neither a
    // directory part nor a name part.
    struct Case {
        std::string path;
        std::optional<std::string> directory, name;
    };
    // Characters are counted here, not bytes. In the fourth row two double-byte characters and
    // "abcdefg" make nine characters in eleven bytes; in the fifth, nine of the ten double-byte
    // characters remain, eighteen bytes. Both rows need the "?" or "*" at their end, as a name
    // without a forbidden character is not cut.
    const Case japaneseCases[] = {
        {"C:\\A\\" + kHyo + ".txt", "C:\\A\\", kHyo + ".txt"},
        {"C:\\" + kHyo + "\\" + kSo, "C:\\" + kHyo + "\\", kSo},
        {kHyo + ".txt", std::nullopt, std::nullopt},
        // A forbidden character is never a trail byte ('|' is 0x7C) and the
        // cut keeps whole characters: nine of them.
        {"C:\\" + kHyo + "\x95\x7C" + "abcdefgh?", "C:\\", kHyo + "\x95\x7C" + "abcdefg"},
        {"C:\\" + kSo + kSo + kSo + kSo + kSo + kSo + kSo + kSo + kSo + kSo + "*", "C:\\",
         kSo + kSo + kSo + kSo + kSo + kSo + kSo + kSo + kSo},
        // A lead byte at the very end stands alone.
        {"C:\\A\\\x95", "C:\\A\\", "\x95"},
    };
    for (const Case& c : japaneseCases) {
        EXPECT_EQ(c.directory, kestrune::DirectoryPart(c.path, japanese)) << c.path;
        EXPECT_EQ(c.name, kestrune::FileNamePart(c.path, japanese)) << c.path;
    }
    // The same bytes read one at a time: 0x5C now separates, so the first name shrinks to ".txt",
    // and 0x7C is now a real "|", which brings on the cut to nine bytes, 0x95 and "|" included.
    const Case singleCases[] = {
        {"C:\\A\\" + kHyo + ".txt", "C:\\A\\\x95\\", ".txt"},
        {"C:\\\x95\x7C" + std::string("abcdefghij"), "C:\\",
         "\x95\x7C"
         "abcdefg"},
    };
    for (const Case& c : singleCases) {
        EXPECT_EQ(c.directory, kestrune::DirectoryPart(c.path, single)) << c.path;
        EXPECT_EQ(c.name, kestrune::FileNamePart(c.path, single)) << c.path;
    }

    // Such a text is dangerous to extend: a backslash put after the lone 0x95 would join it as its
    // trail byte and name another entry. In the third check the 0x95 already has its trail byte,
    // and in a single-byte code page it is a character of its own.
    EXPECT_TRUE(kestrune::EndsInLoneLeadByte("C:\\A\x95", japanese));
    EXPECT_TRUE(kestrune::EndsInLoneLeadByte(kHyo + "\x95", japanese));
    EXPECT_FALSE(kestrune::EndsInLoneLeadByte("C:\\A" + kHyo, japanese));
    EXPECT_FALSE(kestrune::EndsInLoneLeadByte("C:\\A\x95", single));
    EXPECT_FALSE(kestrune::EndsInLoneLeadByte("", japanese));

    // The last byte is 0x5C both times. Under the Japanese table it belongs to the character, so a
    // backslash is added; under the single-byte table it already is one, and the text stays as it
    // is.
    std::string directory = "C:\\" + kHyo;
    kestrune::EnsureTrailingBackslash(directory, japanese);
    EXPECT_EQ("C:\\" + kHyo + "\\", directory);
    directory = "C:\\" + kHyo;
    kestrune::EnsureTrailingBackslash(directory, single);
    EXPECT_EQ("C:\\" + kHyo, directory);
}

TEST(PathText, DriveAndShareRootsAreRecognised) {
    // The answer is expected from the text alone. A drive needs its colon and nothing but
    // separators after it, so "D:" is a root and "D:Data" is not. A share takes up two components,
    // server and share, and a third makes it an ordinary directory; a server alone counts as a
    // root too. Behind the redirector devices a component that starts with ";" is not counted, so
    // server and share may still follow it.
    const struct {
        std::string path;
        bool root;
    } cases[] = {
        {"", true},
        {"\\", true},
        {"/", true},
        {"\\\\/", true},
        {"D:", true},
        {"D:\\", true},
        {"d:\\\\", true},
        {"D:/", true},
        {"D:\\/\\", true},
        {"\\\\server\\share", true},
        {"\\\\server\\share\\", true},
        {"\\\\server\\share\\\\//", true},
        {"//server/share", true},
        {"\\\\server", true},
        {"\\\\server\\", true},
        {"\\\\?\\C:\\", true},
        {"\\\\.\\C:", true},
        {"\\\\?\\UNC\\server\\share\\", true},
        // The platform's own name of the device forms, which it passes on as it stands.
        {"\\??\\C:\\", true},
        {"\\??\\C:", true},
        {"/?"
         "?/C:/",
         true},  // split: no trigraph
        {"\\??\\UNC\\server\\share", true},
        {"\\??\\C:\\Data", false},
        {"\\??\\UNC\\server\\share\\Data", false},
        {"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1\\", true},
        {"\\\\.\\globalroot\\Device\\HarddiskVolume1", true},
        {"\\??\\GLOBALROOT\\Device\\HarddiskVolume1", true},
        {"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1\\Data", false},
        {"\\\\?\\Volume{0d8b3f2c-0000-0000-0000-100000000000}\\", true},
        // Shares named through the redirector devices of the object namespace.
        {"\\\\.\\GLOBALROOT\\Device\\Mup\\server\\share", true},
        {"\\\\?\\GLOBALROOT\\Device\\Mup\\server\\share\\", true},
        {"\\\\?\\GLOBALROOT\\Device\\LanmanRedirector\\server\\share", true},
        {"\\\\?\\GLOBALROOT\\Device\\LanmanRedirector\\;X:0000000000012345\\server\\share", true},
        {"\\\\?\\GLOBALROOT\\Device\\Mup\\;LanmanRedirector\\server\\share", true},
        {"\\\\?\\GLOBALROOT\\Device\\Mup\\server\\share\\Data", false},
        {"\\?\\C:\\", false},
        {"D:\\Data", false},
        {"D:Data", false},
        {"\\Data", false},
        {"Data", false},
        {"D", false},
        {"\\\\server\\share\\Data", false},
        {"\\\\?\\C:\\Data", false},
        {"\\\\?\\UNC\\server\\share\\Data", false},
        {kHyo, false},
    };
    // These rows hold under both tables. Even the lone double-byte character is no root when read
    // byte by byte: it is then a one-byte name followed by a backslash.
    for (const auto& c : cases) {
        EXPECT_EQ(c.root, kestrune::NamesDriveOrShareRoot(c.path)) << c.path;
        EXPECT_EQ(c.root, kestrune::NamesDriveOrShareRoot(c.path, JapaneseLeadBytes())) << c.path;
    }
    // A share whose name ends in a trail byte 0x5C has one component more
    // than it seems to have byte by byte.
    EXPECT_FALSE(kestrune::NamesDriveOrShareRoot("\\\\server\\share\\" + kHyo, JapaneseLeadBytes()));
}

TEST(PathText, PatternsMustStayInTheSearchedDirectory) {
    // A component of dots and spaces with more than one dot is refused, as Windows drops trailing
    // dots and spaces from names; a single "." and names that merely contain dots pass. Going up
    // is not weighed against going down: "Sub\*\.." is refused although it would climb no higher
    // than Sub. A leading separator or a colon in a component is refused as well, since either
    // could lead to another place.
    const struct {
        std::string pattern;
        bool stays;
    } cases[] = {
        {"*", true},
        {"*.txt", true},
        {"Sub\\*.txt", true},
        {"Sub\\Deep\\e.txt", true},
        {".\\*", true},
        {"a..b\\*", true},
        {".cache\\*", true},
        {"", true},
        {"..", false},
        {"Sub\\*\\..", false},
        {"..\\*", false},
        {"../*", false},
        {"Sub\\..\\..\\*", false},
        {"Sub/../../*", false},
        {"...\\*", false},
        {". .\\*", false},
        {"\\*", false},
        {"/*", false},
        {"\\\\server\\share\\*", false},
        {"C:\\*", false},
        {"C:*.txt", false},
        {"Sub\\C:\\*", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.stays, kestrune::PatternStaysInDirectory(c.pattern)) << c.pattern;
        EXPECT_EQ(c.stays, kestrune::PatternStaysInDirectory(c.pattern, JapaneseLeadBytes())) << c.pattern;
    }
    // The trail byte of a character is no separator: one name, not "\x95" and "..".
    EXPECT_TRUE(kestrune::PatternStaysInDirectory(kHyo + "..\\*", JapaneseLeadBytes()));
}

TEST(PathText, ModuleDirectoryNeedsAWholePathWithABackslash) {
    const std::string full = "C:\\Program Files\\Client\\client.exe";
    // Three characters for "C:\" and 256 for the name: the longest path that still leaves room for
    // the closing NUL in a buffer of MAX_PATH characters.
    const std::string longest = "C:\\" + std::string(MAX_PATH - 4, 'x');  // 259 characters
    const std::string cut = longest + "y";                                // did not fit
    struct Case {
        std::string buffer;
        DWORD copied;
        std::optional<std::string> directory;
    };
    // The second value plays the part of what GetModuleFileNameA returns: the length without the
    // NUL, 0 on failure, or the full buffer size when the path was cut. So 259 is accepted and 260
    // refused, although the cut text holds a backslash and would yield a directory.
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
    // Ends the test here if the path is too short, because the check of the last character but one
    // would otherwise read outside the text.
    ASSERT_GE(path.size(), 2u);
    EXPECT_EQ('\\', path.back());
    EXPECT_NE('\\', path[path.size() - 2]);
    // Ties the directory to the running program, which therefore has to be built under the name
    // directory_tests.exe.
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA((path + "directory_tests.exe").c_str())) << path;
}

TEST(CreateMultipleDirectory, CreatesEveryPrefixAndReportsTheLast) {
    ScratchTree tree;
    // A name given to Make without a trailing backslash becomes a file, one with it a directory.
    tree.Make({"File"});
    struct Case {
        std::string path;
        long result;
        Strings present;
        Strings absent;
    };
    // The cases share one tree and run in this order: the second expects 0 only because the first
    // has already made A\B\C. A result of 1 means that this very call created the deepest
    // directory, not merely that it exists.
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
             // The tree's own root holds backslashes too, so they are all replaced. With none left
             // in the path there is no prefix to create, and the result is 0.
             std::string slashed = tree / "S/T/";
             std::replace(slashed.begin(), slashed.end(), '\\', '/');
             return slashed;
         }(),
         0,
         {},
         {"S"}},
        {"", 0, {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, CDirectoryEx::CreateMultipleDirectory(c.path)) << c.path;
        for (const std::string& name : c.present) {
            // Only the directory bit is compared, so other attributes do not matter. A missing
            // entry would pass this check alone, as INVALID_FILE_ATTRIBUTES has every bit set; the
            // results in the table carry the rest.
            EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, ::GetFileAttributesA((tree / name).c_str()) & FILE_ATTRIBUTE_DIRECTORY)
                << name;
        }
        for (const std::string& name : c.absent) EXPECT_FALSE(tree.Exists(name)) << name;
    }
}

TEST(DeleteDirectory, RemovesTheTreeWithOrWithoutTrailingBackslash) {
    for (const char* suffix : {"", "\\"}) {
        // Made anew for each suffix, as the first pass removes T.
        ScratchTree tree;
        // The parent's attributes must stay as they are.
        ASSERT_TRUE(::SetFileAttributesA(tree.root().c_str(), FILE_ATTRIBUTE_HIDDEN));
        const DWORD parentBefore = ::GetFileAttributesA(tree.root().c_str());
        tree.Make({"T\\", "T\\plain.txt", "T\\noext", "T\\.cache\\", "T\\.cache\\entry", "T\\Sub\\", "T\\Sub\\Deep\\",
                   "T\\Sub\\Deep\\deep.txt"});
        // Windows refuses to delete a read-only file, so the walk has to clear that attribute
        // first. The files lie at two depths, which shows that this happens below the top
        // directory as well.
        tree.Make({"T\\readonly.txt", "T\\Sub\\Deep\\readonly"}, FILE_ATTRIBUTE_READONLY);
        tree.Make({"T\\hidden.txt"}, FILE_ATTRIBUTE_HIDDEN);
        tree.Make({"T\\system.sys"}, FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
        // Directories can be read-only too: one inside the tree and, next, the very directory that
        // is passed in.
        ASSERT_TRUE(::SetFileAttributesA((tree / "T\\Sub").c_str(), FILE_ATTRIBUTE_READONLY));
        ASSERT_TRUE(::SetFileAttributesA((tree / "T").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));

        CDirectoryEx::DeleteDirectory(tree / "T" + suffix);

        EXPECT_FALSE(tree.Exists("T")) << suffix;
        EXPECT_EQ(parentBefore, ::GetFileAttributesA(tree.root().c_str())) << suffix;
    }
}

TEST(DeleteDirectory, AFileInUseKeepsItsDirectoriesAndTheRestGoes) {
    ScratchTree tree;
    tree.Make({"T\\", "T\\a.txt", "T\\Keep\\", "T\\Keep\\z.txt", "T\\Gone\\", "T\\Gone\\x.txt", "T\\z.txt"});
    tree.Make({"T\\Keep\\busy.txt"}, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    ASSERT_TRUE(::SetFileAttributesA((tree / "T\\Keep").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    HANDLE busy = ::CreateFileA((tree / "T\\Keep\\busy.txt").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, busy);

    CDirectoryEx::DeleteDirectory(tree / "T");
    ::CloseHandle(busy);

    for (const char* kept : {"T", "T\\Keep", "T\\Keep\\busy.txt"}) EXPECT_TRUE(tree.Exists(kept)) << kept;
    // What could not be deleted stays with normal attributes.
    for (const char* kept : {"T\\Keep", "T\\Keep\\busy.txt"}) {
        EXPECT_EQ(0u, ::GetFileAttributesA((tree / kept).c_str()) &
                          (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))
            << kept;
    }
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

TEST(DeleteDirectory, AJunctionIsRemovedWithoutWalkingIt) {
    ScratchTree tree;
    // Link: a junction whose target holds target.txt; EmptyLink: one that
    // the system lets go (here: an empty directory).
    tree.Make({"T\\", "T\\a.txt", "T\\Link\\", "T\\Link\\target.txt", "T\\EmptyLink\\", "T\\Sub\\", "T\\Sub\\b.txt"});
    ScopedSystemCalls calls;
    WalkSeam::Install(calls, {"Link", "EmptyLink"});

    CDirectoryEx::DeleteDirectory(tree / "T");

    // The target's contents stay, so the non-empty stand-in stays, and the tree with it.
    EXPECT_TRUE(tree.Exists("T\\Link\\target.txt"));
    for (const char* gone : {"T\\a.txt", "T\\EmptyLink", "T\\Sub"}) EXPECT_FALSE(tree.Exists(gone)) << gone;
}

TEST(DirectoryWalks, AnEmptyPathListsNothing) {
    // An empty path must not become the root of the current drive.
    ScopedSystemCalls calls;
    WalkSeam::InstallRecorder(calls);
    CDirectoryEx::DeleteDirectory("");
    Strings found = {"earlier"};
    CDirectoryEx::SearchFile("", true, "*", found);
    EXPECT_EQ(Strings{"earlier"}, found);
    EXPECT_EQ(Strings{}, ScopedSystemCalls::CallLog());
}

TEST(DeleteDirectory, NeverEmptiesADriveOrShareRoot) {
    ScopedSystemCalls calls;
    WalkSeam::InstallRecorder(calls);
    for (const char* root : {"\\", "\\\\", "/", "C:", "C:\\", "C:\\\\", "C:/", "c:\\/", "\\\\server\\share",
                             "\\\\server\\share\\", "\\\\server\\share\\\\/", "//server/share/", "\\\\?\\C:\\",
                             "\\??\\C:\\", "\\\\?\\GLOBALROOT\\Device\\Mup\\server\\share\\",
                             "\\\\.\\GLOBALROOT\\Device\\LanmanRedirector\\;X:0000000000012345\\server\\share",
                             // Roots reached through relative components.
                             "C:\\windows\\..", "C:\\.\\", "C:\\users\\..\\..\\", "\\\\server\\share\\dir\\.."}) {
        CDirectoryEx::DeleteDirectory(root);
    }
    ScratchTree tree;
    std::string upwards = tree.root();
    for (int level = 0; level < 20; ++level) upwards += "\\..";
    CDirectoryEx::DeleteDirectory(upwards);
    EXPECT_EQ(Strings{}, ScopedSystemCalls::CallLog());
}

TEST(DirectoryWalks, RefuseTextHoldingANul) {
    ScratchTree tree;
    tree.Make({"T\\", "T\\keep.txt", "T\\victim.txt", "T\\Sub\\", "T\\Sub\\keep.txt"});
    // Built by count, because a literal "\0" would be read as a C string and give an empty text.
    const std::string nul(1, '\0');
    // The platform would read only up to the NUL: the directory T, or the
    // file victim.txt.
    CDirectoryEx::DeleteDirectory(tree / "T" + nul + "more");
    CDirectoryEx::DeleteDirectory(tree / "T\\victim.txt" + nul + "\\sub");
    for (const char* kept : {"T\\keep.txt", "T\\victim.txt", "T\\Sub\\keep.txt"})
        EXPECT_TRUE(tree.Exists(kept)) << kept;

    // The first prefixes, up to New, hold no NUL and could be created without trouble. That New is
    // missing afterwards shows that the whole path is checked before the first directory is made.
    EXPECT_EQ(0, CDirectoryEx::CreateMultipleDirectory(tree / "New\\Sub" + nul + "\\More\\"));
    EXPECT_FALSE(tree.Exists("New"));

    Strings found = {"earlier"};
    // The NUL stands in the directory here and in the pattern in the next call; either one must
    // end the search without touching the list.
    CDirectoryEx::SearchFile(tree / "T" + nul + "more", true, "*", found);
    CDirectoryEx::SearchFile(tree / "T", true, "*" + nul + ".txt", found);
    EXPECT_EQ(Strings{"earlier"}, found);
}

TEST(CreateMultipleDirectory, ReportsTheLastCreationEvenWhenAnEarlierOneSucceeded) {
    ScratchTree tree;
    // A is made; the last prefix is too long for the platform to create.
    const std::string tooLong = tree / "A\\" + std::string(MAX_PATH, 'x') + "\\";
    EXPECT_EQ(0, CDirectoryEx::CreateMultipleDirectory(tooLong));
    EXPECT_TRUE(tree.Exists("A"));
}

// A path of 100000 backslashes has 100000 prefixes, 0 to 99999 bytes long: about 5 GB as separate
// texts, which is why offsets are kept instead.
TEST(CreateMultipleDirectory, FailsQuietlyOnHugePaths) {
    ScratchTree tree;
    // Every prefix held at once would take gigabytes.
    for (const std::string& path : {std::string(100000, '\\'), tree / std::string(100000, 'x') + "\\"}) {
        // Starts at a value that the call is not expected to return, so that the 0 has to come
        // from the call.
        long result = -1;
        EXPECT_NO_THROW(result = CDirectoryEx::CreateMultipleDirectory(path)) << path.size();
        EXPECT_EQ(0, result) << path.size();
    }
}

TEST(CreateMultipleDirectory, RunningOutOfMemoryEndsItWithZero) {
    ScratchTree tree;
    // Each allocation in turn fails, until one run needs no more.
    for (int allowed = 0;; ++allowed) {
        // A new name in each round: a failed round may leave some of its directories behind, and
        // with the same name the last round could find its deepest directory already there and
        // return 0 instead of 1. The text is built before allocations begin to fail.
        std::string path = tree / "A" + std::to_string(allowed) + "\\B\\C\\";
        long result = -1;
        bool escaped = false;
        kestrune::test::FailAllocationsAfter(allowed);
        try {
            // Moved, so that handing over the path needs no allocation here and the refusals fall
            // within the call.
            result = CDirectoryEx::CreateMultipleDirectory(std::move(path));
        } catch (...) {
            escaped = true;
        }
        // Read before allocations are allowed again, and both come before the checks, which may
        // need memory for their messages.
        const bool refused = kestrune::test::AllocationWasRefused();
        kestrune::test::AllowAllocations();
        EXPECT_FALSE(escaped) << allowed;
        // Nothing was refused, so this round had all the memory it wanted and must have created
        // its directories; larger allowances would only repeat it.
        if (!refused) {
            EXPECT_EQ(1, result);
            EXPECT_GT(allowed, 0);  // at least one allocation was made to fail
            break;
        }
        EXPECT_EQ(0, result) << allowed;
        // Keeps the loop from running forever if some allocation is refused in every round.
        ASSERT_LT(allowed, 100);
    }
}

TEST(DeleteDirectory, LeavesTheAttributesOfWhatItRemovesAtOnce) {
    ScratchTree tree;
    tree.Make({"T\\", "T\\linked.txt", "outside.txt"});
    // CreateHardLinkA fails when the new name already exists, so the file just made under it has
    // to go first.
    ASSERT_TRUE(::DeleteFileA((tree / "outside.txt").c_str()));
    // One file with two names: one in the tree, one outside it.
    ASSERT_TRUE(::CreateHardLinkA((tree / "outside.txt").c_str(), (tree / "T\\linked.txt").c_str(), nullptr));
    // Attributes belong to the file and not to one of its names, so a change made through
    // T\linked.txt would show on outside.txt. A hidden file can be deleted as it is, and the walk
    // has no need to clear anything.
    ASSERT_TRUE(::SetFileAttributesA((tree / "outside.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));

    CDirectoryEx::DeleteDirectory(tree / "T");

    EXPECT_FALSE(tree.Exists("T"));
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN),
              ::GetFileAttributesA((tree / "outside.txt").c_str()) & FILE_ATTRIBUTE_HIDDEN);
}

namespace {

// The directory whose listing turns "late.txt" read-only once it has listed
// it, as another program might between the listing and the delete.
std::string lateDirectory;

BOOL WINAPI FindNextMakingLateReadOnly(HANDLE listing, LPWIN32_FIND_DATAA entry) {
    const BOOL found = ::FindNextFileA(listing, entry);
    // The entry has been filled in by now, so the walk still sees the attributes from before the
    // change. It cannot tell from the listing that the delete will be refused.
    if (found && std::string(entry->cFileName) == "late.txt") {
        ::SetFileAttributesA((lateDirectory + "late.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    }
    return found;
}

}  // namespace

TEST(DeleteDirectory, RemovesAFileMadeReadOnlyAfterItWasListed) {
    ScratchTree tree;
    tree.Make({"T\\", "T\\a.txt", "T\\late.txt", "T\\z.txt"});
    // Set before the walk starts, and with its backslash, since the hook appends the file name
    // directly.
    lateDirectory = tree / "T\\";
    ScopedSystemCalls calls;
    calls->FindNextFileA = &FindNextMakingLateReadOnly;

    CDirectoryEx::DeleteDirectory(tree / "T");

    // The file can only go if the walk clears the read-only attribute on the file itself, whatever
    // the listing said about it.
    EXPECT_FALSE(tree.Exists("T\\late.txt"));
    EXPECT_FALSE(tree.Exists("T"));
}

TEST(DeleteDirectory, ClosesEveryListingItOpens) {
    ScratchTree tree;
    tree.Make({"T\\", "T\\a.txt", "T\\Sub\\", "T\\Sub\\Deep\\", "T\\Sub\\Deep\\b.txt", "T\\Other\\"});
    ScopedSystemCalls calls;
    WalkSeam::Install(calls);
    CDirectoryEx::DeleteDirectory(tree / "T");
    EXPECT_FALSE(tree.Exists("T"));
    EXPECT_EQ(4, WalkSeam::Opens());
    EXPECT_EQ(WalkSeam::Opens(), WalkSeam::Closes());
}

TEST(DirectoryWalks, TakeHugeTextsQuietly) {
    ScratchTree tree;
    tree.Make({"T\\", "T\\keep.txt"});
    // Far beyond MAX_PATH, so the platform cannot open it; the call has to end without an
    // exception or any other effect.
    const std::string huge = tree / "T\\" + std::string(100000, 'x');
    CDirectoryEx::DeleteDirectory(huge);
    CDirectoryEx::DeleteDirectory(tree / "T\\" + std::string(100000, '\\'));
    Strings found;
    CDirectoryEx::SearchFile(huge, true, "*", found);
    CDirectoryEx::SearchFile(tree / "T", true, std::string(100000, '*'), found);
    // A pattern of backslashes alone starts with a separator and so must not be searched, while
    // the stars before it are merely too long.
    CDirectoryEx::SearchFile(tree / "T", true, std::string(100000, '\\'), found);
    EXPECT_EQ(Strings{}, found);
    EXPECT_TRUE(tree.Exists("T\\keep.txt"));

    std::string output;
    // These two work on the text only, so no length limit applies. The name holds no forbidden
    // character and comes back with all its 100000 characters.
    EXPECT_EQ(0, CDirectoryEx::GetFileName(huge, output));
    EXPECT_EQ(std::string(100000, 'x'), output);
    EXPECT_EQ(0, CDirectoryEx::GetFilePath(huge, output));
    EXPECT_EQ(tree / "T\\", output);
}
