// The figures of a line-quality run: any count sent and any answers (in any
// order, numbers past the probes sent, duplicates) give figures that hold
// together: every probe counted once as received or lost, the round trips
// ordered minimum <= p50 <= p95 <= p99 <= maximum with the mean between,
// the loss run within the losses, the loss share as the counts say.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "quality/quality_statistics.h"

using kestrune::quality::Answer;
using kestrune::quality::Figures;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The count sent: up to 4095 probes; then answers of 4 bytes each, a
    // number (which may be past the count) and a round trip up to 2^31 us.
    const std::uint32_t sent = (static_cast<std::uint32_t>(data[0]) << 4 | data[1] >> 4) & 0xFFF;
    std::vector<Answer> answers;
    for (std::size_t i = 2; i + 4 <= size; i += 4) {
        Answer answer;
        answer.sequence = static_cast<std::uint32_t>(data[i]) << 4 | data[i + 1] >> 4;
        answer.roundTrip = (static_cast<std::uint32_t>(data[i + 1] & 0x0F) << 27) |
                           static_cast<std::uint32_t>(data[i + 2]) << 19 | static_cast<std::uint32_t>(data[i + 3]) << 11;
        answers.push_back(answer);
    }
    const Figures f = kestrune::quality::Summarise(sent, answers);
    FUZZ_CHECK(f.sent == sent);
    FUZZ_CHECK(f.received + f.lost == sent);
    FUZZ_CHECK(f.received <= answers.size());
    FUZZ_CHECK(f.duplicates + f.received <= answers.size());
    FUZZ_CHECK(f.outOfOrder <= f.received);
    FUZZ_CHECK(f.longestLossRun <= f.lost);
    FUZZ_CHECK(f.lossHundredths <= 10000);
    FUZZ_CHECK(sent == 0 || f.lossHundredths == (f.lost * 20000ull + sent) / (2ull * sent));
    FUZZ_CHECK(f.answered == (f.received != 0));
    if (f.answered) {
        FUZZ_CHECK(f.minimum <= f.p50 && f.p50 <= f.p95 && f.p95 <= f.p99 && f.p99 <= f.maximum);
        FUZZ_CHECK(f.minimum <= f.mean && f.mean <= f.maximum);
        FUZZ_CHECK(f.standardDeviation <= f.maximum - f.minimum);
        FUZZ_CHECK(f.jitterRfc3550 <= f.maximum - f.minimum);
        FUZZ_CHECK(f.jitterMeanDifference <= f.maximum - f.minimum);
    } else {
        FUZZ_CHECK(f.minimum == 0 && f.maximum == 0 && f.mean == 0 && f.jitterRfc3550 == 0);
    }
    return 0;
}
