// CDirectoryEx::CreateLink and GetDesktopFolder with the real shell link
// object: links are saved, loaded back and their settings checked.
#include <gtest/gtest.h>

#include <cstring>

#include "Kestrune.h"
#include "directory/shortcuts.h"
#include "shortcut/link_files.h"
#include "support/scratch_tree.h"
#include "support/scoped_system_calls.h"

using kestrune::CompleteLinkPath;
using kestrune::test::ComState;
using kestrune::test::ComStateName;
using kestrune::test::ComStateOfThisThread;
using kestrune::test::InitializeComAs;
using kestrune::test::LoadLink;
using kestrune::test::RecordCall;
using kestrune::test::RunOnFreshThread;
using kestrune::test::ScopedSystemCalls;
using kestrune::test::ScratchTree;

// The extension counts only as the last four characters and in any letter case, so
// "Client.lnk.bak" gets another one. "lnk" lacks the dot, while "ab" and the empty text are
// shorter than the extension itself.
TEST(LinkPath, GetsTheExtensionUnlessItEndsInIt) {
    const struct {
        const char* given;
        const char* completed;
    } cases[] = {
        {"C:\\Users\\Me\\Desktop\\Client", "C:\\Users\\Me\\Desktop\\Client.lnk"},
        {"C:\\Users\\Me\\Desktop\\Client.LNK", "C:\\Users\\Me\\Desktop\\Client.LNK"},
        {"C:\\Users\\Me\\Desktop\\Client.lnk.bak", "C:\\Users\\Me\\Desktop\\Client.lnk.bak.lnk"},
        {"Client.lNk", "Client.lNk"},
        {".lnk", ".lnk"},
        {"lnk", "lnk.lnk"},
        {"ab", "ab.lnk"},
        {"", ".lnk"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.completed, CompleteLinkPath(c.given)) << c.given;
}

TEST(CreateLink, SavesTargetAndArgumentsUnderTheCompletedName) {
    ScratchTree scratch;
    const struct {
        const char* name;
        const char* arguments;
        const char* savedAs;
    } cases[] = {
        {"Client", "--connect \"Broadband Connection\"", "Client.lnk"},
        {"Upper.LNK", "-x", "Upper.LNK"},
        {"Backup.lnk.bak", "", "Backup.lnk.bak.lnk"},
    };
    const std::string target = "C:\\windows\\notepad.exe";
    for (const auto& c : cases) {
        // CreateLink also gives 0 where it saves nothing, as the next test shows, so the proof of
        // a save is the link loaded back below.
        EXPECT_EQ(0, CDirectoryEx::CreateLink(target, c.arguments, scratch.directory() + c.name)) << c.name;
        const auto link = LoadLink(scratch.directory() + c.savedAs);
        ASSERT_TRUE(link.loaded) << c.savedAs;
        EXPECT_STREQ(target.c_str(), link.path.c_str()) << c.name;
        EXPECT_EQ(c.arguments, link.arguments) << c.name;
    }
    // The full listing also shows that no file was left under an uncompleted name such as
    // "Client".
    EXPECT_EQ((std::vector<std::string>{"Backup.lnk.bak.lnk", "Client.lnk", "Upper.LNK"}), scratch.Files());
}

TEST(CreateLink, GivesZeroAndSavesNothingWhereItCannotSave) {
    ScratchTree scratch;
    // A directory that does not exist.
    EXPECT_EQ(0, CDirectoryEx::CreateLink("C:\\windows\\notepad.exe", "", scratch.directory() + "missing\\Client"));

    // A name that does not fit 260 UTF-16 units once completed is not saved,
    // neither whole nor cut to fit.
    const std::size_t room = MAX_PATH - 1 - scratch.directory().size() - 4;
    // `room` is what remains of 259 characters after the directory and ".lnk". With a 40-character
    // directory it is 259 - 40 - 4 = 215, and 40 + 215 + 4 plus the NUL fills 260 exactly. The
    // lengths tried here are one over and well over that.
    for (std::size_t length : {room + 1, room + 20}) {
        EXPECT_EQ(0, CDirectoryEx::CreateLink("C:\\windows\\notepad.exe", "",
                                              scratch.directory() + std::string(length, 'n')));
    }
    // Checked before the save that works, so a shortened name from the loop above cannot hide
    // behind it.
    EXPECT_TRUE(scratch.Files().empty());

    // The longest name that fits is saved.
    EXPECT_EQ(0,
              CDirectoryEx::CreateLink("C:\\windows\\notepad.exe", "", scratch.directory() + std::string(room, 'n')));
    EXPECT_EQ(std::vector<std::string>{std::string(room, 'n') + ".lnk"}, scratch.Files());
}

// The thread's COM state is as the caller left it, whatever it was, and the
// link is saved in each.
TEST(CreateLink, LeavesTheThreadsComStateAsItFoundIt) {
    for (ComState initial : {ComState::None, ComState::Apartment, ComState::Multithreaded}) {
        // A new directory for each state keeps the file list below exact.
        ScratchTree scratch;
        ComState before = ComState::None, after = ComState::None, afterOwnUninit = ComState::None;
        // The thread starts without COM, and the body does its own initialising, so the body alone
        // decides when that is undone and can look at the state afterwards.
        RunOnFreshThread(ComState::None, [&] {
            const bool initialised = InitializeComAs(initial);
            before = ComStateOfThisThread();
            CDirectoryEx::CreateLink("C:\\windows\\notepad.exe", "one", scratch.directory() + "One");
            // A second call shows that the first one left the thread fit for another save; an
            // initialisation or uninitialisation too many would also show in the state read next.
            CDirectoryEx::CreateLink("C:\\windows\\notepad.exe", "two", scratch.directory() + "Two");
            after = ComStateOfThisThread();
            // The caller's one initialisation is all there is to undo.
            if (initialised) ::CoUninitialize();
            // An initialisation left behind by CreateLink would keep COM alive here, although
            // `after` would still look right when its mode matches the caller's.
            afterOwnUninit = ComStateOfThisThread();
        });
        // Checks the test's own setup: without it, a failed initialisation could make the later
        // comparison meaningless.
        EXPECT_EQ(initial, before) << ComStateName(initial);
        EXPECT_EQ(initial, after) << ComStateName(initial);
        EXPECT_EQ(ComState::None, afterOwnUninit) << ComStateName(initial);
        EXPECT_EQ((std::vector<std::string>{"One.lnk", "Two.lnk"}), scratch.Files()) << ComStateName(initial);
        EXPECT_EQ("two", LoadLink(scratch.directory() + "Two.lnk").arguments) << ComStateName(initial);
    }
}

TEST(GetDesktopFolder, GivesAnExistingDirectoryEndingInOneBackslash) {
    // A starting text shows that the result replaces the old content and is not appended to it.
    std::string folder = "before";
    ASSERT_EQ(0, CDirectoryEx::GetDesktopFolder(folder));
    // Two characters are needed for the index `size() - 2` below.
    ASSERT_GE(folder.size(), 2u);
    EXPECT_EQ('\\', folder.back());
    EXPECT_NE('\\', folder[folder.size() - 2]);
    const DWORD attributes = ::GetFileAttributesA(folder.c_str());
    // Must stop the test: INVALID_FILE_ATTRIBUTES has every bit set, so the directory check after
    // it would pass for a missing folder.
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, attributes) << folder;
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY) << folder;
}

TEST(CreateLink, RefusesTextHoldingANul) {
    ScratchTree scratch;
    scratch.Make({"victim.doc"});
    // Built from a count and a character, because a string made from the literal "\0" would be
    // empty.
    const std::string nul(1, '\0');
    const std::string target = "C:\\windows\\notepad.exe";
    const struct {
        std::string target, arguments, link;
    } cases[] = {
        // The platform would save over victim.doc.
        {target, "", scratch.directory() + "victim.doc" + nul + ".lnk"},
        {target + nul + "\\other.exe", "", scratch.directory() + "Client"},
        {target, "-a" + nul + "-b", scratch.directory() + "Client"},
    };
    // The result is 0 for refused links as well, so the evidence is in the directory: no new file,
    // and victim.doc still present and empty. A link saved over it would give it a size above
    // zero.
    for (const auto& c : cases) EXPECT_EQ(0, CDirectoryEx::CreateLink(c.target, c.arguments, c.link));
    EXPECT_EQ(std::vector<std::string>{"victim.doc"}, scratch.Files());
    WIN32_FILE_ATTRIBUTE_DATA victim = {};
    ASSERT_TRUE(::GetFileAttributesExA((scratch.directory() + "victim.doc").c_str(), GetFileExInfoStandard, &victim));
    EXPECT_EQ(0u, victim.nFileSizeLow);
}

TEST(CreateLink, TakesHugeTextsQuietly) {
    ScratchTree scratch;
    const std::string huge(100000, 'h');
    // Each text is far beyond MAX_PATH. The second call has an ordinary target, so there only the
    // link path, nothing but backslashes, is out of the ordinary.
    EXPECT_EQ(0, CDirectoryEx::CreateLink(huge, huge, scratch.directory() + huge));
    EXPECT_EQ(0, CDirectoryEx::CreateLink("C:\\windows\\notepad.exe", "", std::string(100000, '\\')));
    EXPECT_TRUE(scratch.Files().empty());
}

namespace {

const char* desktopAnswer = nullptr;  // null: the shell cannot find the folder

// Logs whether the owner is null, then the folder number and the create flag, so "1 0 0" stands
// for no owner, folder 0 and no creation. The answer comes from a global because the replacement
// is a plain function pointer.
BOOL WINAPI FakeSpecialFolderPath(HWND owner, LPSTR path, int folder, BOOL create) {
    RecordCall("SHGetSpecialFolderPathA " + std::to_string(owner == nullptr) + " " + std::to_string(folder) + " " +
               std::to_string(create));
    if (desktopAnswer == nullptr) return FALSE;
    std::strcpy(path, desktopAnswer);
    return TRUE;
}

}  // namespace

TEST(GetDesktopFolder, EndsTheShellsAnswerWithOneBackslashOrFailsUntouched) {
    ScopedSystemCalls calls;
    calls->SHGetSpecialFolderPathA = &FakeSpecialFolderPath;
    // An answer that already ends in a backslash gets no second one, and an empty answer stays
    // empty and still succeeds. Only the null answer gives -1, and there the caller's text must
    // survive.
    const struct {
        const char* answer;
        long result;
        std::string folder;  // starts as "before"
    } cases[] = {
        {"C:\\Users\\Me\\Desktop", 0, "C:\\Users\\Me\\Desktop\\"},
        {"C:\\Users\\Me\\Desktop\\", 0, "C:\\Users\\Me\\Desktop\\"},
        {"", 0, ""},
        {nullptr, -1, "before"},
    };
    // Each case makes one call with the same arguments, which accounts for the four equal log
    // entries expected at the end.
    for (const auto& c : cases) {
        desktopAnswer = c.answer;
        std::string folder = "before";
        EXPECT_EQ(c.result, CDirectoryEx::GetDesktopFolder(folder)) << (c.answer ? c.answer : "none");
        EXPECT_EQ(c.folder, folder) << (c.answer ? c.answer : "none");
    }
    // No owner window, the desktop (0), not created.
    EXPECT_EQ(std::vector<std::string>(4, "SHGetSpecialFolderPathA 1 0 0"), ScopedSystemCalls::CallLog());
}

namespace {

BOOL WINAPI FakeSpecialFolderPathFillingTheBuffer(HWND, LPSTR path, int, BOOL) {
    // Fills all 260 characters and reports success without writing a terminator.
    std::memset(path, 'D', MAX_PATH);
    return TRUE;
}

}  // namespace

TEST(GetDesktopFolder, ReadsNoFurtherThanTheBufferWhenTheShellLeavesItUnterminated) {
    ScopedSystemCalls calls;
    calls->SHGetSpecialFolderPathA = &FakeSpecialFolderPathFillingTheBuffer;
    std::string folder = "before";
    EXPECT_EQ(0, CDirectoryEx::GetDesktopFolder(folder));
    // Expects 259 of the 260 characters, the last place being left for a terminator, and then the
    // added backslash.
    EXPECT_EQ(std::string(MAX_PATH - 1, 'D') + '\\', folder);
}
