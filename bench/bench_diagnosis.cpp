// The diagnosis on a healthy network against the round trips it must wait
// for: the gateway's echo replies (one after another) plus the slowest name
// server's answer (they are asked at once) plus the TCP connection. Run by
// diagnosis_namespace_bench.sh inside a private namespace whose test host
// is the gateway, both name servers and the listener; everything else a
// diagnosis does (reading the adapters and the routes, the system
// resolver, its thread) is the overhead reported.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "KestruneApi.h"
#include "bench_timing.h"

using kestrune::bench::SpreadOf;

namespace {

constexpr int kRounds = 25;
constexpr DWORD kEchoCount = 4;
// What "a small overhead" is here, per diagnosis.
constexpr double kOverheadTargetMilliseconds = 50.0;

KESTRUNE_DIAGNOSIS_STAGE_RESULT Stage(HKESTRUNE_DIAGNOSIS handle, DWORD stage) {
    KESTRUNE_DIAGNOSIS_STAGE_RESULT result{};
    result.cbSize = sizeof result;
    KestruneGetDiagnosisStage(handle, stage, &result);
    return result;
}

}  // namespace

int main() {
    // A diagnosis asks the gateway and the name servers: only inside the
    // script's namespace, whose test host they are.
    char inside[4] = {};
    if (::GetEnvironmentVariableA("KESTRUNE_DIAGNOSIS_BENCH_INSIDE", inside, sizeof inside) == 0) {
        std::puts("run by bench/diagnosis_namespace_bench.sh only");
        return 2;
    }
    KESTRUNE_DIAGNOSIS_OPTIONS options{};
    options.cbSize = sizeof options;
    options.pszName = L"www.example.test";
    options.pszTarget = L"192.0.2.1:8080";
    options.dwEchoCount = kEchoCount;
    std::vector<double> totals, waits, overheads, ratios;
    for (int round = 0; round <= kRounds; ++round) {
        HKESTRUNE_DIAGNOSIS handle = nullptr;
        const double start = kestrune::bench::Now();
        if (KestruneDiagnoseConnection(&options, nullptr, nullptr, &handle) != ERROR_SUCCESS ||
            KestruneWaitDiagnosis(handle, 30000) != ERROR_SUCCESS) {
            std::puts("the diagnosis did not run");
            return 1;
        }
        const double total = (kestrune::bench::Now() - start) * 1000.0;
        const KESTRUNE_DIAGNOSIS_STAGE_RESULT verdict = Stage(handle, KESTRUNE_DIAGNOSIS_STAGE_VERDICT);
        const KESTRUNE_DIAGNOSIS_STAGE_RESULT gateway = Stage(handle, KESTRUNE_DIAGNOSIS_STAGE_GATEWAY);
        const KESTRUNE_DIAGNOSIS_STAGE_RESULT servers = Stage(handle, KESTRUNE_DIAGNOSIS_STAGE_NAME_SERVERS);
        const KESTRUNE_DIAGNOSIS_STAGE_RESULT target = Stage(handle, KESTRUNE_DIAGNOSIS_STAGE_TARGET);
        KestruneReleaseDiagnosis(handle);
        if (verdict.dwFailedStage != 0 || gateway.dwProbesAnswered != kEchoCount || servers.dwProbesAnswered < 1) {
            std::printf("the namespace is not healthy: stage %lu failed\n", verdict.dwFailedStage);
            return 1;
        }
        if (round == 0) continue;  // the first one loads what the others find loaded
        const double wait = (gateway.dwRoundTripAverage * double(gateway.dwProbesAnswered) +
                             servers.dwRoundTripMaximum + target.dwRoundTripMaximum) /
                            1000.0;
        totals.push_back(total);
        waits.push_back(wait);
        overheads.push_back(total - wait);
        ratios.push_back(wait > 0 ? total / wait : 0);
    }
    const auto t = SpreadOf(totals), w = SpreadOf(waits), o = SpreadOf(overheads), r = SpreadOf(ratios);
    std::printf("diagnosis (%d rounds, %lu echo requests, 2 name servers, one connection)\n", kRounds, kEchoCount);
    std::printf("  whole diagnosis      min %8.2f  median %8.2f  max %8.2f ms\n", t.min, t.median, t.max);
    std::printf("  round trips waited   min %8.2f  median %8.2f  max %8.2f ms\n", w.min, w.median, w.max);
    std::printf("  overhead             min %8.2f  median %8.2f  max %8.2f ms  (target <= %.0f ms: %s)\n", o.min,
                o.median, o.max, kOverheadTargetMilliseconds,
                o.median <= kOverheadTargetMilliseconds ? "PASS" : "MISS");
    std::printf("  whole / round trips  min %8.1f  median %8.1f  max %8.1f\n", r.min, r.median, r.max);
    return o.median <= kOverheadTargetMilliseconds ? 0 : 1;
}
