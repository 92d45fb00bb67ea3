// Installs replacements for the library's system calls for the length of a
// scope, and records the calls that the replacements receive.
//
//   ScopedSystemCalls calls;
//   calls->GetVersionExA = &FakeGetVersionExA;   // a WINAPI function of the test
//   ... exercise the library ...
//   EXPECT_EQ(expected, CallLog());
// Leaving the scope puts back the entries that were there before. The
// library's size hints are forgotten on both sides, so each scope sees the
// size protocol of a fresh process.
#ifndef KESTRUNE_SCOPED_SYSTEM_CALLS_H
#define KESTRUNE_SCOPED_SYSTEM_CALLS_H

#include <mutex>
#include <string>
#include <vector>

#include "frame/system_calls.h"
#include "net/list_fetch.h"

namespace kestrune::test {

class ScopedSystemCalls {
public:
    ScopedSystemCalls() : saved_(sys::g_replacements) {
        CallLog().clear();
        ForgetSizeHints();
    }
    ~ScopedSystemCalls() {
        sys::g_replacements = saved_;
        ForgetSizeHints();
    }
    ScopedSystemCalls(const ScopedSystemCalls&) = delete;
    ScopedSystemCalls& operator=(const ScopedSystemCalls&) = delete;

    sys::SystemCalls* operator->() { return &sys::g_replacements; }

    // What the replacements recorded, in call order, one text per call.
    static std::vector<std::string>& CallLog() {
        static std::vector<std::string> log;
        return log;
    }

private:
    sys::SystemCalls saved_;
};

// Safe from several threads at once (a library thread records too).
inline void RecordCall(std::string text) {
    static std::mutex lock;
    std::lock_guard<std::mutex> held(lock);
    ScopedSystemCalls::CallLog().push_back(std::move(text));
}

}  // namespace kestrune::test

#endif  // KESTRUNE_SCOPED_SYSTEM_CALLS_H
