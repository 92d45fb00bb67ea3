// Timing helpers shared by the benchmarks.
#ifndef KESTRUNE_BENCH_TIMING_H
#define KESTRUNE_BENCH_TIMING_H

#include <windows.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace kestrune::bench {

// Seconds on the performance counter.
inline double Now() {
    static const double frequency = [] {
        LARGE_INTEGER value;
        ::QueryPerformanceFrequency(&value);
        return static_cast<double>(value.QuadPart);
    }();
    LARGE_INTEGER value;
    ::QueryPerformanceCounter(&value);
    return static_cast<double>(value.QuadPart) / frequency;
}

struct Spread {
    double min;
    double median;
    double max;
};

// Smallest, middle and largest of at least one value.
inline Spread SpreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

inline double Median(std::vector<double> values) { return SpreadOf(std::move(values)).median; }

}  // namespace kestrune::bench

#endif  // KESTRUNE_BENCH_TIMING_H
