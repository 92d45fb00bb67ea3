// The tree delete under both faces, CDirectoryEx::DeleteDirectory and
// KestruneDeleteDirectoryTree: links (stand-ins through the seam, and real
// ones made from Linux), races planted between the steps of the walk, and
// entries that another program holds open. Runs under code pages 1252 and
// 932, as the other tests of the C interface's files do.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "Kestrune.h"
#include "KestruneApi.h"
#include "capi/files/wide_tree.h"
#include "support/handle_walk_seam.h"

using kestrune::test::HandleWalkSeam;
using kestrune::test::Long;
using kestrune::test::ScopedSystemCalls;
using kestrune::test::Utf8;
using kestrune::test::WideScratchTree;

namespace {

// `path` in the ANSI code page, for the ANSI face.
std::string Narrow(const std::wstring& path) {
    const int size =
        ::WideCharToMultiByte(CP_ACP, 0, path.c_str(), static_cast<int>(path.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(size, '\0');
    ::WideCharToMultiByte(CP_ACP, 0, path.c_str(), static_cast<int>(path.size()), &narrow[0], size, nullptr, nullptr);
    return narrow;
}

// A name that the ANSI code page holds: under 932 one whose last byte is
// 0x5C (表), which a byte-wise walk would take for a backslash.
std::wstring LinkName() { return ::GetACP() == 932 ? L"\x8868" : L"Link"; }

// Both faces, each as one call that gives a code (the ANSI face gives none).
struct Face {
    const char* name;
    std::function<DWORD(const std::wstring&)> remove;
    bool reports;
};
const Face kFaces[] = {
    {"ANSI",
     [](const std::wstring& path) {
         CDirectoryEx::DeleteDirectory(Narrow(path));
         return static_cast<DWORD>(ERROR_SUCCESS);
     },
     false},
    {"UTF-16", [](const std::wstring& path) { return KestruneDeleteDirectoryTree(path.c_str()); }, true},
};

}  // namespace

TEST(TreeDelete, ADirectoryLinkNamedItselfGoesAndItsTargetStays) {
    for (const Face& face : kFaces) {
        WideScratchTree tree;
        // The stand-in for the link holds the target's content; an empty one
        // stands for a link that the system lets go.
        tree.Make({L"W\\", L"W\\" + LinkName() + L"\\", L"W\\" + LinkName() + L"\\target.txt", L"E\\",
                   L"E\\" + LinkName() + L"\\"});
        ScopedSystemCalls calls;
        HandleWalkSeam::Install(calls, {LinkName()});
        const DWORD kept = face.remove(tree / (L"W\\" + LinkName()));
        EXPECT_TRUE(tree.Exists(L"W\\" + LinkName() + L"\\target.txt")) << face.name;
        EXPECT_EQ(0, HandleWalkSeam::Listings()) << face.name;  // never listed
        // Every entry is opened as itself, never through a link.
        EXPECT_FALSE(HandleWalkSeam::OpenOptions().empty()) << face.name;
        for (const ULONG options : HandleWalkSeam::OpenOptions()) {
            EXPECT_EQ(kestrune::native::kOpenReparsePoint, options & kestrune::native::kOpenReparsePoint) << face.name;
        }
        const DWORD gone = face.remove(tree / (L"E\\" + LinkName()) + L"\\");
        EXPECT_FALSE(tree.Exists(L"E\\" + LinkName())) << face.name;
        if (face.reports) {
            EXPECT_EQ(static_cast<DWORD>(ERROR_DIR_NOT_EMPTY), kept);
            EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), gone);
        }
    }
}

namespace {

// Whether a listing shows `path` as a link (Wine shows a Unix symbolic link
// as a directory that is a reparse point).
bool ListedAsLink(const std::wstring& path) {
    WIN32_FIND_DATAW entry;
    HANDLE listing = ::FindFirstFileW(path.c_str(), &entry);
    if (listing == INVALID_HANDLE_VALUE) return false;
    ::FindClose(listing);
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Whether a listing shows `path` at all (a dangling link included).
bool Listed(const std::wstring& path) {
    WIN32_FIND_DATAW entry;
    HANDLE listing = ::FindFirstFileW(path.c_str(), &entry);
    if (listing == INVALID_HANDLE_VALUE) return false;
    ::FindClose(listing);
    return true;
}

// The Unix name of `path`; empty where there is none (not under Wine).
std::string UnixNameOf(const std::wstring& path) {
    using UnixName = char*(CDECL*)(LPCWSTR);
    const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* name = unixName ? unixName(path.c_str()) : nullptr;
    if (name == nullptr) return {};
    std::string named = name;
    ::HeapFree(::GetProcessHeap(), 0, name);
    return named;
}

// Runs the Unix `command` (its names are UTF-8), which Wine starts as it
// starts a Windows program, and waits until `done` holds: the handle Wine
// gives for a Unix process does not wait for it. False where that cannot be
// done (not under Wine) or does not come about in 10 s.
bool RunUnixCommand(const std::string& command, const std::function<bool()>& done) {
    // Wine hands a UTF-16 command line on as UTF-8.
    const int units = ::MultiByteToWideChar(CP_UTF8, 0, command.c_str(), -1, nullptr, 0);
    std::wstring line(static_cast<std::size_t>(units), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, command.c_str(), -1, &line[0], units);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return false;
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    for (int tries = 0; tries < 1000; ++tries) {
        if (done()) return true;
        ::Sleep(10);
    }
    return false;
}

// Runs the system's own `tool` on the Unix names of `paths`, as above.
bool RunUnixWith(const char* tool, const std::vector<std::wstring>& paths, const std::function<bool()>& done) {
    std::string command = tool;
    for (const std::wstring& path : paths) {
        const std::string name = UnixNameOf(path);
        if (name.empty()) return false;
        command += " " + name;
    }
    return RunUnixCommand(command, done);
}
bool RunUnix(const char* tool, std::initializer_list<std::wstring> paths, const std::function<bool()>& done) {
    return RunUnixWith(tool, std::vector<std::wstring>(paths), done);
}

// Makes `link` a Unix symbolic link to `target`.
bool LinkFromUnix(const std::wstring& target, const std::wstring& link) {
    return RunUnix("/bin/ln -s", {target, link}, [&] { return ListedAsLink(link); });
}

// Through the platform a Unix link cannot go without its target going
// (Wine deletes the target), so the system's rm takes it.
void UnlinkFromUnix(const std::wstring& link) {
    RunUnix("/bin/rm -f", {link}, [&] { return !Listed(link); });
}

}  // namespace

TEST(TreeDelete, RealLinksFromLinuxAreNeverFollowed) {
    for (const Face& face : kFaces) {
        WideScratchTree tree;
        // T\{a.txt Sub\b.txt Link -> Outside} and L -> Outside; Empty -> an
        // empty folder, which a delete through the link would remove.
        tree.Make({L"T\\", L"T\\a.txt", L"T\\Sub\\", L"T\\Sub\\b.txt", L"Outside\\", L"Outside\\keep.txt", L"Bare\\",
                   L"EmptyOutside\\", L"File\\", L"target.txt", L"Twin\\", L"Twin\\same.txt"});
        if (!LinkFromUnix(tree / L"Outside", tree / (L"T\\" + LinkName())) ||
            !LinkFromUnix(tree / L"Outside", tree / L"L") ||
            !LinkFromUnix(tree / L"EmptyOutside", tree / L"Bare\\Empty")) {
            GTEST_SKIP() << "no Unix links can be made here";
        }
        // A link to a file, which Wine lists as a plain file.
        ASSERT_TRUE(RunUnix("/bin/ln -s", {tree / L"target.txt", tree / L"File\\flink"},
                            [&] { return Listed(tree / L"File\\flink"); }));
        // And one to a file of the same name in a folder beside it.
        ASSERT_TRUE(RunUnix("/bin/ln -s", {tree / L"Twin\\same.txt", tree / L"File\\same.txt"},
                            [&] { return Listed(tree / L"File\\same.txt"); }));
        const DWORD inTree = face.remove(tree / L"T");
        const DWORD named = face.remove(tree / L"L");
        const DWORD empty = face.remove(tree / L"Bare");
        const DWORD file = face.remove(tree / L"File");
        EXPECT_TRUE(tree.Exists(L"Outside\\keep.txt")) << face.name;
        EXPECT_TRUE(tree.Exists(L"target.txt")) << face.name;
        EXPECT_TRUE(tree.Exists(L"Twin\\same.txt")) << face.name;
        EXPECT_TRUE(tree.IsDirectory(L"EmptyOutside")) << face.name;
        for (const wchar_t* gone : {L"T\\a.txt", L"T\\Sub"}) EXPECT_FALSE(tree.Exists(gone)) << face.name;
        if (face.reports) {
            // Wine shows the links in listings only: they stay, and say so.
            for (const DWORD code : {inTree, named, empty, file}) {
                EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_A_REPARSE_POINT), code);
            }
        }
        UnlinkFromUnix(tree / (L"T\\" + LinkName()));
        UnlinkFromUnix(tree / L"L");
        UnlinkFromUnix(tree / L"Bare\\Empty");
        UnlinkFromUnix(tree / L"File\\flink");
        UnlinkFromUnix(tree / L"File\\same.txt");
    }
}

namespace {

// Moves T\Sub away to T\<away> and puts the outside folder in its place,
// shown from then on as a link: what another program can do to a tree
// that the walk has listed or entered.
void SwapSubForALink(const WideScratchTree& tree, const std::wstring& away) {
    ASSERT_TRUE(::MoveFileW(Long(tree / L"T\\Sub").c_str(), Long(tree / (L"T\\" + away)).c_str()));
    ASSERT_TRUE(::MoveFileW(Long(tree / L"Outside").c_str(), Long(tree / L"T\\Sub").c_str()));
    HandleWalkSeam::LinkNames().insert(L"Sub");
}

}  // namespace

TEST(TreeDelete, ALinkPutInPlaceAfterTheListingIsLeftNotEntered) {
    for (const Face& face : kFaces) {
        WideScratchTree tree;
        tree.Make({L"T\\", L"T\\Sub\\", L"T\\Sub\\inner.txt", L"Outside\\", L"Outside\\keep.txt"});
        ScopedSystemCalls calls;
        HandleWalkSeam::Install(calls);
        bool swapped = false;
        // Between listing T and entering Sub.
        HandleWalkSeam::AfterListing() = [&](HANDLE) {
            if (!swapped) SwapSubForALink(tree, L"Moved");
            swapped = true;
        };
        const DWORD code = face.remove(tree / L"T");
        EXPECT_TRUE(swapped) << face.name;
        EXPECT_TRUE(tree.Exists(L"T\\Sub\\keep.txt")) << face.name;
        // Not the entry listed: left as it is, link or not.
        if (face.reports) {
            EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_A_REPARSE_POINT), code);
        }
    }
}

TEST(TreeDelete, ALinkPutInPlaceAfterEnteringLeavesItsTargetAlone) {
    for (const Face& face : kFaces) {
        WideScratchTree tree;
        tree.Make({L"T\\", L"T\\Sub\\", L"T\\Sub\\inner.txt", L"Outside\\", L"Outside\\keep.txt"});
        ScopedSystemCalls calls;
        HandleWalkSeam::Install(calls);
        bool swapped = false;
        // Between entering Sub (opened and checked) and deleting what is in it.
        HandleWalkSeam::AfterOpen() = [&](const std::wstring& name, HANDLE) {
            if (name != L"Sub" || swapped) return;
            swapped = true;
            SwapSubForALink(tree, L"Gone");
        };
        face.remove(tree / L"T");
        EXPECT_TRUE(swapped) << face.name;
        EXPECT_TRUE(tree.Exists(L"T\\Sub\\keep.txt")) << face.name;
        // Only what was entered is listed: the moved directory. (Windows
        // deletes it there; Wine opens what it lists through the name the
        // directory was entered by, finds no inner.txt in the link and
        // leaves both.)
    }
}

namespace {

LONG NTAPI OpenSharedSub(HANDLE* file, ACCESS_MASK access, void* object, void* status, ULONG share, ULONG options) {
    if (HandleWalkSeam::NameOf(object) == L"Sub") return kestrune::native::kSharingViolation;
    return HandleWalkSeam::Open(file, access, object, status, share, options);
}

}  // namespace

TEST(TreeDelete, AnEntryHeldOpenElsewhereIsReportedNotPassedOver) {
    WideScratchTree tree;
    tree.Make({L"T\\", L"T\\a.txt", L"T\\Sub\\", L"T\\Sub\\b.txt", L"T\\z.txt"});
    {
        // A search of the same tree holds Sub open without sharing its delete.
        ScopedSystemCalls calls;
        HandleWalkSeam::Install(calls);
        calls->NtOpenFile = &OpenSharedSub;
        EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), KestruneDeleteDirectoryTree((tree / L"T").c_str()));
        EXPECT_TRUE(tree.Exists(L"T\\Sub\\b.txt"));
        EXPECT_FALSE(tree.Exists(L"T\\a.txt"));
        EXPECT_FALSE(tree.Exists(L"T\\z.txt"));
    }
    // The same with a real handle that does not share delete.
    HANDLE held = ::CreateFileW(Long(tree / L"T\\Sub").c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), KestruneDeleteDirectoryTree((tree / L"T").c_str()));
    ::CloseHandle(held);
    EXPECT_TRUE(tree.Exists(L"T\\Sub"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneDeleteDirectoryTree((tree / L"T").c_str()));
    EXPECT_FALSE(tree.Exists(L"T"));
}

TEST(TreeDelete, ADirectoryOpenedOnAnotherVolumeIsNotTheOneListed) {
    for (const Face& face : kFaces) {
        WideScratchTree tree;
        tree.Make({L"T\\", L"T\\a.txt", L"T\\Mounted\\", L"T\\Mounted\\inner.txt"});
        ScopedSystemCalls calls;
        HandleWalkSeam::Install(calls);
        HandleWalkSeam::OtherVolumeNames() = {L"Mounted"};
        const DWORD code = face.remove(tree / L"T");
        EXPECT_TRUE(tree.Exists(L"T\\Mounted\\inner.txt")) << face.name;
        EXPECT_FALSE(tree.Exists(L"T\\a.txt")) << face.name;
        if (face.reports) {
            EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_A_REPARSE_POINT), code);
        }
    }
}

namespace {

// "Closed" may not be listed (as an access list can say; Wine, run as root,
// cannot refuse it).
LONG NTAPI OpenClosedUnlisted(HANDLE* file, ACCESS_MASK access, void* object, void* status, ULONG share,
                              ULONG options) {
    if (HandleWalkSeam::NameOf(object) == L"Closed" && (access & FILE_LIST_DIRECTORY)) {
        return kestrune::native::kAccessDenied;
    }
    return HandleWalkSeam::Open(file, access, object, status, share, options);
}

}  // namespace

TEST(TreeDelete, ADirectoryThatMayNotBeListedIsLeftAsItIsWithWhatItHolds) {
    for (const Face& face : kFaces) {
        WideScratchTree tree;
        tree.Make({L"T\\", L"T\\a.txt", L"T\\Closed\\", L"T\\Closed\\inner.txt", L"T\\Open\\", L"T\\Open\\b.txt"});
        // (Wine keeps no read-only bit on a directory.)
        const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
        ASSERT_TRUE(::SetFileAttributesW((tree / L"T\\Closed").c_str(), kept));
        ASSERT_EQ(kept, ::GetFileAttributesW((tree / L"T\\Closed").c_str()) & kept);
        ScopedSystemCalls calls;
        HandleWalkSeam::Install(calls);
        calls->NtOpenFile = &OpenClosedUnlisted;
        const DWORD code = face.remove(tree / L"T");
        EXPECT_TRUE(tree.Exists(L"T\\Closed\\inner.txt")) << face.name;
        EXPECT_EQ(kept, ::GetFileAttributesW((tree / L"T\\Closed").c_str()) & kept) << face.name;
        for (const wchar_t* gone : {L"T\\a.txt", L"T\\Open"}) EXPECT_FALSE(tree.Exists(gone)) << face.name;
        if (face.reports) {
            EXPECT_EQ(static_cast<DWORD>(ERROR_DIR_NOT_EMPTY), code);
        }
    }
}

namespace {

// A Linux process that swaps entries of a tree with symbolic links to
// folders and files outside it, by renames, over and over while the file
// "go" of its control directory exists; it says "paused" once a swap is
// complete and "go" is gone, and ends when "stop" appears (or after 60 s).
// Its arguments: the control directory, then triples of the entry, the
// link that takes its place, and where the entry waits meanwhile.
const char kSwapper[] = R"(
my ($control, @triples) = @ARGV;
my $end = time + 60;
sub mark { open(my $f, '>', "$control/$_[0]"); close $f; }
mark('started');
while (!-e "$control/stop" && time < $end) {
    if (-e "$control/go") {
        for (my $i = 0; $i < @triples; $i += 3) {
            my ($entry, $link, $hold) = @triples[$i .. $i + 2];
            rename $entry, $hold;
            rename $link, $entry;
        }
        for (my $i = 0; $i < @triples; $i += 3) {
            my ($entry, $link, $hold) = @triples[$i .. $i + 2];
            rename $entry, $link;
            rename $hold, $entry;
        }
    } elsif (!-e "$control/paused") {
        mark('paused');
    } else {
        select(undef, undef, undef, 0.001);
    }
}
mark('stopped');
)";

bool WaitFor(const std::function<bool()>& done) {
    for (int tries = 0; tries < 5000; ++tries) {
        if (done()) return true;
        ::Sleep(1);
    }
    return false;
}

// The swapping process of one test, stopped when the object goes.
class Swapper {
public:
    Swapper(const WideScratchTree& tree, std::initializer_list<std::wstring> triples) : tree_(tree) {
        tree.Make({L"control\\"});
        const std::wstring script = tree / L"swap.pl";
        HANDLE file = ::CreateFileW(Long(script).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        DWORD written = 0;
        ::WriteFile(file, kSwapper, sizeof(kSwapper) - 1, &written, nullptr);
        ::CloseHandle(file);
        std::vector<std::wstring> paths{script, tree / L"control"};
        for (const std::wstring& path : triples) paths.push_back(tree / path);
        started_ = RunUnixWith("/usr/bin/perl", paths, [&] { return tree.Exists(L"control\\started"); });
    }
    ~Swapper() {
        if (!started_) return;
        tree_.Make({L"control\\stop"});
        WaitFor([&] { return tree_.Exists(L"control\\stopped"); });
    }
    bool started() const { return started_; }

    void Go() {
        tree_.Make({L"control\\go"});
        ::DeleteFileW(Long(tree_ / L"control\\paused").c_str());
    }
    // True once the process is between swaps, each entry in its place.
    bool Pause() {
        ::DeleteFileW(Long(tree_ / L"control\\go").c_str());
        return WaitFor([&] { return tree_.Exists(L"control\\paused"); });
    }

private:
    const WideScratchTree& tree_;
    bool started_ = false;
};

// Removes the links `names` from Unix when it goes.
class UnixLinks {
public:
    UnixLinks(const WideScratchTree& tree, std::initializer_list<std::wstring> names) : tree_(tree), names_(names) {}
    ~UnixLinks() {
        for (const std::wstring& name : names_) UnlinkFromUnix(tree_ / name);
    }

private:
    const WideScratchTree& tree_;
    std::vector<std::wstring> names_;
};

}  // namespace

TEST(TreeDelete, EntriesSwappedForLinksByALinuxProcessNeverLeadOutOfTheTree) {
    // Names of ASCII only: the race is the same under every code page.
    if (::GetACP() == 932) GTEST_SKIP() << "run under code page 1252 only";
    WideScratchTree tree;
    // cur\e0 and cur\ef swap with links to Outside and Outside\ef, which
    // hold entries of the same names as the tree's.
    const std::wstring inner[] = {L"n0", L"n1", L"n2", L"n3", L"sub\\", L"sub\\n0", L"sub\\n1"};
    tree.Make({L"Outside\\", L"Outside\\ef"});
    for (const std::wstring& name : inner) tree.Make({L"Outside\\" + name});
    if (!LinkFromUnix(tree / L"Outside", tree / L"lnk")) GTEST_SKIP() << "no Unix links can be made here";
    ASSERT_TRUE(RunUnix("/bin/ln -s", {tree / L"Outside\\ef", tree / L"flnk"}, [&] { return tree.Exists(L"flnk"); }));
    // The links go before the tree does (the bare calls would follow them).
    const UnixLinks links(tree, {L"lnk", L"flnk"});
    tree.Make({L"cur\\"});  // the Unix names of entries below it can then be found
    Swapper swapper(tree, {L"cur\\e0", L"lnk", L"hold", L"cur\\ef", L"flnk", L"holdf"});
    ASSERT_TRUE(swapper.started());
    const auto outsideMissing = [&] {
        std::string missing;
        if (!tree.Exists(L"Outside\\ef")) missing += " ef";
        for (const std::wstring& name : inner)
            if (!tree.Exists(L"Outside\\" + name)) missing += " " + Utf8(name);
        return missing;
    };
    // Unprotected, the delete went out of the tree in about one round of
    // ten. What Wine leaves open (its server deletes by path at the last
    // close, a rename can land between its own check and the removal, see
    // docs/wine.md) lost one outside file in about one run of 150 rounds
    // in ten on a busy machine: a few rounds may lose one, never more.
    constexpr int kRounds = 150;
    constexpr int kRoundsThatMayLose = 3;
    int refused = 0;
    int losingRounds = 0;
    std::string lost;
    for (int round = 0; round <= kRounds; ++round) {
        ASSERT_TRUE(swapper.Pause());
        const std::string missing = outsideMissing();
        if (!missing.empty()) {
            ++losingRounds;
            lost += " round " + std::to_string(round - 1) + ":" + missing + ";";
            // Put back what went, in order (directories before what is in them).
            if (!tree.Exists(L"Outside\\ef")) tree.Make({L"Outside\\ef"});
            for (const std::wstring& name : inner)
                if (!tree.Exists(L"Outside\\" + name)) tree.Make({L"Outside\\" + name});
            ASSERT_TRUE(outsideMissing().empty());
        }
        if (round == kRounds) break;
        kestrune::test::RemoveAll(tree / L"cur");
        tree.Make({L"cur\\", L"cur\\a.txt", L"cur\\e0\\", L"cur\\ef", L"cur\\z\\", L"cur\\z\\n0"});
        for (const std::wstring& name : inner) tree.Make({L"cur\\e0\\" + name});
        swapper.Go();
        const Face& face = kFaces[round % 2];
        if (face.remove(tree / L"cur") == ERROR_NOT_A_REPARSE_POINT) ++refused;
    }
    EXPECT_LE(losingRounds, kRoundsThatMayLose) << "outside entries lost in" << lost;
    if (losingRounds != 0) std::printf("outside entries lost in Wine's window:%s\n", lost.c_str());
    // The swaps did meet the deletes: some found a link in an entry's place.
    EXPECT_GT(refused, 0);
}

namespace {

// A drive letter of the prefix, made for one test from Unix, whose root is
// a folder of its own outside drive C: (below Z:, the Unix root), so that
// Wine names what lies there by that letter; gone again, with the folder,
// with the object.
class OtherDrive {
public:
    OtherDrive() {
        // Where the prefix keeps its drive letters: the Unix name of C:\\ is
        // that folder's "c:/".
        const std::string c = UnixNameOf(L"C:\\");
        if (c.size() < 3 || c.compare(c.size() - 3, 3, "c:/") != 0) return;
        root_ = L"Z:\\tmp\\kestrune-drive-" + std::to_wstring(::GetCurrentProcessId());
        if (!::CreateDirectoryW(root_.c_str(), nullptr)) {
            root_.clear();
            return;
        }
        const std::string target = UnixNameOf(root_);
        wchar_t letter = L'Y';
        while (letter > L'K' &&
               ::GetFileAttributesW((std::wstring(1, letter) + L":\\").c_str()) != INVALID_FILE_ATTRIBUTES) {
            --letter;
        }
        const std::wstring drive = std::wstring(1, letter) + L":\\";
        link_ = c.substr(0, c.size() - 3) + static_cast<char>(letter - L'A' + 'a') + ":";
        // Done once Wine names the root by the new letter (it reads its
        // drive letters anew every second).
        const auto named = [&] {
            HANDLE root = ::CreateFileW(drive.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
            if (root == INVALID_HANDLE_VALUE) return false;
            wchar_t name[MAX_PATH] = {};
            const DWORD length = ::GetFinalPathNameByHandleW(root, name, MAX_PATH, VOLUME_NAME_DOS);
            ::CloseHandle(root);
            return length >= 6 && name[4] == letter;
        };
        if (!target.empty() && RunUnixCommand("/bin/ln -s " + target + " " + link_, named)) {
            letter_ = letter;
        } else {
            RunUnixCommand("/bin/rm -f " + link_, [] { return true; });
        }
    }
    ~OtherDrive() {
        if (letter_ != 0) {
            const std::wstring drive = std::wstring(1, letter_) + L":\\";
            RunUnixCommand("/bin/rm -f " + link_,
                           [&] { return ::GetFileAttributesW(drive.c_str()) == INVALID_FILE_ATTRIBUTES; });
        }
        if (!root_.empty()) kestrune::test::RemoveAll(root_);
    }
    OtherDrive(const OtherDrive&) = delete;
    OtherDrive& operator=(const OtherDrive&) = delete;
    // The letter; 0 where none could be made (not under Wine).
    wchar_t letter() const { return letter_; }
    const std::wstring& root() const { return root_; }

private:
    std::wstring root_;
    std::string link_;
    wchar_t letter_ = 0;
};

}  // namespace

TEST(TreeDelete, ALinkToTheSamePathOnAnotherDriveIsNotTheEntryListed) {
    // The drive letter is the prefix's, for every program in it at once.
    if (::GetACP() == 932) GTEST_SKIP() << "run under code page 1252 only";
    WideScratchTree tree;
    tree.Make({L"T\\"});
    const OtherDrive drive;
    if (drive.letter() == 0) GTEST_SKIP() << "no drive letter can be made here";
    // On the other drive, the path that T has on C:, and there a folder and
    // a file of the names that T's links take: the same path from the
    // drive's root, the same names, the same file IDs in the listing (the
    // targets'), on another drive.
    const std::wstring path = (tree / L"T").substr(2);
    std::wstring there = drive.root();
    for (std::size_t start = 1; start < path.size();) {
        const std::size_t end = std::min(path.find(L'\\', start), path.size());
        there += L"\\" + path.substr(start, end - start);
        ASSERT_TRUE(::CreateDirectoryW(there.c_str(), nullptr));
        start = end + 1;
    }
    ASSERT_TRUE(::CreateDirectoryW((there + L"\\xd").c_str(), nullptr));
    for (const wchar_t* name : {L"\\xd\\keep.txt", L"\\xf"}) {
        HANDLE file = ::CreateFileW((there + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        ::CloseHandle(file);
    }
    const std::wstring onDrive = std::wstring(1, drive.letter()) + L":" + path;
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW((onDrive + L"\\xd\\keep.txt").c_str()));
    ASSERT_TRUE(LinkFromUnix(onDrive + L"\\xd", tree / L"T\\xd"));
    ASSERT_TRUE(RunUnix("/bin/ln -s", {onDrive + L"\\xf", tree / L"T\\xf"}, [&] { return Listed(tree / L"T\\xf"); }));
    const UnixLinks links(tree, {L"T\\xd", L"T\\xf"});
    for (const Face& face : kFaces) {
        tree.Make({L"T\\a.txt"});
        const DWORD code = face.remove(tree / L"T");
        EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW((there + L"\\xd\\keep.txt").c_str())) << face.name;
        EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW((there + L"\\xf").c_str())) << face.name;
        EXPECT_FALSE(tree.Exists(L"T\\a.txt")) << face.name;
        if (face.reports) {
            EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_A_REPARSE_POINT), code);
        }
    }
}
