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

struct Comparison {
    Spread library, other;
    Spread ratio;  // of each round: library / other
};

// Rounds of three turns a side, which side goes first alternating; each
// side's fastest turn stands for the round (the machine is shared: a turn
// that another process interrupted says nothing about either side).
// `library()` and `other()` each time one turn, in seconds.
template <class A, class B>
Comparison CompareInRounds(int rounds, A library, B other) {
    std::vector<double> a, b, ratios;
    for (int round = 0; round < rounds; ++round) {
        double l = 1e9, o = 1e9;
        for (int turn = 0; turn < 3; ++turn) {
            if ((round + turn) % 2 == 0) {
                l = std::min(l, library());
                o = std::min(o, other());
            } else {
                o = std::min(o, other());
                l = std::min(l, library());
            }
        }
        a.push_back(l);
        b.push_back(o);
        ratios.push_back(l / o);
    }
    return {SpreadOf(a), SpreadOf(b), SpreadOf(ratios)};
}

}  // namespace kestrune::bench

#endif  // KESTRUNE_BENCH_TIMING_H
