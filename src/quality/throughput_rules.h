// The parts of a throughput run that need no platform: the bounds of its
// options, the rate of a count of bytes over a time, the rate over the
// last second for the progress, and the cutting of a transfer into its
// seconds. Nothing here calls the platform; tested on tables.
#ifndef KESTRUNE_THROUGHPUT_RULES_H
#define KESTRUNE_THROUGHPUT_RULES_H

#include <cstdint>
#include <deque>
#include <vector>

namespace kestrune::quality {

// The numbers of the options, as the caller gave them (0: the default).
struct ThroughputNumbers {
    std::uint32_t direction = 0;
    std::uint32_t seconds = 0;
    std::uint64_t bytes = 0;
    std::uint32_t progress = 0;
    std::uint32_t deadline = 0;
};

// The numbers a run uses: defaults in place of 0. `valid` false when any
// is outside its bounds.
struct ThroughputSettings {
    bool valid = false;
    bool upload = false;
    std::uint32_t seconds = 0;
    std::uint64_t bytes = 0;  // 0: a download without a bound of bytes
    std::uint32_t progress = 0, deadline = 0;
};
ThroughputSettings ThroughputSettingsOf(const ThroughputNumbers& numbers);

// `bytes` x 8 over `microseconds`, rounded down; 0 over no time.
std::uint64_t BitsPerSecond(std::uint64_t bytes, std::uint64_t microseconds);

// One second of a transfer (the last maybe shorter, a late one longer).
struct TransferSecond {
    std::uint32_t milliseconds = 0;
    std::uint64_t bytes = 0;
    std::uint64_t bitsPerSecond = 0;
};

// Fed the transfer's byte count at moments in order (microseconds since it
// began), cuts it into seconds: a second closes at the first moment at or
// past its end, over the bytes counted since the second before closed.
// Moments that come late (a busy machine) make the second longer, and skip
// the boundaries they passed, rather than make up seconds nobody counted.
class SecondCutter {
public:
    void Sample(std::uint64_t microseconds, std::uint64_t bytes);
    // The transfer's end: the last, partial second closes when it has any length.
    void Finish(std::uint64_t microseconds, std::uint64_t bytes);
    const std::vector<TransferSecond>& Seconds() const { return seconds_; }

private:
    void Close(std::uint64_t microseconds, std::uint64_t bytes);
    std::uint64_t closedAt_ = 0, closedBytes_ = 0;
    std::vector<TransferSecond> seconds_;
};

// The rate over the last second (or less, at the start) from the moments
// fed in order; holds only the moments of that second and one before.
class RecentRate {
public:
    std::uint64_t Sample(std::uint64_t microseconds, std::uint64_t bytes);

private:
    struct Moment {
        std::uint64_t microseconds, bytes;
    };
    std::deque<Moment> moments_{{0, 0}};
};

}  // namespace kestrune::quality

#endif  // KESTRUNE_THROUGHPUT_RULES_H
