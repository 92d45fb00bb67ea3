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

// Room for the counted text and the longest name it can count.
constexpr std::size_t kNameBytes = sizeof(CountedText) + 65536;

NameBlock::NameBlock() : block_(kNameBytes / sizeof(std::uint64_t)) {}

LONG NameBlock::Read(HANDLE file, std::wstring_view& name) {
    const auto query = sys::NtQueryObjectEntry();
    if (!query) return kNotImplemented;
    const ULONG bytes = static_cast<ULONG>(block_.size() * sizeof(std::uint64_t));
    ULONG returned = 0;
    const LONG status = query(file, kObjectNameInformation, block_.data(), bytes, &returned);
    if (status != kSuccess) return status;
    // The text lies in the block, after the counted text that counts it.
    const auto* counted = reinterpret_cast<const CountedText*>(block_.data());
    const auto* first = reinterpret_cast<const unsigned char*>(block_.data());
    const auto* text = reinterpret_cast<const unsigned char*>(counted->text);
    if (counted->length % sizeof(wchar_t) != 0 || text < first + sizeof(CountedText) ||
        text > first + bytes - counted->length) {
        return kBadListing;
    }
    name = std::wstring_view(counted->text, counted->length / sizeof(wchar_t));
    return kSuccess;
}

LONG ReadKind(HANDLE file, ULONG& attributes, LONGLONG& fileId) {
    const auto query = sys::NtQueryInformationFileEntry();
    if (!query) return kNotImplemented;
    BasicInformation basic{};
    IoStatus io{};
    LONG status = query(file, &io, &basic, sizeof(basic), kBasicInformation);
    if (status != kSuccess) return status;
    LARGE_INTEGER id{};
    status = query(file, &io, &id, sizeof(id), kInternalInformation);
    if (status != kSuccess) return status;
    attributes = basic.attributes;
    fileId = id.QuadPart;
    return kSuccess;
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
    status_ = query(directory_, nullptr, nullptr, nullptr, &io, block_.data(), static_cast<ULONG>(kBlockBytes),
                    kIdFullDirectoryInformation, only_.empty() ? FALSE : TRUE, only_.empty() ? nullptr : &filter,
                    first_ ? TRUE : FALSE);
    first_ = false;
    offset_ = 0;
    filled_ = status_ == kSuccess && io.information >= offsetof(ListedEntry, name);
    if (status_ == kSuccess && !filled_) status_ = kBadListing;
    if (status_ == kNoMoreFiles) status_ = kSuccess;
    return filled_;
}

bool Listing::Next(Listed& listed) {
    if (!filled_ && (done_ || !Read())) {
        done_ = true;
        return false;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(block_.data());
    const auto* entry = reinterpret_cast<const ListedEntry*>(bytes + offset_);
    const std::size_t nameOffset = offset_ + offsetof(ListedEntry, name);
    if (nameOffset > kBlockBytes || entry->nameBytes > kBlockBytes - nameOffset) {
        // An entry reaching past what was read: the listing ends there.
        done_ = true;
        status_ = kBadListing;
        return false;
    }
    listed.name = std::wstring_view(entry->name, entry->nameBytes / sizeof(wchar_t));
    listed.attributes = entry->attributes;
    listed.fileId = entry->fileId.QuadPart;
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
