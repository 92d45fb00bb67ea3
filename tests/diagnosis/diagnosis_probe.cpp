// The diagnosis's lifetime on Wine's real platform, run by namespace_test.sh
// inside its namespace (the gateway, both name servers and the listener
// answer): a cancel from another thread and from the diagnosis's own
// callback at each stage, after which nothing is called back, and 200
// diagnoses, waited for or cancelled, that leave no thread, handle or heap
// growth behind.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "KestruneApi.h"
#include "support/process_resources.h"

using kestrune::test::HeapBytesInUse;
using kestrune::test::OpenHandleCount;
using kestrune::test::ThreadCount;
using kestrune::test::WaitForThreadCount;

namespace {

KESTRUNE_DIAGNOSIS_OPTIONS Options() {
    KESTRUNE_DIAGNOSIS_OPTIONS options{};
    options.cbSize = sizeof options;
    options.pszName = L"www.example.test";
    options.pszTarget = L"192.0.2.1:8080";
    options.dwEchoCount = 2;
    options.dwDeadlineMilliseconds = 8000;
    return options;
}

// What the callback saw, and when to cancel.
struct Observer {
    HKESTRUNE_DIAGNOSIS handle = nullptr;
    DWORD cancelAfter = 0;      // the stage after whose callback to cancel (0: none)
    bool cancelInside = false;  // from the callback itself
    bool releaseInside = false; // there, release rather than only cancel
    HANDLE reached = nullptr;   // set after that stage's callback
    std::atomic<int> calls{0};
    std::atomic<int> callsAfterCancel{0};
    std::atomic<bool> cancelReturned{false};
    std::atomic<DWORD> lastStage{0};
    DWORD insideResult = 0xFFFFFFFF;
};

void WINAPI Record(void* context, const KESTRUNE_DIAGNOSIS_STAGE_RESULT* result) {
    auto* observer = static_cast<Observer*>(context);
    if (observer->cancelReturned.load()) ++observer->callsAfterCancel;
    ++observer->calls;
    observer->lastStage = result->dwStage;
    ASSERT_NE(nullptr, result->pszEvidence);
    if (result->dwStage != observer->cancelAfter) return;
    if (observer->cancelInside) {
        if (observer->releaseInside) {
            KestruneReleaseDiagnosis(observer->handle);
            observer->insideResult = 0;
        } else {
            observer->insideResult = KestruneCancelDiagnosis(observer->handle);
        }
        observer->cancelReturned = true;
    } else {
        ::SetEvent(observer->reached);
    }
}

class Diagnosis : public ::testing::Test {
protected:
    void SetUp() override {
        // One diagnosis first, so that what the first one loads stays out of the counts.
        const KESTRUNE_DIAGNOSIS_OPTIONS options = Options();
        HKESTRUNE_DIAGNOSIS handle = nullptr;
        ASSERT_EQ(0u, KestruneDiagnoseConnection(&options, nullptr, nullptr, &handle));
        ASSERT_EQ(0u, KestruneWaitDiagnosis(handle, 20000));
        KESTRUNE_DIAGNOSIS_STAGE_RESULT verdict{};
        verdict.cbSize = sizeof verdict;
        ASSERT_EQ(0u, KestruneGetDiagnosisStage(handle, KESTRUNE_DIAGNOSIS_STAGE_VERDICT, &verdict));
        ASSERT_EQ(0u, verdict.dwFailedStage) << "the namespace is not healthy: " << verdict.dwError;
        KestruneReleaseDiagnosis(handle);
    }
};

}  // namespace

TEST_F(Diagnosis, CancelFromAnotherThreadDuringEachStageEndsTheCallbacks) {
    for (DWORD stage = 0; stage <= KESTRUNE_DIAGNOSIS_STAGE_TARGET; ++stage) {
        SCOPED_TRACE(stage);
        Observer observer;
        observer.cancelAfter = stage;
        observer.reached = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        const KESTRUNE_DIAGNOSIS_OPTIONS options = Options();
        ASSERT_EQ(0u, KestruneDiagnoseConnection(&options, &Record, &observer, &observer.handle));
        if (stage != 0) {
            ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(observer.reached, 20000));
        }
        // The diagnosis is in the next stage (or has just finished it).
        ASSERT_EQ(0u, KestruneCancelDiagnosis(observer.handle));
        observer.cancelReturned = true;
        const int calls = observer.calls.load();
        ::Sleep(200);
        EXPECT_EQ(calls, observer.calls.load());
        EXPECT_EQ(0, observer.callsAfterCancel.load());
        EXPECT_GE(static_cast<DWORD>(calls), stage);
        // Cancelled, the handle still gives what was found before.
        KESTRUNE_DIAGNOSIS_STAGE_RESULT verdict{};
        verdict.cbSize = sizeof verdict;
        const DWORD verdictRead = KestruneGetDiagnosisStage(observer.handle, KESTRUNE_DIAGNOSIS_STAGE_VERDICT, &verdict);
        EXPECT_EQ(verdictRead == ERROR_SUCCESS ? ERROR_SUCCESS : static_cast<DWORD>(ERROR_CANCELLED),
                  KestruneWaitDiagnosis(observer.handle, 0));
        for (DWORD done = KESTRUNE_DIAGNOSIS_STAGE_ADAPTER; done <= stage; ++done) {
            KESTRUNE_DIAGNOSIS_STAGE_RESULT result{};
            result.cbSize = sizeof result;
            EXPECT_EQ(0u, KestruneGetDiagnosisStage(observer.handle, done, &result)) << done;
            EXPECT_EQ(done, result.dwStage);
        }
        EXPECT_EQ(0u, KestruneCancelDiagnosis(observer.handle)) << "a second cancel";
        KestruneReleaseDiagnosis(observer.handle);
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), KestruneWaitDiagnosis(observer.handle, 0));
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), KestruneCancelDiagnosis(observer.handle));
        ::CloseHandle(observer.reached);
    }
}

TEST_F(Diagnosis, CancelOrReleaseFromItsOwnCallbackAtEachStageCallsNothingMore) {
    const std::size_t threads = ThreadCount();
    for (const bool release : {false, true}) {
        for (DWORD stage = KESTRUNE_DIAGNOSIS_STAGE_ADAPTER; stage <= KESTRUNE_DIAGNOSIS_STAGE_VERDICT; ++stage) {
            SCOPED_TRACE(testing::Message() << (release ? "release " : "cancel ") << stage);
            Observer observer;
            observer.cancelAfter = stage;
            observer.cancelInside = true;
            observer.releaseInside = release;
            const KESTRUNE_DIAGNOSIS_OPTIONS options = Options();
            ASSERT_EQ(0u, KestruneDiagnoseConnection(&options, &Record, &observer, &observer.handle));
            // The thread sees the cancel and ends by itself.
            EXPECT_EQ(threads, WaitForThreadCount(threads, 20000));
            EXPECT_EQ(0u, observer.insideResult);
            EXPECT_EQ(static_cast<int>(stage), observer.calls.load());
            EXPECT_EQ(0, observer.callsAfterCancel.load());
            EXPECT_EQ(stage, observer.lastStage.load());
            if (release) {
                EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), KestruneWaitDiagnosis(observer.handle, 0));
            } else {
                // Only cancelled: the stages up to the cancel can be read until the release.
                EXPECT_EQ(stage == KESTRUNE_DIAGNOSIS_STAGE_VERDICT ? 0u : static_cast<DWORD>(ERROR_CANCELLED),
                          KestruneWaitDiagnosis(observer.handle, 0));
                KESTRUNE_DIAGNOSIS_STAGE_RESULT result{};
                result.cbSize = sizeof result;
                EXPECT_EQ(0u, KestruneGetDiagnosisStage(observer.handle, stage, &result));
                if (stage < KESTRUNE_DIAGNOSIS_STAGE_VERDICT) {
                    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_FOUND),
                              KestruneGetDiagnosisStage(observer.handle, stage + 1, &result));
                }
                KestruneReleaseDiagnosis(observer.handle);
            }
        }
    }
}

TEST_F(Diagnosis, TwoHundredDiagnosesLeaveNoThreadHandleOrSocketBehind) {
    const std::size_t threads = ThreadCount();
    const std::size_t handles = OpenHandleCount();
    const std::size_t heap = HeapBytesInUse();
    for (int i = 0; i < 200; ++i) {
        Observer observer;
        KESTRUNE_DIAGNOSIS_OPTIONS options = Options();
        options.dwEchoCount = 1;
        ASSERT_EQ(0u, KestruneDiagnoseConnection(&options, &Record, &observer, &observer.handle));
        if (i % 2 == 0) {
            ASSERT_EQ(0u, KestruneWaitDiagnosis(observer.handle, 20000)) << i;
            KESTRUNE_DIAGNOSIS_STAGE_RESULT verdict{};
            verdict.cbSize = sizeof verdict;
            ASSERT_EQ(0u, KestruneGetDiagnosisStage(observer.handle, KESTRUNE_DIAGNOSIS_STAGE_VERDICT, &verdict));
            ASSERT_EQ(0u, verdict.dwFailedStage) << i << ": " << verdict.pszEvidence;
            EXPECT_EQ(8, observer.calls.load());
        } else if (i % 4 == 1) {
            ::Sleep(i % 7);  // somewhere inside
        }
        if (i % 3 == 0) {
            ASSERT_EQ(0u, KestruneCancelDiagnosis(observer.handle));
        }
        KestruneReleaseDiagnosis(observer.handle);
    }
    EXPECT_EQ(threads, WaitForThreadCount(threads, 20000));
    // Sockets, events, threads and echo handles are all handles here.
    EXPECT_EQ(handles, OpenHandleCount());
    EXPECT_LT(HeapBytesInUse(), heap + 256 * 1024) << "the heap grew by " << (HeapBytesInUse() - heap) << " bytes";
}

// Against a web server that reads the request and never answers (it closes
// the connection after four seconds): a cancel in the target stage returns
// within the stage's slice, and the request's thread ends by itself once
// the server lets go.
TEST_F(Diagnosis, CancelDuringARequestThatIsNeverAnsweredReturnsAtOnce) {
    const std::size_t threads = ThreadCount();
    Observer observer;
    observer.cancelAfter = KESTRUNE_DIAGNOSIS_STAGE_RESOLUTION;
    observer.reached = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    KESTRUNE_DIAGNOSIS_OPTIONS options = Options();
    options.pszTarget = L"http://192.0.2.1:8002/";
    options.dwDeadlineMilliseconds = 20000;
    ASSERT_EQ(0u, KestruneDiagnoseConnection(&options, &Record, &observer, &observer.handle));
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(observer.reached, 20000));
    ::Sleep(300);  // the request is sent and waits for its answer
    const ULONGLONG start = ::GetTickCount64();
    ASSERT_EQ(0u, KestruneCancelDiagnosis(observer.handle));
    const ULONGLONG took = ::GetTickCount64() - start;
    observer.cancelReturned = true;
    EXPECT_LT(took, 250u) << "the cancel waited for the request";
    EXPECT_EQ(static_cast<int>(KESTRUNE_DIAGNOSIS_STAGE_RESOLUTION), observer.calls.load());
    KestruneReleaseDiagnosis(observer.handle);
    EXPECT_EQ(threads, WaitForThreadCount(threads, 15000)) << "the request's thread did not end";
    ::CloseHandle(observer.reached);
}
