// The figures of a line-quality run, computed from its samples: free of
// platform headers, so that they are tested on tables and fuzzed natively.
//
// A run sends probes numbered 0, 1, 2, ... to a host and records, in the
// order they came in, the answers it saw (a probe's number and its round
// trip in microseconds). A probe with no answer is lost. An answer to a
// number already answered is a duplicate; an answer to a number lower than
// one answered before it is out of order (and counts once, as received).
#ifndef KESTRUNE_QUALITY_STATISTICS_H
#define KESTRUNE_QUALITY_STATISTICS_H

#include <cstdint>
#include <vector>

namespace kestrune::quality {

struct Answer {
    std::uint32_t sequence = 0;    // the probe's number, 0 for the first sent
    std::uint32_t roundTrip = 0;   // microseconds
};

struct Figures {
    std::uint32_t sent = 0;
    std::uint32_t received = 0;     // distinct probes answered
    std::uint32_t lost = 0;         // sent - received
    std::uint32_t lossHundredths = 0;  // lost / sent in hundredths of a percent (0..10000), rounded
    std::uint32_t duplicates = 0;
    std::uint32_t outOfOrder = 0;
    std::uint32_t longestLossRun = 0;  // most consecutive numbers without an answer
    // Microseconds, over the first answer of each probe; all 0 and
    // `answered` false without one.
    bool answered = false;
    std::uint32_t minimum = 0, mean = 0, maximum = 0, standardDeviation = 0;
    std::uint32_t p50 = 0, p95 = 0, p99 = 0;
    // RFC 3550's interarrival jitter, J += (|D| - J) / 16 over consecutive
    // answers in the order they came in, where D, the difference of two
    // transit times, is the difference of their round trips (each probe's
    // send and receive times are both the prober's own).
    std::uint32_t jitterRfc3550 = 0;
    // The mean absolute difference of consecutive round trips, in the
    // order the probes were sent, over pairs of neighbours both answered.
    std::uint32_t jitterMeanDifference = 0;
};

// The nearest-rank percentile (1..100) of `sorted` (ascending): the value
// at rank ceil(percent / 100 * n); 0 for an empty list.
std::uint32_t Percentile(const std::vector<std::uint32_t>& sorted, unsigned percent);

// RFC 3550's smoothed estimate over round trips in arrival order.
std::uint32_t Rfc3550Jitter(const std::vector<std::uint32_t>& roundTrips);

// The figures of a run that sent `sent` probes and saw `answers` (in the
// order they came in). Answers with a number at or past `sent` are ignored.
Figures Summarise(std::uint32_t sent, const std::vector<Answer>& answers);

}  // namespace kestrune::quality

#endif  // KESTRUNE_QUALITY_STATISTICS_H
