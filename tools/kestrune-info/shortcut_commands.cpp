// kestrune-info's shortcut commands on the C interface, in UTF-16: the
// desktop folder, and a shortcut saved and read back through the library.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include <KestruneApi.h>

#include "arguments.h"
#include "wide_console.h"

// Two commands that call the shortcut part of the C interface, print UTF-8 text to the console and
// return an exit code: 0 on success, 1 when a library call fails. One asks for the desktop folder
// with a size query followed by a second call. The other saves a link, then opens the saved file
// again, so the target and arguments it prints are those read back and not those passed in.
int ShowDesktopFolder() {
    UseUtf8Console();
    // The size query first, then the text.
    DWORD capacity = 0;
    DWORD result = KestruneGetDesktopDirectory(nullptr, &capacity);
    std::vector<WCHAR> folder(result == ERROR_INSUFFICIENT_BUFFER ? capacity : 1);
    if (result == ERROR_INSUFFICIENT_BUFFER) result = KestruneGetDesktopDirectory(folder.data(), &capacity);
    if (result != ERROR_SUCCESS) {
        std::printf("the shell gives no desktop folder (error %lu)\n", result);
        return 1;
    }
    std::printf("desktop folder: %s\n", Utf8(folder.data()).c_str());
    return 0;
}

int SaveAndShowLink(const Arguments& arguments) {
    UseUtf8Console();
    const std::wstring& target = arguments.Word(0).wide;
    const std::wstring& linkPath = arguments.Word(2).wide;

    KESTRUNE_SHORTCUT shortcut = {};
    shortcut.cbSize = sizeof shortcut;
    shortcut.pszTarget = target.c_str();
    shortcut.pszArguments = arguments.Word(1).wide.c_str();
    // The link path is the third word, after the target and its arguments.
    DWORD result = KestruneCreateShortcut(linkPath.c_str(), &shortcut);
    if (result != ERROR_SUCCESS) {
        std::printf("%s: no link saved (error %lu)\n", Utf8(linkPath).c_str(), result);
        return 1;
    }
    HKESTRUNE_SHORTCUT link = nullptr;
    KESTRUNE_SHORTCUT saved = {};
    saved.cbSize = sizeof saved;
    result = KestruneGetShortcut(linkPath.c_str(), &link);
    if (result == ERROR_SUCCESS) result = KestruneGetShortcutInfo(link, &saved);
    if (result != ERROR_SUCCESS) {
        KestruneReleaseShortcut(link);
        std::printf("%s: saved, but it does not read back (error %lu)\n", Utf8(linkPath).c_str(), result);
        return 1;
    }
    // The strings reached through saved are printed before the link is released.
    std::printf("saved %s\n  target:    %s\n  arguments: %s\n", Utf8(linkPath).c_str(), Utf8(saved.pszTarget).c_str(),
                Utf8(saved.pszArguments).c_str());
    KestruneReleaseShortcut(link);
    return 0;
}
