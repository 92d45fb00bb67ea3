// The figures of a line-quality run (see quality_statistics.h).
#include "quality_statistics.h"

#include <algorithm>
#include <cmath>

namespace kestrune::quality {

namespace {

// Turns the answers of a run into its counts, spread and jitter. Summarise walks the answers in
// arrival order to sort out duplicates and late ones, then the probe numbers to find loss runs and
// neighbour differences, and sorts a copy of the round trips for the percentiles. Rfc3550Jitter
// gets the unsorted list, since its result depends on the order. Rounded brings the doubles back
// to 32 bits: 0 for NaN or anything not above 0, the largest value on overflow.
std::uint32_t Rounded(double value) {
    if (!(value > 0)) return 0;
    if (value >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(value + 0.5);
}

}  // namespace

std::uint32_t Percentile(const std::vector<std::uint32_t>& sorted, unsigned percent) {
    if (sorted.empty()) return 0;
    if (percent < 1) percent = 1;
    if (percent > 100) percent = 100;
    // ceil(percent * n / 100) in integers; n is at most 2^32 samples.
    const std::uint64_t n = sorted.size();
    // For 95 percent of 10 samples this is (950 + 99) / 100 = 10, the tenth value, at index 9.
    std::uint64_t rank = (percent * n + 99) / 100;
    if (rank < 1) rank = 1;
    return sorted[static_cast<std::size_t>(rank - 1)];
}

std::uint32_t Rfc3550Jitter(const std::vector<std::uint32_t>& roundTrips) {
    double jitter = 0;
    for (std::size_t i = 1; i < roundTrips.size(); ++i) {
        const double difference =
            std::fabs(static_cast<double>(roundTrips[i]) - static_cast<double>(roundTrips[i - 1]));
        // From 0, a difference of 1600 lifts the estimate to 100, and a second one to 100 + 1500 /
        // 16 = 193.75.
        jitter += (difference - jitter) / 16.0;
    }
    return Rounded(jitter);
}

Figures Summarise(std::uint32_t sent, const std::vector<Answer>& answers) {
    Figures figures;
    figures.sent = sent;
    // The first answer of each probe, by number; arrivals in order.
    std::vector<std::uint32_t> firstAnswer(sent, 0);
    std::vector<bool> seen(sent, false);
    std::vector<std::uint32_t> arrivalOrder;
    bool any = false;
    std::uint32_t highest = 0;
    for (const Answer& answer : answers) {
        // This must come before the lookups below, whose vectors have exactly `sent` entries.
        if (answer.sequence >= sent) continue;
        if (seen[answer.sequence]) {
            ++figures.duplicates;
            continue;
        }
        // Arrivals 0, 2, 1 count one out of order: 1 is below the highest, 2, which stays.
        if (any && answer.sequence < highest) ++figures.outOfOrder;
        if (!any || answer.sequence > highest) highest = answer.sequence;
        any = true;
        seen[answer.sequence] = true;
        firstAnswer[answer.sequence] = answer.roundTrip;
        arrivalOrder.push_back(answer.roundTrip);
        ++figures.received;
    }
    figures.lost = sent - figures.received;
    // Adding half the divisor rounds to nearest: 1 lost of 3 gives 20003 / 6 = 3333, that is 33.33
    // percent.
    figures.lossHundredths =
        sent == 0 ? 0 : static_cast<std::uint32_t>((figures.lost * 20000ull + sent) / (2ull * sent));

    std::uint32_t run = 0;
    double differences = 0;
    std::uint32_t pairs = 0;
    for (std::uint32_t i = 0; i < sent; ++i) {
        if (!seen[i]) {
            ++run;
            figures.longestLossRun = std::max(figures.longestLossRun, run);
            continue;
        }
        run = 0;
        if (i > 0 && seen[i - 1]) {
            differences += std::fabs(static_cast<double>(firstAnswer[i]) - static_cast<double>(firstAnswer[i - 1]));
            ++pairs;
        }
    }
    // Leaving here keeps front(), back() and the divisions below from meeting an empty list.
    if (figures.received == 0) return figures;

    figures.answered = true;
    std::vector<std::uint32_t> sorted = arrivalOrder;
    std::sort(sorted.begin(), sorted.end());
    figures.minimum = sorted.front();
    figures.maximum = sorted.back();
    double sum = 0;
    for (const std::uint32_t value : sorted) sum += value;
    const double mean = sum / static_cast<double>(sorted.size());
    double squares = 0;
    for (const std::uint32_t value : sorted) squares += (value - mean) * (value - mean);
    figures.mean = Rounded(mean);
    // The population's deviation: every answer of the run is in the set.
    figures.standardDeviation = Rounded(std::sqrt(squares / static_cast<double>(sorted.size())));
    figures.p50 = Percentile(sorted, 50);
    figures.p95 = Percentile(sorted, 95);
    figures.p99 = Percentile(sorted, 99);
    figures.jitterRfc3550 = Rfc3550Jitter(arrivalOrder);
    figures.jitterMeanDifference = pairs == 0 ? 0 : Rounded(differences / pairs);
    return figures;
}

}  // namespace kestrune::quality
