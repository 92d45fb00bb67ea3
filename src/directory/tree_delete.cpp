#include "tree_delete.h"

#include <string>
#include <vector>

#include "../frame/system_calls.h"
#include "../frame/unique_any.h"
#include "native_files.h"
#include "path_rules.h"

namespace kestrune::tree {

namespace {

// What every entry is opened with: enough to read what it is, reset its
// attributes and delete it.
constexpr ACCESS_MASK kEntryAccess = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;

class DeleteWalk {
public:
    // Deletes the entry `name` of the directory open on `parent`, as its
    // listing described it (`listed`), and everything below it.
    DWORD Run(HANDLE parent, std::wstring_view name, ULONG listed) {
        Take(parent, name, listed);
        while (!levels_.empty()) {
            Level& level = levels_.back();
            std::wstring_view entry;
            ULONG attributes = 0;
            if (level.listing.Next(entry, attributes)) {
                if (!rules::IsDotName(entry)) Take(level.directory.get(), entry, attributes);
                continue;
            }
            // The directory's listing is done: the directory itself goes.
            NoteStatus(level.listing.status());
            UniqueFileHandle done = std::move(level.directory);
            levels_.pop_back();
            Remove(done, true);
        }
        return first_;
    }

private:
    struct Level {
        UniqueFileHandle directory;
        native::Listing listing;
    };

    void Note(DWORD code) {
        if (first_ == ERROR_SUCCESS) first_ = code;
    }
    void NoteStatus(LONG status) {
        if (status != native::kSuccess) Note(native::ErrorOf(status));
    }

    // Opens the entry as the listing described it, checks on its handle what
    // it is, and deletes it or enters it.
    void Take(HANDLE parent, std::wstring_view name, ULONG listed) {
        const bool link = (listed & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        const bool directory = (listed & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (!link && !directory && DeleteFileAtOnce(parent, name)) return;
        // Every entry is opened as what the listing called it, a directory
        // or a file; a link as itself, whatever it leads to.
        const ULONG options = directory ? native::kDirectoryFile : native::kNonDirectoryFile;
        // A directory is opened to be listed, a link to one too: a delete
        // through a handle that may list is refused while the directory
        // holds entries (Wine lets it pass through any other handle).
        bool listable = directory;
        HANDLE opened = INVALID_HANDLE_VALUE;
        LONG status =
            native::OpenRelative(parent, name, kEntryAccess | (listable ? FILE_LIST_DIRECTORY : 0), options, opened);
        if (status == native::kAccessDenied && listable) {
            // A directory that may not be listed may still be empty.
            listable = false;
            status = native::OpenRelative(parent, name, kEntryAccess, options, opened);
        }
        if (status != native::kSuccess) return NoteStatus(status);
        UniqueFileHandle handle(opened);
        ULONG attributes = 0;
        status = native::AttributesOf(handle.get(), attributes);
        if (status != native::kSuccess) return NoteStatus(status);
        // A link, whatever the listing said: removed as itself, never entered.
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Remove(handle, true);
        // Listed as a link, opened as something else: the platform followed
        // the link (Wine does), or another entry took its place. Neither is
        // what was listed.
        if (link) return Note(ERROR_NOT_A_REPARSE_POINT);
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return Remove(handle, true);
        // Nothing in it was touched, and neither are its attributes.
        if (!listable) return Remove(handle, false);
        const HANDLE entered = handle.get();
        levels_.push_back(Level{std::move(handle), native::Listing(entered)});
    }

    // A file as the listing described it: opened as a non-directory, never
    // through a link (a link to a file opens as itself), and deleted when
    // that handle closes, as the platform's own file delete does. False when
    // it must be taken the long way (refused as read-only, or denied).
    bool DeleteFileAtOnce(HANDLE parent, std::wstring_view name) {
        HANDLE opened = INVALID_HANDLE_VALUE;
        const LONG status =
            native::OpenRelative(parent, name, DELETE, native::kNonDirectoryFile | native::kDeleteOnClose, opened);
        if (status == native::kCannotDelete || status == native::kAccessDenied) return false;
        if (status == native::kSuccess) {
            UniqueFileHandle deleted(opened);  // the file goes as this closes
        } else {
            NoteStatus(status);
        }
        return true;
    }

    // Deletes the entry `handle` is open on, when it is closed; when that is
    // refused and `reset` is set, resets its attributes and tries once more.
    void Remove(UniqueFileHandle& handle, bool reset) {
        LONG status = native::MarkForDeletion(handle.get());
        if (status != native::kSuccess && reset) {
            native::ResetAttributes(handle.get());
            status = native::MarkForDeletion(handle.get());
        }
        NoteStatus(status);
        handle.reset();
    }

    std::vector<Level> levels_;
    DWORD first_ = ERROR_SUCCESS;
};

}  // namespace

DWORD DeleteTree(std::wstring_view path) {
    while (!path.empty() && path.back() == L'\\') path.remove_suffix(1);
    const std::size_t last = path.rfind(L'\\');
    if (last == std::wstring_view::npos) return ERROR_INVALID_PARAMETER;
    const std::wstring parent(path.substr(0, last + 1));
    const std::wstring_view name = path.substr(last + 1);
    // A lookup of a name with a wildcard would find other entries.
    if (name.find_first_of(L"*?<>\"") != std::wstring_view::npos) return ERROR_INVALID_NAME;
    if (rules::IsDotName(name)) return ERROR_INVALID_PARAMETER;

    // The directory above is opened only to find the named entry in it;
    // links on the way there are followed, as the caller's path says.
    UniqueFileHandle above(sys::CreateFileW(parent.c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!above) {
        const DWORD code = ::GetLastError();
        return code == ERROR_SUCCESS ? ERROR_INTERNAL_ERROR : code;
    }
    native::Listing lookup(above.get(), name);
    std::wstring_view listedName;
    ULONG listed = 0;
    if (!lookup.Next(listedName, listed)) {
        return lookup.status() == native::kSuccess ? ERROR_FILE_NOT_FOUND : native::ErrorOf(lookup.status());
    }
    if ((listed & FILE_ATTRIBUTE_DIRECTORY) == 0) return ERROR_DIRECTORY;
    const std::wstring top(listedName);
    const DWORD code = DeleteWalk().Run(above.get(), top, listed);
    if (code != ERROR_SUCCESS) return code;
    // Read back: a delete that the platform accepted and then did not carry
    // out when the last handle closed is no success.
    native::Listing after(above.get(), top);
    std::wstring_view still;
    return after.Next(still, listed) ? ERROR_DIR_NOT_EMPTY : ERROR_SUCCESS;
}

}  // namespace kestrune::tree
