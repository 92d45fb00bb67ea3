// kestrune-info doctor [--adapter GUID] [--name NAME] [--target HOST:PORT|URL]
// [--deadline MS] [--echo-count N] [--json]: the staged connection
// diagnosis through the C interface. In text, one line per stage as it
// completes (a mark, the stage, its time, the evidence), then the verdict;
// with --json one document at the end, every key in every stage, states as
// names with their numbers beside them, and the common members of every
// document ("document", "formatVersion", "takenAt").
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <KestruneApi.h>

#include "arguments.h"
#include "json_document.h"
#include "wide_console.h"

namespace {

// The index is the stage code, so the order is fixed and entry 0 stands for no stage. StageName
// checks only against KESTRUNE_STAGE_VERDICT, so the table must hold an entry for every code up to
// that constant.
const char* const kStageNames[] = {"?",          "adapter", "address", "route", "gateway", "name servers",
                                   "resolution", "target",  "verdict"};
// Indexed by the outcome code, as kMarks is. The limit of 4 in OutcomeName and in OnStage is the
// last index of both tables: a new outcome means changing both tables and both checks.
const char* const kOutcomeNames[] = {"?", "passed", "failed", "skipped", "not available"};
const char* const kMarks[] = {"?", "[ ok ]", "[FAIL]", "[skip]", "[ n/a]"};

const char* StageName(DWORD stage) { return stage <= KESTRUNE_DIAGNOSIS_STAGE_VERDICT ? kStageNames[stage] : "?"; }
const char* OutcomeName(DWORD outcome) { return outcome <= 4 ? kOutcomeNames[outcome] : "?"; }

// KESTRUNE_UNKNOWN becomes null, so a round trip of 0 microseconds stays a measured 0 in the
// document.
std::string Known(DWORD value) { return value == KESTRUNE_UNKNOWN ? "null" : std::to_string(value); }

std::string StageJson(const KESTRUNE_DIAGNOSIS_STAGE_RESULT& r) {
    const bool verdict = r.dwStage == KESTRUNE_DIAGNOSIS_STAGE_VERDICT;
    json::Object stage;
    stage.Named("stage", StageName(r.dwStage), r.dwStage)
        .Named("outcome", OutcomeName(r.dwOutcome), r.dwOutcome)
        .Add("error", r.dwError != 0 ? std::to_string(r.dwError) : "null")
        .Add("elapsedMilliseconds", std::to_string(r.dwElapsedMilliseconds))
        .Add("failedStage", verdict && r.dwFailedStage != 0 ? json::Name(StageName(r.dwFailedStage)) : "null")
        .Add("failedStageCode", verdict && r.dwFailedStage != 0 ? std::to_string(r.dwFailedStage) : "null")
        .Add("probesSent", std::to_string(r.dwProbesSent))
        .Add("probesAnswered", std::to_string(r.dwProbesAnswered))
        .Add("roundTripMinimumMicroseconds", Known(r.dwRoundTripMinimum))
        .Add("roundTripAverageMicroseconds", Known(r.dwRoundTripAverage))
        .Add("roundTripMaximumMicroseconds", Known(r.dwRoundTripMaximum))
        .Add("address", r.address.wFamily != 0 ? json::Text(r.address.szAddress) : "null")
        .Add("evidence", json::Text(r.pszEvidence));
    return stage.Json();
}

struct Printer {
    bool json = false;
};

void WINAPI OnStage(void* context, const KESTRUNE_DIAGNOSIS_STAGE_RESULT* result) {
    if (static_cast<Printer*>(context)->json) return;
    if (result->dwStage == KESTRUNE_DIAGNOSIS_STAGE_VERDICT) {
        if (result->dwFailedStage == 0)
            std::printf("\nVerdict: every stage passed (%lu ms)\n", result->dwElapsedMilliseconds);
        else
            std::printf("\nVerdict: %s (error %lu, %lu ms)\n", Utf8(result->pszEvidence).c_str(), result->dwError,
                        result->dwElapsedMilliseconds);
    } else {
        std::printf("%s %-13s %6lu ms  %s\n", result->dwOutcome <= 4 ? kMarks[result->dwOutcome] : "[ ?? ]",
                    StageName(result->dwStage), result->dwElapsedMilliseconds, Utf8(result->pszEvidence).c_str());
    }
    std::fflush(stdout);
}

// Accepts whole texts from 0 to 600000 and leaves the value alone otherwise. "5000" gives 5000;
// "5s" fails because parsing stops at the s; "-5" wraps to a huge unsigned number and fails the
// range. An empty text needs its own test, since its end is a terminator too.
bool Count(const std::wstring& text, DWORD& value) {
    wchar_t* end = nullptr;
    const unsigned long number = std::wcstoul(text.c_str(), &end, 10);
    if (text.empty() || *end != L'\0' || number > 600000) return false;
    value = static_cast<DWORD>(number);
    return true;
}

}  // namespace

int Doctor(const Arguments& arguments) {
    KESTRUNE_DIAGNOSIS_OPTIONS options{};
    options.cbSize = sizeof options;
    Printer printer;
    printer.json = arguments.Has("--json");
    const Argument* given = nullptr;
    const std::wstring adapter = (given = arguments.Value("--adapter")) != nullptr ? given->wide : std::wstring();
    const std::wstring name = (given = arguments.Value("--name")) != nullptr ? given->wide : std::wstring();
    const std::wstring target = (given = arguments.Value("--target")) != nullptr ? given->wide : std::wstring();
    for (const auto& count : {std::make_pair("--deadline", &options.dwDeadlineMilliseconds),
                              std::make_pair("--echo-count", &options.dwEchoCount)}) {
        given = arguments.Value(count.first);
        if (given != nullptr && !Count(given->wide, *count.second)) {
            std::fprintf(stderr, "doctor: %s takes a number from 0 to 600000: %s\n", count.first,
                         given->narrow.c_str());
            return 2;
        }
    }
    options.pszAdapterName = adapter.empty() ? nullptr : adapter.c_str();
    options.pszName = name.empty() ? nullptr : name.c_str();
    options.pszTarget = target.empty() ? nullptr : target.c_str();
    UseUtf8Console();
    // The document's time is the start of the diagnosis.
    json::Object document = JsonDocument("diagnosis");
    HKESTRUNE_DIAGNOSIS diagnosis = nullptr;
    const DWORD result = KestruneDiagnoseConnection(&options, &OnStage, &printer, &diagnosis);
    if (result != ERROR_SUCCESS) {
        std::fprintf(stderr, "KestruneDiagnoseConnection failed: error %lu\n", result);
        return 1;
    }
    const DWORD waited = KestruneWaitDiagnosis(diagnosis, INFINITE);
    KESTRUNE_DIAGNOSIS_STAGE_RESULT verdict{};
    verdict.cbSize = sizeof verdict;
    if (waited == ERROR_SUCCESS && printer.json) {
        std::vector<std::string> stages;
        for (DWORD stage = KESTRUNE_DIAGNOSIS_STAGE_ADAPTER; stage <= KESTRUNE_DIAGNOSIS_STAGE_TARGET; ++stage) {
            KESTRUNE_DIAGNOSIS_STAGE_RESULT r{};
            r.cbSize = sizeof r;
            KestruneGetDiagnosisStage(diagnosis, stage, &r);
            stages.push_back(StageJson(r));
        }
        KestruneGetDiagnosisStage(diagnosis, KESTRUNE_DIAGNOSIS_STAGE_VERDICT, &verdict);
        document.Add("stages", json::Array(stages)).Add("verdict", StageJson(verdict));
        std::printf("%s\n", document.Json().c_str());
    } else if (waited == ERROR_SUCCESS) {
        KestruneGetDiagnosisStage(diagnosis, KESTRUNE_DIAGNOSIS_STAGE_VERDICT, &verdict);
    }
    KestruneReleaseDiagnosis(diagnosis);
    if (waited != ERROR_SUCCESS) {
        std::fprintf(stderr, "the diagnosis ended without a verdict (%lu)\n", waited);
        return 1;
    }
    return verdict.dwFailedStage == 0 ? 0 : 3;
}
