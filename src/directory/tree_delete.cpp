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
    // `above` is the full name of the directory open on `parent`.
    explicit DeleteWalk(std::wstring_view above) : path_(above) {}

    // Deletes the entry of the directory open on `parent` that its listing
    // described as `listed`, and everything below it.
    DWORD Run(HANDLE parent, const native::Listed& listed) {
        Take(parent, listed);
        while (!levels_.empty()) {
            Level& level = levels_.back();
            native::Listed entry;
            if (level.listing.Next(entry)) {
                if (!rules::IsDotName(entry.name)) Take(level.directory.get(), entry);
                continue;
            }
            // The directory's listing is done: the directory itself goes.
            NoteStatus(level.listing.status());
            UniqueFileHandle done = std::move(level.directory);
            path_.resize(level.parentPath);
            levels_.pop_back();
            Remove(done, true);
        }
        return first_;
    }

private:
    struct Level {
        UniqueFileHandle directory;
        native::Listing listing;
        std::size_t parentPath;  // the length of path_ for the directory above
    };

    void Note(DWORD code) {
        if (first_ == ERROR_SUCCESS) first_ = code;
    }
    void NoteStatus(LONG status) {
        if (status != native::kSuccess) Note(native::ErrorOf(status));
    }

    // Reads what `handle` is (its full name into `name`, its attributes) and
    // whether it is open on the entry listed as `listed` in the directory
    // path_ names: its full name is that directory's and the entry's, and
    // its file ID (where the file system gives one) the one listed. The
    // full name holds the volume (its device, or under Wine its drive) and
    // the path, so one query tells both. A platform that follows a link
    // where asked to open the link itself gives a handle on its target,
    // whose name or ID differs: Wine gives every handle the path its target
    // has in the Unix file system, on the drive that holds it, and lists a
    // Unix link with its target's ID. The ID matters under Wine too: a handle
    // opened through a link that another program puts in the entry's place
    // and takes away again at once can bear the entry's name.
    LONG Check(HANDLE handle, const native::Listed& listed, std::wstring_view& name, ULONG& attributes,
               bool& isListed) {
        LONG status = names_.Read(handle, name);
        LONGLONG fileId = 0;
        if (status == native::kSuccess) status = native::ReadKind(handle, attributes, fileId);
        if (status != native::kSuccess) return status;
        const bool separator = path_.empty() || path_.back() != L'\\';
        isListed = (listed.fileId == 0 || fileId == listed.fileId) &&
                   name.size() == path_.size() + (separator ? 1 : 0) + listed.name.size() &&
                   name.compare(0, path_.size(), path_) == 0 && (!separator || name[path_.size()] == L'\\') &&
                   name.compare(name.size() - listed.name.size(), listed.name.size(), listed.name) == 0;
        return native::kSuccess;
    }

    // Opens the entry as the listing described it, checks on its handle that
    // it is that entry and what it is, and deletes it or enters it.
    void Take(HANDLE parent, const native::Listed& listed) {
        const bool link = (listed.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        const bool directory = (listed.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // Every entry is opened as what the listing called it, a directory
        // or a file; a link as itself, whatever it leads to.
        const ULONG options = directory ? native::kDirectoryFile : native::kNonDirectoryFile;
        // A directory is opened to be listed, a link to one too: a delete
        // through a handle that may list is refused while the directory
        // holds entries (Wine lets it pass through any other handle).
        bool listable = directory;
        HANDLE opened = INVALID_HANDLE_VALUE;
        LONG status = native::OpenRelative(parent, listed.name, kEntryAccess | (listable ? FILE_LIST_DIRECTORY : 0),
                                           options, opened);
        if (status == native::kAccessDenied && listable) {
            // A directory that may not be listed may still be empty.
            listable = false;
            status = native::OpenRelative(parent, listed.name, kEntryAccess, options, opened);
        }
        if (!directory && (status == native::kSharingViolation || status == native::kAccessDenied)) {
            return ResetKept(parent, listed, status);
        }
        if (status != native::kSuccess) return NoteStatus(status);
        UniqueFileHandle handle(opened);
        std::wstring_view name;
        ULONG attributes = 0;
        bool isListed = false;
        status = Check(handle.get(), listed, name, attributes, isListed);
        if (status != native::kSuccess) return NoteStatus(status);
        // Not the entry listed: a link that the platform followed, or an
        // entry put in its place since the listing. Neither is touched.
        if (!isListed) return Note(ERROR_NOT_A_REPARSE_POINT);
        // A link, whatever the listing said: removed as itself, never entered.
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Remove(handle, true);
        // Listed as a link, opened as something else.
        if (link) return Note(ERROR_NOT_A_REPARSE_POINT);
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return Remove(handle, true);
        // Nothing in it was touched, and neither are its attributes.
        if (!listable) return Remove(handle, false);
        const HANDLE entered = handle.get();
        const std::size_t parentPath = path_.size();
        path_.assign(name);
        levels_.push_back(Level{std::move(handle), native::Listing(entered), parentPath});
    }

    // A file that cannot be deleted (held open without its delete shared, or
    // its delete denied) is left with normal attributes, as a delete that
    // resets them and tries again would leave it; `status` says why it stays.
    void ResetKept(HANDLE parent, const native::Listed& listed, LONG status) {
        HANDLE opened = INVALID_HANDLE_VALUE;
        if (native::OpenRelative(parent, listed.name, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                 native::kNonDirectoryFile, opened) == native::kSuccess) {
            UniqueFileHandle handle(opened);
            std::wstring_view name;
            ULONG attributes = 0;
            bool isListed = false;
            if (Check(handle.get(), listed, name, attributes, isListed) == native::kSuccess && isListed) {
                native::ResetAttributes(handle.get());
            }
        }
        NoteStatus(status);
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
    native::NameBlock names_;
    std::wstring path_;  // the full name of the directory whose entries are taken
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
    native::Listed listed;
    if (!lookup.Next(listed)) {
        return lookup.status() == native::kSuccess ? ERROR_FILE_NOT_FOUND : native::ErrorOf(lookup.status());
    }
    if ((listed.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ERROR_DIRECTORY;
    const std::wstring top(listed.name);
    listed.name = top;
    native::NameBlock names;
    std::wstring_view aboveName;
    const LONG status = names.Read(above.get(), aboveName);
    if (status != native::kSuccess) return native::ErrorOf(status);
    const DWORD code = DeleteWalk(aboveName).Run(above.get(), listed);
    if (code != ERROR_SUCCESS) return code;
    // Read back: a delete that the platform accepted and then did not carry
    // out when the last handle closed is no success.
    native::Listing after(above.get(), top);
    return after.Next(listed) ? ERROR_DIR_NOT_EMPTY : ERROR_SUCCESS;
}

}  // namespace kestrune::tree
