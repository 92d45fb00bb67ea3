// The parts of a throughput run that need no platform (see throughput_rules.h).
#include "throughput_rules.h"

#include <windows.h>

#include "KestruneApi.h"

namespace kestrune::quality {

namespace {
constexpr std::uint64_t kSecond = 1000000;
}

// The first check that fails returns with `valid` false and the later fields still at their
// defaults, so a caller has to look at `valid` before any other number.
ThroughputSettings ThroughputSettingsOf(const ThroughputNumbers& numbers) {
    ThroughputSettings settings;
    if (numbers.direction != 0 && numbers.direction != KESTRUNE_THROUGHPUT_DOWNLOAD &&
        numbers.direction != KESTRUNE_THROUGHPUT_UPLOAD)
        return settings;
    settings.upload = numbers.direction == KESTRUNE_THROUGHPUT_UPLOAD;
    settings.seconds = numbers.seconds == 0 ? 10 : numbers.seconds;
    if (settings.seconds > KESTRUNE_THROUGHPUT_MAXIMUM_SECONDS) return settings;
    // An upload needs at least one byte, while 0 leaves a download unbounded.
    if (settings.upload ? numbers.bytes < 1 || numbers.bytes > KESTRUNE_THROUGHPUT_MAXIMUM_UPLOAD
                        : numbers.bytes > KESTRUNE_THROUGHPUT_MAXIMUM_BYTES)
        return settings;
    settings.bytes = numbers.bytes;
    settings.progress = numbers.progress == 0 ? 250 : numbers.progress;
    if (settings.progress < KESTRUNE_THROUGHPUT_MINIMUM_PROGRESS ||
        settings.progress > KESTRUNE_THROUGHPUT_MAXIMUM_PROGRESS)
        return settings;
    // The bound on `seconds` is checked before this product is formed. With seconds and deadline
    // both given as 0, the transfer is 10000 ms and the deadline becomes 20000 ms.
    const std::uint32_t transfer = settings.seconds * 1000;
    settings.deadline = numbers.deadline == 0 ? transfer + 10000 : numbers.deadline;
    if (settings.deadline < KESTRUNE_THROUGHPUT_MINIMUM_DEADLINE || settings.deadline < transfer ||
        settings.deadline > KESTRUNE_THROUGHPUT_MAXIMUM_DEADLINE)
        return settings;
    settings.valid = true;
    return settings;
}

std::uint64_t BitsPerSecond(std::uint64_t bytes, std::uint64_t microseconds) {
    if (microseconds == 0) return 0;
    // bytes x 8 x 10^6 overflows past 2^64 / 8e6 bytes (2.3 TB): split it.
    const std::uint64_t bits = bytes * 8;
    // Whole part and remainder are scaled apart: 1000 bytes in 3000 microseconds are 8000 bits,
    // giving 2 x 10^6 + 2000 x 10^6 / 3000 = 2666666.
    return bits / microseconds * kSecond + bits % microseconds * kSecond / microseconds;
}

void SecondCutter::Close(std::uint64_t microseconds, std::uint64_t bytes) {
    TransferSecond second;
    const std::uint64_t length = microseconds - closedAt_;
    // Rounds to the nearest millisecond: 1499 gives 1, 1500 gives 2.
    second.milliseconds = static_cast<std::uint32_t>((length + 500) / 1000);
    second.bytes = bytes - closedBytes_;
    second.bitsPerSecond = BitsPerSecond(second.bytes, length);
    seconds_.push_back(second);
    closedAt_ = microseconds;
    closedBytes_ = bytes;
}

void SecondCutter::Sample(std::uint64_t microseconds, std::uint64_t bytes) {
    // The second that is open ends at the next whole second past the last close.
    const std::uint64_t end = (closedAt_ / kSecond + 1) * kSecond;
    // After a close at 2300000 the end is 3000000, not 3300000. A count below the last closed one
    // is passed over, as the unsigned difference in Close would wrap.
    if (microseconds >= end && bytes >= closedBytes_) Close(microseconds, bytes);
}

void SecondCutter::Finish(std::uint64_t microseconds, std::uint64_t bytes) {
    Sample(microseconds, bytes);
    // When Sample has just closed at this moment, `closedAt_` equals it and no empty second
    // follows.
    if (microseconds > closedAt_ && bytes >= closedBytes_) Close(microseconds, bytes);
}

std::uint64_t RecentRate::Sample(std::uint64_t microseconds, std::uint64_t bytes) {
    while (moments_.size() >= 2 && moments_[1].microseconds + kSecond <= microseconds) moments_.pop_front();
    // The deque starts with one moment and is popped only while it holds two, so there is a front
    // to read.
    const Moment from = moments_.front();
    moments_.push_back({microseconds, bytes});
    if (microseconds <= from.microseconds || bytes < from.bytes) return 0;
    return BitsPerSecond(bytes - from.bytes, microseconds - from.microseconds);
}

}  // namespace kestrune::quality
