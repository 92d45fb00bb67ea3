// A wait that the caller bounds, around work that may block for longer than
// it promises to (a request whose platform call ignores its own timeouts
// and the closing of its handles from another thread). The work runs on a
// worker thread of the library; the caller stops waiting at its deadline or
// its cancel, and the worker, abandoned then, finishes by itself whenever the
// work returns. A worker whose work returned in time is kept for the next
// call and ends by itself after a short idle time.
#ifndef KESTRUNE_BOUNDED_CALL_H
#define KESTRUNE_BOUNDED_CALL_H

#include <windows.h>

#include <functional>

namespace kestrune {

enum class BoundedEnd {
    Done,        // the work returned within the wait; what it wrote can be read
    Cancelled,   // `cancel` was set first
    TimedOut,    // the wait ran out first
    NotStarted,  // no worker could be had (the code in GetLastError); the work did not run
};

// Runs `work` on a worker thread and waits until it returns, `cancel` (an
// event; may be null) is set, or `milliseconds` pass. The worker owns
// `work` and what it holds until the work returns (and lets it go before a
// Done returns), and keeps the library loaded for as long as its thread
// runs, whether or not anyone still waits: give the work its own copies or
// shared ownership of everything it touches, and after any end but Done
// read nothing it writes. A worker given up on is never handed work again.
// Callers may run at once; each has a worker of its own.
BoundedEnd RunBounded(std::function<void()> work, HANDLE cancel, DWORD milliseconds);

// Starts `work` on a thread of its own, without waiting (for a run that
// watches its work for seconds, where a thread's making is no cost): the
// thread's handle (signalled once the work has returned), which the caller
// closes whenever it likes; null when no thread could be made (the code in
// GetLastError; the work did not run). The work owns its copies and the
// thread keeps the library loaded as with RunBounded: after the caller
// stops waiting for the handle it reads nothing the work writes but what
// the work shares through atomics.
HANDLE StartBounded(std::function<void()> work);

// How many worker threads run, busy, idle or abandoned (for the tests: an
// idle worker is seen to end by itself).
long BoundedWorkers();

}  // namespace kestrune

#endif  // KESTRUNE_BOUNDED_CALL_H
