// KestruneDeleteDirectoryTree against a careful bare caller of the native
// calls: it opens each entry relative to the handle of its directory (the
// link itself, never what it leads to), lists directories through their
// handle, and deletes every entry through its own handle. The library does
// more on each entry (it checks on the handle that it is the entry listed:
// its full name, which holds its volume and path, and its file ID), which
// this measures. Trees of 10,000 files in
// 100 directories (50,000 in 500 with --big); each round makes two fresh
// trees (not timed) and deletes one with each side, which side goes first
// alternating; every delete is checked to succeed and to leave nothing.
// Target: 1.1 by the median of the per-round ratios.
//   bench_tree_delete [--big] [ROUNDS]   (5 rounds by default)
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "KestruneApi.h"
#include "bench_timing.h"

using kestrune::bench::Now;
using kestrune::bench::Spread;
using kestrune::bench::SpreadOf;

namespace {

constexpr double kTarget = 1.10;
constexpr int kFilesPerDirectory = 100;
constexpr int kSubdirectoriesPerGroup = 9;

// ---- the tree -------------------------------------------------------------------

bool MakeFiles(const std::wstring& directory) {
    if (!::CreateDirectoryW(directory.c_str(), nullptr)) return false;
    for (int i = 0; i < kFilesPerDirectory; ++i) {
        const std::wstring path = directory + L"\\file" + std::to_wstring(i) + L".dat";
        HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        DWORD written = 0;
        ::WriteFile(file, "data", 4, &written, nullptr);
        ::CloseHandle(file);
    }
    return true;
}

// `groups` directories under the root, each with its files and nine
// subdirectories of files: groups * 10 directories of 100 files.
bool MakeTree(const std::wstring& root, int groups) {
    if (!::CreateDirectoryW(root.c_str(), nullptr)) return false;
    for (int g = 0; g < groups; ++g) {
        const std::wstring group = root + L"\\group" + std::to_wstring(g);
        if (!MakeFiles(group)) return false;
        for (int s = 0; s < kSubdirectoriesPerGroup; ++s)
            if (!MakeFiles(group + L"\\sub" + std::to_wstring(s))) return false;
    }
    return true;
}

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// ---- the careful bare caller --------------------------------------------------------

using OpenFileCall = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, ULONG, ULONG);
using QueryDirectoryCall = NTSTATUS(NTAPI*)(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG,
                                            BOOLEAN, PUNICODE_STRING, BOOLEAN);
using SetInformationCall = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
using CloseCall = NTSTATUS(NTAPI*)(HANDLE);

OpenFileCall g_open;
QueryDirectoryCall g_queryDirectory;
SetInformationCall g_setInformation;
CloseCall g_close;

constexpr ULONG kDirectoryInformation = 1;  // FILE_DIRECTORY_INFORMATION
constexpr ULONG kDispositionInformation = 13;
constexpr NTSTATUS kNoMoreFiles = static_cast<NTSTATUS>(0x80000006);

// The fixed part of FILE_DIRECTORY_INFORMATION; the name follows it.
struct DirectoryEntry {
    ULONG next;
    ULONG index;
    LARGE_INTEGER times[4];
    LARGE_INTEGER endOfFile;
    LARGE_INTEGER allocation;
    ULONG attributes;
    ULONG nameBytes;
    WCHAR name[1];
};

bool LoadNativeCalls() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    g_open = reinterpret_cast<OpenFileCall>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtOpenFile")));
    g_queryDirectory =
        reinterpret_cast<QueryDirectoryCall>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtQueryDirectoryFile")));
    g_setInformation =
        reinterpret_cast<SetInformationCall>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtSetInformationFile")));
    g_close = reinterpret_cast<CloseCall>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtClose")));
    return g_open && g_queryDirectory && g_setInformation && g_close;
}

// Opens `name` in the directory open on `parent`, as itself.
HANDLE OpenRelative(HANDLE parent, const WCHAR* name, ULONG nameBytes, bool directory) {
    UNICODE_STRING text{static_cast<USHORT>(nameBytes), static_cast<USHORT>(nameBytes), const_cast<PWSTR>(name)};
    OBJECT_ATTRIBUTES object;
    InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, parent, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE handle = nullptr;
    const ACCESS_MASK access = DELETE | SYNCHRONIZE | (directory ? FILE_LIST_DIRECTORY : 0);
    const ULONG options = FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT |
                          (directory ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE);
    if (g_open(&handle, access, &object, &io, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, options) != 0)
        return nullptr;
    return handle;
}

bool DeleteThrough(HANDLE handle) {
    IO_STATUS_BLOCK io{};
    BOOLEAN deleteFile = TRUE;
    const bool ok = g_setInformation(handle, &io, &deleteFile, sizeof deleteFile, kDispositionInformation) == 0;
    g_close(handle);
    return ok;
}

// Deletes everything in the directory open on `directory`, then the
// directory itself (the handle is closed).
bool BareDeleteOpen(HANDLE directory) {
    // One listing block a directory level (entries are 8-byte aligned).
    std::vector<ULONGLONG> words(2048);
    auto* block = reinterpret_cast<unsigned char*>(words.data());
    bool ok = true, first = true;
    for (;;) {
        IO_STATUS_BLOCK io{};
        const NTSTATUS status = g_queryDirectory(directory, nullptr, nullptr, nullptr, &io, block, static_cast<ULONG>(words.size() * sizeof(ULONGLONG)),
                                                 kDirectoryInformation, FALSE, nullptr, first);
        first = false;
        if (status == kNoMoreFiles) break;
        if (status != 0) {
            ok = false;
            break;
        }
        for (ULONG offset = 0;;) {
            const auto* entry = reinterpret_cast<const DirectoryEntry*>(block + offset);
            const bool dot = (entry->nameBytes == 2 && entry->name[0] == L'.') ||
                             (entry->nameBytes == 4 && entry->name[0] == L'.' && entry->name[1] == L'.');
            if (!dot) {
                const bool isDirectory = (entry->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                                         (entry->attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
                HANDLE child = OpenRelative(directory, entry->name, entry->nameBytes, isDirectory);
                if (child == nullptr) ok = false;
                else ok = (isDirectory ? BareDeleteOpen(child) : DeleteThrough(child)) && ok;
            }
            if (entry->next == 0) break;
            offset += entry->next;
        }
    }
    return DeleteThrough(directory) && ok;
}

bool BareDelete(const std::wstring& root) {
    HANDLE directory = ::CreateFileW(root.c_str(), DELETE | FILE_LIST_DIRECTORY | SYNCHRONIZE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (directory == INVALID_HANDLE_VALUE) return false;
    return BareDeleteOpen(directory);
}

bool LibraryDelete(const std::wstring& root) { return KestruneDeleteDirectoryTree(root.c_str()) == ERROR_SUCCESS; }

}  // namespace

int main(int argc, char** argv) {
    bool big = false;
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--big") == 0) big = true;
        else rounds = std::max(3, std::atoi(argv[i]));
    }
    if (const char* environment = std::getenv("KESTRUNE_BENCH_BIG"); environment && *environment) big = true;
    if (!LoadNativeCalls()) {
        std::printf("FAILED: the native file calls are missing\n");
        return 2;
    }
    const int groups = big ? 50 : 10;
    const int files = groups * (kSubdirectoriesPerGroup + 1) * kFilesPerDirectory;
    wchar_t temporary[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temporary);
    const std::wstring base = std::wstring(temporary) + L"kestrune_bench_tree_" + std::to_wstring(::GetCurrentProcessId());
    const std::wstring libraryRoot = base + L"_library", bareRoot = base + L"_bare";

    std::vector<double> library, bare, ratios;
    for (int round = 0; round < rounds; ++round) {
        if (!MakeTree(libraryRoot, groups) || !MakeTree(bareRoot, groups)) {
            std::printf("FAILED: could not make the trees\n");
            LibraryDelete(libraryRoot);
            LibraryDelete(bareRoot);
            return 2;
        }
        double l = 0, b = 0;
        bool libraryOk = false, bareOk = false;
        for (int turn = 0; turn < 2; ++turn) {
            if ((round + turn) % 2 == 0) {
                const double start = Now();
                libraryOk = LibraryDelete(libraryRoot);
                l = Now() - start;
            } else {
                const double start = Now();
                bareOk = BareDelete(bareRoot);
                b = Now() - start;
            }
        }
        if (!libraryOk || !bareOk || Exists(libraryRoot) || Exists(bareRoot)) {
            std::printf("FAILED: a delete did not remove its whole tree (library %s, bare %s)\n",
                        libraryOk ? "ok" : "failed", bareOk ? "ok" : "failed");
            LibraryDelete(libraryRoot);
            LibraryDelete(bareRoot);
            return 2;
        }
        library.push_back(l);
        bare.push_back(b);
        ratios.push_back(l / b);
    }
    const Spread l = SpreadOf(library), b = SpreadOf(bare), r = SpreadOf(ratios);
    const bool met = r.median <= kTarget;
    std::printf("tree delete, %d files in %d directories, %d rounds (%d-bit)\n", files, groups * 10, rounds,
                static_cast<int>(sizeof(void*) * 8));
    std::printf("  library  min %7.1f  median %7.1f  max %7.1f ms\n", l.min * 1e3, l.median * 1e3, l.max * 1e3);
    std::printf("  bare     min %7.1f  median %7.1f  max %7.1f ms\n", b.min * 1e3, b.median * 1e3, b.max * 1e3);
    std::printf("verdict: tree delete / bare handle-relative delete at %d files %s (ratio %.3f / %.3f / %.3f, "
                "target %.2f)\n",
                files, met ? "PASS" : "MISS", r.min, r.median, r.max, kTarget);
    return met ? 0 : 1;
}
