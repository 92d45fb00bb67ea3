// The apply on a library thread: the stages in order, cancels at each
// stage and from other threads, refusals, the library held loaded while
// an operation runs.
#include <gtest/gtest.h>

#include "configuration/configuration_fixture.h"

// The stages come in order with the seconds the waits took, and the
// calls are those of the synchronous apply, with cancellable waits.
TEST(ConfigurationAsync, ReportsEveryStageInOrderWithTheSecondsElapsed) {
    AsyncRun run(L"Ethernet");
    ASSERT_EQ(kSuccess, run.Start(0));
    run.recorder.Finish(false);
    EXPECT_EQ((std::vector<std::string>{S(Stored, 0), S(Notified, 0), S(Disabled, 0), S(Enabled, 10), S(Done, 20)}),
              run.recorder.Seen());
    EXPECT_EQ(Concat({{"GetVersionExA"},
                      NotificationCalls(run.adapter.name, 0, "10.0.0.5", "255.255.255.0"),
                      NotificationCalls(run.adapter.name, 1, "10.0.0.6", "255.255.0.0"),
                      RestartCommands(L"Ethernet", "Wait 10000")}),
              run.platform.Calls());
    KESTRUNE_APPLY_PROGRESS progress;
    progress.cbSize = sizeof progress;
    ASSERT_EQ(kSuccess, KestruneGetApplyProgress(run.recorder.handle, &progress));
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_APPLY_STAGE_DONE), progress.dwStage);
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SUPPORTED), KestruneConfirmApply(run.recorder.handle)) << "not a trial";
    const std::size_t live = kestrune::handles::LiveCount();
    KestruneReleaseApply(run.recorder.handle);
    EXPECT_EQ(live - 1, kestrune::handles::LiveCount());
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), KestruneGetApplyProgress(run.recorder.handle, &progress));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), KestruneCancelApply(run.recorder.handle));
    KestruneReleaseApply(run.recorder.handle);  // ignored
    EXPECT_EQ(With(With(kOtherIpv4, kStoredIpv4), {{"EnableDHCP", Dword(0)}}).size() + 1, run.adapter.Ipv4().size());
}

// A cancel from the callback at each stage: nothing is called back after
// it, what is stored stays, a disabled connection is enabled again.
TEST(ConfigurationAsync, ACancelAtEachStageStopsThereAndNeverLeavesTheConnectionDisabled) {
    struct Case {
        DWORD at;
        std::vector<std::string> seen;
        bool notified;
        bool restarted;
    };
    const Case cases[] = {
        {KESTRUNE_APPLY_STAGE_STORED, {S(Stored, 0)}, false, false},
        {KESTRUNE_APPLY_STAGE_NOTIFIED, {S(Stored, 0), S(Notified, 0)}, true, false},
        {KESTRUNE_APPLY_STAGE_DISABLED, {S(Stored, 0), S(Notified, 0), S(Disabled, 0)}, true, true},
        {KESTRUNE_APPLY_STAGE_ENABLED, {S(Stored, 0), S(Notified, 0), S(Disabled, 0), S(Enabled, 10)}, true, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE("cancelled at stage " + std::to_string(test.at));
        AsyncRun run(L"Ethernet");
        run.recorder.actAt = test.at;
        run.recorder.action = Recorder::Action::Cancel;
        const DWORD startTick = run.platform.tick;
        ASSERT_EQ(kSuccess, run.Start(0));
        // No final stage is called back after the cancel: join by cancelling.
        ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(run.recorder.acted, 60000));
        ASSERT_EQ(kSuccess, KestruneCancelApply(run.recorder.handle));
        EXPECT_EQ(kSuccess, run.recorder.actionResult);
        EXPECT_EQ(test.seen, run.recorder.Seen());
        KESTRUNE_APPLY_PROGRESS progress;
        progress.cbSize = sizeof progress;
        ASSERT_EQ(kSuccess, KestruneGetApplyProgress(run.recorder.handle, &progress));
        EXPECT_EQ(static_cast<DWORD>(KESTRUNE_APPLY_STAGE_CANCELLED), progress.dwStage);
        KestruneReleaseApply(run.recorder.handle);
        EXPECT_NE(With(kOtherIpv4, kStoredIpv4), run.adapter.Ipv4()) << "what was stored stays";
        const Calls calls = run.platform.Calls();
        Calls expected{"GetVersionExA"};
        if (test.notified)
            expected = Concat({expected, NotificationCalls(run.adapter.name, 0, "10.0.0.5", "255.255.255.0"),
                               NotificationCalls(run.adapter.name, 1, "10.0.0.6", "255.255.0.0")});
        if (test.restarted) {
            Calls restart = RestartCommands(L"Ethernet", "Wait 10000");
            expected = Concat({expected, restart});
        }
        EXPECT_EQ(expected, calls);
        // The cancel cuts the wait that follows it: from a cancel at
        // DISABLED no 10 s pass; at ENABLED only the first wait had passed.
        EXPECT_EQ(startTick + (test.at == KESTRUNE_APPLY_STAGE_ENABLED ? 10000u : 0u), run.platform.tick);
    }
}

// A cancel from another thread waits for the running callback, and nothing
// is called back after it returns.
TEST(ConfigurationAsync, ACancelWaitsForTheRunningCallback) {
    struct Slow {
        HANDLE inside = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::atomic<bool> done{false};
        std::atomic<int> after{0};
        ~Slow() { ::CloseHandle(inside); }
        static void WINAPI Callback(void* context, const KESTRUNE_APPLY_PROGRESS* progress) {
            auto* self = static_cast<Slow*>(context);
            if (self->done.load()) ++self->after;
            if (progress->dwStage == KESTRUNE_APPLY_STAGE_STORED) {
                ::SetEvent(self->inside);
                ::Sleep(100);
                self->done.store(true);
            }
        }
    };
    Adapter adapter;
    const KESTRUNE_CONFIGURATION record = StaticRecord();
    FakeConfigurationPlatform platform;
    Slow slow;
    HKESTRUNE_APPLY handle = nullptr;
    ASSERT_EQ(kSuccess, KestruneApplyConfigurationAsync(adapter.Name(), &record, 0, &Slow::Callback, &slow, &handle));
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(slow.inside, 60000));
    ASSERT_EQ(kSuccess, KestruneCancelApply(handle));
    EXPECT_TRUE(slow.done.load()) << "the cancel returned while the callback ran";
    EXPECT_EQ(0, slow.after.load());
    KestruneReleaseApply(handle);
}

// Handles of another kind, null and out-of-range trials are refused.
TEST(ConfigurationAsync, RefusesNullArgumentsAndHandlesOfAnotherKind) {
    Adapter adapter;
    const KESTRUNE_CONFIGURATION record = StaticRecord();
    FakeConfigurationPlatform platform;
    HKESTRUNE_APPLY handle = nullptr;
    EXPECT_EQ(kInvalid, KestruneApplyConfigurationAsync(adapter.Name(), &record, 0, nullptr, nullptr, nullptr));
    EXPECT_EQ(kInvalid, KestruneApplyConfigurationAsync(adapter.Name(), &record, KESTRUNE_MAX_TRIAL_SECONDS + 1,
                                                        nullptr, nullptr, &handle));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_FOUND),
              KestruneApplyConfigurationAsync(Wide(NewAdapterName()).c_str(), &record, 0, nullptr, nullptr, &handle));
    EXPECT_EQ(nullptr, handle);
    EXPECT_EQ(kInvalid, KestruneConfirmApply(nullptr));
    EXPECT_EQ(kInvalid, KestruneCancelApply(nullptr));
    KestruneReleaseApply(nullptr);
    HKESTRUNE_ADAPTERS adapters = nullptr;
    ASSERT_EQ(kSuccess, KestruneGetAdapters(&adapters));
    const auto asApply = reinterpret_cast<HKESTRUNE_APPLY>(adapters);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), KestruneConfirmApply(asApply));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), KestruneCancelApply(asApply));
    KestruneReleaseApply(asApply);  // ignored: the snapshot stays
    DWORD count = 0;
    EXPECT_EQ(kSuccess, KestruneGetAdapterCount(adapters, &count));
    KestruneReleaseAdapters(adapters);
    // Without a callback the progress is polled.
    ASSERT_EQ(kSuccess, KestruneApplyConfigurationAsync(adapter.Name(), &record, 0, nullptr, nullptr, &handle));
    ASSERT_EQ(kSuccess, KestruneCancelApply(handle));
    KESTRUNE_APPLY_PROGRESS progress;
    progress.cbSize = KESTRUNE_APPLY_PROGRESS_V1_SIZE - 1;
    EXPECT_EQ(kInvalid, KestruneGetApplyProgress(handle, &progress));
    progress.cbSize = sizeof progress;
    ASSERT_EQ(kSuccess, KestruneGetApplyProgress(handle, &progress));
    EXPECT_TRUE(IsFinal(progress.dwStage));
    KestruneReleaseApply(handle);
}

namespace {

// The DLL's own functions, loaded by the test that follows.
struct LoadedLibrary {
    HMODULE module = ::LoadLibraryW(L"Kestrune.dll");
    template <class Function>
    Function* Get(const char* name, Function*) const {
        return reinterpret_cast<Function*>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
    }
};

struct SelfCancel {
    decltype(&KestruneCancelApply) cancel = nullptr;
    HKESTRUNE_APPLY handle = nullptr;
    std::atomic<int> calls{0};
    HANDLE called = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ~SelfCancel() { ::CloseHandle(called); }
    static void WINAPI Callback(void* context, const KESTRUNE_APPLY_PROGRESS*) {
        auto* self = static_cast<SelfCancel*>(context);
        ++self->calls;
        // Stops before the notification, which would end the process under Wine.
        EXPECT_EQ(kSuccess, self->cancel(self->handle));
        ::SetEvent(self->called);
    }
};

}  // namespace

// The DLL itself, loaded by this test alone: an operation holds it loaded
// only while its thread runs.
TEST(ConfigurationAsync, TheLibraryUnloadsOnceItsOperationsAreCancelled) {
    ASSERT_EQ(nullptr, ::GetModuleHandleW(L"Kestrune.dll")) << "the library is loaded already";
    LoadedLibrary library;
    ASSERT_NE(nullptr, library.module);
    const auto start = library.Get("KestruneApplyConfigurationAsync", &KestruneApplyConfigurationAsync);
    const auto release = library.Get("KestruneReleaseApply", &KestruneReleaseApply);
    SelfCancel self;
    self.cancel = library.Get("KestruneCancelApply", &KestruneCancelApply);
    ASSERT_TRUE(start != nullptr && release != nullptr && self.cancel != nullptr);
    const KESTRUNE_CONFIGURATION record = StaticRecord();
    for (int i = 0; i < 3; ++i) {
        Adapter adapter;
        self.calls = 0;
        ASSERT_EQ(kSuccess, start(adapter.Name(), &record, 0, &SelfCancel::Callback, &self, &self.handle));
        ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(self.called, 60000));
        ASSERT_EQ(kSuccess, self.cancel(self.handle));
        EXPECT_EQ(1, self.calls.load());
        release(self.handle);
    }
    ASSERT_TRUE(::FreeLibrary(library.module));
    EXPECT_EQ(nullptr, ::GetModuleHandleW(L"Kestrune.dll")) << "an operation kept the library loaded";
}

namespace {

// Releases its own operation from the callback at one stage and at once
// starts a plain apply of the same adapter, from the callback itself.
struct ReleaseThenApply {
    HKESTRUNE_APPLY handle = nullptr;
    DWORD at = 0;
    const Adapter* adapter = nullptr;
    const KESTRUNE_CONFIGURATION* record = nullptr;
    Recorder next;
    DWORD started = 1;
    HANDLE acted = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~ReleaseThenApply() { ::CloseHandle(acted); }
    static void WINAPI Callback(void* context, const KESTRUNE_APPLY_PROGRESS* progress) {
        auto* self = static_cast<ReleaseThenApply*>(context);
        if (progress->dwStage != self->at || progress->bReverting) return;
        KestruneReleaseApply(self->handle);
        self->started = KestruneApplyConfigurationAsync(self->adapter->Name(), self->record, 0, &Recorder::Callback,
                                                        &self->next, &self->next.handle);
        ::SetEvent(self->acted);
    }
};

}  // namespace

// An operation released from its own callback, at any stage of a plain
// apply or of a trial, hands nothing on to the next: a plain apply started
// right then, from that callback or after it, reaches its final stage.
TEST(ConfigurationAsync, APlainApplyRightAfterAReleaseFromTheCallbackEnds) {
    struct Case {
        DWORD at;
        DWORD trialSeconds;
    };
    const Case cases[] = {{Stored, 0}, {Notified, 0}, {Disabled, 0}, {Enabled, 0},
                          {Done, 0},   {Stored, 30},  {Waiting, 30}, {Enabled, 30}};
    for (int round = 0; round < 5; ++round) {
        for (const Case& test : cases) {
            SCOPED_TRACE("released at stage " + std::to_string(test.at) + " of a trial of " +
                         std::to_string(test.trialSeconds) + " s, round " + std::to_string(round));
            RestartingRun run;
            ReleaseThenApply first;
            first.at = test.at;
            first.adapter = &run.adapter;
            first.record = &run.record;
            ASSERT_EQ(kSuccess, KestruneApplyConfigurationAsync(run.adapter.Name(), &run.record, test.trialSeconds,
                                                                &ReleaseThenApply::Callback, &first, &first.handle));
            ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(first.acted, 60000));
            ASSERT_EQ(kSuccess, first.started);
            ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(first.next.final, 60000)) << "no final stage";
            first.next.Finish();
            ASSERT_FALSE(first.next.Seen().empty());
            EXPECT_EQ(std::to_string(Done) + "@", first.next.Seen().back().substr(0, 2));
            // And one started from the test's own thread once the first is gone.
            for (int i = 0; i < 6000 && kestrune::RunningLibraryThreads() != 0; ++i) ::Sleep(1);
            Recorder after;
            ASSERT_EQ(kSuccess, KestruneApplyConfigurationAsync(run.adapter.Name(), &run.record, 0, &Recorder::Callback,
                                                                &after, &after.handle));
            after.Finish();
            ASSERT_FALSE(after.Seen().empty());
            EXPECT_EQ(std::to_string(Done) + "@", after.Seen().back().substr(0, 2));
        }
    }
}
