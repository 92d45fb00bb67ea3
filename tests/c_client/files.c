/* The C client's checks of directory trees, paths and search: a Unicode
 * tree made, searched, split and deleted through the DLL. */
#include "c_client.h"

/* The tree under the temporary folder: ROOT\中文\café\😀.txt */
static const WCHAR kBranch[] = L"\\\x4E2D\x6587\\caf\xE9";
static const WCHAR kFileName[] = L"\xD83D\xDE00.txt";

void CheckFiles(void) {
    WCHAR root[MAX_PATH], branch[MAX_PATH], file[MAX_PATH], text[MAX_PATH];
    DWORD count = 0;
    HKESTRUNE_FILES files = NULL;
    const WCHAR *found = NULL;
    HANDLE handle;

    CLIENT_EXPECT(GetTempPathW(MAX_PATH - 64, root) != 0);
    lstrcatW(root, L"kestrune-c-client");
    lstrcpyW(branch, root);
    lstrcatW(branch, kBranch);
    lstrcpyW(file, branch);
    lstrcatW(file, L"\\");
    lstrcatW(file, kFileName);

    CLIENT_EXPECT(KestruneCreateDirectoryTree(branch) == ERROR_SUCCESS);
    handle = CreateFileW(file, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_READONLY, NULL);
    CLIENT_EXPECT(handle != INVALID_HANDLE_VALUE);
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);

    /* Found under its true name, as a full path. */
    CLIENT_EXPECT(KestruneSearchFiles(root, L"*.TXT", TRUE, &files) == ERROR_SUCCESS);
    CLIENT_EXPECT(KestruneGetFileCount(files, &count) == ERROR_SUCCESS && count == 1);
    CLIENT_EXPECT(KestruneGetFile(files, 0, &found) == ERROR_SUCCESS && lstrcmpW(found, file) == 0);
    CLIENT_EXPECT(KestruneGetFile(files, 1, &found) == ERROR_NOT_FOUND);
    KestruneReleaseFiles(files);
    CLIENT_EXPECT(KestruneSearchFiles(root, L"..", TRUE, &files) == ERROR_INVALID_PARAMETER);

    /* Split; the size query first. */
    count = 0;
    CLIENT_EXPECT(KestruneGetPathFileName(file, NULL, &count) == ERROR_INSUFFICIENT_BUFFER && count == 7);
    CLIENT_EXPECT(KestruneGetPathFileName(file, text, &count) == ERROR_SUCCESS && count == 6);
    CLIENT_EXPECT(lstrcmpW(text, kFileName) == 0);
    count = MAX_PATH;
    CLIENT_EXPECT(KestruneGetPathDirectory(file, text, &count) == ERROR_SUCCESS);
    CLIENT_EXPECT(count == (DWORD)lstrlenW(branch) + 1 && text[count - 1] == L'\\');
    count = MAX_PATH;
    CLIENT_EXPECT(KestruneGetPathDirectory(kFileName, text, &count) == ERROR_NOT_FOUND);
    count = MAX_PATH;
    CLIENT_EXPECT(KestruneGetProgramDirectory(text, &count) == ERROR_SUCCESS && count > 0 && text[count - 1] == L'\\');

    /* Deleted whole, read-only file included; a root never. */
    CLIENT_EXPECT(KestruneDeleteDirectoryTree(root) == ERROR_SUCCESS);
    CLIENT_EXPECT(GetFileAttributesW(root) == INVALID_FILE_ATTRIBUTES);
    CLIENT_EXPECT(KestruneDeleteDirectoryTree(L"C:\\") == ERROR_INVALID_PARAMETER);
}
