// A wait that the caller bounds, around work that may block for longer than
// it promises to (a request whose platform call ignores its own timeouts
// and the closing of its handles from another thread). The work runs on a
// thread of its own; the caller stops waiting at its deadline or its
// cancel, and the thread finishes by itself whenever the work returns.
#ifndef KESTRUNE_BOUNDED_CALL_H
#define KESTRUNE_BOUNDED_CALL_H

#include <windows.h>

#include <functional>

namespace kestrune {

enum class BoundedEnd {
    Done,        // the work returned within the wait; what it wrote can be read
    Cancelled,   // `cancel` was set first
    TimedOut,    // the wait ran out first
    NotStarted,  // no thread could be made (the code in GetLastError); the work did not run
};

// Runs `work` on a thread of its own and waits until it returns, `cancel`
// (an event; may be null) is set, or `milliseconds` pass. The thread owns
// `work` and what it holds until the work returns, and keeps the library
// loaded until then, whether or not anyone still waits: give the work its
// own copies or shared ownership of everything it touches, and after any
// end but Done read nothing it writes.
BoundedEnd RunBounded(std::function<void()> work, HANDLE cancel, DWORD milliseconds);

// Starts `work` on a thread of its own as RunBounded does, without waiting:
// the thread's handle (signalled once the work has returned), which the
// caller closes whenever it likes; null when no thread could be made (the
// code in GetLastError; the work did not run). The same rules hold: after
// the caller stops waiting for the handle it reads nothing the work writes
// but what the work shares through atomics.
HANDLE StartBounded(std::function<void()> work);

}  // namespace kestrune

#endif  // KESTRUNE_BOUNDED_CALL_H
