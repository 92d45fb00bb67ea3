// Times one comparison of the change watch while nothing changes, on the
// system's own tables (bench_watch.sh runs it in private network namespaces
// of 4, 64 and 256 interfaces):
//   - today's reading (the adapter list and the interface table) against the
//     new one (the unicast address table and the interface table), each
//     with its comparison against what was seen; wall time, the thread's
//     CPU time and that of every process of the Wine prefix (much of the
//     work is done in Wine's services), the sides alternating, in either
//     order by turns;
//   - the adapter snapshot without the interface table against with it;
//   - what 1, 8 and 32 registrations of one interval cost per interval (the
//     prefix's CPU time while they run), and the ratio against one.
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
#include <sstream>
#include <string>
#include <vector>

#include "KestruneApi.h"
#include "watch/change_watch.h"
#include "bench_timing.h"
#include "prefix_cpu.h"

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

using kestrune::bench::PrefixProcesses;
using kestrune::bench::ReadAll;

// The CPU time of every process of this program's Wine prefix (the program,
// its wineserver and the service that answers IP Helper's queries), from
// Linux's /proc through Wine's Z: drive: under Wine much of a reading's work
// is done outside the calling process. Seconds at /proc's resolution (10 ms
// a process); -1 where it cannot be read (not under Wine).
double PrefixCpu() {
    static const std::vector<std::string> folders = PrefixProcesses();
    if (folders.empty()) return -1;
    double seconds = 0;
    for (const std::string& folder : folders) {
        // The fields after the command's closing parenthesis: state, then
        // 10 more, then user and system time in ticks of 1/100 s.
        const std::string stat = ReadAll(folder + "stat");
        const std::size_t end = stat.rfind(')');
        if (end == std::string::npos) continue;
        std::istringstream fields(stat.substr(end + 1));
        std::string field;
        double user = 0, system = 0;
        for (int i = 0; i < 13 && fields >> field; ++i) {
            if (i == 11) user = std::atof(field.c_str());
            if (i == 12) system = std::atof(field.c_str());
        }
        seconds += (user + system) / 100.0;
    }
    return seconds;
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
    std::vector<double> wall, cpu, wine;
};

void TimeOnce(const std::function<void()>& work, Times& times) {
    const double wine = PrefixCpu();
    const double wall = Now();
    const double cpu = ThreadCpu();
    work();
    times.cpu.push_back(ThreadCpu() - cpu);
    times.wall.push_back(Now() - wall);
    times.wine.push_back(PrefixCpu() - wine);
}

void PrintRatio(const char* what, const std::vector<double>& ours, const std::vector<double>& theirs,
                const char* oursName = "new", const char* theirsName = "today") {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.size(); ++i) ratios.push_back(theirs[i] > 1e-9 ? ours[i] / theirs[i] : 1.0);
    const Spread r = SpreadOf(ratios);
    const Spread o = SpreadOf(ours);
    const Spread t = SpreadOf(theirs);
    std::printf("  %-4s %s %8.3f ms, %s %8.3f ms (medians); %s / %s per round %.3f / %.3f / %.3f\n", what, oursName,
                o.median * 1e3, theirsName, t.median * 1e3, oursName, theirsName, r.min, r.median, r.max);
}

void WINAPI Ignore(void*, const KESTRUNE_CHANGE*) {}

// The CPU time of the prefix (else of the process).
double CpuNow() {
    const double wine = PrefixCpu();
    return wine >= 0 ? wine : ProcessCpu();
}

// The CPU time per interval while `count` registrations of `interval` run,
// over `intervals` intervals.
double RegistrationsCost(int count, DWORD interval, int intervals) {
    std::vector<HKESTRUNE_WATCH> watches;
    for (int i = 0; i < count; ++i) {
        HKESTRUNE_WATCH watch = nullptr;
        if (KestruneWatchChanges(&Ignore, nullptr, interval, &watch) == ERROR_SUCCESS) watches.push_back(watch);
    }
    ::Sleep(interval);  // every registration past its first comparison
    const double cpu = CpuNow();
    ::Sleep(interval * intervals);
    const double spent = CpuNow() - cpu;
    for (HKESTRUNE_WATCH watch : watches) KestruneReleaseWatch(watch);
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
                addresses, set.tableLuids.size(), equal ? "equal records" : "different records");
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
        for (double& t : times->wine) t /= repeats;
    }
    std::printf("one comparison while nothing changes (%d rounds%s; min / median / max of the per-round ratios)%s\n",
                kRounds, repeats > 1 ? ", 20 comparisons a round" : "", changed ? " -- a change came between" : "");
    PrintRatio("wall", ours.wall, today.wall);
    PrintRatio("cpu", ours.cpu, today.cpu);
    if (PrefixCpu() >= 0) PrintRatio("wine", ours.wine, today.wine);
    const double wallRatio = SpreadOf([&] {
                                 std::vector<double> r;
                                 for (int i = 0; i < kRounds; ++i) r.push_back(ours.wall[i] / today.wall[i]);
                                 return r;
                             }())
                                 .median;
    const double target = seen.size() >= 200 ? 0.5 : seen.size() < 16 ? 1.0 : 0.0;
    if (target > 0)
        std::printf("  target: new / today <= %.1f by wall time: %s\n", target, wallRatio <= target ? "met" : "MISSED");

    // The adapter snapshot with and without the interface table.
    std::vector<double> full, lean;
    const auto snapshot = [](DWORD flags) {
        HKESTRUNE_ADAPTERS adapters = nullptr;
        if (KestruneGetAdaptersEx(flags, &adapters) == ERROR_SUCCESS) KestruneReleaseAdapters(adapters);
    };
    for (int round = 0; round < kRounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool withTable = (round + turn) % 2 == 0;
            const double start = Now();
            for (int i = 0; i < repeats; ++i) snapshot(withTable ? 0 : KESTRUNE_ADAPTERS_NO_MEDIA_STATE);
            (withTable ? full : lean).push_back((Now() - start) / repeats);
        }
    }
    std::printf(
        "the adapter snapshot without the interface table (KESTRUNE_ADAPTERS_NO_MEDIA_STATE) against with it:\n");
    PrintRatio("wall", lean, full, "without", "with");

    constexpr DWORD kInterval = KESTRUNE_WATCH_DEFAULT_INTERVAL;
    constexpr int kIntervals = 10;
    std::printf("registrations of one interval (%lu ms), CPU per interval (%s) over %d intervals:\n", kInterval,
                PrefixCpu() >= 0 ? "every process of the prefix" : "the process", kIntervals);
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
