// What every asynchronous operation of the C interface shares (the apply,
// the diagnosis, the line-quality run, the reachability check, the
// throughput run): the run is
// registered in the table of live handles and runs its work on a thread of
// the library, which holds a reference of its own; a cancel sets a flag and
// an event that every wait of the work looks at; the run's end (its
// thread's end, or the work's Finish) is what Wait and Cancel wait for; the
// callback is called only while the run is not cancelled; the deadline
// counts on the run's clock from its start.
//
// The rules the C interface states for these functions:
//   Wait     ERROR_SUCCESS once the run has ended; WAIT_TIMEOUT before and
//            from the run's own thread (it cannot end while its own
//            callback runs); the apply has none. A run's own
//            ERROR_TIMEOUT (its deadline passed) is a result of the run,
//            never of a Wait.
//   Cancel   only cancels and waits until the work has ended (a running
//            callback returned; no callback after it); from the run's own
//            thread it returns at once and nothing more is called back.
//            The handle stays valid for reading what the run left.
//   Release  takes the handle out (exactly once; anything but a live
//            handle of the kind is ignored) and cancels as Cancel does; the
//            run goes when its thread lets go of it.
#ifndef KESTRUNE_ASYNC_RUN_H
#define KESTRUNE_ASYNC_RUN_H

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "clock.h"
#include "handle_table.h"
#include "unique_any.h"

namespace kestrune {

// The base of a run: an operation derives from it and is started by
// StartRun.
class AsyncRun {
public:
    AsyncRun() : startedAt(clock.Microseconds()) {}
    virtual ~AsyncRun() = default;
    AsyncRun(const AsyncRun&) = delete;
    AsyncRun& operator=(const AsyncRun&) = delete;

    // The run's clock, and when the run was made (microseconds of it): the
    // deadline counts from the call that starts the run.
    const Clock clock;
    const std::uint64_t startedAt;
    DWORD ElapsedMilliseconds() const { return static_cast<DWORD>((clock.Microseconds() - startedAt) / 1000); }
    // What is left of `deadline` milliseconds from the start; 0 once passed.
    DWORD RemainingMilliseconds(DWORD deadline) const {
        const DWORD elapsed = ElapsedMilliseconds();
        return elapsed >= deadline ? 0 : deadline - elapsed;
    }

    bool Cancelled() const { return cancelled_.load(); }
    // Set by a cancel: every wait of the work includes it.
    HANDLE CancelEvent() const { return cancelEvent_.get(); }
    bool OnItsThread() const { return ::GetCurrentThreadId() == threadId_; }

    // The work's, when its thread stays on after the run has ended for its
    // callers (the line-quality run waits for the system to let go of its
    // echo requests): Wait returns and Cancel stops waiting from now on.
    // Without it, the run ends with its thread, the library let go of.
    void Finish() { ::SetEvent(doneEvent_.get()); }

    // The callback guard: calls `call` unless the run is cancelled; false
    // when it was cancelled before or during the call.
    template <class Call>
    bool CallBack(Call&& call) {
        if (Cancelled()) return false;
        call();
        return !Cancelled();
    }

    // ERROR_SUCCESS once the run has ended, else WAIT_TIMEOUT (see above).
    DWORD WaitForEnd(DWORD milliseconds) const;
    // Cancels and waits for the end, unless on the run's own thread.
    void Cancel() noexcept;

    // Used by StartRun.
    DWORD Launch(handles::Kind kind, std::shared_ptr<void> object, std::function<void()> work,
                 std::uintptr_t& handle);
    void Resume() { ::ResumeThread(thread_.get()); }

protected:
    // Other waits of the work that a cancel ends at once (the apply's wait
    // for its confirmation); called after the cancel event is set.
    virtual void WakeForCancel() {}

private:
    bool Ended(DWORD milliseconds) const;

    std::atomic<bool> cancelled_{false};
    UniqueHandle cancelEvent_, doneEvent_, thread_;
    DWORD threadId_ = 0;
};

// Registers `run` under a fresh handle of `kind` and starts `work(*run)` on
// a thread of the library; the handle is written to `handleOut` before the
// thread runs, so that the first callback can already cancel or release
// it. The platform's code when the events or the thread cannot be made
// (the handle is then taken out again and nothing is written).
template <class Run, class Handle>
DWORD StartRun(handles::Kind kind, const std::shared_ptr<Run>& run, void (*work)(Run&), Handle* handleOut) {
    Run* const raw = run.get();
    std::uintptr_t handle = 0;
    if (const DWORD result = run->Launch(kind, run, [raw, work] { work(*raw); }, handle); result != ERROR_SUCCESS)
        return result;
    *handleOut = reinterpret_cast<Handle>(handle);
    run->Resume();
    return ERROR_SUCCESS;
}

// The Wait, Cancel and Release functions of a kind of run, as stated above.
template <class Run, class Handle>
DWORD WaitRun(Handle handle, handles::Kind kind, DWORD milliseconds) {
    DWORD result;
    const std::shared_ptr<Run> run = handles::Lookup<Run>(handle, kind, result);
    return run ? run->WaitForEnd(milliseconds) : result;
}

template <class Run, class Handle>
DWORD CancelRun(Handle handle, handles::Kind kind) {
    DWORD result;
    const std::shared_ptr<Run> run = handles::Lookup<Run>(handle, kind, result);
    if (run) run->Cancel();
    return result;
}

template <class Run, class Handle>
void ReleaseRun(Handle handle, handles::Kind kind) noexcept {
    const auto run = std::static_pointer_cast<Run>(
        handles::UnregisterObject(reinterpret_cast<std::uintptr_t>(handle), kind));
    if (run) run->Cancel();
}

}  // namespace kestrune

#endif  // KESTRUNE_ASYNC_RUN_H
