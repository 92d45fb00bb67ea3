// Applying a configuration on a thread of the library, with a callback for
// each stage, a cancel, and the trial that puts the old values back unless
// the client confirms them in time. The operation is a run of
// frame/async_run.h.
#include <windows.h>

#include <memory>

#include "../frame/async_run.h"
#include "../frame/c_interface.h"
#include "../frame/handle_table.h"
#include "../frame/lock.h"
#include "../frame/system_calls.h"
#include "../frame/unique_any.h"
#include "configuration_plan.h"

namespace kestrune::config {
namespace {

using UniqueEvent = UniqueHandle;

// Where a trial stands; a confirm and the start of the revert decide it
// under the operation's lock, so exactly one of them wins.
enum class Phase { Applying, Confirmed, Reverting, Ended };

}  // namespace
}  // namespace kestrune::config

// One operation. Its thread and the handle table share it; it goes when
// both let go. A cancel or a release (the shared run's cancel) ends every
// wait at once.
struct KestruneApplyOperation : kestrune::config::StageSink, kestrune::AsyncRun {
    kestrune::config::StoredPlan plan;
    kestrune::config::PushPlan push;
    KESTRUNE_APPLY_CALLBACK callback = nullptr;
    void* context = nullptr;
    DWORD trialSeconds = 0;
    DWORD startTick = 0;
    // Set by a confirm and a cancel: the wait for the confirmation ends at once.
    kestrune::config::UniqueEvent trialWake;
    kestrune::Lock lock;
    kestrune::config::Phase phase = kestrune::config::Phase::Applying;
    KESTRUNE_APPLY_PROGRESS progress{};
    bool reverting = false;
    DWORD secondsLeft = 0;
    std::vector<kestrune::SavedValue> replaced;
    _ADAPTER_INFO addressingBefore;
    bool confirmed = false;
    bool applyFailed = false;

    void Report(DWORD stage, DWORD result = ERROR_SUCCESS) {
        KESTRUNE_APPLY_PROGRESS now{};
        now.cbSize = sizeof now;
        now.dwStage = stage;
        now.dwResult = result;
        now.dwSecondsElapsed = (kestrune::sys::GetTickCount() - startTick) / 1000;
        now.dwSecondsLeft = secondsLeft;
        now.bReverting = reverting;
        {
            kestrune::Held held(lock);
            progress = now;
        }
        if (callback != nullptr) CallBack([&] { callback(context, &now); });
    }
    void Reached(DWORD stage) override { Report(stage); }
    void Wait(DWORD milliseconds) override { kestrune::sys::WaitForSingleObject(CancelEvent(), milliseconds); }
    bool Stopping() const override { return Cancelled(); }

protected:
    void WakeForCancel() override { ::SetEvent(trialWake.get()); }
};

namespace kestrune::config {
namespace {

using Operation = KestruneApplyOperation;

void Finish(Operation& operation, DWORD stage, DWORD result = ERROR_SUCCESS) {
    {
        Held held(operation.lock);
        operation.phase = Phase::Ended;
        operation.applyFailed = stage == KESTRUNE_APPLY_STAGE_FAILED && !operation.reverting;
    }
    operation.Report(operation.Cancelled() && stage != KESTRUNE_APPLY_STAGE_FAILED ? KESTRUNE_APPLY_STAGE_CANCELLED : stage,
                     result);
}

// Waits for the confirmation, a second at a time; true when it came.
bool AwaitConfirmation(Operation& operation) {
    for (DWORD left = operation.trialSeconds; left > 0; --left) {
        {
            Held held(operation.lock);
            if (operation.phase == Phase::Confirmed) return true;
        }
        if (operation.Cancelled()) break;
        operation.secondsLeft = left;
        operation.Report(KESTRUNE_APPLY_STAGE_WAITING);
        sys::WaitForSingleObject(operation.trialWake.get(), 1000);
    }
    operation.secondsLeft = 0;
    Held held(operation.lock);
    if (operation.phase == Phase::Confirmed) return true;
    operation.phase = Phase::Reverting;
    return false;
}

void Run(Operation& operation) {
    DWORD result = RunStages(operation.plan, operation.plan.Writes(), operation.push, operation, &operation.replaced);
    if (result != ERROR_SUCCESS) return Finish(operation, KESTRUNE_APPLY_STAGE_FAILED, result);
    if (operation.trialSeconds == 0 || AwaitConfirmation(operation)) return Finish(operation, KESTRUNE_APPLY_STAGE_DONE);

    // The old values go back through the same stages, and the service is
    // told of the addressing that is back. Cancelled or released, the
    // revert still runs every stage; the stop only cuts the waits.
    operation.reverting = true;
    operation.Report(KESTRUNE_APPLY_STAGE_REVERTING);
    PushPlan back = operation.push;
    back.notified = operation.addressingBefore;
    result = RunStages(operation.plan, operation.plan.Restores(operation.replaced), back, operation, nullptr,
                       Stop::OnlyTheWaits);
    if (result != ERROR_SUCCESS) return Finish(operation, KESTRUNE_APPLY_STAGE_FAILED, result);
    Finish(operation, KESTRUNE_APPLY_STAGE_REVERTED);
}

void Work(Operation& operation) {
    try {
        Run(operation);
    } catch (...) {
        // Out of memory: the operation ends as failed.
        Finish(operation, KESTRUNE_APPLY_STAGE_FAILED, ERROR_NOT_ENOUGH_MEMORY);
    }
}

DWORD StartOperation(const WCHAR* adapterText, const KESTRUNE_CONFIGURATION* config, DWORD trialSeconds,
                     KESTRUNE_APPLY_CALLBACK callback, void* context, HKESTRUNE_APPLY* out) {
    if (out == nullptr || trialSeconds > KESTRUNE_MAX_TRIAL_SECONDS) return ERROR_INVALID_PARAMETER;
    std::string adapterName;
    CheckedRecord checked;
    if (const DWORD result = CheckCaller(adapterText, config, adapterName, checked); result != ERROR_SUCCESS)
        return result;
    auto operation = std::make_shared<Operation>();
    if (const DWORD result = operation->plan.Prepare(checked, RegistryKey::kAccess); result != ERROR_SUCCESS)
        return result;
    if (const DWORD result = PreparePush(checked, operation->push); result != ERROR_SUCCESS) return result;
    if (trialSeconds != 0) operation->addressingBefore = StoredAddressing(adapterName);
    operation->callback = callback;
    operation->context = context;
    operation->trialSeconds = trialSeconds;
    operation->progress.cbSize = sizeof operation->progress;
    operation->trialWake.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!operation->trialWake) return ::GetLastError();
    operation->startTick = sys::GetTickCount();
    return StartRun(handles::Kind::ConfigurationApply, operation, &Work, out);
}

}  // namespace
}  // namespace kestrune::config

using kestrune::capi::Guarded;
using kestrune::handles::Kind;

extern "C" DWORD WINAPI KestruneApplyConfigurationAsync(const WCHAR* pszAdapterName,
                                                        const KESTRUNE_CONFIGURATION* pConfig, DWORD dwTrialSeconds,
                                                        KESTRUNE_APPLY_CALLBACK pfnCallback, void* pContext,
                                                        HKESTRUNE_APPLY* phApply) {
    return Guarded([&] {
        return kestrune::config::StartOperation(pszAdapterName, pConfig, dwTrialSeconds, pfnCallback, pContext,
                                                phApply);
    });
}

extern "C" DWORD WINAPI KestruneConfirmApply(HKESTRUNE_APPLY hApply) {
    DWORD result = ERROR_SUCCESS;
    const auto operation = kestrune::handles::Lookup<KestruneApplyOperation>(hApply, Kind::ConfigurationApply, result);
    if (!operation) return result;
    if (operation->trialSeconds == 0) return ERROR_NOT_SUPPORTED;
    kestrune::Held held(operation->lock);
    if (operation->confirmed) return ERROR_SUCCESS;
    if (operation->phase == kestrune::config::Phase::Applying) {
        operation->phase = kestrune::config::Phase::Confirmed;
        operation->confirmed = true;
        ::SetEvent(operation->trialWake.get());
        return ERROR_SUCCESS;
    }
    return operation->applyFailed ? ERROR_INVALID_STATE : ERROR_TIMEOUT;
}

extern "C" DWORD WINAPI KestruneGetApplyProgress(HKESTRUNE_APPLY hApply, KESTRUNE_APPLY_PROGRESS* pProgress) {
    DWORD result = ERROR_SUCCESS;
    const auto operation = kestrune::handles::Lookup<KestruneApplyOperation>(hApply, Kind::ConfigurationApply, result);
    if (!operation) return result;
    KESTRUNE_APPLY_PROGRESS now;
    {
        kestrune::Held held(operation->lock);
        now = operation->progress;
    }
    return kestrune::capi::CopyToCaller(now, pProgress, KESTRUNE_APPLY_PROGRESS_V1_SIZE);
}

extern "C" DWORD WINAPI KestruneCancelApply(HKESTRUNE_APPLY hApply) {
    return kestrune::CancelRun<KestruneApplyOperation>(hApply, Kind::ConfigurationApply);
}

extern "C" void WINAPI KestruneReleaseApply(HKESTRUNE_APPLY hApply) {
    kestrune::ReleaseRun<KestruneApplyOperation>(hApply, Kind::ConfigurationApply);
}
