// The path rules of the UTF-16 directory functions, on tables of cases.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Kestrune.h"
#include "capi/files/wide_tree.h"
#include "support/walk_seam.h"
#include "directory/path_text.h"
#include "directory/wide_path_text.h"
#include "support/lead_bytes.h"

using kestrune::test::Utf8;
namespace wide = kestrune::wide;

TEST(WidePathText, RootsInEverySpelling) {
    const struct {
        std::wstring path;
        // True also where the text names less than a root, such as an empty string or \\server
        // without a share, so a caller that refuses roots refuses these as well.
        bool root;
    } cases[] = {
        {L"", true},
        {L"\\", true},
        {L"/", true},
        {L"\\\\/", true},
        {L"D:", true},
        {L"D:\\", true},
        {L"d:\\\\", true},
        {L"D:/", true},
        {L"\\\\server\\share", true},
        {L"\\\\server\\share\\\\//", true},
        {L"//server/share", true},
        {L"\\\\server", true},
        {L"\\\\?\\", true},
        {L"\\\\?\\C:", true},
        {L"\\\\?\\C:\\", true},
        {L"\\\\.\\C:", true},
        {L"\\??\\C:\\", true},
        {L"/?"
         L"?/C:/",
         true},  // split: no trigraph
        {L"\\\\?\\UNC\\server\\share\\", true},
        {L"\\\\?\\unc\\server", true},
        {L"\\??\\UNC\\server\\share", true},
        {L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1\\", true},
        {L"\\\\.\\globalroot\\Device\\HarddiskVolume1", true},
        {L"\\\\?\\Volume{0d8b3f2c-0000-0000-0000-100000000000}\\", true},
        // Shares named through the redirector devices of the object namespace.
        {L"\\\\.\\GLOBALROOT\\Device\\Mup\\server\\share", true},
        {L"\\\\?\\GLOBALROOT\\Device\\Mup\\server\\share\\", true},
        {L"\\\\?\\globalroot\\device\\mup\\server", true},
        {L"\\\\?\\GLOBALROOT\\Device\\LanmanRedirector\\server\\share", true},
        {L"\\\\?\\GLOBALROOT\\Device\\LanmanRedirector\\;X:0000000000012345\\server\\share", true},
        {L"\\\\?\\GLOBALROOT\\Device\\Mup\\;LanmanRedirector\\server\\share\\", true},
        {L"\\??\\GLOBALROOT\\Device\\Mup\\;LanmanRedirector\\;X:0000000000012345\\server\\share", true},
        {L"\\\\?\\GLOBALROOT\\Device\\Mup\\server\\share\\Data", false},
        {L"\\\\?\\GLOBALROOT\\Device\\LanmanRedirector\\;X:0000000000012345\\server\\share\\Data", false},
        {L"\\\\?\\GLOBALROOT\\Device\\Mup2\\server\\share", false},
        {L"\\??\\C:\\Data", false},
        {L"\\\\?\\C:\\Data", false},
        {L"\\\\?\\UNC\\server\\share\\Data", false},
        {L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1\\Data", false},
        {L"\\?\\C:\\", false},
        {L"D:\\Data", false},
        {L"D:Data", false},
        {L"\\Data", false},
        {L"Data", false},
        {L"\\\\server\\share\\Data", false},
        {L"C:\\\x4E2D\x6587", false},
    };
    for (const auto& c : cases) {
        // The same tail can give either answer, depending on the device before it. After
        // Device\Mup, \server\share is still the root and \Data is the first level below it. After
        // Device\Mup2, which has to differ from Mup as a whole name, \server is already an
        // ordinary directory.
        EXPECT_EQ(c.root, wide::NamesRoot(c.path)) << Utf8(c.path);
        // More trailing separators keep a root a root.
        if (c.root) {
            EXPECT_TRUE(wide::NamesRoot(c.path + L"\\/\\")) << Utf8(c.path);
        }
    }
}

TEST(WidePathText, FullPathsTakeTheLongForm) {
    const struct {
        std::wstring full, extended;
    } cases[] = {
        {L"C:\\Data\\a", L"\\\\?\\C:\\Data\\a"},
        {L"c:/Data/a/", L"\\\\?\\c:\\Data\\a\\"},
        {L"\\\\server\\share\\Data", L"\\\\?\\UNC\\server\\share\\Data"},
        {L"//server/share/", L"\\\\?\\UNC\\server\\share\\"},
        // Already in a device form, or not a full path: as they stand.
        {L"\\\\?\\C:\\Data", L"\\\\?\\C:\\Data"},
        {L"\\\\?\\UNC\\server\\share", L"\\\\?\\UNC\\server\\share"},
        {L"\\??\\C:\\Data", L"\\??\\C:\\Data"},
        {L"\\\\.\\C:\\Data", L"\\\\.\\C:\\Data"},
        {L"\\Data", L"\\Data"},
        {L"Data", L"Data"},
        {L"1:\\Data", L"1:\\Data"},
        {L"", L""},
    };
    // Rows whose two texts are equal check that nothing is added. 1:\Data is one of them, because
    // a digit before the colon makes no drive.
    for (const auto& c : cases) EXPECT_EQ(c.extended, wide::ExtendedLengthForm(c.full)) << Utf8(c.full);
}

TEST(WidePathText, LevelsLieBelowTheRoot) {
    const struct {
        std::wstring path;
        // Outermost level first, each given as the whole path down to that level.
        std::vector<std::wstring> levels;
    } cases[] = {
        {L"\\\\?\\C:\\A\\B\\", {L"\\\\?\\C:\\A", L"\\\\?\\C:\\A\\B"}},
        {L"\\\\?\\C:\\A\\\\B", {L"\\\\?\\C:\\A", L"\\\\?\\C:\\A\\\\B"}},
        {L"\\\\?\\UNC\\server\\share\\New\\", {L"\\\\?\\UNC\\server\\share\\New"}},
        {L"\\??\\C:\\\x4E2D\\\xD83D\xDE00", {L"\\??\\C:\\\x4E2D", L"\\??\\C:\\\x4E2D\\\xD83D\xDE00"}},
        {L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1\\A", {L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1\\A"}},
        {L"C:\\A", {L"C:\\A"}},
        {L"\\\\server\\share\\A\\", {L"\\\\server\\share\\A"}},
        {L"\\\\?\\C:\\", {}},
        {L"\\\\?\\UNC\\server\\share", {}},
        {L"", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::wstring> levels;
        for (const std::size_t end : wide::DirectoryLevelEnds(c.path)) levels.push_back(c.path.substr(0, end));
        EXPECT_EQ(c.levels, levels) << Utf8(c.path);
    }
}

TEST(WidePathText, PatternsNameFilesOfOneDirectory) {
    const struct {
        std::wstring pattern;
        // Separators and colons refuse a pattern, since with them it could name another directory,
        // a drive or a stream. Two or more dots, with or without spaces, are refused too, because
        // Win32 drops trailing dots and spaces from names. Dots inside a name, as in a..b, do no
        // harm.
        bool accepted;
    } cases[] = {
        {L"*", true},
        {L"*.txt", true},
        {L"?.log", true},
        {L".cache", true},
        {L".", true},
        {L"a..b", true},
        {L"\x6587\x4EF6*", true},
        {L"\xD83D\xDE00*", true},
        {L"", false},
        {L"..", false},
        {L"...", false},
        {L". .", false},
        {L".. ", false},
        {L"..\\*", false},
        {L"../*", false},
        {L"Sub\\*.txt", false},
        {L"\\*", false},
        {L"/*", false},
        {L"C:*", false},
        {L"*:stream", false},
        {L"\\\\server\\share\\*", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.accepted, wide::IsFileNamePattern(c.pattern)) << Utf8(c.pattern);
}

TEST(WidePathText, TextsThatNameNoDirectory) {
    // Built from a count and a character, because a wstring made from the literal L"\0" would stop
    // at the NUL and be empty.
    const std::wstring nul(1, L'\0');
    EXPECT_TRUE(wide::HoldsNul(L"C:\\T" + nul + L"more"));
    EXPECT_TRUE(wide::HoldsNul(nul));
    EXPECT_FALSE(wide::HoldsNul(L"C:\\T"));

    EXPECT_TRUE(wide::HoldsWildcard(L"C:\\Da*"));
    EXPECT_TRUE(wide::HoldsWildcard(L"C:\\Data\\?"));
    // Windows name matching treats <, > and the double quote as wildcards too, not just * and ?.
    EXPECT_TRUE(wide::HoldsWildcard(L"C:\\<"));
    EXPECT_TRUE(wide::HoldsWildcard(L"C:\\a\"b"));
    EXPECT_TRUE(wide::HoldsWildcard(L"\\\\?\\C:\\a?"));
    EXPECT_FALSE(wide::HoldsWildcard(L"\\\\?\\C:\\Data"));
    EXPECT_FALSE(wide::HoldsWildcard(L"\\??\\C:\\Data"));
    EXPECT_TRUE(wide::HoldsWildcard(L"\\\\.\\?\\C:"));

    EXPECT_TRUE(wide::IsLiteralForm(L"\\\\?\\C:\\"));
    EXPECT_TRUE(wide::IsLiteralForm(L"\\??\\C:\\"));
    // With slashes the platform still normalises the path, so this spelling is not literal
    // although it names the same place.
    EXPECT_FALSE(wide::IsLiteralForm(L"//?/C:/"));
    EXPECT_FALSE(wide::IsLiteralForm(L"\\\\.\\C:\\"));
    EXPECT_TRUE(wide::HoldsDotComponent(L"\\\\?\\C:\\Data\\.."));
    EXPECT_TRUE(wide::HoldsDotComponent(L"\\\\?\\C:\\.\\Data"));
    // Slashes split components here even behind \\?\, so a .. between two slashes is found.
    EXPECT_TRUE(wide::HoldsDotComponent(L"\\\\?\\C:\\Data/../x"));
    // A component counts only if it is exactly . or .. as a whole; .cache, a..b and three dots are
    // ordinary names.
    EXPECT_FALSE(wide::HoldsDotComponent(L"\\\\?\\C:\\.cache\\a..b\\..."));

    // These are the two entries a listing gives for the directory itself and its parent. A walk
    // that took them for subdirectories would go round in circles or climb out.
    EXPECT_TRUE(wide::IsDotName(L"."));
    EXPECT_TRUE(wide::IsDotName(L".."));
    EXPECT_FALSE(wide::IsDotName(L"..."));
    EXPECT_FALSE(wide::IsDotName(L".cache"));
}

TEST(WidePathText, SplitAtTheLastBackslash) {
    const struct {
        std::wstring path;
        // Without a backslash there is no directory at all, which is kept apart from an empty one.
        std::optional<std::wstring> directory;
        std::wstring name;
    } cases[] = {
        {L"C:\\A\\b.txt", L"C:\\A\\", L"b.txt"},
        {L"C:\\A\\", L"C:\\A\\", L""},
        {L"\\", L"\\", L""},
        {L"C:\\A/b.txt", L"C:\\", L"A/b.txt"},
        {L"C:\\\x4E2D\x6587\\caf\xE9.txt", L"C:\\\x4E2D\x6587\\", L"caf\xE9.txt"},
        {L"C:\\\xD83D\xDE00\\\xD83D\xDE00", L"C:\\\xD83D\xDE00\\", L"\xD83D\xDE00"},
        // No cut at characters that no name may hold, and lone surrogates pass as they are.
        {L"C:\\Down\\setup.exe?id=7", L"C:\\Down\\", L"setup.exe?id=7"},
        {L"C:\\A\\\xD800x", L"C:\\A\\", L"\xD800x"},
        {L"b.txt", std::nullopt, L"b.txt"},
        {L"C:/A/b.txt", std::nullopt, L"C:/A/b.txt"},
        {L"", std::nullopt, L""},
    };
    for (const auto& c : cases) {
        const auto directory = wide::DirectoryPart(c.path);
        // The value is copied into a wstring so that both arms of the conditional have one type
        // and a missing directory still compares as missing.
        EXPECT_EQ(c.directory, directory ? std::optional<std::wstring>(std::wstring(*directory)) : std::nullopt)
            << Utf8(c.path);
        EXPECT_EQ(c.name, wide::FileNamePart(c.path)) << Utf8(c.path);
    }
}

TEST(WidePathText, ModuleDirectoryNeedsAWholePathWithABackslash) {
    const std::wstring full = L"C:\\Program Files\\\x5BA2\x6237\\client.exe";
    const std::wstring longest = L"C:\\" + std::wstring(296, L'x');
    const struct {
        std::wstring buffer;
        // A count equal to the capacity means the path was cut, as GetModuleFileNameW reports it,
        // so 299 of 300 is whole and 299 of 299 is refused. A count of 0 gives no directory
        // either.
        std::uint32_t copied, capacity;
        std::optional<std::wstring> directory;
    } cases[] = {
        {full, static_cast<std::uint32_t>(full.size()), MAX_PATH, L"C:\\Program Files\\\x5BA2\x6237\\"},
        {longest, 299, 300, L"C:\\"},
        {longest, 299, 299, std::nullopt},  // cut to fit
        {L"client.exe", 10, MAX_PATH, std::nullopt},
        {L"", 0, MAX_PATH, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto directory = wide::ModuleDirectory(c.buffer.c_str(), c.copied, c.capacity);
        EXPECT_EQ(c.directory, directory ? std::optional<std::wstring>(std::wstring(*directory)) : std::nullopt)
            << Utf8(c.buffer);
    }
}

// The root rule is one rule under both faces: each spelling gives the same
// answer to the ANSI rule (in a single-byte and in a double-byte code page)
// and to the UTF-16 one, and neither delete opens anything for a root.
TEST(RootRule, IsTheSameForBothFaces) {
    const struct {
        const char* path;
        bool root;
    } cases[] = {
        {"", true},
        {"\\", true},
        {"C:", true},
        {"C:\\", true},
        {"c:/\\", true},
        {"\\\\server\\share", true},
        {"//server/share/", true},
        {"\\\\?\\C:\\", true},
        {"\\\\.\\C:", true},
        {"\\??\\C:\\", true},
        {"\\\\?\\UNC\\server\\share\\", true},
        {"\\\\?\\unc\\server\\share", true},
        {"\\??\\UNC\\server\\share", true},
        {"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1", true},
        {"\\\\?\\Volume{0d8b3f2c-0000-0000-0000-100000000000}\\", true},
        {"\\\\.\\GLOBALROOT\\Device\\Mup\\server\\share", true},
        {"\\\\?\\GLOBALROOT\\Device\\Mup\\server\\share", true},
        {"\\\\?\\GLOBALROOT\\Device\\Mup\\server\\share\\", true},
        {"\\\\?\\GLOBALROOT\\Device\\LanmanRedirector\\server\\share", true},
        {"\\\\?\\GLOBALROOT\\Device\\LanmanRedirector\\;X:0000000000012345\\server\\share", true},
        {"\\\\?\\GLOBALROOT\\Device\\Mup\\;LanmanRedirector\\server\\share", true},
        {"C:\\Data", false},
        {"\\\\server\\share\\Data", false},
        {"\\\\?\\UNC\\server\\share\\Data", false},
        {"\\\\?\\GLOBALROOT\\Device\\Mup\\server\\share\\Data", false},
        {"\\\\?\\GLOBALROOT\\Device\\Mup\\;LanmanRedirector\\server\\share\\Data", false},
    };
    kestrune::test::ScopedSystemCalls calls;
    kestrune::test::WalkSeam::InstallRecorder(calls);
    for (const auto& c : cases) {
        const std::string narrow = c.path;
        const std::wstring path(narrow.begin(), narrow.end());
        EXPECT_EQ(c.root, kestrune::NamesDriveOrShareRoot(narrow)) << narrow;
        EXPECT_EQ(c.root, kestrune::NamesDriveOrShareRoot(narrow, kestrune::test::JapaneseLeadBytes())) << narrow;
        EXPECT_EQ(c.root, wide::NamesRoot(path)) << narrow;
        if (!c.root) continue;
        CDirectoryEx::DeleteDirectory(narrow);
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneDeleteDirectoryTree(path.c_str())) << narrow;
    }
    EXPECT_EQ(std::vector<std::string>{}, kestrune::test::ScopedSystemCalls::CallLog());
}
