// KestruneGetVersion of the real DLL against the header it was built with
// and the version resource of the file that is loaded.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "KestruneApi.h"

namespace {

HMODULE Library() { return ::GetModuleHandleW(L"Kestrune.dll"); }

// Asks for the path of the module already loaded in this process, so the resource read from it
// belongs to the DLL under test and not to another copy on disk. The returned length excludes the
// terminator and cuts off the unused rest of the buffer.
std::wstring LoadedPath() {
    std::vector<WCHAR> path(32768);
    const DWORD length = ::GetModuleFileNameW(Library(), path.data(), static_cast<DWORD>(path.size()));
    return std::wstring(path.data(), length);
}

// The version resource of the loaded file.
class VersionResource {
public:
    // A size of 0 and a failed read both end with an empty block_, which is what Present()
    // reports. Check Present() before calling Fixed() or Text(), since both search block_.
    VersionResource() {
        const std::wstring path = LoadedPath();
        DWORD ignored = 0;
        block_.resize(::GetFileVersionInfoSizeW(path.c_str(), &ignored));
        if (block_.empty() ||
            !::GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(block_.size()), block_.data())) {
            block_.clear();
        }
    }
    bool Present() const { return !block_.empty(); }
    // The result points into block_, so it is valid only as long as this object lives.
    const VS_FIXEDFILEINFO* Fixed() const {
        void* info = nullptr;
        UINT length = 0;
        if (!::VerQueryValueW(block_.data(), L"\\", &info, &length) || length < sizeof(VS_FIXEDFILEINFO)) {
            return nullptr;
        }
        return static_cast<const VS_FIXEDFILEINFO*>(info);
    }
    std::wstring Text(const wchar_t* name) const {
        void* text = nullptr;
        UINT length = 0;
        // 040904B0 is the string table for US English (0x0409) in Unicode (code page 1200,
        // 0x04B0).
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        if (!::VerQueryValueW(block_.data(), path.c_str(), &text, &length)) return L"(missing)";
        return static_cast<const wchar_t*>(text);
    }

private:
    std::vector<char> block_;
};

KESTRUNE_VERSION LoadedVersion() {
    KESTRUNE_VERSION version = {};
    version.cbSize = sizeof version;
    // An ASSERT macro cannot be used in a function that returns a value, so a failure is recorded
    // here and the caller goes on.
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneGetVersion(&version));
    return version;
}

}  // namespace

TEST(Version, TheLoadedDllAgreesWithTheHeader) {
    const KESTRUNE_VERSION version = LoadedVersion();
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_VERSION_MAJOR), version.dwMajor);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_VERSION_MINOR), version.dwMinor);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_VERSION_PATCH), version.dwPatch);
    ASSERT_NE(nullptr, version.pszVersion);
    EXPECT_EQ(std::wstring(L"" KESTRUNE_VERSION_TEXT), version.pszVersion);
    // The text must be exactly the three numbers joined by dots: 1, 4 and 2 allow only "1.4.2",
    // with no suffix.
    const std::wstring numbers = std::to_wstring(version.dwMajor) + L"." + std::to_wstring(version.dwMinor) + L"." +
                                 std::to_wstring(version.dwPatch);
    EXPECT_EQ(numbers, version.pszVersion);
    // A build of this repository always knows its commit.
    ASSERT_NE(nullptr, version.pszCommit);
    // regex_match has to cover the whole text, so an abbreviated hash or one with uppercase digits
    // fails.
    EXPECT_TRUE(std::regex_match(std::wstring(version.pszCommit), std::wregex(L"[0-9a-f]{40}(-dirty)?")))
        << version.pszCommit;
}

TEST(Version, TheResourceCarriesTheSameNumbersCommitAndFileName) {
    const KESTRUNE_VERSION version = LoadedVersion();
    const VersionResource resource;
    ASSERT_TRUE(resource.Present());
    const VS_FIXEDFILEINFO* fixed = resource.Fixed();
    ASSERT_NE(nullptr, fixed);
    // MAKELONG takes the low word first. Version 1.4.2 is expected as 0x00010004 here and as
    // 0x00020000 in the LS half, whose low word, the fourth number, must be 0.
    EXPECT_EQ(MAKELONG(version.dwMinor, version.dwMajor), fixed->dwFileVersionMS);
    EXPECT_EQ(MAKELONG(0, version.dwPatch), fixed->dwFileVersionLS);
    EXPECT_EQ(fixed->dwFileVersionMS, fixed->dwProductVersionMS);
    EXPECT_EQ(fixed->dwFileVersionLS, fixed->dwProductVersionLS);
    EXPECT_EQ(std::wstring(version.pszVersion), resource.Text(L"FileVersion"));
    EXPECT_EQ(std::wstring(version.pszVersion), resource.Text(L"ProductVersion"));
    EXPECT_EQ(std::wstring(version.pszCommit), resource.Text(L"Commit"));
    const std::wstring path = LoadedPath();
    // Without any separator find_last_of returns npos, and npos + 1 wraps to 0, which keeps the
    // whole path.
    EXPECT_EQ(path.substr(path.find_last_of(L"\\/") + 1), resource.Text(L"OriginalFilename"));
}

TEST(Version, KeepsToTheCallersStructureSize) {
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneGetVersion(nullptr));

    KESTRUNE_VERSION tooSmall = {};
    // One byte short of the first layout must be refused, and the fields must still be zero
    // afterwards.
    tooSmall.cbSize = KESTRUNE_VERSION_V1_SIZE - 1;
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneGetVersion(&tooSmall));
    EXPECT_EQ(0u, tooSmall.dwMajor + tooSmall.dwMinor + tooSmall.dwPatch);
    EXPECT_EQ(nullptr, tooSmall.pszVersion);

    // A caller's structure from a later header, larger than ours: nothing
    // past our size is written and its cbSize stays.
    struct Larger {
        KESTRUNE_VERSION version;
        unsigned char after[32];
    } larger;
    // The fill comes before cbSize is set because it covers the whole structure. The bytes in
    // `after` must still hold 0xA5 at the end.
    std::memset(&larger, 0xA5, sizeof larger);
    larger.version.cbSize = sizeof larger;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneGetVersion(&larger.version));
    EXPECT_EQ(static_cast<DWORD>(sizeof larger), larger.version.cbSize);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_VERSION_MAJOR), larger.version.dwMajor);
    for (unsigned char byte : larger.after) EXPECT_EQ(0xA5, byte);
}
