// The C interface's desktop folder and shortcuts on Wine's own shell: links
// saved and read back in UTF-16, the refusals, the COM state of the calling
// thread; the connection shortcut over the fake connections folder.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <cstring>
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "Kestrune.h"
#include "KestruneApi.h"
#include "directory/shell_text.h"
#include "shortcut/fake_shell.h"
#include "shortcut/link_files.h"
#include "support/scoped_system_calls.h"

using namespace kestrune::test;

namespace {

// A directory of its own under the temporary folder whose name the ANSI code
// page cannot show; removed with everything in it.
class WideScratch {
public:
    // The process id and a counter make the name unique among running processes and within this
    // one: the second directory of process 4242 is kestrune-shell-4242-2 plus the two Chinese
    // characters. GetTempPathW ends its path with a backslash, so none is added.
    WideScratch() {
        WCHAR temp[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, temp);
        // Shared by every instance, so a test that makes several directories in turn gets a new
        // name each time.
        static int made = 0;
        root_ = std::wstring(temp) + L"kestrune-shell-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                std::to_wstring(++made) + L"-\u76ee\u5f55";
        EXPECT_TRUE(::CreateDirectoryW(root_.c_str(), nullptr));
    }
    ~WideScratch() {
        // The overload with an error code does not throw on a failed removal, which in a
        // destructor would end the process.
        std::error_code error;
        std::filesystem::remove_all(std::filesystem::path(root_), error);
    }
    // A copy would name the same directory, and the first of the two destroyed would delete it
    // under the other.
    WideScratch(const WideScratch&) = delete;
    WideScratch& operator=(const WideScratch&) = delete;

    // Ends in a backslash so that tests can append a file name directly.
    std::wstring directory() const { return root_ + L"\\"; }
    // Makes an empty file; gives its full path.
    std::wstring File(const std::wstring& name) const {
        const std::wstring path = directory() + name;
        // CREATE_NEW fails when the file exists, so using a name twice in one test is reported.
        // The handle is closed before returning, since it shares nothing and would block later
        // opens.
        const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        EXPECT_NE(INVALID_HANDLE_VALUE, file);
        ::CloseHandle(file);
        return path;
    }
    // Lists names without their directory, sorted, because the order of a directory listing is not
    // fixed and tests compare the whole list. A directory that cannot be opened gives an empty
    // list.
    std::vector<std::wstring> Files() const {
        std::vector<std::wstring> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(root_), error)) {
            names.push_back(entry.path().filename().wstring());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::wstring root_;
};

// Chinese, Greek, Cyrillic, an emoji (a surrogate pair) and café.
const std::wstring kUnicodeName =
    L"\u76ee\u6807 \u03a9\u03bc\u03ad\u03b3\u03b1 \u041a\u0438\u0440 \U0001F600 caf\u00e9";

// The starting values are ones a successful read does not give, so a field that was not filled in
// stands out.
struct ReadBack {
    DWORD result = ~0u;
    std::wstring target, arguments, workingDirectory, description, iconPath;
    int iconIndex = -1;
};

// Takes a link through the whole life of its handle: get, copy the parts, release. On failure only
// result is set, and the check on the handle runs for each test that expects a refusal.
ReadBack Read(const std::wstring& linkPath) {
    ReadBack back;
    HKESTRUNE_SHORTCUT handle = nullptr;
    back.result = KestruneGetShortcut(linkPath.c_str(), &handle);
    if (back.result != ERROR_SUCCESS) {
        EXPECT_EQ(nullptr, handle) << "the handle is left untouched on failure";
        return back;
    }
    KESTRUNE_SHORTCUT info = {};
    info.cbSize = sizeof info;
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneGetShortcutInfo(handle, &info));
    // Copied into strings of its own before the release below, after which the pointers in info
    // must not be used. Building a std::wstring also needs a non-null pointer, so missing parts
    // have to arrive as empty texts.
    back.target = info.pszTarget;
    back.arguments = info.pszArguments;
    back.workingDirectory = info.pszWorkingDirectory;
    back.description = info.pszDescription;
    back.iconPath = info.pszIconPath;
    back.iconIndex = info.iIconIndex;
    KestruneReleaseShortcut(handle);
    return back;
}

// Borrows both texts: the target must be a string that outlives the structure, not a temporary.
// The optional fields stay null and the icon index 0.
KESTRUNE_SHORTCUT ShortcutTo(const std::wstring& target, const WCHAR* arguments = nullptr) {
    KESTRUNE_SHORTCUT shortcut = {};
    shortcut.cbSize = sizeof shortcut;
    shortcut.pszTarget = target.c_str();
    shortcut.pszArguments = arguments;
    return shortcut;
}

std::string Ansi(const std::wstring& text) {
    // Two bytes for each character, enough for a double-byte code page, and one for the
    // terminator. With a length of -1 the count returned includes that terminator, hence the 1
    // taken off: a text of 3 characters gets 7 bytes, gives 4 and is cut to 3.
    std::string ansi(text.size() * 2 + 1, '\0');
    ansi.resize(static_cast<std::size_t>(
        ::WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &ansi[0], static_cast<int>(ansi.size()), nullptr, nullptr) -
        1));
    return ansi;
}

}  // namespace

TEST(CapiDesktop, IsTheShellsFolderEndingInOneBackslashWithTheSizeQuery) {
    // The expected path comes from the shell itself, so the test holds wherever the desktop lies
    // on the machine.
    PWSTR known = nullptr;
    ASSERT_EQ(S_OK, ::SHGetKnownFolderPath(FOLDERID_Desktop, 0, nullptr, &known));
    const std::wstring expected = std::wstring(known) + L"\\";
    ::CoTaskMemFree(known);

    // A null buffer with a capacity of 0 is the size query. The answer counts the terminator.
    DWORD capacity = 0;
    ASSERT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), KestruneGetDesktopDirectory(nullptr, &capacity));
    EXPECT_EQ(expected.size() + 1, capacity);

    // Four characters more than needed, all filled with a marker, so that writing too far or
    // writing on failure can be seen.
    std::vector<WCHAR> buffer(capacity + 4, L'#');
    DWORD tooSmall = capacity - 1;
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), KestruneGetDesktopDirectory(buffer.data(), &tooSmall));
    // A buffer one character short gets the size needed, so the caller can allocate and call
    // again.
    EXPECT_EQ(capacity, tooSmall);
    EXPECT_EQ(std::wstring(buffer.size(), L'#'), std::wstring(buffer.data(), buffer.size())) << "left untouched";

    DWORD exact = capacity;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneGetDesktopDirectory(buffer.data(), &exact));
    // On success the count leaves the terminator out, unlike the size query: a path of 25
    // characters gives 26 there and 25 here.
    EXPECT_EQ(expected.size(), exact);
    EXPECT_EQ(expected, std::wstring(buffer.data()));
    EXPECT_EQ(L'#', buffer[capacity]) << "nothing written past the terminator";
    EXPECT_TRUE(::GetFileAttributesW(buffer.data()) & FILE_ATTRIBUTE_DIRECTORY);

    // Where the ANSI code page shows the path, the ANSI export agrees.
    std::string ansi;
    ASSERT_EQ(0, CDirectoryEx::GetDesktopFolder(ansi));
    EXPECT_EQ(Ansi(expected), ansi);

    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneGetDesktopDirectory(buffer.data(), nullptr));
    // A null buffer is a query only with a capacity of 0. With 10 it is a mistake of the caller,
    // and the capacity stays as it was.
    DWORD some = 10;
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneGetDesktopDirectory(nullptr, &some));
    EXPECT_EQ(10u, some);
}

namespace {

// Set by the test before each call and read by the function below, which must be a plain function
// to fit the call table and so cannot capture anything.
HRESULT knownFolderAnswer = S_OK;

// Stands in for the shell's function and logs its arguments. A null token is logged as 1, so the
// expected call reads "SHGetKnownFolderPath desktop 0 1".
HRESULT WINAPI FailingKnownFolderPath(REFKNOWNFOLDERID folder, DWORD flags, HANDLE token, PWSTR* path) {
    RecordCall(std::string("SHGetKnownFolderPath ") + (IsEqualGUID(folder, FOLDERID_Desktop) ? "desktop" : "other") +
               " " + std::to_string(flags) + " " + std::to_string(token == nullptr));
    // Some shells hand out a block also when they fail; it is the caller's.
    *path = static_cast<PWSTR>(::CoTaskMemAlloc(8));
    // Zero bytes read as an empty string, so with S_OK the caller gets a path of no characters.
    std::memset(*path, 0, 8);
    return knownFolderAnswer;
}

}  // namespace

TEST(CapiDesktop, AShellThatFailsGivesItsCodeAndTheBufferUntouched) {
    ScopedSystemCalls calls;
    calls->SHGetKnownFolderPath = &FailingKnownFolderPath;
    // A Win32 code wrapped in an HRESULT comes back unwrapped, and E_OUTOFMEMORY becomes its Win32
    // counterpart. The last row succeeds as a call but has no path to give.
    const struct {
        HRESULT answer;
        DWORD result;
    } cases[] = {
        {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), ERROR_FILE_NOT_FOUND},
        {HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), ERROR_ACCESS_DENIED},
        {E_OUTOFMEMORY, ERROR_NOT_ENOUGH_MEMORY},
        {S_OK, ERROR_PATH_NOT_FOUND},  // an empty path
    };
    // The block the shell handed out is freed on every path.
    TaskAllocatorSpy& spy = TaskAllocatorSpy::Instance();
    // An unregistered spy would see no allocations, and the leak check below would pass without
    // testing anything.
    ASSERT_TRUE(spy.registered());
    for (const auto& c : cases) {
        knownFolderAnswer = c.answer;
        WCHAR buffer[8] = L"before";
        DWORD capacity = 8;
        // Armed right before the call and disarmed right after it, so blocks allocated elsewhere
        // in the test do not count. An empty set means that what was allocated in between has been
        // freed.
        spy.Arm();
        EXPECT_EQ(c.result, KestruneGetDesktopDirectory(buffer, &capacity)) << std::hex << c.answer;
        EXPECT_EQ(std::set<void*>(), spy.Disarm()) << std::hex << c.answer;
        EXPECT_STREQ(L"before", buffer);
        EXPECT_EQ(8u, capacity);
    }
    // One entry for each of the four cases: the shell is asked once per call, for the desktop,
    // with no flags and no token, and is not asked again after a failure.
    EXPECT_EQ(std::vector<std::string>(4, "SHGetKnownFolderPath desktop 0 1"), ScopedSystemCalls::CallLog());
}

TEST(CapiShortcut, SavesEveryPartInUnicodeAndReadsItBack) {
    WideScratch scratch;
    const std::wstring target = scratch.File(kUnicodeName + L".exe");
    // Quotes and spaces inside the arguments must come back unchanged, since the started program
    // splits them itself.
    const std::wstring arguments = L"--connect \"" + kUnicodeName + L"\" --\u03b1";
    const std::wstring working = scratch.directory();
    const std::wstring description = L"Client \u5ba2\u6237\u7aef";
    const std::wstring icon = target;
    KESTRUNE_SHORTCUT shortcut = ShortcutTo(target, arguments.c_str());
    shortcut.pszWorkingDirectory = working.c_str();
    shortcut.pszDescription = description.c_str();
    shortcut.pszIconPath = icon.c_str();
    // Not 0, so that an index that was never stored cannot pass for the right one.
    shortcut.iIconIndex = 3;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
              KestruneCreateShortcut((scratch.directory() + kUnicodeName).c_str(), &shortcut));
    // The link was named without an extension and was saved with .lnk added, beside the target and
    // nothing else.
    EXPECT_EQ((std::vector<std::wstring>{kUnicodeName + L".exe", kUnicodeName + L".lnk"}), scratch.Files());

    // Read back under the name given and under the completed one.
    for (const std::wstring& name : {kUnicodeName, kUnicodeName + L".lnk"}) {
        const ReadBack back = Read(scratch.directory() + name);
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), back.result);
        EXPECT_EQ(target, back.target);
        EXPECT_EQ(arguments, back.arguments);
        EXPECT_EQ(working, back.workingDirectory);
        EXPECT_EQ(description, back.description);
        EXPECT_EQ(icon, back.iconPath);
        EXPECT_EQ(3, back.iconIndex);
    }

    // The optional parts left out read back empty; the extension in capitals stays.
    const KESTRUNE_SHORTCUT bare = ShortcutTo(target);
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
              KestruneCreateShortcut((scratch.directory() + L"Bare.LNK").c_str(), &bare));
    const ReadBack back = Read(scratch.directory() + L"Bare.LNK");
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), back.result);
    EXPECT_EQ(target, back.target);
    EXPECT_EQ(L"", back.arguments);
    EXPECT_EQ(L"", back.description);
    EXPECT_EQ(L"", back.iconPath);
}

TEST(CapiShortcut, RefusesWhatALinkCannotHoldAndSavesNothing) {
    WideScratch scratch;
    const std::wstring target = scratch.File(L"client.exe");
    const std::wstring dir = scratch.directory();
    // MAX_PATH counts the terminator, so a path holds 259 characters, and this is what the
    // directory leaves of them.
    const std::size_t room = MAX_PATH - 1 - dir.size();  // for name and extension
    const std::wstring huge(100000, L'h');
    // Directory and name make 256 characters, which would fit; the four of ".lnk" bring them to
    // 260. The check therefore has to look at the completed path.
    const std::wstring longPath = dir + std::wstring(room - 3, L'p');  // 260 once completed
    const std::wstring args1024(1024, L'a');
    // Link and target are owned by the row, the other texts are borrowed from the strings above. A
    // path that is too long gives ERROR_FILENAME_EXCED_RANGE, while arguments or a description
    // that are too long give ERROR_INVALID_PARAMETER.
    const struct Case {
        const char* what;
        std::wstring link;
        std::wstring target;
        const WCHAR* arguments;
        const WCHAR* description;
        const WCHAR* working;
        DWORD result;
    } cases[] = {
        {"empty link path", L"", target, nullptr, nullptr, nullptr, ERROR_INVALID_PARAMETER},
        {"empty target", dir + L"Client", L"", nullptr, nullptr, nullptr, ERROR_INVALID_PARAMETER},
        {"link path of 260 once completed", longPath, target, nullptr, nullptr, nullptr, ERROR_FILENAME_EXCED_RANGE},
        {"link path of 260 with its extension", longPath + L".lnk", target, nullptr, nullptr, nullptr,
         ERROR_FILENAME_EXCED_RANGE},
        {"link path of 100000", dir + huge, target, nullptr, nullptr, nullptr, ERROR_FILENAME_EXCED_RANGE},
        {"target of 100000", dir + L"Client", dir + huge, nullptr, nullptr, nullptr, ERROR_FILENAME_EXCED_RANGE},
        {"working directory of 100000", dir + L"Client", target, nullptr, nullptr, huge.c_str(),
         ERROR_FILENAME_EXCED_RANGE},
        {"arguments of 1024", dir + L"Client", target, args1024.c_str(), nullptr, nullptr, ERROR_INVALID_PARAMETER},
        {"description of 100000", dir + L"Client", target, nullptr, huge.c_str(), nullptr, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        KESTRUNE_SHORTCUT shortcut = ShortcutTo(c.target, c.arguments);
        shortcut.pszDescription = c.description;
        shortcut.pszWorkingDirectory = c.working;
        EXPECT_EQ(c.result, KestruneCreateShortcut(c.link.c_str(), &shortcut)) << c.what;
    }
    KESTRUNE_SHORTCUT shortcut = ShortcutTo(target);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneCreateShortcut(nullptr, &shortcut));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneCreateShortcut((dir + L"C").c_str(), nullptr));
    // A null target is tested apart from the empty one in the table, which needs a different
    // check.
    shortcut.pszTarget = nullptr;
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneCreateShortcut((dir + L"C").c_str(), &shortcut));
    // Built afresh, because the null target left by the step before would cause a refusal of its
    // own.
    shortcut = ShortcutTo(target);
    shortcut.cbSize = KESTRUNE_SHORTCUT_V1_SIZE - 1;
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneCreateShortcut((dir + L"C").c_str(), &shortcut));
    // A directory that does not exist: the platform's failure.
    shortcut = ShortcutTo(target);
    // Only failure is required, since the code comes from the platform and may differ between
    // systems.
    EXPECT_NE(static_cast<DWORD>(ERROR_SUCCESS), KestruneCreateShortcut((dir + L"missing\\C").c_str(), &shortcut));
    // Has to stand before the successful save below: at this point the directory may hold the
    // target and nothing else, not even a partly written link.
    EXPECT_EQ(std::vector<std::wstring>{L"client.exe"}, scratch.Files());

    // The longest that fits is saved, with the longest texts.
    const std::wstring args1023(1023, L'a');
    // One character fewer than the refused arguments of 1024, and a path of exactly 259 once
    // completed: room - 4 for the name and four for ".lnk".
    shortcut = ShortcutTo(target, args1023.c_str());
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
              KestruneCreateShortcut((dir + std::wstring(room - 4, L'p')).c_str(), &shortcut));
    const ReadBack back = Read(dir + std::wstring(room - 4, L'p'));
    EXPECT_EQ(args1023, back.arguments);
    EXPECT_EQ(target, back.target);
}

// The paths a link holds in MAX_PATH buffers: 259 characters are saved and
// read back whole, 260 are refused.
TEST(CapiShortcut, PathsOfExactly259CharactersAreSavedAnd260Refused) {
    WideScratch scratch;
    const std::wstring dir = scratch.directory();
    // Makes sure the subtractions below stay positive. They are unsigned, so a very long temporary
    // directory would otherwise wrap them to enormous lengths.
    ASSERT_LT(dir.size() + 10, static_cast<std::size_t>(kestrune::kLinkPathChars));
    // With a directory of 50 characters this makes 205 letters and ".exe", 259 in all.
    const std::wstring target = scratch.File(std::wstring(kestrune::kLinkPathChars - dir.size() - 4, L't') + L".exe");
    ASSERT_EQ(static_cast<std::size_t>(kestrune::kLinkPathChars), target.size());
    // Neither this directory nor the icon below is created; a link may name paths that do not
    // exist.
    const std::wstring working = dir + std::wstring(kestrune::kLinkPathChars - dir.size(), L'w');
    const std::wstring icon = dir + std::wstring(kestrune::kLinkPathChars - dir.size() - 4, L'i') + L".ico";
    KESTRUNE_SHORTCUT shortcut = ShortcutTo(target);
    shortcut.pszWorkingDirectory = working.c_str();
    shortcut.pszIconPath = icon.c_str();
    shortcut.iIconIndex = 2;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneCreateShortcut((dir + L"Longest").c_str(), &shortcut));
    const ReadBack back = Read(dir + L"Longest");
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), back.result);
    EXPECT_EQ(target, back.target);
    EXPECT_EQ(working, back.workingDirectory);
    EXPECT_EQ(icon, back.iconPath);

    // Kept in named strings because the structures in the loop only borrow them.
    const std::wstring longer = target + L"x";
    const std::wstring longerWorking = working + L"x";
    const std::wstring longerIcon = icon + L"x";
    // Each round starts from the shortcut that was just saved and makes one path 260 characters
    // long, so the refusal can be put down to that field alone.
    for (int part = 0; part < 3; ++part) {
        KESTRUNE_SHORTCUT tooLong = shortcut;
        if (part == 0) tooLong.pszTarget = longer.c_str();
        if (part == 1) tooLong.pszWorkingDirectory = longerWorking.c_str();
        if (part == 2) tooLong.pszIconPath = longerIcon.c_str();
        EXPECT_EQ(static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE),
                  KestruneCreateShortcut((dir + L"TooLong").c_str(), &tooLong))
            << part;
    }
    // The link path itself is short and valid. No file under it shows that the lengths were
    // checked before saving.
    EXPECT_EQ(static_cast<DWORD>(INVALID_FILE_ATTRIBUTES), ::GetFileAttributesW((dir + L"TooLong.lnk").c_str()));
}

// Reading a link leaves nothing of the shell's allocations behind: the item
// ID list the target is read through is freed.
TEST(CapiShortcut, ReadingFreesWhatTheShellHandsOut) {
    TaskAllocatorSpy& spy = TaskAllocatorSpy::Instance();
    ASSERT_TRUE(spy.registered());
    WideScratch scratch;
    const std::wstring target = scratch.File(L"client.exe");
    const KESTRUNE_SHORTCUT shortcut = ShortcutTo(target, L"-x");
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
              KestruneCreateShortcut((scratch.directory() + L"Client").c_str(), &shortcut));
    // A first reading lets the shell fill what it keeps for the process.
    ASSERT_EQ(target, Read(scratch.directory() + L"Client").target);
    // Only the second reading is watched; what the shell allocated and kept during the first would
    // look like a leak.
    spy.Arm();
    const ReadBack back = Read(scratch.directory() + L"Client");
    const std::set<void*> live = spy.Disarm();
    EXPECT_EQ(target, back.target);
    // A block still in the set was handed out during the reading and not given back.
    EXPECT_EQ(std::set<void*>(), live);
}

TEST(CapiShortcut, ReadingGivesNotFoundOrThePlatformsCodeAndLeavesTheHandle) {
    WideScratch scratch;
    const std::wstring notALink = scratch.File(L"notes.lnk");
    {
        // Writes text into the file made above, so the name and extension are right and only the
        // content is not a link.
        const HANDLE file = ::CreateFileW(notALink.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        DWORD written = 0;
        ::WriteFile(file, "plain text, no link", 19, &written, nullptr);
        ::CloseHandle(file);
    }
    // A missing file and a missing directory give the same code, so callers need not tell the two
    // apart.
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_FOUND), Read(scratch.directory() + L"missing").result);
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_FOUND), Read(scratch.directory() + L"missing\\x.lnk").result);
    // The file is there but cannot be loaded, which must not be reported as success; the code
    // itself is left to the platform.
    EXPECT_NE(static_cast<DWORD>(ERROR_SUCCESS), Read(notALink).result);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), Read(L"").result);
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE), Read(std::wstring(100000, L'r')).result);

    // From here on the exported functions are called directly, since Read cannot pass null
    // pointers.
    HKESTRUNE_SHORTCUT handle = nullptr;
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneGetShortcut(nullptr, &handle));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneGetShortcut(notALink.c_str(), nullptr));
    KESTRUNE_SHORTCUT info = {};
    info.cbSize = sizeof info;
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneGetShortcutInfo(nullptr, &info));
    KestruneReleaseShortcut(nullptr);
}

TEST(CapiShortcut, InfoIsWrittenNoFurtherThanTheCallersSize) {
    WideScratch scratch;
    const std::wstring target = scratch.File(L"client.exe");
    KESTRUNE_SHORTCUT shortcut = ShortcutTo(target, L"-x");
    shortcut.pszIconPath = target.c_str();
    shortcut.iIconIndex = 7;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
              KestruneCreateShortcut((scratch.directory() + L"Client").c_str(), &shortcut));
    HKESTRUNE_SHORTCUT handle = nullptr;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
              KestruneGetShortcut((scratch.directory() + L"Client").c_str(), &handle));

    // An older caller whose structure ends before iIconIndex, then one too short.
    unsigned char bytes[sizeof(KESTRUNE_SHORTCUT) + 8];
    // A pattern that the loop at the end looks for in each byte beyond the size stated.
    std::memset(bytes, 0xCC, sizeof bytes);
    auto* older = reinterpret_cast<KESTRUNE_SHORTCUT*>(bytes);
    // One int short of the smallest size accepted. Nothing may be filled in, as the caller has no
    // room for the last field.
    older->cbSize = KESTRUNE_SHORTCUT_V1_SIZE - sizeof(int);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneGetShortcutInfo(handle, older));
    older->cbSize = KESTRUNE_SHORTCUT_V1_SIZE;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneGetShortcutInfo(handle, older));
    // The size stays the caller's and is not replaced by that of the library's own structure.
    EXPECT_EQ(KESTRUNE_SHORTCUT_V1_SIZE, older->cbSize);
    // The texts are compared before the release at the end, because the structure only points to
    // them.
    EXPECT_EQ(target, older->pszTarget);
    EXPECT_STREQ(L"-x", older->pszArguments);
    EXPECT_EQ(7, older->iIconIndex);
    // Starts at the caller's size, not at the end of the structure, so fields added after the
    // first version are covered as well as the extra bytes.
    for (std::size_t at = KESTRUNE_SHORTCUT_V1_SIZE; at < sizeof bytes; ++at) EXPECT_EQ(0xCC, bytes[at]) << at;
    KestruneReleaseShortcut(handle);
}

TEST(CapiShortcut, LeavesTheThreadsComStateAsItFoundIt) {
    // Covers a thread without COM and one in each kind of apartment. The calls have to work in all
    // three and undo whatever they initialised.
    for (ComState initial : {ComState::None, ComState::Apartment, ComState::Multithreaded}) {
        WideScratch scratch;
        const std::wstring target = scratch.File(L"client.exe");
        // Filled in on the other thread and checked after it is done; the starting values are no
        // success codes, so a body that did not run fails the test.
        DWORD created = ~0u, read = ~0u;
        ComState after = ComState::None;
        RunOnFreshThread(initial, [&] {
            const KESTRUNE_SHORTCUT shortcut = ShortcutTo(target, L"one");
            created = KestruneCreateShortcut((scratch.directory() + L"One").c_str(), &shortcut);
            read = Read(scratch.directory() + L"One").result;
            // Taken last, after a save and a read, so a state left behind by either of them is
            // seen.
            after = ComStateOfThisThread();
        });
        EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), created) << ComStateName(initial);
        EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), read) << ComStateName(initial);
        EXPECT_EQ(initial, after) << ComStateName(initial);
    }
}

namespace {

// Joins two item ID lists. The first loses its closing two-byte zero, the second keeps its own, so
// the result has one terminator: 12 and 8 bytes give 18. The first list must hold at least those
// two bytes.
std::vector<BYTE> Joined(std::vector<BYTE> first, const std::vector<BYTE>& second) {
    first.resize(first.size() - 2);
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

}  // namespace

TEST(CapiConnectionShortcut, FindsTheFirstItemOfTheNameInAnyCaseAndFreesWhatTheShellGave) {
    TaskAllocatorSpy& spy = TaskAllocatorSpy::Instance();
    ASSERT_TRUE(spy.registered());
    WideScratch scratch;
    // A narrow name outside ASCII (code page 1252), a wide one, an offset name, then the same name again.
    FakeShell shell({{"Local Area Connection", NameKind::Failing},
                     {"Caf\xe9 Link", NameKind::Narrow},
                     {"Wireless", NameKind::Wide},
                     {"Broadband", NameKind::Unknown},
                     {"Broadband", NameKind::Offset},
                     {"BROADBAND", NameKind::Narrow}});
    // Without the extension, which is added on saving.
    const std::wstring linkPath = scratch.directory() + kUnicodeName;
    DWORD first = ~0u, second = ~0u, cafe = ~0u;
    std::set<void*> live;
    RunOnFreshThread(ComState::None, [&] {
        // The first call is not watched, so that what the shell sets up once does not count as a
        // leak. The second replaces the same file, which is why two links remain after three
        // calls.
        first = KestruneCreateConnectionShortcut(L"bROADBAND", linkPath.c_str());
        spy.Arm();
        second = KestruneCreateConnectionShortcut(L"bROADBAND", linkPath.c_str());
        live = spy.Disarm();
        // The name is stored in the code page with a small é and asked for with a capital one, so
        // the match needs both the conversion and a comparison that ignores case beyond ASCII.
        cafe = KestruneCreateConnectionShortcut(L"CAF\u00c9 LINK", (scratch.directory() + L"Cafe").c_str());
    });
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), first);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), second);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), cafe);
    EXPECT_EQ((std::vector<std::wstring>{L"Cafe.lnk", kUnicodeName + L".lnk"}), scratch.Files());
    EXPECT_TRUE(live.empty()) << live.size() << " blocks left";
    // No reference to the fake shell's objects may be left once the calls have returned.
    EXPECT_EQ(0u, shell.HeldReferences());

    // The link carries the folder's list joined with the item's.
    std::vector<BYTE> idList;
    // This thread starts with COM ready, because the lambda creates a shell link itself. An ASSERT
    // in here leaves only the lambda; the list then stays empty and the comparison at the end
    // fails.
    RunOnFreshThread(ComState::Apartment, [&] {
        IShellLinkW* link = nullptr;
        ASSERT_EQ(S_OK, ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                           reinterpret_cast<void**>(&link)));
        IPersistFile* persist = nullptr;
        ASSERT_EQ(S_OK, link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)));
        // The shell's own interface opens exactly the path given, so the extension has to be
        // spelled out here.
        ASSERT_EQ(S_OK, persist->Load((linkPath + L".lnk").c_str(), STGM_READ));
        LPITEMIDLIST list = nullptr;
        ASSERT_EQ(S_OK, link->GetIDList(&list));
        const BYTE* bytes = reinterpret_cast<const BYTE*>(list);
        std::size_t size = 0;
        // Each element starts with two bytes giving its size, themselves included, and a size of 0
        // ends the list. Elements of 10 and 6 bytes take size to 16, and 18 bytes are copied with
        // the terminator. The memcpy is there because the elements need not be aligned.
        for (USHORT element; std::memcpy(&element, bytes + size, 2), element != 0;) size += element;
        idList.assign(bytes, bytes + size + 2);
        ::CoTaskMemFree(list);
        persist->Release();
        link->Release();
    });
    // Item 4 is the first match: item 3 has the same name but is of kind Unknown and is passed
    // over, and item 5 comes later.
    EXPECT_EQ(Joined(FolderListBytes(), ItemListBytes(4, "Broadband")), idList);
}

TEST(CapiConnectionShortcut, RefusesBeforeAskingTheShellAndSavesNothingWithoutAMatch) {
    WideScratch scratch;
    FakeShell shell({{"Broadband", NameKind::Wide}});
    const std::wstring dir = scratch.directory();
    // 256 characters before and 260 after ".lnk" is added, one more than fits.
    const std::wstring tooLong = dir + std::wstring(MAX_PATH - 1 - dir.size() - 3, L'b');
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneCreateConnectionShortcut(nullptr, dir.c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneCreateConnectionShortcut(L"Broadband", nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneCreateConnectionShortcut(L"", (dir + L"B").c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE),
              KestruneCreateConnectionShortcut(L"Broadband", tooLong.c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE),
              KestruneCreateConnectionShortcut(L"Broadband", std::wstring(100000, L'b').c_str()));
    // Has to come before the searches below, which do ask the shell. Up to here the arguments
    // alone decided the result.
    EXPECT_TRUE(shell.calls.empty()) << "the shell was not asked";

    // The folder's "Broadband" is only the beginning of this name; a match needs the whole of it.
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_FOUND),
              KestruneCreateConnectionShortcut(L"Broadband\u00e9", (dir + L"B").c_str()));
    // A very long connection name is not refused for its length: it simply matches nothing, unlike
    // a link path of the same size.
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_FOUND),
              KestruneCreateConnectionShortcut(std::wstring(100000, L'b').c_str(), (dir + L"B").c_str()));
    EXPECT_TRUE(scratch.Files().empty());
    EXPECT_EQ(0u, shell.HeldReferences());

    // The longest path that fits is saved.
    const std::wstring longest = dir + std::wstring(MAX_PATH - 1 - dir.size() - 4, L'b');
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneCreateConnectionShortcut(L"broadband", longest.c_str()));
    EXPECT_EQ(1u, scratch.Files().size());
}

TEST(CapiShortcut, LoneSurrogatesAndRootsGiveAClearResult) {
    WideScratch scratch;
    const std::wstring target = scratch.File(L"client.exe");
    // A high half followed by a space and a low half on its own. Neither is valid UTF-16, yet a
    // link stores plain 16-bit units, so both must come back as they went in.
    const std::wstring lone = std::wstring(L"-x ") + wchar_t(0xD800) + L" " + wchar_t(0xDC00);
    const KESTRUNE_SHORTCUT withLone = ShortcutTo(target, lone.c_str());
    const DWORD saved = KestruneCreateShortcut((scratch.directory() + L"Lone").c_str(), &withLone);
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), saved);
    EXPECT_EQ(lone, Read(scratch.directory() + L"Lone").arguments);

    const std::wstring loneName = scratch.directory() + L"name" + wchar_t(0xDC01);
    const KESTRUNE_SHORTCUT plain = ShortcutTo(target);
    const DWORD named = KestruneCreateShortcut(loneName.c_str(), &plain);
    // Whether such a file name can be created depends on the file system. Either outcome is
    // accepted, but a link reported as saved must be readable under the same name.
    if (named == ERROR_SUCCESS) {
        EXPECT_EQ(target, Read(loneName).target);
    }

    // Paths that end in a separator name a directory, not a link file: a
    // drive root would otherwise become the file "C:\.lnk".
    for (const WCHAR* root : {L"C:\\", L"\\\\?\\C:\\", L"\\\\server\\share\\", L"C:/", L"..\\"}) {
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneCreateShortcut(root, &plain)) << root;
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), Read(root).result) << root;
        // Reading and both ways of creating a link refuse the same paths with the same code.
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneCreateConnectionShortcut(L"x", root)) << root;
    }
}
