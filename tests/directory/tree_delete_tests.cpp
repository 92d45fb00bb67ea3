// The tree delete under both faces, CDirectoryEx::DeleteDirectory and
// KestruneDeleteDirectoryTree: links (stand-ins through the seam, and real
// ones made from Linux), races planted between the steps of the walk, and
// entries that another program holds open. Runs under code pages 1252 and
// 932, as the other tests of the C interface's files do.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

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

// Runs the system's own `tool` (which Wine starts as it starts a Windows
// program) on the Unix names of `paths`, and waits until `done` holds: the
// handle Wine gives for a Unix process does not wait for it. False where
// that cannot be done (not under Wine) or does not come about in 10 s.
bool RunUnix(const char* tool, std::initializer_list<std::wstring> paths, const std::function<bool()>& done) {
    using UnixName = char*(CDECL*)(LPCWSTR);
    const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unixName == nullptr) return false;
    std::string command = tool;
    for (const std::wstring& path : paths) {
        char* name = unixName(path.c_str());
        if (name == nullptr) return false;
        command += std::string(" ") + name;
        ::HeapFree(::GetProcessHeap(), 0, name);
    }
    // The Unix names are UTF-8; Wine hands a UTF-16 command line on as UTF-8.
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

// Makes `link` a Unix symbolic link to `target`.
bool LinkFromUnix(const std::wstring& target, const std::wstring& link) {
    return RunUnix("/bin/ln -s", {target, link}, [&] { return ListedAsLink(link); });
}

// Through the platform a Unix link cannot go without its target going
// (Wine deletes the target), so the system's rm takes it.
void UnlinkFromUnix(const std::wstring& link) {
    RunUnix("/bin/rm -f", {link}, [&] { return ::GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES; });
}

}  // namespace

TEST(TreeDelete, RealLinksFromLinuxAreNeverFollowed) {
    for (const Face& face : kFaces) {
        WideScratchTree tree;
        // T\{a.txt Sub\b.txt Link -> Outside} and L -> Outside; Empty -> an
        // empty folder, which a delete through the link would remove.
        tree.Make({L"T\\", L"T\\a.txt", L"T\\Sub\\", L"T\\Sub\\b.txt", L"Outside\\", L"Outside\\keep.txt", L"Bare\\",
                   L"EmptyOutside\\"});
        if (!LinkFromUnix(tree / L"Outside", tree / (L"T\\" + LinkName())) ||
            !LinkFromUnix(tree / L"Outside", tree / L"L") ||
            !LinkFromUnix(tree / L"EmptyOutside", tree / L"Bare\\Empty")) {
            GTEST_SKIP() << "no Unix links can be made here";
        }
        const DWORD inTree = face.remove(tree / L"T");
        const DWORD named = face.remove(tree / L"L");
        const DWORD empty = face.remove(tree / L"Bare");
        EXPECT_TRUE(tree.Exists(L"Outside\\keep.txt")) << face.name;
        EXPECT_TRUE(tree.IsDirectory(L"EmptyOutside")) << face.name;
        for (const wchar_t* gone : {L"T\\a.txt", L"T\\Sub"}) EXPECT_FALSE(tree.Exists(gone)) << face.name;
        if (face.reports) {
            // Wine shows the links in listings only: they stay, and say so.
            for (const DWORD code : {inTree, named, empty}) {
                EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_A_REPARSE_POINT), code);
            }
        }
        UnlinkFromUnix(tree / (L"T\\" + LinkName()));
        UnlinkFromUnix(tree / L"L");
        UnlinkFromUnix(tree / L"Bare\\Empty");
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

TEST(TreeDelete, ALinkPutInPlaceAfterTheListingIsRemovedNotEntered) {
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
        if (face.reports) {
            EXPECT_EQ(static_cast<DWORD>(ERROR_DIR_NOT_EMPTY), code);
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
