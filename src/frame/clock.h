// A monotonic clock in microseconds (and milliseconds), from the system's
// highest-resolution counter: the timings of the diagnosis's stages, the
// line-quality probes (the platform's echo call itself reports whole
// milliseconds) and the reachability check's deadline.
#ifndef KESTRUNE_CLOCK_H
#define KESTRUNE_CLOCK_H

#include <windows.h>

#include <cstdint>

namespace kestrune {

class Clock {
public:
    Clock() {
        ::QueryPerformanceFrequency(&frequency_);
        if (frequency_.QuadPart == 0) frequency_.QuadPart = 1;
    }
    std::uint64_t Microseconds() const {
        LARGE_INTEGER now;
        ::QueryPerformanceCounter(&now);
        // Split so that the product does not overflow at high frequencies.
        const auto ticks = static_cast<std::uint64_t>(now.QuadPart);
        const auto frequency = static_cast<std::uint64_t>(frequency_.QuadPart);
        return ticks / frequency * 1000000ull + ticks % frequency * 1000000ull / frequency;
    }

    std::uint64_t Milliseconds() const { return Microseconds() / 1000; }

private:
    LARGE_INTEGER frequency_{};
};

}  // namespace kestrune

#endif  // KESTRUNE_CLOCK_H
