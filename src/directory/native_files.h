// The few native file calls of ntdll that the tree delete needs, and
// wrappers over them: opening an entry relative to the handle of its
// directory, listing a directory through its handle, reading what a handle
// is (its full name, with its volume; its attributes and file ID), and
// deleting through a handle. The structures are declared here from
// what the calls take (the toolchain's headers do not declare all of them);
// the calls are looked up in ntdll at run time, through the seam.
#ifndef KESTRUNE_NATIVE_FILES_H
#define KESTRUNE_NATIVE_FILES_H

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kestrune::native {

// A counted UTF-16 text as the native calls take it (lengths in bytes).
struct CountedText {
    USHORT length;
    USHORT capacity;
    const wchar_t* text;
};

// What to open: a name relative to an open directory.
struct ObjectName {
    ULONG size;
    HANDLE directory;
    CountedText* name;
    ULONG attributes;
    void* securityDescriptor;
    void* securityQuality;
};

struct IoStatus {
    union {
        LONG status;
        void* pointer;
    };
    ULONG_PTR information;
};

constexpr LONG kSuccess = 0;
constexpr LONG kBufferOverflow = static_cast<LONG>(0x80000005);  // the fixed part was filled
constexpr LONG kNoMoreFiles = static_cast<LONG>(0x80000006);
constexpr LONG kNoSuchFile = static_cast<LONG>(0xC000000F);
constexpr LONG kAccessDenied = static_cast<LONG>(0xC0000022);
constexpr LONG kSharingViolation = static_cast<LONG>(0xC0000043);
constexpr LONG kCannotDelete = static_cast<LONG>(0xC0000121);  // read-only
constexpr LONG kNotImplemented = static_cast<LONG>(0xC0000002);
constexpr LONG kBadListing = static_cast<LONG>(0xC000003E);  // a listing that does not parse

constexpr ULONG kCaseInsensitive = 0x40;  // names compared as the file system compares them

// Open options.
constexpr ULONG kDirectoryFile = 0x00000001;
constexpr ULONG kSynchronousIo = 0x00000020;
constexpr ULONG kNonDirectoryFile = 0x00000040;
constexpr ULONG kDeleteOnClose = 0x00001000;
constexpr ULONG kBackupIntent = 0x00004000;
constexpr ULONG kOpenReparsePoint = 0x00200000;

// Information classes.
constexpr int kBasicInformation = 4;             // times and attributes
constexpr int kInternalInformation = 6;          // the file ID
constexpr int kDispositionInformation = 13;      // delete on close
constexpr int kIdFullDirectoryInformation = 38;  // listings: FILE_ID_FULL_DIR_INFORMATION
constexpr int kObjectNameInformation = 1;        // of a handle: its full name (OBJECT_NAME_INFORMATION)

// The fixed part of one listed entry (FILE_ID_FULL_DIR_INFORMATION); the
// name follows it, entries are aligned to 8 bytes.
struct ListedEntry {
    ULONG next;  // bytes to the next entry; 0 for the last of a read
    ULONG index;
    LARGE_INTEGER creation, lastAccess, lastWrite, change;
    LARGE_INTEGER endOfFile, allocation;
    ULONG attributes;
    ULONG nameBytes;
    ULONG eaSize;
    LARGE_INTEGER fileId;  // 0 where the file system gives none
    wchar_t name[1];
};

struct BasicInformation {
    LARGE_INTEGER creation, lastAccess, lastWrite, change;  // 0: left as they are
    ULONG attributes;
};

// An entry as a listing shows it.
struct Listed {
    std::wstring_view name;
    ULONG attributes = 0;
    LONGLONG fileId = 0;
};

// The full name of what a handle is open on, as the object manager gives it:
// the device of its volume and its path from the volume's root
// ("\Device\HarddiskVolume1\dir\file"; under Wine the drive,
// "\??\C:\dir\file", and the path that the target of a Unix link has).
// One query gives both the volume and the path.
class NameBlock {
public:
    NameBlock();
    // Reads the name of `file`; `name` lies in this block until the next read.
    LONG Read(HANDLE file, std::wstring_view& name);

private:
    std::vector<std::uint64_t> block_;  // 8-byte aligned, as the structure is
};

// Reads the attributes (FILE_ATTRIBUTE_REPARSE_POINT for a link opened as
// itself) and the file ID of what `file` is open on.
LONG ReadKind(HANDLE file, ULONG& attributes, LONGLONG& fileId);

// The platform's error code for a native status.
DWORD ErrorOf(LONG status);

// Opens `name` (one component) in the directory `directory` is open on,
// never following a link: a link is opened as itself.
LONG OpenRelative(HANDLE directory, std::wstring_view name, ACCESS_MASK access, ULONG options, HANDLE& opened);

// Sets the handle's file to be deleted when its last handle closes.
LONG MarkForDeletion(HANDLE file);

// Gives the file the attributes FILE_ATTRIBUTE_NORMAL (read-only, hidden
// and system cleared).
LONG ResetAttributes(HANDLE file);

// One listing through a directory's handle, read in blocks.
class Listing {
public:
    // `only` names the one entry to look up (no wildcard); empty for all.
    Listing(HANDLE directory, std::wstring_view only = {});

    // The next entry; false at the end, or on a failure (status() says which).
    bool Next(Listed& entry);
    LONG status() const { return status_; }

private:
    bool Read();

    HANDLE directory_;
    std::wstring_view only_;
    std::vector<std::uint64_t> block_;  // 8-byte aligned, as the entries are
    std::size_t offset_ = 0;
    bool filled_ = false;  // block_ holds entries from offset_ on
    bool first_ = true;
    bool done_ = false;
    LONG status_ = kSuccess;
};

}  // namespace kestrune::native

#endif  // KESTRUNE_NATIVE_FILES_H
