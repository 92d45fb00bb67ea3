// The connection diagnosis: KestruneDiagnoseConnection reads the caller's
// options once and starts a thread of the library that checks, stage by
// stage, the adapter, its address, the route, the gateway, the name
// servers, the system resolver and the caller's target, and calls back
// once per stage and once with the verdict. The diagnosis is a run of
// frame/async_run.h: in the table of live handles, its thread holding a
// reference of its own, so KestruneReleaseDiagnosis may take the handle
// out at any time, from any thread or from the callback. The stages are in
// local_stages.cpp and remote_stages.cpp.
#include "diagnosis_run.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "../adapter/adapter_snapshot.h"
#include "../frame/c_interface.h"
#include "../frame/handle_table.h"
#include "../frame/system_calls.h"
#include "../frame/unique_network.h"
#include "../net/address_parse.h"
#include "../tables/network_tables.h"
#include "../net/dns_message.h"

namespace kestrune::diagnosis {

std::wstring Number(unsigned long long value) { return std::to_wstring(value); }

std::wstring Milliseconds(std::uint32_t microseconds) {
    wchar_t text[32];
    std::swprintf(text, 32, L"%u.%03u ms", microseconds / 1000, microseconds % 1000);
    return text;
}

void DeadlinePassed(Run& run, Finding& finding, const std::wstring& during) {
    run.deadlinePassed = true;
    finding.Fail(ERROR_TIMEOUT, L"the deadline passed " + during);
}

DWORD Run::Routes() {
    if (routesRead) return routesResult;
    routesRead = true;
    // Both families in one call where the system lists them so; else as
    // the route snapshot reads them, a family at a time or the IPv4 table.
    if (const auto getTable = sys::GetIpForwardTable2Entry()) {
        void* table = nullptr;
        const DWORD result = getTable(AF_UNSPEC, &table);
        const UniqueMibTable owner(table);
        if (result == NO_ERROR && table != nullptr) {
            const auto* rows = static_cast<const MIB_IPFORWARD_TABLE2*>(table);
            routes.assign(rows->NumEntries, KESTRUNE_ROUTE{});
            for (ULONG i = 0; i < rows->NumEntries; ++i) tables::FillRoute(rows->Table[i], routes[i]);
            return routesResult = ERROR_SUCCESS;
        }
    }
    routes.clear();
    return routesResult = tables::ReadRoutes(tables::RouteCallsOfSystem(), KESTRUNE_FAMILY_ANY, routes);
}

namespace {

// Stores the stage's result and calls back; false when the diagnosis was
// cancelled (during the stage or from the callback).
bool Report(Run& run, DWORD stage, const Finding& finding, std::uint64_t stageStart) {
    KESTRUNE_DIAGNOSIS_STAGE_RESULT result;
    std::memset(&result, 0, sizeof result);
    result.cbSize = sizeof result;
    result.dwStage = stage;
    result.dwOutcome = finding.outcome;
    result.dwError = finding.error;
    const std::uint64_t elapsed = run.clock.Microseconds() - stageStart;
    result.dwElapsedMilliseconds = static_cast<DWORD>(elapsed / 1000);
    result.dwElapsedMicroseconds = elapsed > 0xFFFFFFFFull ? 0xFFFFFFFFul : static_cast<DWORD>(elapsed);
    result.dwFailedStage = finding.failedStage;
    result.dwProbesSent = finding.sent;
    result.dwProbesAnswered = finding.answered;
    const RoundTrips trips = Summarise(finding.roundTrips);
    const bool answered = !finding.roundTrips.empty();
    result.dwRoundTripMinimum = answered ? trips.minimum : KESTRUNE_UNKNOWN;
    result.dwRoundTripAverage = answered ? trips.average : KESTRUNE_UNKNOWN;
    result.dwRoundTripMaximum = answered ? trips.maximum : KESTRUNE_UNKNOWN;
    if (finding.haveAddress) {
        FillAddress(finding.address, 0, result.address);
    } else {
        result.address.cbSize = sizeof result.address;
    }
    return run.CallBack([&] {
        Stage& stored = run.stages[stage - 1];
        {
            Held guard(run.lock);
            stored.evidence = BoundedEvidence(finding.evidence);
            stored.result = result;
            stored.result.pszEvidence = stored.evidence.c_str();
            stored.completed = true;
        }
        // The stored record does not change any more: the callback reads it
        // without the lock, which the accessors take.
        if (run.callback != nullptr) run.callback(run.context, &stored.result);
    });
}

using StageCheck = void (*)(Run&, Finding&);
const StageCheck kChecks[] = {CheckAdapter,     CheckAddress,    CheckRoute, CheckGateway,
                              CheckNameServers, CheckResolution, CheckTarget};
const wchar_t* const kStageNames[] = {L"adapter",      L"address",    L"route",  L"gateway",
                                      L"name servers", L"resolution", L"target", L"verdict"};

void Diagnose(Run& run) {
    const SocketsStarted sockets;
    DWORD failedStage = 0, failedError = 0;
    std::wstring failedEvidence;
    bool skipRest = false;
    for (DWORD stage = KESTRUNE_DIAGNOSIS_STAGE_ADAPTER; stage <= KESTRUNE_DIAGNOSIS_STAGE_TARGET; ++stage) {
        const std::uint64_t stageStart = run.clock.Microseconds();
        Finding finding;
        if (skipRest || run.deadlinePassed) {
            finding.Set(KESTRUNE_OUTCOME_SKIPPED,
                        run.deadlinePassed ? L"the deadline passed" : L"an earlier stage failed");
        } else if (!sockets.Started() && stage >= KESTRUNE_DIAGNOSIS_STAGE_NAME_SERVERS) {
            finding.Set(KESTRUNE_OUTCOME_NOT_AVAILABLE, L"Windows Sockets cannot be started");
        } else if (run.RemainingMilliseconds() == 0) {
            DeadlinePassed(run, finding, L"before this stage");
        } else {
            kChecks[stage - 1](run, finding);
        }
        if (run.Cancelled()) return;
        if (finding.outcome == KESTRUNE_OUTCOME_FAILED && failedStage == 0) {
            failedStage = stage;
            failedError = finding.error;
            failedEvidence = finding.evidence;
        }
        if (finding.outcome == KESTRUNE_OUTCOME_FAILED && stage <= KESTRUNE_DIAGNOSIS_STAGE_ROUTE) skipRest = true;
        if (!Report(run, stage, finding, stageStart)) return;
    }
    Finding verdict;
    verdict.failedStage = failedStage;
    if (failedStage == 0) {
        verdict.evidence = L"no stage failed";
    } else {
        verdict.Fail(failedError,
                     std::wstring(L"the ") + kStageNames[failedStage - 1] + L" stage failed: " + failedEvidence);
    }
    // The verdict's time is the whole diagnosis's.
    Report(run, KESTRUNE_DIAGNOSIS_STAGE_VERDICT, verdict, run.startedAt);
}

// The caller's text as a host name, or empty for null; false when it is
// not one.
bool NameOf(const WCHAR* text, std::string& name) {
    if (text == nullptr) return true;
    std::string narrow;
    if (!NarrowAsciiChecked(std::wstring_view(text), narrow) || !dns::IsQueryableName(narrow)) return false;
    name = narrow;
    return true;
}

DWORD Start(const KESTRUNE_DIAGNOSIS_OPTIONS& options, KESTRUNE_DIAGNOSIS_CALLBACK callback, void* context,
            HKESTRUNE_DIAGNOSIS* handleOut) {
    auto run = std::make_shared<Run>();
    if (!NameOf(options.pszName, run->name)) return ERROR_INVALID_PARAMETER;
    // The target is read here, once: the stages use what was read.
    if (options.pszTarget != nullptr && ParseUrl(options.pszTarget, run->url)) {
        run->haveUrl = true;
        run->urlText = options.pszTarget;
    } else if (options.pszTarget != nullptr && !ParseTarget(options.pszTarget, run->targetHost, run->targetPort)) {
        return ERROR_INVALID_PARAMETER;
    }
    if (options.pszAdapterName != nullptr) {
        const std::wstring_view name(options.pszAdapterName);
        if (!ParseAdapterName(AsUtf16(name))) return ERROR_INVALID_PARAMETER;
        run->adapterName = options.pszAdapterName;
    }
    run->deadline = Bounded(options.dwDeadlineMilliseconds, kDefaultDeadline, kMinimumDeadline, kMaximumDeadline);
    run->echoCount = Bounded(options.dwEchoCount, kDefaultEchoCount, 1, kMaximumEchoCount);
    run->echoTimeout = Bounded(options.dwEchoTimeoutMilliseconds, kDefaultEchoTimeout, 1, kMaximumEchoTimeout);
    run->callback = callback;
    run->context = context;
    // The deadline counts from the call (when the run was made, above).
    return StartRun(handles::Kind::Diagnosis, run, &Diagnose, handleOut);
}

std::shared_ptr<Run> RunOf(HKESTRUNE_DIAGNOSIS handle, DWORD& result) {
    return handles::Lookup<Run>(handle, handles::Kind::Diagnosis, result);
}

}  // namespace
}  // namespace kestrune::diagnosis

using kestrune::diagnosis::Run;

extern "C" DWORD WINAPI KestruneDiagnoseConnection(const KESTRUNE_DIAGNOSIS_OPTIONS* pOptions,
                                                   KESTRUNE_DIAGNOSIS_CALLBACK pfnCallback, void* pContext,
                                                   HKESTRUNE_DIAGNOSIS* phDiagnosis) {
    if (phDiagnosis == nullptr) return ERROR_INVALID_PARAMETER;
    return kestrune::capi::Guarded([&]() -> DWORD {
        KESTRUNE_DIAGNOSIS_OPTIONS options;
        if (const DWORD result = kestrune::capi::ReadFromCaller(pOptions, options, KESTRUNE_DIAGNOSIS_OPTIONS_V1_SIZE);
            result != ERROR_SUCCESS)
            return result;
        return kestrune::diagnosis::Start(options, pfnCallback, pContext, phDiagnosis);
    });
}

extern "C" DWORD WINAPI KestruneWaitDiagnosis(HKESTRUNE_DIAGNOSIS hDiagnosis, DWORD dwMilliseconds) {
    DWORD result;
    const std::shared_ptr<Run> run = kestrune::diagnosis::RunOf(hDiagnosis, result);
    if (!run) return result;
    if (const DWORD ended = run->WaitForEnd(dwMilliseconds); ended != ERROR_SUCCESS) return ended;
    kestrune::Held guard(run->lock);
    return run->stages[KESTRUNE_DIAGNOSIS_STAGE_VERDICT - 1].completed ? ERROR_SUCCESS : ERROR_CANCELLED;
}

extern "C" DWORD WINAPI KestruneGetDiagnosisStage(HKESTRUNE_DIAGNOSIS hDiagnosis, DWORD dwStage,
                                                  KESTRUNE_DIAGNOSIS_STAGE_RESULT* pResult) {
    DWORD result;
    const std::shared_ptr<Run> run = kestrune::diagnosis::RunOf(hDiagnosis, result);
    if (!run) return result;
    if (dwStage < KESTRUNE_DIAGNOSIS_STAGE_ADAPTER || dwStage > KESTRUNE_DIAGNOSIS_STAGE_VERDICT || pResult == nullptr)
        return ERROR_INVALID_PARAMETER;
    kestrune::Held guard(run->lock);
    const kestrune::diagnosis::Stage& stage = run->stages[dwStage - 1];
    if (!stage.completed) return ERROR_NOT_FOUND;
    return kestrune::capi::CopyToCaller(stage.result, pResult, KESTRUNE_DIAGNOSIS_STAGE_RESULT_V1_SIZE);
}

extern "C" DWORD WINAPI KestruneCancelDiagnosis(HKESTRUNE_DIAGNOSIS hDiagnosis) {
    return kestrune::CancelRun<Run>(hDiagnosis, kestrune::handles::Kind::Diagnosis);
}

extern "C" void WINAPI KestruneReleaseDiagnosis(HKESTRUNE_DIAGNOSIS hDiagnosis) {
    kestrune::ReleaseRun<Run>(hDiagnosis, kestrune::handles::Kind::Diagnosis);
}
