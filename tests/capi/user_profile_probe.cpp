// Runs inside a Wine prefix made for a user named 用户 under the ANSI code
// page 1252, which cannot show that name: through the real DLL, the desktop
// folder is the profile's own and a shortcut saved there reads back whole.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "Kestrune.h"
#include "KestruneApi.h"

namespace {

const std::wstring kUserName = L"\u7528\u6237";
// Chinese, Greek, Cyrillic, an emoji (a surrogate pair) and café.
const std::wstring kUnicodeName =
    L"\u5ba2\u6237\u7aef \u03a9\u03bc\u03ad\u03b3\u03b1 \u041a\u0438\u0440 \U0001F600 caf\u00e9";

std::wstring Desktop() {
    WCHAR buffer[MAX_PATH] = {};
    DWORD capacity = MAX_PATH;
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneGetDesktopDirectory(buffer, &capacity));
    return buffer;
}

}  // namespace

TEST(UserProfile, IsNamedOutsideTheAnsiCodePage) {
    ASSERT_EQ(1252u, ::GetACP());
    WCHAR profile[MAX_PATH] = {};
    ASSERT_NE(0u, ::GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH));
    EXPECT_EQ(L"\\" + kUserName, std::wstring(profile).substr(std::wstring(profile).size() - 3));
    // The ANSI export names a folder that does not exist.
    std::string ansi;
    ASSERT_EQ(0, CDirectoryEx::GetDesktopFolder(ansi));
    EXPECT_NE(std::string::npos, ansi.find("\\??\\")) << ansi;
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA(ansi.c_str())) << ansi;
}

TEST(UserProfile, DesktopIsTheProfilesOwnFolder) {
    WCHAR profile[MAX_PATH] = {};
    ASSERT_NE(0u, ::GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH));
    const std::wstring desktop = Desktop();
    EXPECT_EQ(std::wstring(profile) + L"\\Desktop\\", desktop);
    const DWORD attributes = ::GetFileAttributesW(desktop.c_str());
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, attributes);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(UserProfile, AShortcutSavedOnTheDesktopReadsBackWithItsUnicodeTexts) {
    const std::wstring desktop = Desktop();
    const std::wstring target = desktop + kUnicodeName + L".exe";
    const HANDLE file = ::CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    ::CloseHandle(file);
    const std::wstring arguments = L"--user " + kUserName + L" --name \"" + kUnicodeName + L"\"";

    KESTRUNE_SHORTCUT shortcut = {};
    shortcut.cbSize = sizeof shortcut;
    shortcut.pszTarget = target.c_str();
    shortcut.pszArguments = arguments.c_str();
    shortcut.pszWorkingDirectory = desktop.c_str();
    const std::wstring link = desktop + kUnicodeName;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneCreateShortcut(link.c_str(), &shortcut));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW((link + L".lnk").c_str()));

    HKESTRUNE_SHORTCUT handle = nullptr;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneGetShortcut(link.c_str(), &handle));
    KESTRUNE_SHORTCUT back = {};
    back.cbSize = sizeof back;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneGetShortcutInfo(handle, &back));
    EXPECT_EQ(target, back.pszTarget);
    EXPECT_EQ(arguments, back.pszArguments);
    EXPECT_EQ(desktop, back.pszWorkingDirectory);
    KestruneReleaseShortcut(handle);

    EXPECT_TRUE(::DeleteFileW((link + L".lnk").c_str()));
    EXPECT_TRUE(::DeleteFileW(target.c_str()));
}
