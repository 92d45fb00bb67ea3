/*
 * Opens, lists, inspects and deletes files through native calls that work on handles instead of
 * full paths. Each wrapper function looks up its entry point when called and answers
 * kNotImplemented if there is none; otherwise the native status goes back unchanged, and ErrorOf
 * can turn it into a platform error code. A Listing keeps one block of entries, which Next hands
 * out one by one, calling Read when they are used up.
 */
#include "native_files.h"

#include <cstring>

#include "../frame/system_calls.h"

namespace kestrune::native {

namespace {

// A listing reads this many bytes at a time: room for several entries of
// the longest name, and little memory per level of a deep walk.
constexpr std::size_t kBlockBytes = 4096;

// Borrows the text, which needs no terminator. 32767 units make 65534 bytes, the most a USHORT can
// carry; 32768 would wrap to 0.
CountedText Counted(std::wstring_view text) {
    const auto bytes = static_cast<USHORT>(text.size() * sizeof(wchar_t));
    return CountedText{bytes, bytes, text.data()};
}

}  // namespace

DWORD ErrorOf(LONG status) {
    const auto convert = sys::RtlNtStatusToDosErrorEntry();
    const DWORD code = convert ? convert(status) : ERROR_INTERNAL_ERROR;
    // A failure must not read as success further up, so a code of 0 is replaced. kSuccess would
    // come out as an error too: pass failures only.
    return code == ERROR_SUCCESS ? ERROR_INTERNAL_ERROR : code;
}

LONG OpenRelative(HANDLE directory, std::wstring_view name, ACCESS_MASK access, ULONG options, HANDLE& opened) {
    opened = INVALID_HANDLE_VALUE;
    // A component only, and one the counted text can hold.
    if (name.empty() || name.size() > 32767 || name.find_first_of(L"\\/") != std::wstring_view::npos) {
        return kNoSuchFile;
    }
    const auto open = sys::NtOpenFileEntry();
    if (!open) return kNotImplemented;
    CountedText text = Counted(name);
    ObjectName object{sizeof(ObjectName), directory, &text, kCaseInsensitive, nullptr, nullptr};
    IoStatus io{};
    HANDLE handle = nullptr;
    const LONG status =
        open(&handle, access | SYNCHRONIZE, &object, &io, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
             options | kOpenReparsePoint | kSynchronousIo | kBackupIntent);
    if (status == kSuccess) opened = handle;
    return status;
}

LONG AttributesOf(HANDLE file, ULONG& attributes) {
    const auto query = sys::NtQueryInformationFileEntry();
    if (!query) return kNotImplemented;
    AttributeTag tag{};
    IoStatus io{};
    const LONG status = query(file, &io, &tag, sizeof(tag), kAttributeTagInformation);
    if (status == kSuccess) attributes = tag.attributes;
    return status;
}

LONG MarkForDeletion(HANDLE file) {
    const auto set = sys::NtSetInformationFileEntry();
    if (!set) return kNotImplemented;
    BOOLEAN deleteFile = TRUE;
    IoStatus io{};
    return set(file, &io, &deleteFile, sizeof(deleteFile), kDispositionInformation);
}

LONG ResetAttributes(HANDLE file) {
    const auto set = sys::NtSetInformationFileEntry();
    if (!set) return kNotImplemented;
    BasicInformation basic{};
    // An attribute value of 0 would leave the attributes unchanged, so clearing them takes
    // FILE_ATTRIBUTE_NORMAL.
    basic.attributes = FILE_ATTRIBUTE_NORMAL;
    IoStatus io{};
    return set(file, &io, &basic, sizeof(basic), kBasicInformation);
}

Listing::Listing(HANDLE directory, std::wstring_view only)
    : directory_(directory), only_(only), block_(kBlockBytes / sizeof(std::uint64_t)) {}

bool Listing::Read() {
    const auto query = sys::NtQueryDirectoryFileEntry();
    if (!query) {
        status_ = kNotImplemented;
        return false;
    }
    CountedText filter = Counted(only_);
    IoStatus io{};
    // The first read restarts the scan, later ones continue from the handle's position. No event
    // is passed, so the directory must be open for synchronous I/O.
    status_ = query(directory_, nullptr, nullptr, nullptr, &io, block_.data(), static_cast<ULONG>(kBlockBytes),
                    kDirectoryInformation, only_.empty() ? FALSE : TRUE, only_.empty() ? nullptr : &filter,
                    first_ ? TRUE : FALSE);
    first_ = false;
    offset_ = 0;
    filled_ = status_ == kSuccess && io.information >= offsetof(ListedEntry, name);
    // The order of these two checks matters: turned into kSuccess first, a plain end would be
    // taken for a bad listing.
    if (status_ == kSuccess && !filled_) status_ = kBadListing;
    if (status_ == kNoMoreFiles) status_ = kSuccess;
    return filled_;
}

bool Listing::Next(std::wstring_view& name, ULONG& attributes) {
    if (!filled_ && (done_ || !Read())) {
        done_ = true;
        return false;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(block_.data());
    const auto* entry = reinterpret_cast<const ListedEntry*>(bytes + offset_);
    const std::size_t nameOffset = offset_ + offsetof(ListedEntry, name);
    // Testing the offset first keeps the subtraction from wrapping. At offset_ 4000 the name
    // starts at 4064, leaving room for 32 bytes, or 16 units.
    if (nameOffset > kBlockBytes || entry->nameBytes > kBlockBytes - nameOffset) {
        // An entry reaching past what was read: the listing ends there.
        done_ = true;
        status_ = kBadListing;
        return false;
    }
    // The view points into block_, so it holds only until the next call, which may read over it.
    name = std::wstring_view(entry->name, entry->nameBytes / sizeof(wchar_t));
    attributes = entry->attributes;
    if (!only_.empty()) {
        done_ = true;  // a lookup of one name gives one entry
    } else if (entry->next == 0) {
        filled_ = false;  // the next call reads another block
    } else {
        offset_ += entry->next;
    }
    filled_ = filled_ && !done_;
    return true;
}

}  // namespace kestrune::native
