// Helpers of the shortcut tests: a scratch directory, shell link files
// loaded back through the shell's own link object, and the COM state of a
// thread.
#ifndef KESTRUNE_TEST_LINK_FILES_H
#define KESTRUNE_TEST_LINK_FILES_H

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace kestrune::test {

// A fresh empty directory below the temporary directory, removed with its
// files on destruction. Its path ends with a backslash.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::string& path() const { return path_; }
    // Names of the files in it, sorted.
    std::vector<std::string> Files() const;

private:
    std::string path_;
};

// A link file as the shell's link object loads it back.
struct LoadedLink {
    bool loaded = false;
    std::string path;       // target path, empty when it has none
    std::string arguments;
    std::vector<BYTE> idList;  // its target's item ID list with the terminator
};
// Loads on a thread of its own, so the caller's COM state is not touched.
LoadedLink LoadLink(const std::string& linkPath);

enum class ComState { None, Apartment, Multithreaded };
const char* ComStateName(ComState state);
// The COM state of the calling thread.
ComState ComStateOfThisThread();

// Runs `body` on a new thread that first initialises COM as `initial` says
// (and uninitialises it after `body`), and waits for it.
void RunOnFreshThread(ComState initial, const std::function<void()>& body);

}  // namespace kestrune::test

#endif  // KESTRUNE_TEST_LINK_FILES_H
