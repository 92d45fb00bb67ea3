// kestrune-info speed URL [--seconds S] [--upload BYTES] [--bytes N]
// [--deadline MS] [--json]: the line's throughput, a download of URL (or an
// upload of BYTES to it) through the C interface: the progress on one line
// while it runs, then the figures and a table of the rate of each second;
// with --json one document (see docs/json.md). Exit code 3 when the
// transfer failed or its deadline ended it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <KestruneApi.h>

#include "arguments.h"
#include "json_document.h"
#include "last_run.h"
#include "metrics_text.h"
#include "wide_console.h"

namespace {

// Runs one throughput measurement from start to exit code. Speed turns the command line into an
// options structure, starts the run, waits for it, copies the result and the per-second figures
// out of the handle and releases it, and only then prints. ShowProgress redraws a single console
// line meanwhile, unless JSON was asked for. A completed run also leaves its figures as metrics
// text under a fixed name, which LastThroughputMetrics reads back later. The name lookups return
// nullptr for a number they do not know, and their callers have to allow for that.
const char* StateName(DWORD state) {
    switch (state) {
        case KESTRUNE_THROUGHPUT_STATE_COMPLETED:
            return "completed";
        case KESTRUNE_THROUGHPUT_STATE_DEADLINE:
            return "deadline";
        case KESTRUNE_THROUGHPUT_STATE_CANCELLED:
            return "cancelled";
        case KESTRUNE_THROUGHPUT_STATE_FAILED:
            return "failed";
        default:
            return nullptr;
    }
}

// What ended the transfer, or nullptr for a number not listed; the JSON then gets a null end and
// the text leaves out the "by the" part.
const char* EndName(DWORD end) {
    switch (end) {
        case KESTRUNE_THROUGHPUT_END_BODY:
            return "body";
        case KESTRUNE_THROUGHPUT_END_BYTES:
            return "bytes";
        case KESTRUNE_THROUGHPUT_END_SECONDS:
            return "seconds";
        default:
            return nullptr;
    }
}

// Parses a decimal number and writes value only on success, so a refused text leaves the caller's
// variable as it was.
bool Number(const std::wstring& text, unsigned long long maximum, unsigned long long& value) {
    wchar_t* end = nullptr;
    const unsigned long long number = std::wcstoull(text.c_str(), &end, 10);
    // The end pointer must have reached the terminator, so "10s" is refused. The leading minus
    // needs its own test because wcstoull negates instead of failing: "-5" would become 2 to the
    // power 64 minus 5, which a maximum of ~0ull lets through.
    if (text.empty() || *end != L'\0' || text[0] == L'-' || number > maximum) return false;
    value = number;
    return true;
}

// Decimal megabits: 25000000 bits a second gives 25.00, not a figure based on 1024.
double Megabits(ULONGLONG bitsPerSecond) { return static_cast<double>(bitsPerSecond) / 1e6; }

void WINAPI ShowProgress(void*, const KESTRUNE_THROUGHPUT_PROGRESS* progress) {
    // The carriage return goes back to the start of the line so that each report overwrites the
    // last, and the fixed widths with the trailing blanks cover what a longer report left behind.
    std::printf("\r  %6.1f s  %12llu bytes  %9.2f Mbit/s   ", progress->dwMilliseconds / 1000.0,
                static_cast<unsigned long long>(progress->ullBytes), Megabits(progress->ullBitsPerSecond));
    // Without a newline the text could stay in the stdout buffer, so it is flushed by hand.
    std::fflush(stdout);
}

// The run's figures in the Prometheus text format, by direction: the mean
// rate (in bytes a second, the format's base unit), the bytes, the transfer's length and the time to the first byte.
std::string ThroughputMetrics(const KESTRUNE_THROUGHPUT_RESULT& result, bool upload) {
    using metrics::Family;
    const metrics::Labels labels = {{"direction", upload ? "upload" : "download"}};
    Family rate("kestrune_throughput_bytes_per_second", "Mean rate of the last throughput run.", "gauge");
    Family bytes("kestrune_throughput_bytes", "Bytes of the body moved in the last throughput run.", "gauge");
    Family length("kestrune_throughput_seconds", "Length of the transfer of the last throughput run.", "gauge");
    Family firstByte("kestrune_throughput_first_byte_seconds",
                     "From the request's start to the response's headers in the last throughput run.", "gauge");
    // Integer division from bits to bytes: 100000000 bits a second becomes 12500000, and a
    // remainder below one byte is dropped.
    rate.Add(labels, result.ullBitsPerSecond / 8);
    bytes.Add(labels, result.ullBytes);
    length.AddFraction(labels, result.dwMilliseconds / 1e3);
    // The unknown marker is a number like any other to the arithmetic, so it is tested first;
    // otherwise it would be published as a real time.
    if (result.dwFirstByteMicroseconds != KESTRUNE_UNKNOWN)
        firstByte.AddFraction(labels, result.dwFirstByteMicroseconds / 1e6);
    std::string text;
    // A family without a sample is left out, which happens to firstByte when its time is unknown.
    for (const Family* family : {&rate, &bytes, &length, &firstByte})
        if (!family->Empty()) text += family->Text();
    return text;
}

}  // namespace

// The figures of the last completed run, as kept; empty without one.
std::string LastThroughputMetrics() { return LastRunMetrics(L"last-throughput.prom"); }

int Speed(const Arguments& arguments) {
    KESTRUNE_THROUGHPUT_OPTIONS options{};
    options.cbSize = sizeof options;
    const std::wstring url = arguments.Word(0).wide;
    // The options hold a bare pointer into url, so that string has to outlive the run; it lives
    // until the function returns.
    options.pszUrl = url.c_str();
    unsigned long long value = 0;
    struct Numeric {
        const char* name;
        unsigned long long maximum;
    };
    // An option that is not given is skipped and its field keeps the zero from the initialisation.
    // The two 32-bit fields get a 32-bit maximum, so the casts below cannot cut anything off:
    // 4294967296 is refused instead of turning into 0.
    for (const Numeric& numeric : {Numeric{"--seconds", 0xFFFFFFFFull}, Numeric{"--deadline", 0xFFFFFFFFull},
                                   Numeric{"--upload", ~0ull}, Numeric{"--bytes", ~0ull}}) {
        const Argument* given = arguments.Value(numeric.name);
        if (given == nullptr) continue;
        if (!Number(given->wide, numeric.maximum, value)) {
            std::fprintf(stderr, "speed: %s takes a number\n", numeric.name);
            return 2;
        }
        const std::string name = numeric.name;
        if (name == "--seconds") options.dwSeconds = static_cast<DWORD>(value);
        if (name == "--deadline") options.dwDeadlineMilliseconds = static_cast<DWORD>(value);
        // Both options fill the same field; only the direction, set further down, tells them
        // apart. That is why giving both is refused after the loop.
        if (name == "--upload" || name == "--bytes") options.ullBytes = value;
    }
    if (arguments.Has("--upload") && arguments.Has("--bytes")) {
        std::fprintf(stderr, "speed: --upload and --bytes do not go together\n");
        return 2;
    }
    const bool upload = arguments.Has("--upload");
    options.dwDirection = upload ? KESTRUNE_THROUGHPUT_UPLOAD : KESTRUNE_THROUGHPUT_DOWNLOAD;
    const bool json = arguments.Has("--json");
    UseUtf8Console();
    HKESTRUNE_THROUGHPUT run = nullptr;
    // With JSON no callback is passed, so stdout carries the document alone, without progress
    // lines.
    const DWORD started = KestruneMeasureThroughput(&options, json ? nullptr : &ShowProgress, nullptr, &run);
    if (started != ERROR_SUCCESS) {
        std::fprintf(stderr, "KestruneMeasureThroughput failed: error %lu\n", started);
        // A parameter the library rejects counts as a usage error, with the same exit code 2 as a
        // bad option; other failures to start give 1.
        return started == ERROR_INVALID_PARAMETER ? 2 : 1;
    }
    // Waits without a time limit, so the result and the seconds below are read after the run and
    // not in the middle of it.
    KestruneWaitThroughput(run, INFINITE);
    KESTRUNE_THROUGHPUT_RESULT result{};
    result.cbSize = sizeof result;
    KestruneGetThroughputResult(run, &result);
    std::vector<KESTRUNE_THROUGHPUT_SECOND> seconds;
    for (DWORD i = 0; i < result.dwSecondCount; ++i) {
        KESTRUNE_THROUGHPUT_SECOND second{};
        second.cbSize = sizeof second;
        // A second that cannot be read is skipped, so the list may be shorter than dwSecondCount.
        if (KestruneGetThroughputSecond(run, i, &second) == ERROR_SUCCESS) seconds.push_back(second);
    }
    // The last use of the handle: everything printed below comes from result and seconds.
    KestruneReleaseThroughput(run);
    // A failed, cancelled or expired run does not reach this call, so it does not replace the
    // figures kept from the last completed one. The name must match the one in
    // LastThroughputMetrics.
    if (result.dwState == KESTRUNE_THROUGHPUT_STATE_COMPLETED)
        KeepRunMetrics(L"last-throughput.prom", ThroughputMetrics(result, upload));
    const bool haveFirstByte = result.dwFirstByteMicroseconds != KESTRUNE_UNKNOWN;
    if (json) {
        json::Object document = JsonDocument("throughput");
        document.Add("url", json::Text(url))
            .Named("direction", upload ? "upload" : "download", options.dwDirection)
            .Named("state", StateName(result.dwState), result.dwState);
        if (EndName(result.dwEnd) != nullptr)
            document.Named("end", EndName(result.dwEnd), result.dwEnd);
        else
            document.NamedNull("end");
        document.Add("error", json::NumberOrNull(result.dwError))
            .Add("status", json::NumberOrNull(result.dwStatus))
            .Add("firstByteMicroseconds", haveFirstByte ? json::Number(result.dwFirstByteMicroseconds) : "null")
            .Add("bytes", json::Number(result.ullBytes))
            .Add("milliseconds", json::Number(result.dwMilliseconds))
            .Add("bitsPerSecond", json::Number(result.ullBitsPerSecond))
            .Add("seconds", json::ArrayOf(seconds.size(),
                                          [&seconds](std::size_t i) {
                                              json::Object second;
                                              second.Add("milliseconds", json::Number(seconds[i].dwMilliseconds))
                                                  .Add("bytes", json::Number(seconds[i].ullBytes))
                                                  .Add("bitsPerSecond", json::Number(seconds[i].ullBitsPerSecond));
                                              return second.Json();
                                          }))
            .Add("elapsedMilliseconds", json::Number(result.dwElapsedMilliseconds));
        std::printf("%s\n", document.Json().c_str());
    } else {
        const char* state = StateName(result.dwState);
        // Starts with a carriage return so that the summary is written over the progress line.
        std::printf("\r%s %s: %s", upload ? "upload to" : "download of", Utf8(url).c_str(), state ? state : "?");
        if (EndName(result.dwEnd) != nullptr) std::printf(" (by the %s)", EndName(result.dwEnd));
        // Zero means there is nothing to report here, for the error as for the HTTP status, and
        // that part is left out.
        if (result.dwError != 0) std::printf(", error %lu", result.dwError);
        if (result.dwStatus != 0) std::printf(", HTTP %lu", result.dwStatus);
        std::printf("\n  %llu bytes in %.3f s: %.2f Mbit/s", static_cast<unsigned long long>(result.ullBytes),
                    result.dwMilliseconds / 1000.0, Megabits(result.ullBitsPerSecond));
        if (haveFirstByte) std::printf(", first byte after %.1f ms", result.dwFirstByteMicroseconds / 1000.0);
        std::printf("\n");
        if (!seconds.empty()) std::printf("  second  milliseconds         bytes     Mbit/s\n");
        // Rows are numbered from 1 while the vector counts from 0.
        for (std::size_t i = 0; i < seconds.size(); ++i)
            std::printf("  %6u  %12lu  %12llu  %9.2f\n", static_cast<unsigned>(i + 1), seconds[i].dwMilliseconds,
                        static_cast<unsigned long long>(seconds[i].ullBytes), Megabits(seconds[i].ullBitsPerSecond));
    }
    return result.dwState == KESTRUNE_THROUGHPUT_STATE_COMPLETED ? 0 : 3;
}
