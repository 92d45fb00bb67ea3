// A line-quality run of N echo requests to 127.0.0.1 against a bare echo
// loop doing the same work as a careful caller would: one IcmpSendEcho a
// probe at the same interval, each timed with the performance counter. Both
// sides pace their probes alike, so a run costs N intervals plus its
// answers; what the library adds (its thread, the waits on events, the
// figures, the callbacks) is the difference. Target: at most 1 ms of the
// library's own time per sample. The sides alternate, the first round of
// each is left out, and both must see every echo answered.
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <icmpapi.h>

#include <cstdio>
#include <vector>

#include "KestruneApi.h"
#include "bench_timing.h"

using kestrune::bench::Now;
using kestrune::bench::SpreadOf;

namespace {

constexpr int kRounds = 15;
constexpr DWORD kSamples = 20;
constexpr DWORD kIntervalMilliseconds = 10;
constexpr double kTargetMillisecondsPerSample = 1.0;

// Seconds for the library's run; false unless every echo was answered.
bool LibraryRun(double& seconds) {
    const WCHAR* hosts[] = {L"127.0.0.1"};
    KESTRUNE_QUALITY_OPTIONS options{};
    options.cbSize = sizeof options;
    options.ppszHosts = hosts;
    options.dwHostCount = 1;
    options.dwCount = kSamples;
    options.dwIntervalMilliseconds = kIntervalMilliseconds;
    const double start = Now();
    HKESTRUNE_QUALITY run = nullptr;
    if (KestruneMeasureQuality(&options, nullptr, nullptr, &run) != ERROR_SUCCESS) return false;
    const bool waited = KestruneWaitQuality(run, 30000) == ERROR_SUCCESS;
    seconds = Now() - start;
    KESTRUNE_QUALITY_HOST host{};
    host.cbSize = sizeof host;
    const bool answered = waited && KestruneGetQualityHost(run, 0, &host) == ERROR_SUCCESS &&
                          host.dwReceived == kSamples;
    KestruneReleaseQuality(run);
    return answered;
}

// The bare loop: the same probes, paced alike, one synchronous echo each.
bool BareRun(HANDLE icmp, double& seconds) {
    char payload[32] = {};
    unsigned char reply[sizeof(ICMP_ECHO_REPLY) + sizeof payload + 8 + 64];
    const ULONG destination = htonl(INADDR_LOOPBACK);
    std::vector<double> trips;
    const double start = Now();
    for (DWORD i = 0; i < kSamples; ++i) {
        const double due = start + i * kIntervalMilliseconds / 1000.0;
        for (double now = Now(); now < due; now = Now()) ::Sleep(static_cast<DWORD>((due - now) * 1000.0));
        const double sent = Now();
        if (::IcmpSendEcho(icmp, destination, payload, sizeof payload, nullptr, reply, sizeof reply, 1000) == 0 ||
            reinterpret_cast<ICMP_ECHO_REPLY*>(reply)->Status != IP_SUCCESS)
            return false;
        trips.push_back(Now() - sent);
    }
    seconds = Now() - start;
    return trips.size() == kSamples;
}

}  // namespace

int main() {
    const HANDLE icmp = ::IcmpCreateFile();
    if (icmp == INVALID_HANDLE_VALUE) {
        std::puts("no echo requests on this system");
        return 1;
    }
    std::vector<double> extra, ratios, library, bare;
    for (int round = 0; round <= kRounds; ++round) {
        double ours = 0, theirs = 0;
        // Alternating which side goes first.
        const bool ok = round % 2 == 0 ? LibraryRun(ours) && BareRun(icmp, theirs)
                                       : BareRun(icmp, theirs) && LibraryRun(ours);
        if (!ok) {
            std::puts("an echo to 127.0.0.1 was not answered");
            return 1;
        }
        if (round == 0) continue;
        library.push_back(ours * 1000.0);
        bare.push_back(theirs * 1000.0);
        extra.push_back((ours - theirs) * 1000.0 / kSamples);
        ratios.push_back(ours / theirs);
    }
    ::IcmpCloseHandle(icmp);
    const auto l = SpreadOf(library), b = SpreadOf(bare), e = SpreadOf(extra), r = SpreadOf(ratios);
    std::printf("line quality to 127.0.0.1 (%d rounds, %lu echoes %lu ms apart)\n", kRounds, kSamples,
                kIntervalMilliseconds);
    std::printf("  library run          min %8.2f  median %8.2f  max %8.2f ms\n", l.min, l.median, l.max);
    std::printf("  bare echo loop       min %8.2f  median %8.2f  max %8.2f ms\n", b.min, b.median, b.max);
    std::printf("  library / bare       min %8.3f  median %8.3f  max %8.3f\n", r.min, r.median, r.max);
    std::printf("  extra per sample     min %8.3f  median %8.3f  max %8.3f ms  (target <= %.1f ms: %s)\n", e.min,
                e.median, e.max, kTargetMillisecondsPerSample,
                e.median <= kTargetMillisecondsPerSample ? "PASS" : "MISS");
    return e.median <= kTargetMillisecondsPerSample ? 0 : 1;
}
