/* The C client's checks of desktop, shortcuts and hardware. */
#include <string.h>
#include <wchar.h>

#include "c_client.h"

/* Drives the shortcut, desktop and hardware calls through their plain C declarations, with
   CheckShell running both halves in turn. The first half asks for the desktop directory, then
   writes a shortcut to a file it creates itself, reads it back through a handle and deletes both
   files before the not-found checks. The second half takes a hardware snapshot and reads it into a
   structure whose cbSize must be set beforehand. */
static void CheckDesktopAndShortcut(void) {
    WCHAR desktop[MAX_PATH];
    WCHAR temp[MAX_PATH];
    WCHAR link[MAX_PATH];
    WCHAR target[MAX_PATH];
    DWORD capacity = 0;
    KESTRUNE_SHORTCUT shortcut;
    KESTRUNE_SHORTCUT back;
    HKESTRUNE_SHORTCUT handle = NULL;
    HANDLE file;

    /* The size query, then the text. */
    CLIENT_EXPECT(KestruneGetDesktopDirectory(NULL, &capacity) == ERROR_INSUFFICIENT_BUFFER);
    CLIENT_EXPECT(capacity > 1 && capacity <= MAX_PATH);
    capacity = MAX_PATH;
    CLIENT_EXPECT(KestruneGetDesktopDirectory(desktop, &capacity) == ERROR_SUCCESS);
    /* On success the capacity is the text's length without its terminator, so capacity - 1 is the
       last character: "C:\D\" would give 5, and index 4 is the backslash. */
    CLIENT_EXPECT(capacity == wcslen(desktop) && desktop[capacity - 1] == L'\\');

    /* A shortcut to a file named in Greek, saved and read back. */
    CLIENT_EXPECT(GetTempPathW(MAX_PATH, temp) != 0);
    wcscpy(target, temp);
    wcscat(target, L"c-client-\x03a9\x03bc\x03ad\x03b3\x03b1.exe");
    file = CreateFileW(target, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    CLIENT_EXPECT(file != INVALID_HANDLE_VALUE);
    CloseHandle(file);
    wcscpy(link, temp);
    wcscat(link, L"c-client-\x5ba2\x6237");

    memset(&shortcut, 0, sizeof shortcut);
    shortcut.cbSize = sizeof shortcut;
    shortcut.pszTarget = target;
    shortcut.pszArguments = L"--connect \x0411";
    CLIENT_EXPECT(KestruneCreateShortcut(link, &shortcut) == ERROR_SUCCESS);
    CLIENT_EXPECT(KestruneGetShortcut(link, &handle) == ERROR_SUCCESS);
    memset(&back, 0, sizeof back);
    back.cbSize = sizeof back;
    CLIENT_EXPECT(KestruneGetShortcutInfo(handle, &back) == ERROR_SUCCESS);
    CLIENT_EXPECT(back.pszTarget != NULL && wcscmp(back.pszTarget, target) == 0);
    CLIENT_EXPECT(back.pszArguments != NULL && wcscmp(back.pszArguments, L"--connect \x0411") == 0);
    KestruneReleaseShortcut(handle);

    /* The library was given the link without an extension and the file on disk carries ".lnk", so
       the name grows only now, for DeleteFileW. */
    wcscat(link, L".lnk");
    CLIENT_EXPECT(DeleteFileW(link));
    CLIENT_EXPECT(DeleteFileW(target));
    CLIENT_EXPECT(KestruneGetShortcut(link, &handle) == ERROR_NOT_FOUND);
    CLIENT_EXPECT(KestruneCreateConnectionShortcut(L"No Such Connection", link) == ERROR_NOT_FOUND);
}

static void CheckHardware(void) {
    HKESTRUNE_HARDWARE handle = NULL;
    KESTRUNE_HARDWARE hardware;

    CLIENT_EXPECT(KestruneGetHardware(&handle) == ERROR_SUCCESS);
    memset(&hardware, 0, sizeof hardware);
    hardware.cbSize = sizeof hardware;
    CLIENT_EXPECT(KestruneGetHardwareInfo(handle, &hardware) == ERROR_SUCCESS);
    /* Wine's disks report no serial: the ID of an empty one. */
    CLIENT_EXPECT(hardware.pszComputerId != NULL && wcscmp(hardware.pszComputerId, L"600000000") == 0);
    CLIENT_EXPECT(hardware.pszDriveSerial != NULL && hardware.pszDriveModel != NULL);
    CLIENT_EXPECT(hardware.pszProcessorName != NULL && hardware.pszProcessorName[0] != L'\0');
    CLIENT_EXPECT(hardware.ullMemoryMegabytes > 0);
    /* One byte below the first published size must be refused even though the handle is still
       live. */
    hardware.cbSize = KESTRUNE_HARDWARE_V1_SIZE - 1;
    CLIENT_EXPECT(KestruneGetHardwareInfo(handle, &hardware) == ERROR_INVALID_PARAMETER);
    KestruneReleaseHardware(handle);
    KestruneReleaseHardware(NULL);
}

void CheckShell(void) {
    CheckDesktopAndShortcut();
    CheckHardware();
}
