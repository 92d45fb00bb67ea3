// Times one comparison of the change watch while nothing changes, on the
// system's own tables (bench_watch.sh runs it in private network namespaces
// of 4, 64 and 256 interfaces):
//   - today's reading (the adapter list and the interface table) against the
//     new one (the unicast address table and the interface table), each
//     with its comparison against what was seen; wall time and the thread's
//     CPU time, the sides alternating, in either order by turns;
//   - what 1, 8 and 32 registrations of one interval cost per interval (the
//     process's CPU time while they run), and the ratio against one.
// Both readings are checked to give the same records before timing.
// Targets: the new comparison at most 0.5x today's at 256 interfaces and no
// slower at 4; 8 registrations at most 1.5x one.
#include <winsock2.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "KestruneApi.h"
#include "adapter/change_watch.h"
#include "bench_timing.h"

using kestrune::bench::Now;
using kestrune::bench::Spread;
using kestrune::bench::SpreadOf;
using kestrune::watch::AdapterSet;
using kestrune::watch::WatchedAdapter;

namespace {

constexpr int kRounds = 15;

double Seconds(const FILETIME& time) {
    return (static_cast<double>(time.dwHighDateTime) * 4294967296.0 + time.dwLowDateTime) / 1e7;
}

double ThreadCpu() {
    FILETIME created, exited, kernel, user;
    ::GetThreadTimes(::GetCurrentThread(), &created, &exited, &kernel, &user);
    return Seconds(kernel) + Seconds(user);
}

double ProcessCpu() {
    FILETIME created, exited, kernel, user;
    ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
    return Seconds(kernel) + Seconds(user);
}

bool SameRecords(const std::vector<WatchedAdapter>& a, const std::vector<WatchedAdapter>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const WatchedAdapter& x = a[i];
        const WatchedAdapter& y = b[i];
        if (x.luid != y.luid || x.ifIndex != y.ifIndex || x.operStatus != y.operStatus ||
            x.mediaState != y.mediaState || x.addresses.size() != y.addresses.size())
            return false;
        for (std::size_t j = 0; j < x.addresses.size(); ++j) {
            if (!kestrune::watch::SameAddress(x.addresses[j], y.addresses[j]) ||
                x.addresses[j].ip.scopeId != y.addresses[j].ip.scopeId)
                return false;
        }
    }
    return true;
}

struct Times {
    std::vector<double> wall, cpu;
};

void TimeOnce(const std::function<void()>& work, Times& times) {
    const double wall = Now();
    const double cpu = ThreadCpu();
    work();
    times.cpu.push_back(ThreadCpu() - cpu);
    times.wall.push_back(Now() - wall);
}

void PrintRatio(const char* what, const std::vector<double>& ours, const std::vector<double>& theirs) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.size(); ++i) ratios.push_back(theirs[i] > 0 ? ours[i] / theirs[i] : 1.0);
    const Spread r = SpreadOf(ratios);
    const Spread o = SpreadOf(ours);
    const Spread t = SpreadOf(theirs);
    std::printf("  %-5s new %8.3f ms, today %8.3f ms (medians); new / today per round %.3f / %.3f / %.3f\n", what,
                o.median * 1e3, t.median * 1e3, r.min, r.median, r.max);
}

void WINAPI Ignore(void*, const KESTRUNE_CHANGE*) {}

// The process's CPU time per interval while `count` registrations of
// `interval` run, over `intervals` intervals.
double RegistrationsCost(int count, DWORD interval, int intervals) {
    std::vector<HKESTRUNE_WATCH> watches;
    for (int i = 0; i < count; ++i) {
        HKESTRUNE_WATCH watch = nullptr;
        if (KestruneWatchChanges(&Ignore, nullptr, interval, &watch) == ERROR_SUCCESS) watches.push_back(watch);
    }
    ::Sleep(interval);  // every registration past its first comparison
    const double cpu = ProcessCpu();
    ::Sleep(interval * intervals);
    const double spent = ProcessCpu() - cpu;
    for (HKESTRUNE_WATCH watch : watches) KestruneCancelWatch(watch);
    if (static_cast<int>(watches.size()) != count) std::printf("  only %zu registrations started\n", watches.size());
    return spent / intervals;
}

}  // namespace

int main() {
    std::vector<WatchedAdapter> seen;
    AdapterSet set;
    if (kestrune::watch::ReadWatchedAdapters(seen, &set) != ERROR_SUCCESS) {
        std::printf("the adapter list cannot be read\n");
        return 1;
    }
    std::vector<WatchedAdapter> fromTables;
    const DWORD tables = kestrune::watch::ReadWatchedTables(set, fromTables);
    if (tables != ERROR_SUCCESS) {
        std::printf("the tables cannot be read (%lu): every comparison reads the adapter list\n", tables);
        return 1;
    }
    std::size_t addresses = 0;
    for (const WatchedAdapter& adapter : seen) addresses += adapter.addresses.size();
    const bool equal = SameRecords(seen, fromTables);
    std::printf("%zu adapters, %zu addresses, %zu interface table rows; the two readings give %s\n", seen.size(),
                addresses, set.tableLuids.size(),
                equal ? "equal records" : "different records");
    if (!equal) {
        for (const auto* list : {&seen, &fromTables}) {
            std::printf(list == &seen ? " the adapter list:\n" : " the tables:\n");
            for (const WatchedAdapter& a : *list) {
                std::printf("  luid %llx index %u oper %u media %u:", static_cast<unsigned long long>(a.luid),
                            a.ifIndex, a.operStatus, a.mediaState);
                for (const auto& address : a.addresses)
                    std::printf(" %ls/%u%%%u", kestrune::AddressText(address.ip).c_str(), address.prefixLength,
                                address.ip.scopeId);
                std::printf("\n");
            }
        }
        return 1;
    }

    // One comparison each way; per round, the sides in either order.
    const int repeats = seen.size() < 16 ? 20 : 1;
    Times today, ours;
    bool changed = false;
    const auto todays = [&] {
        for (int i = 0; i < repeats; ++i) {
            std::vector<WatchedAdapter> now;
            kestrune::watch::ReadWatchedAdapters(now);
            changed |= !kestrune::watch::DiffAdapters(seen, now).empty();
        }
    };
    const auto news = [&] {
        for (int i = 0; i < repeats; ++i) {
            std::vector<WatchedAdapter> now;
            changed |= kestrune::watch::ReadWatchedTables(set, now) != ERROR_SUCCESS ||
                       !kestrune::watch::DiffAdapters(seen, now).empty();
        }
    };
    for (int round = 0; round < kRounds; ++round) {
        if (round % 2 == 0) {
            TimeOnce(todays, today);
            TimeOnce(news, ours);
        } else {
            TimeOnce(news, ours);
            TimeOnce(todays, today);
        }
    }
    for (auto* times : {&today, &ours}) {
        for (double& t : times->wall) t /= repeats;
        for (double& t : times->cpu) t /= repeats;
    }
    std::printf("one comparison while nothing changes (%d rounds%s; min / median / max of the per-round ratios)%s\n",
                kRounds, repeats > 1 ? ", 20 comparisons a round" : "", changed ? " -- a change came between" : "");
    PrintRatio("wall", ours.wall, today.wall);
    PrintRatio("cpu", ours.cpu, today.cpu);
    const double wallRatio = SpreadOf([&] {
                                 std::vector<double> r;
                                 for (int i = 0; i < kRounds; ++i) r.push_back(ours.wall[i] / today.wall[i]);
                                 return r;
                             }())
                                 .median;
    const double target = seen.size() >= 200 ? 0.5 : seen.size() < 16 ? 1.0 : 0.0;
    if (target > 0)
        std::printf("  target: new / today <= %.1f by wall time: %s\n", target, wallRatio <= target ? "met" : "MISSED");

    constexpr DWORD kInterval = 250;
    constexpr int kIntervals = 20;
    std::printf("registrations of one interval (%lu ms), the process's CPU per interval over %d intervals:\n",
                kInterval, kIntervals);
    const double one = RegistrationsCost(1, kInterval, kIntervals);
    std::printf("  %2d: %8.3f ms\n", 1, one * 1e3);
    for (int count : {8, 32}) {
        const double cost = RegistrationsCost(count, kInterval, kIntervals);
        std::printf("  %2d: %8.3f ms (%.2fx one)%s\n", count, cost * 1e3, one > 0 ? cost / one : 0.0,
                    count == 8 ? (cost <= 1.5 * one ? "; target <= 1.5x: met" : "; target <= 1.5x: MISSED") : "");
    }
    std::fflush(stdout);
    return 0;
}
