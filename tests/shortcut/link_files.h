// Helpers of the shortcut tests: shell link files loaded back through the
// shell's own link object, and the COM state of a thread.
#ifndef KESTRUNE_TEST_LINK_FILES_H
#define KESTRUNE_TEST_LINK_FILES_H

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace kestrune::test {

// A link file as the shell's link object loads it back.
struct LoadedLink {
    bool loaded = false;
    std::string path;  // target path, empty when it has none
    std::string arguments;
    std::vector<BYTE> idList;  // its target's item ID list with the terminator
};
// Loads on a thread of its own, so the caller's COM state is not touched.
LoadedLink LoadLink(const std::string& linkPath);

enum class ComState { None, Apartment, Multithreaded };
const char* ComStateName(ComState state);
// The COM state of the calling thread.
ComState ComStateOfThisThread();

// Initialises COM on the calling thread as `state` says; true when there is
// an initialisation to undo.
bool InitializeComAs(ComState state);

// Runs `body` on a new thread that first initialises COM as `initial` says
// (and uninitialises it after `body`), and waits for it.
void RunOnFreshThread(ComState initial, const std::function<void()>& body);

}  // namespace kestrune::test

#endif  // KESTRUNE_TEST_LINK_FILES_H
