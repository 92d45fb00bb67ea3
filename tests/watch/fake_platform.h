// A scripted platform for change watching, installed through the seam: the
// adapter list the watch reads (changed by the test at will), the interface
// and address tables that show the same adapters, the notifications (which
// the test fires itself), and the thread start and resume (which the test
// can make fail).
#ifndef KESTRUNE_TEST_WATCH_FAKE_PLATFORM_H
#define KESTRUNE_TEST_WATCH_FAKE_PLATFORM_H

#include "watch/change_watch.h"

#include <mutex>
#include <vector>

#include "support/scoped_system_calls.h"

namespace kestrune::test {

using watch::WatchedAdapter;
using watch::WatchedAddress;

WatchedAddress Ipv4(int a, int b, int c, int d, int prefixLength);
// Eight 16-bit groups.
WatchedAddress Ipv6(std::vector<unsigned> groups, int prefixLength, std::uint32_t scopeId = 0);
WatchedAdapter Adapter(std::uint64_t luid, std::uint32_t ifIndex, std::vector<WatchedAddress> addresses = {},
                       std::uint32_t operStatus = 1, std::uint32_t mediaState = 1);

// Everything the fake platform answers and what it was asked; one at a time.
struct FakeState {
    std::vector<WatchedAdapter> adapters;
    // The next this many list reads answer ERROR_BUFFER_OVERFLOW (a larger
    // size each time); -1 = every read.
    int overflowAnswers = 0;
    DWORD listFailure = ERROR_SUCCESS;  // answered instead of the list when not 0
    // Every comparison toggles the first adapter's operational status, at
    // its first reading: the address table's when it reads that, else the
    // adapter list's.
    bool alternate = false;
    int listReads = 0;
    // Rows of the interface table and the address table that the adapter
    // list never shows (the filter and tunnel pseudo-interfaces of Windows).
    std::vector<WatchedAdapter> pseudoInterfaces;
    DWORD tablesFailure = NO_ERROR;  // the address table's answer when not 0
    int tableReads = 0;              // reads of the address table
    int interfaceTableReads = 0;
    DWORD notifyResult = NO_ERROR;  // the registrations' answer
    bool threadStartFails = false;
    // Letting the watch's thread go on returns only once the thread has
    // ended (or after ten seconds): everything the thread does comes first.
    bool resumeWaitsForThread = false;
    HANDLE lastThread = nullptr;  // the thread made last
    // A notification arrives the moment the watch's thread exists.
    bool notifyOnThreadStart = false;
    // Live registrations (callback and context) and the cancelled ones.
    sys::SystemCalls::ChangeCallback interfaceCallback = nullptr;
    void* interfaceContext = nullptr;
    sys::SystemCalls::ChangeCallback addressCallback = nullptr;
    void* addressContext = nullptr;
    int registrations = 0;
    int cancellations = 0;
    int tablesOut = 0;             // interface and address tables handed out and not yet freed
    bool toggledByTables = false;  // `alternate` toggled since the last list read
};

// Installs the fake for its scope; the state starts empty each time.
class FakePlatform {
public:
    FakePlatform();
    ~FakePlatform();
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    // Runs `edit` on the state under its lock.
    template <class Editor>
    void Edit(Editor edit) {
        std::lock_guard<std::mutex> lock(Mutex());
        edit(State());
    }
    FakeState Snapshot() {
        std::lock_guard<std::mutex> lock(Mutex());
        return State();
    }
    // Calls the registered notification callbacks, as the platform's
    // notification thread would; false when none is registered.
    bool FireInterfaceChange();
    bool FireAddressChange();

    // Leaves the real platform's thread start and notifications in place
    // (only the adapter list stays scripted).
    void UseRealThreadsAndNotifications();

    static std::mutex& Mutex();
    static FakeState& State();

private:
    ScopedSystemCalls calls_;
};

}  // namespace kestrune::test

#endif  // KESTRUNE_TEST_WATCH_FAKE_PLATFORM_H
