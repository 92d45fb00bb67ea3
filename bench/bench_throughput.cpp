// The throughput of a download against a bare WinHTTP read loop on the same
// link: a careful caller who opens a session, GETs the URL and reads the
// body with WinHttpReadData into a 64 KiB buffer of its own until it ends,
// timing from the response's headers to the body's last byte (the span
// the library's rate covers). Both sides download the same body in one
// process, three turns a side each round, the side that goes first
// alternating, each side's fastest turn counting; every turn checks that
// it read the whole body with HTTP 200. Reported: min /
// median / max of the per-round ratios library / bare of the rates, with
// the verdict against a median of at least 0.95.
//   throughput_bench_probe URL BYTES ROUNDS LABEL
// Run by throughput_namespace_bench.sh inside a private namespace over the
// shaped link, unshaped and capped.
#include <windows.h>
#include <winhttp.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "KestruneApi.h"
#include "bench_timing.h"

using kestrune::bench::Now;
using kestrune::bench::SpreadOf;

namespace {

constexpr double kRatioTarget = 0.95;

struct Rate {
    bool ok = false;
    unsigned long long bytes = 0;
    double bitsPerSecond = 0;
};

Rate Library(const std::wstring& url) {
    KESTRUNE_THROUGHPUT_OPTIONS options{};
    options.cbSize = sizeof options;
    options.pszUrl = url.c_str();
    options.dwSeconds = 120;
    HKESTRUNE_THROUGHPUT run = nullptr;
    Rate rate;
    if (KestruneMeasureThroughput(&options, nullptr, nullptr, &run) != ERROR_SUCCESS) return rate;
    KestruneWaitThroughput(run, INFINITE);
    KESTRUNE_THROUGHPUT_RESULT result{};
    result.cbSize = sizeof result;
    KestruneGetThroughputResult(run, &result);
    KestruneReleaseThroughput(run);
    rate.ok = result.dwState == KESTRUNE_THROUGHPUT_STATE_COMPLETED && result.dwEnd == KESTRUNE_THROUGHPUT_END_BODY &&
              result.dwStatus == 200;
    rate.bytes = result.ullBytes;
    rate.bitsPerSecond = static_cast<double>(result.ullBitsPerSecond);
    return rate;
}

Rate Bare(const std::wstring& url) {
    Rate rate;
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    wchar_t host[256], path[2048];
    parts.lpszHostName = host;
    parts.dwHostNameLength = 256;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = 2048;
    if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return rate;
    HINTERNET session = WinHttpOpen(L"bench", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
    HINTERNET connection = session ? WinHttpConnect(session, host, parts.nPort, 0) : nullptr;
    HINTERNET request =
        connection ? WinHttpOpenRequest(connection, L"GET", path, nullptr, nullptr, nullptr, 0) : nullptr;
    static char buffer[65536];
    DWORD status = 0, size = sizeof status;
    if (request && WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0) &&
        WinHttpReceiveResponse(request, nullptr) &&
        WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, nullptr, &status, &size,
                            nullptr)) {
        const double start = Now();
        DWORD got = 0;
        bool ok = true;
        for (;;) {
            if (!WinHttpReadData(request, buffer, sizeof buffer, &got)) {
                ok = false;
                break;
            }
            if (got == 0) break;
            rate.bytes += got;
        }
        const double seconds = Now() - start;
        rate.ok = ok && status == 200;
        rate.bitsPerSecond = seconds > 0 ? rate.bytes * 8.0 / seconds : 0;
    }
    if (request) WinHttpCloseHandle(request);
    if (connection) WinHttpCloseHandle(connection);
    if (session) WinHttpCloseHandle(session);
    return rate;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: throughput_bench_probe URL BYTES ROUNDS LABEL\n");
        return 2;
    }
    const std::string narrow = argv[1];
    const std::wstring url(narrow.begin(), narrow.end());
    const unsigned long long bytes = std::strtoull(argv[2], nullptr, 10);
    const int rounds = std::atoi(argv[3]);
    std::vector<double> ratios;
    double libraryTotal = 0, bareTotal = 0;
    for (int round = 0; round < rounds; ++round) {
        // Three turns a side, the side that goes first alternating; each
        // side's fastest turn counts (the machine is shared).
        Rate ours, bare;
        const auto keep = [&](Rate& best, const Rate& turn) {
            if (!turn.ok || turn.bytes != bytes) best = turn;
            if (best.ok && turn.bitsPerSecond >= best.bitsPerSecond) best = turn;
        };
        ours.ok = bare.ok = true;
        ours.bytes = bare.bytes = bytes;
        for (int turn = 0; turn < 3; ++turn) {
            if ((round + turn) % 2 == 0) {
                keep(ours, Library(url));
                keep(bare, Bare(url));
            } else {
                keep(bare, Bare(url));
                keep(ours, Library(url));
            }
        }
        if (!ours.ok || !bare.ok || ours.bytes != bytes || bare.bytes != bytes || bare.bitsPerSecond <= 0) {
            std::printf("round %d: the sides disagree (library %d, %llu bytes; bare %d, %llu bytes; %llu expected)\n",
                        round, ours.ok, ours.bytes, bare.ok, bare.bytes, bytes);
            return 1;
        }
        ratios.push_back(ours.bitsPerSecond / bare.bitsPerSecond);
        libraryTotal += ours.bitsPerSecond;
        bareTotal += bare.bitsPerSecond;
    }
    const auto spread = SpreadOf(ratios);
    std::printf("%-28s library %9.2f Mbit/s, bare %9.2f Mbit/s (means of %d rounds)\n", argv[4],
                libraryTotal / rounds / 1e6, bareTotal / rounds / 1e6, rounds);
    std::printf("%-28s library / bare per round: min %.3f  median %.3f  max %.3f\n", argv[4], spread.min, spread.median,
                spread.max);
    const bool pass = spread.median >= kRatioTarget;
    std::printf("%-28s %s: median %.3f %s %.2f\n", argv[4], pass ? "PASS" : "FAIL", spread.median, pass ? ">=" : "<",
                kRatioTarget);
    return pass ? 0 : 1;
}
