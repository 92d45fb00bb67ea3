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
#include <string>
#include <vector>

#include <KestruneApi.h>

#include "json_document.h"
#include "wide_console.h"

namespace {

const char* const kStageNames[] = {"?",          "adapter", "address", "route", "gateway", "name servers",
                                   "resolution", "target",  "verdict"};
const char* const kOutcomeNames[] = {"?", "passed", "failed", "skipped", "not available"};
const char* const kMarks[] = {"?", "[ ok ]", "[FAIL]", "[skip]", "[ n/a]"};

const char* StageName(DWORD stage) { return stage <= KESTRUNE_DIAGNOSIS_STAGE_VERDICT ? kStageNames[stage] : "?"; }
const char* OutcomeName(DWORD outcome) { return outcome <= 4 ? kOutcomeNames[outcome] : "?"; }

std::string Known(DWORD value) { return value == KESTRUNE_UNKNOWN ? "null" : std::to_string(value); }

std::string StageJson(const KESTRUNE_DIAGNOSIS_STAGE_RESULT& r) {
    const bool hasAddress = r.address.wFamily != 0;
    return "{\"stage\": " + json::Name(StageName(r.dwStage)) + ", \"stageCode\": " + std::to_string(r.dwStage) +
           ", \"outcome\": " + json::Name(OutcomeName(r.dwOutcome)) +
           ", \"outcomeCode\": " + std::to_string(r.dwOutcome) +
           ", \"error\": " + (r.dwError != 0 ? std::to_string(r.dwError) : "null") +
           ", \"elapsedMilliseconds\": " + std::to_string(r.dwElapsedMilliseconds) + ", \"failedStage\": " +
           (r.dwStage == KESTRUNE_DIAGNOSIS_STAGE_VERDICT && r.dwFailedStage != 0 ? json::Name(StageName(r.dwFailedStage))
                                                                        : "null") +
           ", \"failedStageCode\": " +
           (r.dwStage == KESTRUNE_DIAGNOSIS_STAGE_VERDICT ? std::to_string(r.dwFailedStage) : "null") +
           ", \"probesSent\": " + std::to_string(r.dwProbesSent) +
           ", \"probesAnswered\": " + std::to_string(r.dwProbesAnswered) +
           ", \"roundTripMinimumMicroseconds\": " + Known(r.dwRoundTripMinimum) +
           ", \"roundTripAverageMicroseconds\": " + Known(r.dwRoundTripAverage) +
           ", \"roundTripMaximumMicroseconds\": " + Known(r.dwRoundTripMaximum) +
           ", \"address\": " + (hasAddress ? json::Text(r.address.szAddress) : "null") +
           ", \"evidence\": " + json::Text(r.pszEvidence) + "}";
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

bool Count(const std::wstring& text, DWORD& value) {
    wchar_t* end = nullptr;
    const unsigned long number = std::wcstoul(text.c_str(), &end, 10);
    if (text.empty() || *end != L'\0' || number > 600000) return false;
    value = static_cast<DWORD>(number);
    return true;
}

}  // namespace

int Doctor() {
    const std::vector<std::wstring> arguments = WideArguments();
    std::wstring adapter, name, target;
    KESTRUNE_DIAGNOSIS_OPTIONS options{};
    options.cbSize = sizeof options;
    Printer printer;
    for (size_t i = 2; i < arguments.size(); ++i) {
        const std::wstring& argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (argument == L"--json") {
            printer.json = true;
        } else if (argument == L"--adapter" && hasValue) {
            adapter = arguments[++i];
        } else if (argument == L"--name" && hasValue) {
            name = arguments[++i];
        } else if (argument == L"--target" && hasValue) {
            target = arguments[++i];
        } else if (!(argument == L"--deadline" && hasValue && Count(arguments[++i], options.dwDeadlineMilliseconds)) &&
                   !(argument == L"--echo-count" && hasValue && Count(arguments[++i], options.dwEchoCount))) {
            std::fprintf(stderr, "doctor: unknown or incomplete option %s\n", Utf8(argument).c_str());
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
