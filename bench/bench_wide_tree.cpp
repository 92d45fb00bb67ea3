// The UTF-16 search and delete of the C interface on generated trees of
// 100,000 files in 1,000 directories, against the bare wide calls doing the
// same work, and against today's ANSI exports:
//
// - KestruneSearchFiles(root, "*", TRUE), every path read from the list,
//   against a bare FindFirstFileW/FindNextFileW walk collecting the same
//   full paths, on a tree with Unicode names (Cyrillic directories, Chinese
//   and accented file names), alternating, after checking that both give
//   the same paths. Then the bare walk through FindFirstFileExW with
//   FindExInfoBasic, FIND_FIRST_EX_LARGE_FETCH and both, each alternating
//   with the plain walk: what those flags give on this system.
// - KestruneDeleteDirectoryTree against a bare recursive wide delete that
//   deletes each entry and only when that fails resets its attributes and
//   tries again; each run on a freshly made Unicode tree, checked whole
//   before timing and gone after, the sides alternating.
// - The same search and delete against CDirectoryEx::SearchFile and
//   DeleteDirectory on a tree of the same shape with ASCII names, which the
//   ANSI exports can name (a reference figure, no target).
//
// Target: each C-interface side within 1.1x of its bare side, by the median
// of the per-round ratios (tree deletes are bimodal on both sides, so a
// ratio of medians over few rounds flips). Usage: bench_wide_tree [ROUNDS
// [search]] (15 rounds by default, at least 3; "search": the searches only).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include "Kestrune.h"
#include "KestruneApi.h"
#include "bench_timing.h"

using kestrune::bench::Now;
using kestrune::bench::Spread;
using kestrune::bench::SpreadOf;

namespace {

constexpr int kGroups = 10;
constexpr int kSubdirectoriesPerGroup = 99;
constexpr int kDirectories = kGroups * (kSubdirectoriesPerGroup + 1);
constexpr int kFilesPerDirectory = 100;
constexpr int kFiles = kDirectories * kFilesPerDirectory;
constexpr double kTarget = 1.10;

enum class Names { Unicode, Ascii };

std::wstring Numbered(const wchar_t* format, int number) {
    wchar_t text[64];
    std::swprintf(text, 64, format, number);
    return text;
}

// Группа07\Каталог42\文件-013-é.dat, or g07\s42\f013.dat.
std::wstring GroupName(Names names, int g) {
    return Numbered(names == Names::Unicode ? L"\\\x0413\x0440\x0443\x043F\x043F\x0430%02d" : L"\\g%02d", g);
}
std::wstring SubdirectoryName(Names names, int s) {
    return Numbered(names == Names::Unicode ? L"\\\x041A\x0430\x0442\x0430\x043B\x043E\x0433%02d" : L"\\s%02d", s);
}
std::wstring FileName(Names names, int f) {
    return Numbered(names == Names::Unicode ? L"\\\x6587\x4EF6-%03d-\xE9.dat" : L"\\f%03d.dat", f);
}

void MakeFiles(const std::wstring& directory, Names names) {
    ::CreateDirectoryW(directory.c_str(), nullptr);
    for (int i = 0; i < kFilesPerDirectory; ++i) {
        HANDLE file = ::CreateFileW((directory + FileName(names, i)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    }
}

void MakeTree(const std::wstring& root, Names names) {
    ::CreateDirectoryW(root.c_str(), nullptr);
    for (int g = 0; g < kGroups; ++g) {
        const std::wstring group = root + GroupName(names, g);
        MakeFiles(group, names);
        for (int s = 0; s < kSubdirectoriesPerGroup; ++s) MakeFiles(group + SubdirectoryName(names, s), names);
    }
}

bool IsDotEntry(const wchar_t* name) { return std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0; }

// How the bare walk opens a listing.
using OpenCall = HANDLE (*)(const std::wstring&, WIN32_FIND_DATAW&);
HANDLE OpenPlain(const std::wstring& pattern, WIN32_FIND_DATAW& entry) {
    return ::FindFirstFileW(pattern.c_str(), &entry);
}
HANDLE OpenBasicLarge(const std::wstring& pattern, WIN32_FIND_DATAW& entry) {
    return ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                              FIND_FIRST_EX_LARGE_FETCH);
}
HANDLE OpenBasic(const std::wstring& pattern, WIN32_FIND_DATAW& entry) {
    return ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
}
HANDLE OpenLarge(const std::wstring& pattern, WIN32_FIND_DATAW& entry) {
    return ::FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &entry, FindExSearchNameMatch, nullptr,
                              FIND_FIRST_EX_LARGE_FETCH);
}

// The bare walk: every file's full path, depth first in listing order.
void BareWalk(std::wstring& directory, std::vector<std::wstring>& files, OpenCall open, int& directories) {
    const std::size_t length = directory.size();
    WIN32_FIND_DATAW entry;
    directory += L'*';
    HANDLE listing = open(directory, entry);
    if (listing != INVALID_HANDLE_VALUE) {
        do {
            if (IsDotEntry(entry.cFileName)) continue;
            directory.resize(length);
            directory += entry.cFileName;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                ++directories;
                directory += L'\\';
                BareWalk(directory, files, open, directories);
            } else {
                files.push_back(directory);
            }
        } while (::FindNextFileW(listing, &entry));
        ::FindClose(listing);
    }
    directory.resize(length);
}

std::vector<std::wstring> BareWalk(const std::wstring& root, OpenCall open = &OpenPlain, int* directories = nullptr) {
    std::vector<std::wstring> files;
    std::wstring directory = root + L"\\";
    int counted = 0;
    BareWalk(directory, files, open, counted);
    if (directories != nullptr) *directories = counted;
    return files;
}

// The C interface's search; gives the paths of its list to `take`.
template <class Take>
void InterfaceSearch(const std::wstring& root, Take take) {
    HKESTRUNE_FILES list = nullptr;
    if (KestruneSearchFiles(root.c_str(), L"*", TRUE, &list) != ERROR_SUCCESS) return;
    DWORD count = 0;
    KestruneGetFileCount(list, &count);
    for (DWORD i = 0; i < count; ++i) {
        const WCHAR* path = nullptr;
        KestruneGetFile(list, i, &path);
        take(path);
    }
    KestruneReleaseFiles(list);
}

// For the checks: the paths copied out.
std::vector<std::wstring> InterfaceSearch(const std::wstring& root) {
    std::vector<std::wstring> files;
    InterfaceSearch(root, [&](const WCHAR* path) { files.emplace_back(path); });
    return files;
}

// For the timing: the list holds the paths, as the bare walk's vector does;
// each is taken out of it (its pointer and first character), not copied.
std::size_t InterfaceSearchCount(const std::wstring& root) {
    std::size_t count = 0;
    InterfaceSearch(root, [&](const WCHAR* path) { count += path[0] != L'\0'; });
    return count;
}

using RemoveCall = BOOL(WINAPI*)(LPCWSTR);

void Remove(const wchar_t* path, RemoveCall remove) {
    if (remove(path)) return;
    ::SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
    remove(path);
}

void BareDelete(std::wstring& directory) {
    const std::size_t length = directory.size();
    WIN32_FIND_DATAW entry;
    directory += L'*';
    HANDLE listing = ::FindFirstFileW(directory.c_str(), &entry);
    directory.resize(length);
    if (listing == INVALID_HANDLE_VALUE) return;
    do {
        if (IsDotEntry(entry.cFileName)) continue;
        directory.resize(length);
        directory += entry.cFileName;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            directory += L'\\';
            BareDelete(directory);
        } else {
            Remove(directory.c_str(), &::DeleteFileW);
        }
    } while (::FindNextFileW(listing, &entry));
    ::FindClose(listing);
    directory.resize(length - 1);
    Remove(directory.c_str(), &::RemoveDirectoryW);
}

void BareDelete(const std::wstring& root) {
    std::wstring directory = root + L"\\";
    BareDelete(directory);
}

std::string Narrow(const std::wstring& text) {
    std::string narrow;
    for (const wchar_t c : text) narrow += c < 0x80 ? static_cast<char>(c) : '?';
    return narrow;
}

void PrintSpread(const char* what, const std::vector<double>& seconds) {
    const Spread spread = SpreadOf(seconds);
    std::printf("  %-44s %7.3f / %7.3f / %7.3f s\n", what, spread.min, spread.median, spread.max);
}

// The median of the per-round ratios, which is the verdict, with their
// spread; whether it meets the target (when there is one).
bool PrintRatio(const char* what, const std::vector<double>& ours, const std::vector<double>& theirs, bool target) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.size(); ++i) ratios.push_back(ours[i] / theirs[i]);
    const Spread spread = SpreadOf(ratios);
    const double ratio = spread.median;
    const bool met = !target || ratio <= kTarget;
    std::printf("  %-44s %7.3f (per round %.3f / %.3f / %.3f; %s)\n", what, ratio, spread.min, spread.median,
                spread.max, target ? (met ? "target <= 1.10: met" : "target <= 1.10: MISSED") : "reference");
    std::fflush(stdout);
    return met;
}

// Times `a` and `b` alternately, `rounds` times each.
void Alternate(int rounds, const std::function<void()>& a, const std::function<void()>& b, std::vector<double>& aTimes,
               std::vector<double>& bTimes) {
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool first = (round + turn) % 2 == 0;
            const double start = Now();
            (first ? a : b)();
            (first ? aTimes : bTimes).push_back(Now() - start);
        }
    }
}

bool CompareSearches(const std::wstring& root, int rounds) {
    MakeTree(root, Names::Unicode);
    std::vector<std::wstring> searched = InterfaceSearch(root);
    std::vector<std::wstring> walked = BareWalk(root);
    std::vector<std::wstring> fetched = BareWalk(root, &OpenBasicLarge);
    std::sort(searched.begin(), searched.end());
    std::sort(walked.begin(), walked.end());
    std::sort(fetched.begin(), fetched.end());
    if (walked.size() != kFiles || searched != walked || fetched != walked) {
        std::printf("walks differ: C interface %zu, bare %zu, bare basic/large %zu files\n", searched.size(),
                    walked.size(), fetched.size());
        BareDelete(root);
        return false;
    }
    std::vector<double> ours, bare;
    Alternate(
        rounds, [&] { InterfaceSearchCount(root); }, [&] { BareWalk(root); }, ours, bare);
    // The listing flags, each against the plain walk in the same rounds.
    struct Variant {
        const char* name;
        OpenCall open;
        std::vector<double> times, plain;
    } variants[] = {{"bare walk, FindExInfoBasic", &OpenBasic, {}, {}},
                    {"bare walk, FIND_FIRST_EX_LARGE_FETCH", &OpenLarge, {}, {}},
                    {"bare walk, both", &OpenBasicLarge, {}, {}}};
    for (Variant& variant : variants) {
        Alternate(
            rounds, [&] { BareWalk(root, variant.open); }, [&] { BareWalk(root); }, variant.times, variant.plain);
    }
    BareDelete(root);

    std::printf(
        "searches of the Unicode tree (%d rounds, sides alternating; %d files found by each; "
        "min / median / max)\n",
        rounds, kFiles);
    PrintSpread("KestruneSearchFiles(root, \"*\", TRUE)", ours);
    PrintSpread("bare FindFirstFileW walk", bare);
    const bool met = PrintRatio("KestruneSearchFiles / bare walk", ours, bare, true);
    for (const Variant& variant : variants) {
        PrintSpread(variant.name, variant.times);
        PrintRatio((std::string(variant.name) + " / plain").c_str(), variant.times, variant.plain, false);
    }
    return met;
}

// Makes a fresh tree, checks it whole, times `remove` on it and checks that
// nothing is left; a negative value when a check failed.
double TimedDelete(const std::wstring& root, Names names, const std::function<void(const std::wstring&)>& remove) {
    MakeTree(root, names);
    int directories = 0;
    const std::size_t files = BareWalk(root, &OpenPlain, &directories).size();
    if (files != kFiles || directories != kDirectories) {
        std::printf("  tree holds %zu files in %d directories, expected %d in %d\n", files, directories, kFiles,
                    kDirectories);
        BareDelete(root);
        return -1;
    }
    const double start = Now();
    remove(root);
    const double seconds = Now() - start;
    if (::GetFileAttributesW(root.c_str()) != INVALID_FILE_ATTRIBUTES) {
        std::printf("  tree %s was not removed completely\n", Narrow(root).c_str());
        BareDelete(root);
        return -1;
    }
    return seconds;
}

bool CompareDeletes(const std::wstring& root, Names names, int rounds,
                    const std::function<void(const std::wstring&)>& ours,
                    const std::function<void(const std::wstring&)>& theirs, const char* ourName, const char* theirName,
                    bool target) {
    std::vector<double> ourTimes, theirTimes;
    int made = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool ourTurn = (round + turn) % 2 == 0;
            const double seconds = TimedDelete(root + L"-" + std::to_wstring(++made), names, ourTurn ? ours : theirs);
            if (seconds < 0) return false;
            (ourTurn ? ourTimes : theirTimes).push_back(seconds);
        }
    }
    std::printf("deletes of %s tree (%d fresh trees a side; min / median / max)\n",
                names == Names::Unicode ? "a Unicode" : "an ASCII", rounds);
    PrintSpread(ourName, ourTimes);
    PrintSpread(theirName, theirTimes);
    const std::string ratio = std::string(ourName) + " / " + theirName;
    const bool met = PrintRatio(ratio.c_str(), ourTimes, theirTimes, target);
    // Each part's figures are out before the next part's long set-up.
    std::fflush(stdout);
    return met;
}

bool CompareWithAnsi(const std::wstring& root, int rounds) {
    MakeTree(root, Names::Ascii);
    const std::string narrowRoot = Narrow(root);
    std::vector<std::string> ansi;
    CDirectoryEx::SearchFile(narrowRoot, true, "*", ansi);
    if (ansi.size() != kFiles || InterfaceSearch(root).size() != kFiles) {
        std::printf("the ASCII tree's searches found %zu (ANSI) files\n", ansi.size());
        BareDelete(root);
        return false;
    }
    std::vector<double> ours, theirs;
    Alternate(
        rounds, [&] { InterfaceSearchCount(root); },
        [&] {
            std::vector<std::string> found;
            CDirectoryEx::SearchFile(narrowRoot, true, "*", found);
        },
        ours, theirs);
    BareDelete(root);
    std::printf("searches of the ASCII tree (%d rounds, sides alternating; min / median / max)\n", rounds);
    PrintSpread("KestruneSearchFiles(root, \"*\", TRUE)", ours);
    PrintSpread("CDirectoryEx::SearchFile(root, true, \"*\")", theirs);
    PrintRatio("KestruneSearchFiles / SearchFile", ours, theirs, false);
    return CompareDeletes(
        root + L"-delete", Names::Ascii, rounds,
        [](const std::wstring& tree) { KestruneDeleteDirectoryTree(tree.c_str()); },
        [](const std::wstring& tree) { CDirectoryEx::DeleteDirectory(Narrow(tree)); }, "KestruneDeleteDirectoryTree",
        "CDirectoryEx::DeleteDirectory", false);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    const std::wstring root = std::wstring(temp) + L"kestrune-bench-wide-" + std::to_wstring(::GetCurrentProcessId());
    std::printf("trees of %d files in %d directories under %s*\n\n", kFiles, kDirectories, Narrow(root).c_str());
    std::fflush(stdout);

    bool met = CompareSearches(root + L"-search", rounds);
    if (argc > 2 && std::string(argv[2]) == "search") return met ? 0 : 1;
    met = CompareDeletes(
              root + L"-delete", Names::Unicode, rounds,
              [](const std::wstring& tree) { KestruneDeleteDirectoryTree(tree.c_str()); },
              [](const std::wstring& tree) { BareDelete(tree); }, "KestruneDeleteDirectoryTree",
              "bare recursive delete", true) &&
          met;
    CompareWithAnsi(root + L"-ascii", rounds);
    return met ? 0 : 1;
}
