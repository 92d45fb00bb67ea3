// kestrune-info quality [HOST...] [--count N] [--interval MS] [--tcp PORT]
// [--timeout MS] [--json]: the line quality to each host (the default
// gateway when none is named) through the C interface. In text, a line per
// sample as it comes, then a table of the figures per host; with --json
// one document at the end (see docs/json.md).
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

// The context that OnSample receives. The vector also owns the host texts whose pointers go into
// the options, so it must not change once those pointers are taken.
struct Printer {
    bool json = false;
    std::vector<std::wstring> hosts;
};

// Whole milliseconds and three decimals by integer arithmetic: 12045 gives "12.045", the padding
// to three digits keeping the zero. An unknown value becomes a dash, which fits the table's text
// columns.
std::string Milliseconds(DWORD microseconds) {
    if (microseconds == KESTRUNE_UNKNOWN) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%lu.%03lu", microseconds / 1000, microseconds % 1000);
    return text;
}

// Seconds as JSON (microseconds / 10^6), null where unknown.
std::string Microseconds(DWORD value) { return value == KESTRUNE_UNKNOWN ? "null" : std::to_string(value); }

// Called by the library for each sample, with Quality's Printer as context. In JSON mode it prints
// nothing, so that stdout holds the one document alone.
void WINAPI OnSample(void* context, const KESTRUNE_QUALITY_SAMPLE* sample) {
    const Printer& printer = *static_cast<Printer*>(context);
    if (printer.json) return;
    // The index counts the hosts as they were passed. When none was named the list is empty, so
    // every index falls outside it and the sample is shown under "gateway".
    const std::string host =
        sample->iHost < printer.hosts.size() ? Utf8(printer.hosts[sample->iHost]) : std::string("gateway");
    if (sample->dwOutcome == KESTRUNE_QUALITY_SAMPLE_ANSWERED)
        std::printf("%s seq=%lu %s ms\n", host.c_str(), sample->dwSequence,
                    Milliseconds(sample->dwRoundTripMicroseconds).c_str());
    else if (sample->dwOutcome == KESTRUNE_QUALITY_SAMPLE_DUPLICATE)
        std::printf("%s seq=%lu duplicate\n", host.c_str(), sample->dwSequence);
    else
        std::printf("%s seq=%lu lost (%lu)\n", host.c_str(), sample->dwSequence, sample->dwError);
    // Lets each sample appear as it comes, even when stdout is redirected.
    std::fflush(stdout);
}

// Takes a whole decimal number of 32 bits: "4294967295" passes, "4294967296" does not, and "12x"
// fails because parsing stops at the x. A leading minus is refused by hand, since wcstoull accepts
// it and wraps the value round. On failure value keeps what it held.
bool Number(const std::wstring& text, DWORD& value) {
    wchar_t* end = nullptr;
    const unsigned long long number = std::wcstoull(text.c_str(), &end, 10);
    if (text.empty() || *end != L'\0' || text[0] == L'-' || number > 0xFFFFFFFFull) return false;
    value = static_cast<DWORD>(number);
    return true;
}

// Null for a state without a name; the text output then prints "?", and the JSON has the number in
// stateCode beside the name.
const char* StateName(DWORD state) {
    switch (state) {
        case KESTRUNE_QUALITY_STATE_RUNNING:
            return "running";
        case KESTRUNE_QUALITY_STATE_COMPLETED:
            return "completed";
        case KESTRUNE_QUALITY_STATE_DEADLINE:
            return "deadline";
        case KESTRUNE_QUALITY_STATE_CANCELLED:
            return "cancelled";
        default:
            return nullptr;
    }
}

// One host's figures as JSON. Counts are written as they are, while times that are unknown become
// null through Microseconds. A zero error code and an address without a family are null as well,
// so 0 is never shown as an error. The loss stays an integer in hundredths of a percent: 250 means
// 2.50 %.
std::string HostJson(const KESTRUNE_QUALITY_HOST& h) {
    json::Object host;
    host.Add("host", json::Text(h.pszHost))
        .Add("address", h.address.wFamily != 0 ? json::Text(h.address.szAddress) : "null")
        .Add("probe", json::Name(h.dwProbe == KESTRUNE_QUALITY_PROBE_TCP ? "tcp" : "echo"))
        .Add("probeCode", std::to_string(h.dwProbe))
        .Add("error", h.dwError != 0 ? std::to_string(h.dwError) : "null")
        .Add("sent", std::to_string(h.dwSent))
        .Add("received", std::to_string(h.dwReceived))
        .Add("lost", std::to_string(h.dwLost))
        .Add("lossHundredthsPercent", std::to_string(h.dwLossHundredthsPercent))
        .Add("duplicates", std::to_string(h.dwDuplicates))
        .Add("outOfOrder", std::to_string(h.dwOutOfOrder))
        .Add("longestLossRun", std::to_string(h.dwLongestLossRun))
        .Add("roundTripMinimumMicroseconds", Microseconds(h.dwRoundTripMinimum))
        .Add("roundTripMeanMicroseconds", Microseconds(h.dwRoundTripMean))
        .Add("roundTripMaximumMicroseconds", Microseconds(h.dwRoundTripMaximum))
        .Add("roundTripDeviationMicroseconds", Microseconds(h.dwRoundTripDeviation))
        .Add("roundTripP50Microseconds", Microseconds(h.dwRoundTripP50))
        .Add("roundTripP95Microseconds", Microseconds(h.dwRoundTripP95))
        .Add("roundTripP99Microseconds", Microseconds(h.dwRoundTripP99))
        .Add("jitterRfc3550Microseconds", Microseconds(h.dwJitterRfc3550))
        .Add("jitterMeanDifferenceMicroseconds", Microseconds(h.dwJitterMeanDifference));
    return host.Json();
}

// The run's figures in the Prometheus text format: round trips and jitter
// in seconds, loss as a ratio, per host.
std::string QualityMetrics(const std::vector<KESTRUNE_QUALITY_HOST>& hosts) {
    using metrics::Family;
    Family roundTrip("kestrune_quality_round_trip_seconds",
                     "Round trip of the last quality run, by statistic (minimum, mean, maximum, deviation, "
                     "p50, p95, p99).",
                     "gauge");
    Family jitter("kestrune_quality_jitter_seconds",
                  "Jitter of the last quality run: RFC 3550's estimate and the mean difference of neighbours.",
                  "gauge");
    Family loss("kestrune_quality_loss_ratio", "Share of the probes of the last quality run that were lost.",
                "gauge");
    Family sent("kestrune_quality_probes_sent", "Probes of the last quality run.", "gauge");
    Family measured("kestrune_quality_host_measured",
                    "1 when the host could be measured in the last quality run, else 0.", "gauge");
    // Prometheus uses base units: 12045 microseconds become 0.012045 seconds.
    const auto seconds = [](DWORD microseconds) { return microseconds / 1e6; };
    for (const KESTRUNE_QUALITY_HOST& h : hosts) {
        const std::string name = Utf8(h.pszHost);
        const std::string probe = h.dwProbe == KESTRUNE_QUALITY_PROBE_TCP ? "tcp" : "echo";
        // Added for each host before anything is skipped, so a host that failed still shows up
        // with the value 0.
        measured.Add({{"host", name}, {"probe", probe}}, static_cast<std::uint64_t>(h.dwError == 0 ? 1 : 0));
        sent.Add({{"host", name}, {"probe", probe}}, static_cast<std::uint64_t>(h.dwSent));
        // The ratio exists only when something was sent, which also avoids dividing by zero. 3
        // lost of 10 sent give 0.3.
        if (h.dwSent != 0) loss.AddFraction({{"host", name}, {"probe", probe}}, h.dwLost / static_cast<double>(h.dwSent));
        // An unknown mean is taken as the sign that there are no round trips to report. Both the
        // statistics and the jitter are left out then, because the unknown marker would otherwise
        // be written as a number of seconds.
        if (h.dwRoundTripMean == KESTRUNE_UNKNOWN) continue;
        for (const auto& statistic :
             {std::make_pair("minimum", h.dwRoundTripMinimum), std::make_pair("mean", h.dwRoundTripMean),
              std::make_pair("maximum", h.dwRoundTripMaximum), std::make_pair("deviation", h.dwRoundTripDeviation),
              std::make_pair("p50", h.dwRoundTripP50), std::make_pair("p95", h.dwRoundTripP95),
              std::make_pair("p99", h.dwRoundTripP99)})
            roundTrip.AddFraction({{"host", name}, {"probe", probe}, {"statistic", statistic.first}},
                          seconds(statistic.second));
        jitter.AddFraction({{"host", name}, {"probe", probe}, {"method", "rfc3550"}}, seconds(h.dwJitterRfc3550));
        jitter.AddFraction({{"host", name}, {"probe", probe}, {"method", "mean_difference"}},
                   seconds(h.dwJitterMeanDifference));
    }
    std::string text;
    // The order here is the order in the text. A family without samples is left out altogether.
    for (const Family* family : {&roundTrip, &jitter, &loss, &sent, &measured})
        if (!family->Empty()) text += family->Text();
    return text;
}

}  // namespace

// The figures of the last run, as kept; empty without one.
std::string LastQualityMetrics() { return LastRunMetrics(L"last-quality.prom"); }

// Runs the measurement from the options to the exit code: 0 when every host read back was measured
// and answered, 1 when the run could not start, 2 for bad arguments, 3 when a host had an error or
// received nothing.
int Quality(const Arguments& arguments) {
    KESTRUNE_QUALITY_OPTIONS options{};
    options.cbSize = sizeof options;
    // The default number of probes, which --count replaces. The other numeric fields stay zero
    // unless their option is given.
    options.dwCount = 10;
    Printer printer;
    printer.json = arguments.Has("--json");
    // Each option is paired with the address of its field, so one loop parses them all. An option
    // that is not given leaves its field alone.
    for (const auto& number : {std::make_pair("--count", &options.dwCount),
                               std::make_pair("--interval", &options.dwIntervalMilliseconds),
                               std::make_pair("--timeout", &options.dwTimeoutMilliseconds),
                               std::make_pair("--deadline", &options.dwDeadlineMilliseconds),
                               std::make_pair("--tcp", &options.dwTcpPort)}) {
        const Argument* given = arguments.Value(number.first);
        if (given != nullptr && !Number(given->wide, *number.second)) {
            std::fprintf(stderr, "quality: %s takes a number\n", number.first);
            return 2;
        }
    }
    // --tcp does two things: the loop above stored its value as the port, and its presence
    // switches the probe from echo to TCP.
    if (arguments.Has("--tcp")) options.dwProbe = KESTRUNE_QUALITY_PROBE_TCP;
    // All hosts are stored before any pointer is taken below. A vector that grows may move its
    // strings, and the characters of a short string move with it.
    for (const Argument& word : arguments.words) printer.hosts.push_back(word.wide);
    std::vector<const WCHAR*> hosts;
    for (const std::wstring& host : printer.hosts) hosts.push_back(host.c_str());
    // With no host named the library gets a null list and a count of zero, which stands for the
    // default gateway.
    options.ppszHosts = hosts.empty() ? nullptr : hosts.data();
    options.dwHostCount = static_cast<DWORD>(hosts.size());
    UseUtf8Console();
    json::Object document = JsonDocument("quality");
    HKESTRUNE_QUALITY run = nullptr;
    // The printer, the options and the host pointers are locals of this function, so after a
    // successful start it must not return before the wait below is over. An invalid parameter
    // counts as a usage error and gives 2, like a bad number.
    const DWORD started = KestruneMeasureQuality(&options, &OnSample, &printer, &run);
    if (started != ERROR_SUCCESS) {
        std::fprintf(stderr, "KestruneMeasureQuality failed: error %lu\n", started);
        return started == ERROR_INVALID_PARAMETER ? 2 : 1;
    }
    KestruneWaitQuality(run, INFINITE);
    KESTRUNE_QUALITY_RESULT result{};
    result.cbSize = sizeof result;
    KestruneGetQualityResult(run, &result);
    std::vector<std::string> hostDocuments;
    // Collected in text and JSON mode alike, as the metrics are made after the loop. They are kept
    // only when the run completed; a run that was cancelled or hit its deadline leaves the earlier
    // figures in place.
    std::vector<KESTRUNE_QUALITY_HOST> measuredHosts;
    bool allMeasured = true;
    if (!printer.json)
        std::printf("\n%-24s %5s %5s %7s %9s %9s %9s %9s %9s %9s %9s %9s  %s\n", "host", "sent", "recv", "loss%",
                    "min ms", "mean ms", "max ms", "sd ms", "p95 ms", "p99 ms", "jit3550", "jitMAD", "note");
    for (DWORD i = 0; i < result.dwHostCount; ++i) {
        KESTRUNE_QUALITY_HOST host{};
        host.cbSize = sizeof host;
        if (KestruneGetQualityHost(run, i, &host) != ERROR_SUCCESS) continue;
        // Once false it stays false. A host that was probed without an error but never answered
        // counts against the exit code too.
        allMeasured = allMeasured && host.dwError == 0 && host.dwReceived != 0;
        // This copies the structure but not the texts it points to, so the vector is of use only
        // until the run is released.
        measuredHosts.push_back(host);
        if (printer.json) {
            hostDocuments.push_back(HostJson(host));
            continue;
        }
        std::string note;
        if (host.dwError != 0) note = "not measured (error " + std::to_string(host.dwError) + ")";
        if (host.dwOutOfOrder != 0) note += " out of order " + std::to_string(host.dwOutOfOrder);
        // A single lost probe is already visible in the loss column; only two or more in a row
        // earn a note.
        if (host.dwLongestLossRun > 1) note += " longest loss run " + std::to_string(host.dwLongestLossRun);
        // The loss is split by integer division: 1234 hundredths print as "12.34" and 5 as "0.05".
        std::printf("%-24s %5lu %5lu %3lu.%02lu %9s %9s %9s %9s %9s %9s %9s %9s  %s\n", Utf8(host.pszHost).c_str(),
                    host.dwSent, host.dwReceived, host.dwLossHundredthsPercent / 100,
                    host.dwLossHundredthsPercent % 100, Milliseconds(host.dwRoundTripMinimum).c_str(),
                    Milliseconds(host.dwRoundTripMean).c_str(), Milliseconds(host.dwRoundTripMaximum).c_str(),
                    Milliseconds(host.dwRoundTripDeviation).c_str(), Milliseconds(host.dwRoundTripP95).c_str(),
                    Milliseconds(host.dwRoundTripP99).c_str(), Milliseconds(host.dwJitterRfc3550).c_str(),
                    Milliseconds(host.dwJitterMeanDifference).c_str(), note.c_str());
    }
    if (printer.json) {
        document.Add("state", json::Name(StateName(result.dwState)))
            .Add("stateCode", std::to_string(result.dwState))
            .Add("elapsedMilliseconds", std::to_string(result.dwElapsedMilliseconds))
            .Add("count", std::to_string(options.dwCount))
            .Add("intervalMilliseconds", std::to_string(options.dwIntervalMilliseconds))
            .Add("hosts", json::Array(hostDocuments));
        std::printf("%s\n", document.Json().c_str());
    } else {
        std::printf("\n%s after %lu ms\n", StateName(result.dwState) ? StateName(result.dwState) : "?",
                    result.dwElapsedMilliseconds);
    }
    // The texts of the hosts belong to the run: the metrics are made first.
    if (result.dwState == KESTRUNE_QUALITY_STATE_COMPLETED)
        KeepRunMetrics(L"last-quality.prom", QualityMetrics(measuredHosts));
    // Comes after the table, the JSON and the metrics, all of which read the host texts.
    KestruneReleaseQuality(run);
    return allMeasured ? 0 : 3;
}
