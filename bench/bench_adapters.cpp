// Times CAdapterInfo::GetAdapterInfoEx on 1, 16 and 256 adapters with stored
// settings against the platform work that such a call cannot avoid: the two
// adapter-list calls with their block, and per adapter the registry opens,
// queries and closes of its connection key and its interface key.
//
// The adapter list comes from the in-memory IP Helper of the tests, on both
// sides, so both pay the same list cost; the connection keys and the stored
// TCP/IP values are real keys in Wine's registry, created before timing and
// removed afterwards.
//
// Each size is measured in several rounds, the sizes taking turns, with fresh
// keys for every round; every figure is the median over the rounds of each
// round's median per call, with the spread (min / median / max) beside it.
//
// Targets: the library within 1.2x of the bare work at every size, and a
// per-adapter cost at 256 adapters within 1.5x of that at 16 (linear growth).
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Kestrune.h"
#include "frame/system_calls.h"
#include "support/fake_ip_helper.h"
#include "support/record_text.h"
#include "support/test_registry.h"
#include "bench_timing.h"

using kestrune::bench::Median;
using kestrune::bench::Now;
using kestrune::test::ConnectionKeyOf;
using kestrune::test::EthernetAdapter;
using kestrune::test::FakeIpHelper;
using kestrune::test::InterfaceKeyOf;
using kestrune::test::NewAdapterName;
using kestrune::test::SettingsText;
using kestrune::test::TestConnectionKey;
using kestrune::test::TestKey;

namespace {

constexpr double kRatioTarget = 1.2;
constexpr double kLinearityTarget = 1.5;
// Rounds over all sizes; in each, a size is measured for about this long,
// and with at least this many calls of each side.
constexpr int kRounds = 5;
constexpr double kSecondsPerSize = 1.0;
constexpr size_t kMinimumCalls = 21;

// What the sanity check expects GetAdapterInfoEx to read for every adapter.
const char kExpectedSettings[] =
    "dhcp=0 autodns=0 ip=[10.0.0.5/255.255.255.0,10.0.0.6/255.255.0.0] gw=[10.0.0.1/1] "
    "dns=[10.0.0.1/,10.0.0.2/]";
const char kConnectionName[] = "Bench Connection";
constexpr DWORD kMediaSubType = 2;

// N Ethernet adapters served in memory, each with a connection key and an
// interface key holding static settings. Everything goes with the object.
class StoredAdapters {
public:
    explicit StoredAdapters(int count) {
        for (int i = 0; i < count; ++i) {
            const std::string name = NewAdapterName();
            ipHelper_.adapters.push_back(EthernetAdapter(name, static_cast<DWORD>(i + 1)));
            auto connection = std::make_unique<TestConnectionKey>(name);
            connection->SetText("Name", kConnectionName);
            connection->SetDword("MediaSubType", kMediaSubType);
            auto settings = std::make_unique<TestKey>(InterfaceKeyOf(name));
            settings->SetDword("EnableDHCP", 0);
            settings->SetMultiString("IPAddress", std::string("10.0.0.5\0"
                                                              "10.0.0.6\0\0",
                                                              20));
            settings->SetMultiString("SubnetMask", std::string("255.255.255.0\0"
                                                               "255.255.0.0\0\0",
                                                               27));
            settings->SetMultiString("DefaultGateway", std::string("10.0.0.1\0\0", 10));
            settings->SetMultiString("DefaultGatewayMetric", std::string("1\0\0", 3));
            settings->SetText("NameServer", "10.0.0.1,10.0.0.2");
            keys_.push_back(std::move(connection));
            keys_.push_back(std::move(settings));
            // The paths exactly as the library opens them.
            paths_.push_back({ConnectionKeyOf(name) + "\\", InterfaceKeyOf(name)});
        }
    }

    struct Paths {
        std::string connection;
        std::string settings;
    };
    const std::vector<Paths>& paths() const { return paths_; }
    size_t size() const { return paths_.size(); }

private:
    FakeIpHelper ipHelper_;
    std::vector<std::unique_ptr<TestKey>> keys_;
    std::vector<Paths> paths_;
};

// One registry value read into a buffer of `bytes` bytes.
LONG QueryInto(HKEY key, const char* name, void* buffer, DWORD bytes) {
    DWORD type = 0;
    return ::RegQueryValueExA(key, name, nullptr, &type, static_cast<BYTE*>(buffer), &bytes);
}

HKEY OpenKey(const std::string& path) {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

// The platform calls of one GetAdapterInfoEx call, made directly; gives the
// number of calls that succeeded (the sanity check compares it).
int BareWork(const StoredAdapters& stored) {
    int succeeded = 0;
    const auto getAdaptersInfo = kestrune::sys::g_replacements.GetAdaptersInfo;
    ULONG size = 0;
    if (getAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW) return succeeded;
    HGLOBAL block = ::GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size);
    if (block != nullptr && getAdaptersInfo(static_cast<IP_ADAPTER_INFO*>(block), &size) == NO_ERROR) {
        succeeded += 2;
        size_t position = 0;
        for (const IP_ADAPTER_INFO* adapter = static_cast<const IP_ADAPTER_INFO*>(block); adapter != nullptr;
             adapter = adapter->Next, ++position) {
            const StoredAdapters::Paths& paths = stored.paths()[position];
            if (HKEY key = OpenKey(paths.connection)) {
                char name[256] = {};
                succeeded += 1 + (QueryInto(key, "Name", name, sizeof name) == ERROR_SUCCESS);
                ::RegCloseKey(key);
            }
            if (HKEY key = OpenKey(paths.connection)) {
                DWORD subType = 0;
                succeeded += 1 + (QueryInto(key, "MediaSubType", &subType, sizeof subType) == ERROR_SUCCESS);
                ::RegCloseKey(key);
            }
            if (HKEY key = OpenKey(paths.settings)) {
                ++succeeded;
                DWORD dhcp = 0;
                succeeded += QueryInto(key, "EnableDHCP", &dhcp, sizeof dhcp) == ERROR_SUCCESS;
                for (const char* value :
                     {"IPAddress", "SubnetMask", "DefaultGateway", "DefaultGatewayMetric", "NameServer"}) {
                    char buffer[256] = {};
                    succeeded += QueryInto(key, value, buffer, sizeof buffer) == ERROR_SUCCESS;
                }
                ::RegCloseKey(key);
            }
        }
    }
    ::GlobalFree(block);
    return succeeded;
}

// The library's call as a client makes it: into an empty vector, which is
// then released.
size_t LibraryWork() {
    std::vector<_ADAPTER_INFO> records;
    CAdapterInfo::GetAdapterInfoEx(records);
    return records.size();
}

bool Check(const StoredAdapters& stored) {
    std::vector<_ADAPTER_INFO> records;
    if (CAdapterInfo::GetAdapterInfoEx(records) != 0 || records.size() != stored.size()) {
        std::printf("sanity check: GetAdapterInfoEx gave %u records, expected %u\n",
                    static_cast<unsigned>(records.size()), static_cast<unsigned>(stored.size()));
        return false;
    }
    for (const _ADAPTER_INFO& record : records) {
        if (SettingsText(record) != kExpectedSettings || record.strConnectionName != kConnectionName ||
            record.eMediaSubType != kMediaSubType) {
            std::printf("sanity check: unexpected record %s %s: %s\n", record.strAdapterName.c_str(),
                        record.strConnectionName.c_str(), SettingsText(record).c_str());
            return false;
        }
    }
    // 2 list calls; per adapter 2 opens + 2 queries of the connection key,
    // 1 open + 6 queries of the interface key.
    const int expected = 2 + 11 * static_cast<int>(stored.size());
    const int succeeded = BareWork(stored);
    if (succeeded != expected) {
        std::printf("sanity check: %d of the bare platform calls succeeded, expected %d\n", succeeded, expected);
        return false;
    }
    return true;
}

// Seconds taken by one call of `work`.
template <class Work>
double TimeCall(Work work) {
    const double start = Now();
    work();
    return Now() - start;
}

struct Point {
    int adapters;
    double library;  // seconds per call
    double bare;
};

// Library and bare calls alternate one by one, in turns of either order, so
// that whatever else the machine does falls on both alike; each side gives
// the median of its calls.
Point Measure(const StoredAdapters& stored) {
    const auto library = [] { LibraryWork(); };
    const auto bare = [&stored] { BareWork(stored); };
    library();
    bare();
    std::vector<double> libraryTimes;
    std::vector<double> bareTimes;
    const double start = Now();
    while (libraryTimes.size() < kMinimumCalls || Now() - start < kSecondsPerSize) {
        if (libraryTimes.size() % 2 == 0) {
            libraryTimes.push_back(TimeCall(library));
            bareTimes.push_back(TimeCall(bare));
        } else {
            bareTimes.push_back(TimeCall(bare));
            libraryTimes.push_back(TimeCall(library));
        }
    }
    return {static_cast<int>(stored.size()), Median(libraryTimes), Median(bareTimes)};
}

struct Spread {
    double min, median, max;
};

Spread SpreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

}  // namespace

int main() {
    const int sizes[] = {1, 16, 256};
    constexpr std::size_t kSizes = sizeof sizes / sizeof sizes[0];
    // For each size, the library's and the bare side's median per call in
    // each round.
    std::vector<double> library[kSizes], bare[kSizes];
    for (int round = 0; round < kRounds; ++round) {
        for (std::size_t i = 0; i < kSizes; ++i) {
            StoredAdapters stored(sizes[i]);
            if (!Check(stored)) return 2;
            const Point point = Measure(stored);
            library[i].push_back(point.library);
            bare[i].push_back(point.bare);
        }
    }

    std::printf(
        "GetAdapterInfoEx against the bare platform work (%d rounds; per call, the median over rounds of "
        "each round's median)\n\n",
        kRounds);
    std::printf("%8s %30s %14s %8s %16s\n", "adapters", "library us (min/median/max)", "bare us", "ratio",
                "library us/ad.");
    for (std::size_t i = 0; i < kSizes; ++i) {
        const Spread lib = SpreadOf(library[i]);
        const double bareMedian = SpreadOf(bare[i]).median;
        std::printf("%8d %9.1f / %8.1f / %8.1f %14.1f %8.3f %16.2f\n", sizes[i], lib.min * 1e6, lib.median * 1e6,
                    lib.max * 1e6, bareMedian * 1e6, lib.median / bareMedian, lib.median * 1e6 / sizes[i]);
    }
    std::printf("\n");
    for (std::size_t i = 0; i < kSizes; ++i) {
        const double ratio = SpreadOf(library[i]).median / SpreadOf(bare[i]).median;
        std::printf("%s ratio at %d adapters: %.3f (target <= %.1f)\n", ratio <= kRatioTarget ? "PASS" : "MISS",
                    sizes[i], ratio, kRatioTarget);
    }
    // Growth of the per-adapter cost from 16 to 256 adapters: from the
    // medians over all rounds, with the spread of the rounds' own growth.
    std::vector<double> growths;
    for (int round = 0; round < kRounds; ++round) {
        growths.push_back((library[2][round] / sizes[2]) / (library[1][round] / sizes[1]));
    }
    const double growth = (SpreadOf(library[2]).median / sizes[2]) / (SpreadOf(library[1]).median / sizes[1]);
    const Spread spread = SpreadOf(growths);
    std::printf(
        "%s linearity: per-adapter cost at 256 / at 16 = %.3f (per round %.3f / %.3f / %.3f; "
        "target <= %.1f)\n",
        growth <= kLinearityTarget ? "PASS" : "MISS", growth, spread.min, spread.median, spread.max, kLinearityTarget);
    std::fflush(stdout);
    return 0;
}
