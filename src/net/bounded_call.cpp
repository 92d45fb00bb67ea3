// A wait that the caller bounds (see bounded_call.h).
//
// Making and ending a thread costs about a millisecond under Wine, a tenth
// of a WinHTTP request to a nearby server, so a worker that finishes its work
// in time waits a little for the next call instead of ending. The one idle
// worker is kept in TheIdle(); a worker that a caller stopped waiting for is
// abandoned: it is in no list, nobody hands it work again, and it ends as
// soon as its work returns. StartBounded, for a run that watches its work
// for seconds, still makes a thread a call.
#include "bounded_call.h"

#include <atomic>
#include <memory>
#include <new>

#include "../frame/lock.h"
#include "../frame/no_destructor.h"
#include "../frame/system_calls.h"
#include "../frame/unique_any.h"

namespace kestrune {

namespace {

// How long a worker waits for its next call before it ends by itself: the
// calls of one diagnosis or check, and of one run after another, find it;
// a client that stops calling has no thread of ours left soon after.
constexpr DWORD kIdleMilliseconds = 150;

// Owned by its thread, which frees it as its last step. A caller touches it
// only between taking it (idle or new) and its verdict under the lock;
// after that, only once it has been parked and taken again.
struct Worker {
    UniqueHandle wake;  // auto-reset: work is handed over, or `retire` is set
    UniqueHandle done;  // auto-reset: the work returned and its caller still waits
    HMODULE pinned = nullptr;
    std::function<void()> work;
    bool retire = false;     // set before `wake`: end without work
    bool finished = false;   // under the lock: the current work returned
    bool abandoned = false;  // under the lock: its caller stopped waiting
};

struct Idle {
    Lock lock;
    Worker* worker = nullptr;  // the one waiting for a call
};

std::atomic<long> g_workers{0};

Idle& TheIdle() {
    static NoDestructor<Idle> idle;
    return *idle;
}

DWORD WINAPI WorkerThread(void* parameter) {
    Worker* worker = static_cast<Worker*>(parameter);
    for (;;) {
        if (::WaitForSingleObject(worker->wake.get(), kIdleMilliseconds) == WAIT_TIMEOUT) {
            Idle& idle = TheIdle();
            const Held held(idle.lock);
            if (idle.worker != worker) continue;  // taken, or not yet parked: work or a verdict follows
            idle.worker = nullptr;
            break;
        }
        if (worker->retire) break;
        try {
            worker->work();
        } catch (...) {
            // Out of memory: the work ends unfinished; nobody reads it.
        }
        worker->work = nullptr;  // its copies go before its caller returns
        const Held held(TheIdle().lock);
        if (worker->abandoned) break;
        worker->finished = true;
        ::SetEvent(worker->done.get());
    }
    const HMODULE pinned = worker->pinned;
    delete worker;
    --g_workers;
    ::FreeLibraryAndExitThread(pinned, 0);
    return 0;
}

// A pin on the library for a thread that is to hold it until it ends;
// null (the code in GetLastError) if none can be had.
HMODULE PinLibrary() {
    HMODULE module = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                              reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&PinLibrary)), &module))
        return nullptr;
    return module;
}

struct Job {
    std::function<void()> work;
    HMODULE pinned = nullptr;
};

DWORD WINAPI JobThread(void* parameter) {
    HMODULE pinned = nullptr;
    {
        std::unique_ptr<Job> job(static_cast<Job*>(parameter));
        pinned = job->pinned;
        try {
            job->work();
        } catch (...) {
            // Out of memory: the work ends unfinished; nobody reads it.
        }
    }
    ::FreeLibraryAndExitThread(pinned, 0);
    return 0;
}

// A new worker, waiting for its first call, holding a pin on the library
// until its thread ends; null (the code in GetLastError) if one cannot be made.
Worker* StartWorker() {
    const HMODULE module = PinLibrary();
    if (module == nullptr) return nullptr;
    UniqueModule pin(module);
    std::unique_ptr<Worker> worker(new (std::nothrow) Worker);
    if (!worker) {
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    worker->wake.reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    worker->done.reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    worker->pinned = module;
    ++g_workers;
    UniqueHandle thread;
    if (worker->wake && worker->done)
        thread.reset(sys::CreateThread(nullptr, 0, &WorkerThread, worker.get(), 0, nullptr));
    if (!thread) {
        const DWORD error = ::GetLastError();
        --g_workers;
        worker.reset();
        pin.reset();
        ::SetLastError(error != ERROR_SUCCESS ? error : ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    pin.release();
    return worker.release();
}

// Parks a worker whose work returned for the next call, or lets it end
// when another already waits. Under the lock.
void Park(Idle& idle, Worker* worker) {
    if (idle.worker == nullptr) {
        idle.worker = worker;
        return;
    }
    worker->retire = true;
    ::SetEvent(worker->wake.get());
}

}  // namespace

BoundedEnd RunBounded(std::function<void()> work, HANDLE cancel, DWORD milliseconds) {
    Idle& idle = TheIdle();
    Worker* worker = nullptr;
    {
        const Held held(idle.lock);
        worker = idle.worker;
        idle.worker = nullptr;
    }
    if (worker == nullptr) worker = StartWorker();
    if (worker == nullptr) return BoundedEnd::NotStarted;
    worker->work = std::move(work);
    worker->finished = false;
    ::SetEvent(worker->wake.get());
    const HANDLE waits[2] = {worker->done.get(), cancel};
    const DWORD woken = ::WaitForMultipleObjects(cancel != nullptr ? 2 : 1, waits, FALSE, milliseconds);
    const Held held(idle.lock);
    if (woken == WAIT_OBJECT_0) {
        Park(idle, worker);
        return BoundedEnd::Done;
    }
    if (worker->finished) {
        // The work returned as the wait ended: the worker is sound; its
        // signal is taken so that the next call waits for its own.
        ::WaitForSingleObject(worker->done.get(), 0);
        Park(idle, worker);
    } else {
        worker->abandoned = true;  // from here on the worker is its own
    }
    return woken == WAIT_OBJECT_0 + 1 ? BoundedEnd::Cancelled : BoundedEnd::TimedOut;
}

HANDLE StartBounded(std::function<void()> work) {
    const HMODULE module = PinLibrary();
    if (module == nullptr) return nullptr;
    UniqueModule pin(module);
    std::unique_ptr<Job> job(new (std::nothrow) Job);
    if (!job) {
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    job->work = std::move(work);
    job->pinned = module;
    const HANDLE thread = sys::CreateThread(nullptr, 0, &JobThread, job.get(), 0, nullptr);
    if (thread == nullptr) return nullptr;
    job.release();
    pin.release();
    return thread;
}

long BoundedWorkers() { return g_workers.load(); }

}  // namespace kestrune
