// The apply on trial: confirmed, timed out and reverted, a failing
// revert, cancelled and released.
#include <gtest/gtest.h>

#include "configuration/configuration_fixture.h"

// On trial: confirmed in time, the values stay ("kept"); a second confirm
// changes nothing.
TEST(ConfigurationTrial, AConfirmInTimeKeepsTheValues) {
    AsyncRun run;
    run.recorder.actAt = KESTRUNE_APPLY_STAGE_WAITING;
    run.recorder.action = Recorder::Action::Confirm;
    ASSERT_EQ(kSuccess, run.Start(30));
    const RegistryValues applied = [&] {
        EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(run.recorder.final, 60000));
        return run.adapter.Ipv4();
    }();
    EXPECT_EQ(kSuccess, run.recorder.actionResult);
    EXPECT_EQ(kSuccess, KestruneConfirmApply(run.recorder.handle)) << "a second confirm";
    run.recorder.Finish();
    // The confirm ends the wait at once.
    EXPECT_EQ((std::vector<std::string>{S(Stored, 0), S(Notified, 0), S(Waiting, 0, "-30"), S(Done, 0)}),
              run.recorder.Seen());
    EXPECT_EQ(applied, run.adapter.Ipv4());
    EXPECT_EQ(Sz("10.0.0.53,10.0.0.54,"), applied.at("NameServer"));
}

// Not confirmed in time: the old values come back exactly, a value that
// did not exist is deleted again, the service is told of the old
// addressing and the connection restarted; a confirm then is too late.
TEST(ConfigurationTrial, NotConfirmedInTimeTheOldValuesComeBackExactly) {
    AsyncRun run(L"Ethernet");
    ASSERT_EQ(kSuccess, run.Start(3));
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(run.recorder.final, 60000));
    EXPECT_EQ(static_cast<DWORD>(ERROR_TIMEOUT), KestruneConfirmApply(run.recorder.handle));
    run.recorder.Finish();
    EXPECT_EQ((std::vector<std::string>{S(Stored, 0), S(Notified, 0), S(Disabled, 0), S(Enabled, 10),
                                        S(Waiting, 20, "-3"), S(Waiting, 21, "-2"), S(Waiting, 22, "-1"),
                                        S(Reverting, 23, "r"), S(Stored, 23, "r"), S(Notified, 23, "r"),
                                        S(Disabled, 23, "r"), S(Enabled, 33, "r"), S(Reverted, 43, "r")}),
              run.recorder.Seen());
    EXPECT_EQ(With(kOtherIpv4, kStoredIpv4), run.adapter.Ipv4()) << "\"Domain\" is gone again";
    EXPECT_EQ(With(kOtherIpv6, kStoredIpv6), run.adapter.Ipv6());
    const Calls restart = RestartCommands(L"Ethernet", "Wait 10000");
    EXPECT_EQ(Concat({{"GetVersionExA"},
                      NotificationCalls(run.adapter.name, 0, "10.0.0.5", "255.255.255.0"),
                      NotificationCalls(run.adapter.name, 1, "10.0.0.6", "255.255.0.0"),
                      restart,
                      {"Wait 1000", "Wait 1000", "Wait 1000"},
                      NotificationCalls(run.adapter.name, 0, "10.1.0.5", "255.255.0.0"),
                      restart}),
              run.platform.Calls());
}

// A revert whose own write fails reports that code and leaves the trial's
// values whole.
TEST(ConfigurationTrial, ARevertWhoseWriteFailsIsReportedAndNothingIsHalfWritten) {
    const KESTRUNE_CONFIGURATION record = StaticRecord();
    for (int failing = 1; failing <= 8; ++failing) {
        SCOPED_TRACE("revert write " + std::to_string(failing) + " fails");
        RegistryValues applied, appliedIpv6;
        {
            Adapter reference;
            FakeConfigurationPlatform platform;
            ASSERT_EQ(kSuccess, KestruneApplyConfiguration(reference.Name(), &record));
            applied = reference.Ipv4();
            appliedIpv6 = reference.Ipv6();
        }
        Adapter adapter;
        FakeConfigurationPlatform platform;
        FailingWrites failingRevert(8 + failing);
        Recorder recorder;
        ASSERT_EQ(kSuccess, KestruneApplyConfigurationAsync(adapter.Name(), &record, 1, &Recorder::Callback, &recorder,
                                                            &recorder.handle));
        recorder.Finish(false);
        // The revert began: too late to confirm, though it failed.
        EXPECT_EQ(static_cast<DWORD>(ERROR_TIMEOUT), KestruneConfirmApply(recorder.handle));
        KestruneReleaseApply(recorder.handle);
        const std::vector<std::string> seen = recorder.Seen();
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(S(Failed, 1, "r!5"), seen.back());
        EXPECT_EQ(applied, adapter.Ipv4());
        EXPECT_EQ(appliedIpv6, adapter.Ipv6());
    }
}

// Released without a confirm (also from its own callback), or cancelled,
// a trial puts the old values back; a confirm after the revert began is
// too late; a failed apply has nothing to confirm.
TEST(ConfigurationTrial, ReleaseOrCancelWithoutConfirmPutsTheOldValuesBack) {
    const KESTRUNE_CONFIGURATION record = StaticRecord();
    for (const Recorder::Action action : {Recorder::Action::Release, Recorder::Action::Cancel}) {
        Adapter adapter;
        FakeConfigurationPlatform platform;
        Recorder recorder;
        recorder.actAt = KESTRUNE_APPLY_STAGE_WAITING;
        recorder.action = action;
        ASSERT_EQ(kSuccess, KestruneApplyConfigurationAsync(adapter.Name(), &record, 30, &Recorder::Callback, &recorder,
                                                            &recorder.handle));
        ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(recorder.acted, 60000));
        if (action == Recorder::Action::Cancel) {
            ASSERT_EQ(kSuccess, KestruneCancelApply(recorder.handle));
            EXPECT_EQ(static_cast<DWORD>(ERROR_TIMEOUT), KestruneConfirmApply(recorder.handle));
            KestruneReleaseApply(recorder.handle);
        } else {
            // The thread ends by itself; its handle is gone already.
            for (int i = 0; i < 6000 && kestrune::RunningLibraryThreads() != 0; ++i) ::Sleep(1);
            ASSERT_EQ(0, kestrune::RunningLibraryThreads());
        }
        EXPECT_EQ(With(kOtherIpv4, kStoredIpv4), adapter.Ipv4());
        EXPECT_EQ(With(kOtherIpv6, kStoredIpv6), adapter.Ipv6());
        EXPECT_EQ((std::vector<std::string>{S(Stored, 0), S(Notified, 0), S(Waiting, 0, "-30")}), recorder.Seen());
    }
    // Released from another thread before the end.
    {
        Adapter adapter;
        FakeConfigurationPlatform platform;
        Recorder recorder;
        recorder.actAt = KESTRUNE_APPLY_STAGE_STORED;
        HANDLE stored = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        struct Blocking {
            HANDLE stored;
            static void WINAPI Callback(void* context, const KESTRUNE_APPLY_PROGRESS* progress) {
                if (progress->dwStage == KESTRUNE_APPLY_STAGE_WAITING)
                    ::SetEvent(static_cast<Blocking*>(context)->stored);
            }
        } blocking{stored};
        HKESTRUNE_APPLY handle = nullptr;
        ASSERT_EQ(kSuccess, KestruneApplyConfigurationAsync(adapter.Name(), &record, 30, &Blocking::Callback, &blocking,
                                                            &handle));
        ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(stored, 60000));
        KestruneReleaseApply(handle);
        EXPECT_EQ(With(kOtherIpv4, kStoredIpv4), adapter.Ipv4());
        ::CloseHandle(stored);
    }
    // A failed apply.
    Adapter adapter;
    FakeConfigurationPlatform platform;
    FailingWrites failing(3);
    Recorder recorder;
    ASSERT_EQ(kSuccess, KestruneApplyConfigurationAsync(adapter.Name(), &record, 30, &Recorder::Callback, &recorder,
                                                        &recorder.handle));
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(recorder.final, 60000));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_STATE), KestruneConfirmApply(recorder.handle));
    recorder.Finish();
    EXPECT_EQ((std::vector<std::string>{S(Failed, 0, "!5")}), recorder.Seen());
    EXPECT_EQ(With(kOtherIpv4, kStoredIpv4), adapter.Ipv4());
}

namespace {

// Waits (bounded) until no library thread runs: a handle released from its
// own callback has no thread left to join.
void AwaitNoLibraryThread() {
    for (int i = 0; i < 6000 && kestrune::RunningLibraryThreads() != 0; ++i) ::Sleep(1);
    ASSERT_EQ(0, kestrune::RunningLibraryThreads());
}

// Holds the callback at the waiting stage until the test has begun to
// cancel or release the operation from its own thread.
struct HeldAtWaiting {
    HANDLE reached = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE stopping = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<DWORD> seen;
    ~HeldAtWaiting() {
        ::CloseHandle(reached);
        ::CloseHandle(stopping);
    }
    static void WINAPI Callback(void* context, const KESTRUNE_APPLY_PROGRESS* progress) {
        auto* self = static_cast<HeldAtWaiting*>(context);
        self->seen.push_back(progress->dwStage);
        if (progress->dwStage != KESTRUNE_APPLY_STAGE_WAITING) return;
        ::SetEvent(self->reached);
        ::WaitForSingleObject(self->stopping, 60000);
        // The stop is set the moment the cancel begins.
        ::Sleep(50);
    }
};

}  // namespace

// Cancelled or released before its confirmation, from its own callback at
// the stored, notified or waiting stage or from another thread while it
// waits, a trial puts the old values back in full: stored, the service
// told of the old addressing and the connection restarted, with none of
// the restart's waits passing on the clock.
TEST(ConfigurationTrial, CancelledOrReleasedTheOldValuesAreStoredNotifiedAndRestartedWithoutTheWaits) {
    using Action = Recorder::Action;
    struct Case {
        DWORD at;
        Action action;
        bool fromCallback;
    };
    const Case cases[] = {
        {Stored, Action::Cancel, true},    {Stored, Action::Release, true},   {Notified, Action::Cancel, true},
        {Notified, Action::Release, true}, {Waiting, Action::Cancel, true},   {Waiting, Action::Release, true},
        {Waiting, Action::Cancel, false},  {Waiting, Action::Release, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.action == Action::Cancel ? "cancelled" : "released") + " at stage " +
                     std::to_string(test.at) + (test.fromCallback ? " from the callback" : " from another thread"));
        RestartingRun run;
        const DWORD startTick = run.platform.tick;
        HeldAtWaiting held;
        HKESTRUNE_APPLY handle = nullptr;
        if (test.fromCallback) {
            run.recorder.actAt = test.at;
            run.recorder.action = test.action;
            ASSERT_EQ(kSuccess, run.Start(30));
            ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(run.recorder.acted, 60000));
            handle = run.recorder.handle;
        } else {
            ASSERT_EQ(kSuccess, KestruneApplyConfigurationAsync(run.adapter.Name(), &run.record, 30,
                                                                &HeldAtWaiting::Callback, &held, &handle));
            ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(held.reached, 60000));
            ::SetEvent(held.stopping);
        }
        if (test.action == Action::Cancel) {
            if (!test.fromCallback) {
                EXPECT_EQ(kSuccess, KestruneCancelApply(handle));
            }
            // Joins the thread.
            EXPECT_EQ(kSuccess, KestruneCancelApply(handle));
            KESTRUNE_APPLY_PROGRESS progress;
            progress.cbSize = sizeof progress;
            ASSERT_EQ(kSuccess, KestruneGetApplyProgress(handle, &progress));
            EXPECT_EQ(static_cast<DWORD>(Cancelled), progress.dwStage);
            EXPECT_EQ(static_cast<DWORD>(ERROR_TIMEOUT), KestruneConfirmApply(handle));
            KestruneReleaseApply(handle);
        } else {
            if (!test.fromCallback) KestruneReleaseApply(handle);
            AwaitNoLibraryThread();
        }
        EXPECT_EQ(With(kOtherIpv4, kStoredIpv4), run.adapter.Ipv4());
        EXPECT_EQ(With(kOtherIpv6, kStoredIpv6), run.adapter.Ipv6());
        const Calls restart = RestartCommands(L"Ethernet", "Wait 10000");
        Calls expected{"GetVersionExA"};
        if (test.at != Stored)
            expected = Concat({expected, NotificationCalls(run.adapter.name, 0, "10.0.0.5", "255.255.255.0"),
                               NotificationCalls(run.adapter.name, 1, "10.0.0.6", "255.255.0.0")});
        if (test.at == Waiting) expected = Concat({expected, restart, {"Wait 1000"}});
        expected = Concat({expected, NotificationCalls(run.adapter.name, 0, "10.1.0.5", "255.255.0.0"), restart});
        EXPECT_EQ(expected, run.platform.Calls());
        // Only the apply's own restart took its 20 s; the revert none.
        EXPECT_EQ(startTick + (test.at == Waiting ? 20000u : 0u), run.platform.tick);
        if (test.fromCallback) {
            using Seen = std::vector<std::string>;
            const Seen seen = test.at == Stored     ? Seen{S(Stored, 0)}
                              : test.at == Notified ? Seen{S(Stored, 0), S(Notified, 0)}
                                                    : Seen{S(Stored, 0), S(Notified, 0), S(Disabled, 0), S(Enabled, 10),
                                                           S(Waiting, 20, "-30")};
            EXPECT_EQ(seen, run.recorder.Seen());
        }
    }
}

// The longest trial the header allows is accepted; one second more is not.
TEST(ConfigurationTrial, ATrialOfTheLongestTimeIsAccepted) {
    AsyncRun run;
    run.recorder.actAt = Waiting;
    run.recorder.action = Recorder::Action::Confirm;
    ASSERT_EQ(kSuccess, run.Start(KESTRUNE_MAX_TRIAL_SECONDS));
    run.recorder.Finish();
    EXPECT_EQ((std::vector<std::string>{S(Stored, 0), S(Notified, 0), S(Waiting, 0, "-86400"), S(Done, 0)}),
              run.recorder.Seen());
    HKESTRUNE_APPLY handle = nullptr;
    EXPECT_EQ(kInvalid, KestruneApplyConfigurationAsync(run.adapter.Name(), &run.record, KESTRUNE_MAX_TRIAL_SECONDS + 1,
                                                        nullptr, nullptr, &handle));
}
