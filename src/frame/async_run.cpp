// The shared part of the asynchronous runs (see async_run.h).
#include "async_run.h"

#include "library_thread.h"

namespace kestrune {

namespace {

struct ThreadStart {
    std::shared_ptr<void> owner;  // the thread's reference to the run
    AsyncRun* run;
    std::function<void()> work;
};

DWORD WINAPI RunThread(void* parameter) {
    const std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(parameter));
    try {
        start->work();
    } catch (...) {
        // Out of memory past the work's own guard: the run ends as it stands.
    }
    // The last reference may be the thread's: the run goes here.
    return 0;
}

}  // namespace

DWORD AsyncRun::Launch(handles::Kind kind, std::shared_ptr<void> object, std::function<void()> work,
                       std::uintptr_t& handle) {
    cancelEvent_.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    doneEvent_.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!cancelEvent_ || !doneEvent_) return ::GetLastError();
    auto start = std::make_unique<ThreadStart>(ThreadStart{object, this, std::move(work)});
    handle = handles::RegisterObject(kind, std::move(object));
    DWORD error = ERROR_SUCCESS;
    thread_.reset(StartLibraryThread(&RunThread, start.get(), threadId_, error));
    if (!thread_) {
        handles::UnregisterObject(handle, kind);
        return error != ERROR_SUCCESS ? error : ERROR_NOT_ENOUGH_MEMORY;
    }
    start.release();
    return ERROR_SUCCESS;
}

bool AsyncRun::Ended(DWORD milliseconds) const {
    const HANDLE ends[2] = {thread_.get(), doneEvent_.get()};
    const DWORD woken = ::WaitForMultipleObjects(2, ends, FALSE, milliseconds);
    return woken == WAIT_OBJECT_0 || woken == WAIT_OBJECT_0 + 1;
}

DWORD AsyncRun::WaitForEnd(DWORD milliseconds) const {
    if (OnItsThread()) return WAIT_TIMEOUT;  // from its own callback: it cannot have ended
    return Ended(milliseconds) ? ERROR_SUCCESS : WAIT_TIMEOUT;
}

void AsyncRun::Cancel() noexcept {
    cancelled_.store(true);
    ::SetEvent(cancelEvent_.get());
    WakeForCancel();
    // From the run's own callback: the work sees the cancel when the
    // callback returns, calls nothing more and lets go of the run.
    if (OnItsThread()) return;
    Ended(INFINITE);
}

}  // namespace kestrune
