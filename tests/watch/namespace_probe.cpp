// Change watching through the real DLL on Wine's own IP Helper, run by
// namespace_test.sh inside a private network namespace with a veth pair.
// The script makes the changes, one step at a time: the probe writes
// "ready.N" into the step folder when it waits for step N, the script sees
// it, makes the change, and the probe waits for the callback. The script
// passes in the environment:
//   KESTRUNE_NETNS_DEVICE_INDEX  the device end's Linux interface index
//   KESTRUNE_WATCH_STEP_FOLDER   the step folder, as Wine sees it (Z:/...)
// Under Wine the platform's notifications never call back, so what finds
// the changes here is the comparison at the interval.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KestruneApi.h"
#include "support/namespace_setting.h"
#include "support/text.h"

using kestrune::test::Narrow;

using kestrune::test::NamespaceSetting;

namespace {

constexpr DWORD kInterval = 250;
// How long after the script was told to make a change its callback may come:
// one interval and one reading as documented, and room for the step
// handshake (the script looks for "ready.N" every 20 ms and runs `ip`) on a
// loaded machine.
constexpr DWORD kSeenWithin = kInterval + 1750;

// The changes one registration received, in order, with their arrival time.
struct Received {
    KESTRUNE_CHANGE change;
    DWORD tick;
};

struct Registration {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Received> changes;
    HKESTRUNE_WATCH handle = nullptr;
    std::atomic<bool> overlapped{false};
    std::atomic<int> inside{0};
    // Cancels itself on its first change.
    bool cancelOnFirst = false;
    DWORD cancelResult = 0xFFFFFFFF;
    // The first callback signals `entered` and waits for `release`.
    HANDLE entered = nullptr;
    HANDLE release = nullptr;

    std::size_t Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return changes.size();
    }
};

void WINAPI OnChange(void* context, const KESTRUNE_CHANGE* change) {
    Registration& registration = *static_cast<Registration*>(context);
    if (registration.inside.fetch_add(1) != 0) registration.overlapped = true;
    const DWORD tick = ::GetTickCount();
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(registration.mutex);
        first = registration.changes.empty();
    }
    // The cancel's result is in before the change is seen to arrive (a
    // registration's callbacks never overlap).
    if (first && registration.cancelOnFirst) registration.cancelResult = KestruneCancelWatch(registration.handle);
    {
        std::lock_guard<std::mutex> lock(registration.mutex);
        registration.changes.push_back({*change, tick});
    }
    if (first && registration.entered != nullptr) {
        ::SetEvent(registration.entered);
        ::WaitForSingleObject(registration.release, 10000);
    }
    registration.inside.fetch_sub(1);
    registration.arrived.notify_all();
}

// What a step must bring: a change of `kind` for the device (or, for
// `otherAdapter`, for an adapter that is neither the device nor loopback),
// with the address text and prefix length or the operational status given.
struct Step {
    const char* what;
    DWORD kind;
    const char* address = nullptr;
    int prefixLength = 0;
    DWORD operStatus = 0;
    bool otherAdapter = false;
};

class WatchInNamespace : public ::testing::Test {
protected:
    void SetUp() override {
        deviceIndex_ =
            static_cast<DWORD>(std::strtoul(NamespaceSetting("KESTRUNE_NETNS_DEVICE_INDEX").c_str(), nullptr, 10));
        stepFolder_ = NamespaceSetting("KESTRUNE_WATCH_STEP_FOLDER");
        ASSERT_NE(0u, deviceIndex_);
    }

    // Tells the script to make step `number`; the tick when it was told.
    DWORD AskForStep(int number) {
        const std::string path = stepFolder_ + "/ready." + std::to_string(number);
        std::ofstream(path.c_str()) << number << "\n";
        return ::GetTickCount();
    }

    // Waits for a change that `matches` after index `from` of the list; its index, or -1.
    template <class Matches>
    int WaitFor(Registration& registration, std::size_t from, DWORD timeout, Matches matches) {
        std::unique_lock<std::mutex> lock(registration.mutex);
        int found = -1;
        registration.arrived.wait_for(lock, std::chrono::milliseconds(timeout), [&] {
            for (std::size_t i = from; i < registration.changes.size(); ++i) {
                if (matches(registration.changes[i].change)) {
                    found = static_cast<int>(i);
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    DWORD deviceIndex_ = 0;
    std::string stepFolder_;
};

TEST_F(WatchInNamespace, EveryChangeReachesTheCallbackWithinTheIntervalAndCancellingHolds) {
    Registration all, selfCancelling, cancelledWhileRunning;
    selfCancelling.cancelOnFirst = true;
    cancelledWhileRunning.entered = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    cancelledWhileRunning.release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneWatchChanges(&OnChange, &all, kInterval, &all.handle));
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
              KestruneWatchChanges(&OnChange, &selfCancelling, kInterval, &selfCancelling.handle));
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
              KestruneWatchChanges(&OnChange, &cancelledWhileRunning, kInterval, &cancelledWhileRunning.handle));
    // Changes the test does not make (the kernel's link-local address
    // finishing its duplicate check) may come too; each step looks for its own.
    const Step steps[] = {
        {"add 192.0.2.20/24", KESTRUNE_CHANGE_ADDRESS_ADDED, "192.0.2.20", 24},
        {"remove 192.0.2.20/24", KESTRUNE_CHANGE_ADDRESS_REMOVED, "192.0.2.20", 24},
        {"add fd00::20/64", KESTRUNE_CHANGE_ADDRESS_ADDED, "fd00::20", 64},
        {"remove fd00::20/64", KESTRUNE_CHANGE_ADDRESS_REMOVED, "fd00::20", 64},
        {"set the link down", KESTRUNE_CHANGE_OPER_STATUS, nullptr, 0, KESTRUNE_OPER_STATUS_DOWN},
        {"set the link up", KESTRUNE_CHANGE_OPER_STATUS, nullptr, 0, KESTRUNE_OPER_STATUS_UP},
        {"add a veth pair", KESTRUNE_CHANGE_ADAPTER_ADDED, nullptr, 0, 0, true},
        {"remove the veth pair", KESTRUNE_CHANGE_ADAPTER_REMOVED, nullptr, 0, 0, true},
    };
    ULONG64 deviceLuid = 0;
    ULONG64 addedLuid = 0;
    std::size_t from = 0;
    for (int number = 0; number < static_cast<int>(std::size(steps)); ++number) {
        const Step& step = steps[number];
        const DWORD asked = AskForStep(number);
        const int index = WaitFor(all, from, 10000, [&](const KESTRUNE_CHANGE& change) {
            if (step.otherAdapter && step.kind == KESTRUNE_CHANGE_ADAPTER_REMOVED) {
                // Wine keeps a removed interface in its list for as long as
                // its server runs, with the operational status "unknown":
                // that is all there is to see of the removal there.
                return change.ullLuid == addedLuid && (change.dwKind == KESTRUNE_CHANGE_ADAPTER_REMOVED ||
                                                       (change.dwKind == KESTRUNE_CHANGE_OPER_STATUS &&
                                                        change.dwOperStatus == KESTRUNE_OPER_STATUS_UNKNOWN));
            }
            if (change.dwKind != step.kind) return false;
            if (step.otherAdapter) return change.dwIfIndex != deviceIndex_ && change.dwIfIndex != 1;
            if (change.dwIfIndex != deviceIndex_) return false;
            if (step.address != nullptr)
                return Narrow(change.address.szAddress) == step.address &&
                       change.address.bPrefixLength == step.prefixLength;
            return change.dwOperStatus == step.operStatus;
        });
        if (index < 0) {
            std::lock_guard<std::mutex> lock(all.mutex);
            for (const Received& seen : all.changes)
                std::printf("  seen: kind %lu index %lu luid %llx oper %lu %s/%d\n", seen.change.dwKind,
                            seen.change.dwIfIndex, static_cast<unsigned long long>(seen.change.ullLuid),
                            seen.change.dwOperStatus, Narrow(seen.change.address.szAddress).c_str(),
                            seen.change.address.bPrefixLength);
        }
        ASSERT_GE(index, 0) << step.what << ": no such change reached the callback";
        Received received;
        {
            std::lock_guard<std::mutex> lock(all.mutex);
            received = all.changes[index];
        }
        const DWORD elapsed = received.tick - asked;
        std::printf("step %d, %s: seen after %lu ms%s\n", number, step.what, elapsed,
                    received.change.dwKind != step.kind ? " (as Wine shows it: status unknown, still listed)" : "");
        EXPECT_LE(elapsed, kSeenWithin) << step.what;
        if (step.otherAdapter) {
            if (step.kind == KESTRUNE_CHANGE_ADAPTER_ADDED) addedLuid = received.change.ullLuid;
        } else {
            // The device keeps its LUID through every change.
            if (deviceLuid == 0) deviceLuid = received.change.ullLuid;
            EXPECT_EQ(deviceLuid, received.change.ullLuid) << step.what;
        }
        if (step.address != nullptr) {
            const bool ipv6 = std::string(step.address).find(':') != std::string::npos;
            EXPECT_EQ(ipv6 ? KESTRUNE_FAMILY_IPV6 : KESTRUNE_FAMILY_IPV4, received.change.address.wFamily);
        }
        from = static_cast<std::size_t>(index) + 1;

        if (number == 0) {
            // The self-cancelling registration gets the first change and no other.
            ASSERT_GE(WaitFor(selfCancelling, 0, 10000, [](const KESTRUNE_CHANGE&) { return true; }), 0);
            EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), selfCancelling.cancelResult);
            // The other one sits in its first callback: cancelling it from
            // another thread waits until the callback returns.
            ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(cancelledWhileRunning.entered, 10000));
            std::atomic<bool> returned{false};
            DWORD result = 0xFFFFFFFF;
            std::thread canceller([&] {
                result = KestruneCancelWatch(cancelledWhileRunning.handle);
                returned = true;
            });
            ::Sleep(200);
            EXPECT_FALSE(returned) << "cancelling did not wait for the running callback";
            ::SetEvent(cancelledWhileRunning.release);
            canceller.join();
            EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), result);
        }
    }
    EXPECT_NE(0u, addedLuid);
    KestruneReleaseWatch(all.handle);
    // After cancelling, nothing more: seven more steps went by.
    EXPECT_EQ(1u, selfCancelling.Count());
    EXPECT_EQ(1u, cancelledWhileRunning.Count());
    EXPECT_FALSE(all.overlapped);
    // Cancelled from its own callback, the registration stays until its release.
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneCancelWatch(selfCancelling.handle));
    KestruneReleaseWatch(selfCancelling.handle);
    KestruneReleaseWatch(cancelledWhileRunning.handle);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), KestruneCancelWatch(selfCancelling.handle));
    ::CloseHandle(cancelledWhileRunning.entered);
    ::CloseHandle(cancelledWhileRunning.release);
}

}  // namespace
