// A wait that the caller bounds (see bounded_call.h).
#include "bounded_call.h"

#include <memory>

#include "../frame/system_calls.h"
#include "../frame/unique_any.h"

namespace kestrune {

namespace {

struct Job {
    std::function<void()> work;
    HMODULE pinned = nullptr;
};

DWORD WINAPI BoundedThread(void* parameter) {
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

}  // namespace

HANDLE StartBounded(std::function<void()> work) {
    HMODULE module = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                              reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&BoundedThread)), &module))
        return nullptr;
    UniqueModule pin(module);
    auto job = std::make_unique<Job>();
    job->work = std::move(work);
    job->pinned = module;
    const HANDLE thread = sys::CreateThread(nullptr, 0, &BoundedThread, job.get(), 0, nullptr);
    if (thread == nullptr) return nullptr;
    job.release();
    pin.release();
    return thread;
}

BoundedEnd RunBounded(std::function<void()> work, HANDLE cancel, DWORD milliseconds) {
    const UniqueHandle thread(StartBounded(std::move(work)));
    if (!thread) return BoundedEnd::NotStarted;
    const HANDLE waits[2] = {thread.get(), cancel};
    const DWORD woken = ::WaitForMultipleObjects(cancel != nullptr ? 2 : 1, waits, FALSE, milliseconds);
    if (woken == WAIT_OBJECT_0) return BoundedEnd::Done;
    if (woken == WAIT_OBJECT_0 + 1) return BoundedEnd::Cancelled;
    return BoundedEnd::TimedOut;
}

}  // namespace kestrune
