// The configuration read (KestruneReadConfiguration) against a careful
// caller that opens the adapter's two interface keys and reads each value
// once with RegQueryValueExW into a buffer it keeps: target 1.05 by the
// median of the per-round ratios. A third side, the careful caller plus a
// named mutex taken and released and one more key opened and queried, shows
// what a store lock and a check for an interrupted store would cost every
// reading (no target); the library takes them only after a store of the
// adapter came between. The benchmark writes a static configuration of its own under
// a made-up adapter in the prefix's registry and removes it at the end.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "KestruneApi.h"
#include "bench_timing.h"

using kestrune::bench::CompareInRounds;
using kestrune::bench::Comparison;
using kestrune::bench::Now;
using kestrune::bench::Spread;
using kestrune::bench::SpreadOf;

namespace {

constexpr double kRatioTarget = 1.05;
constexpr int kRounds = 21;
constexpr double kTurnSeconds = 0.05;

const wchar_t kAdapter[] = L"{6B1C0E2A-3D4F-4A5B-9C8D-7E6F5A4B3C2D}";
const std::wstring kIpv4Key =
    std::wstring(L"SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\") + kAdapter;
const std::wstring kIpv6Key =
    std::wstring(L"SYSTEM\\CurrentControlSet\\Services\\Tcpip6\\Parameters\\Interfaces\\") + kAdapter;

// What both sides read: the texts of the values, as a caller compares them.
struct Read {
    DWORD dhcp = 0;
    std::vector<std::wstring> addresses, masks, gateways, metrics, servers, ipv6Servers;
    std::wstring domain;
    bool operator==(const Read& o) const {
        return dhcp == o.dhcp && addresses == o.addresses && masks == o.masks && gateways == o.gateways &&
               metrics == o.metrics && servers == o.servers && ipv6Servers == o.ipv6Servers && domain == o.domain;
    }
};

bool SetValue(HKEY key, const wchar_t* name, DWORD type, const std::wstring& text) {
    return ::RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.data()),
                            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool WriteConfiguration() {
    HKEY ipv4 = nullptr, ipv6 = nullptr;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kIpv4Key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &ipv4,
                          nullptr) != ERROR_SUCCESS)
        return false;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kIpv6Key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &ipv6,
                          nullptr) != ERROR_SUCCESS)
        return false;
    const DWORD dhcp = 0;
    bool ok = ::RegSetValueExW(ipv4, L"EnableDHCP", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dhcp), 4) == 0;
    ok = ok && SetValue(ipv4, L"IPAddress", REG_MULTI_SZ, std::wstring(L"10.1.2.3\0" L"10.1.3.4\0", 18));
    ok = ok && SetValue(ipv4, L"SubnetMask", REG_MULTI_SZ, std::wstring(L"255.255.255.0\0" L"255.255.0.0\0", 26));
    ok = ok && SetValue(ipv4, L"DefaultGateway", REG_MULTI_SZ, std::wstring(L"10.1.2.254\0", 11));
    ok = ok && SetValue(ipv4, L"DefaultGatewayMetric", REG_MULTI_SZ, std::wstring(L"25\0", 3));
    ok = ok && SetValue(ipv4, L"NameServer", REG_SZ, L"10.1.2.53,10.1.3.53");
    ok = ok && SetValue(ipv4, L"Domain", REG_SZ, L"bench.example");
    ok = ok && SetValue(ipv6, L"NameServer", REG_SZ, L"fd00::53,fd00::54");
    ::RegCloseKey(ipv4);
    ::RegCloseKey(ipv6);
    return ok;
}

void RemoveConfiguration() {
    ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kIpv4Key.c_str());
    ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kIpv6Key.c_str());
}

// ---- the careful caller -------------------------------------------------------

// One buffer for every value, kept from read to read; a value larger than
// it is read again into a grown buffer.
std::vector<BYTE> g_buffer(1024);

// Reads `name` once; false when it is missing.
bool QueryOnce(HKEY key, const wchar_t* name, DWORD& type, DWORD& size) {
    for (;;) {
        size = static_cast<DWORD>(g_buffer.size());
        const LONG result = ::RegQueryValueExW(key, name, nullptr, &type, g_buffer.data(), &size);
        if (result == ERROR_MORE_DATA) {
            g_buffer.resize(size);
            continue;
        }
        return result == ERROR_SUCCESS;
    }
}

void SplitList(DWORD size, wchar_t separator, std::vector<std::wstring>& out) {
    const wchar_t* text = reinterpret_cast<const wchar_t*>(g_buffer.data());
    const std::size_t length = size / sizeof(wchar_t);
    std::size_t start = 0;
    for (std::size_t i = 0; i <= length; ++i) {
        const bool end = i == length || text[i] == L'\0' || text[i] == separator || text[i] == L' ';
        if (!end) continue;
        if (i > start) out.emplace_back(text + start, i - start);
        if (i < length && text[i] == L'\0' && separator != L'\0') break;
        start = i + 1;
    }
}

void ReadList(HKEY key, const wchar_t* name, std::vector<std::wstring>& out) {
    DWORD type = 0, size = 0;
    if (QueryOnce(key, name, type, size) && type == REG_MULTI_SZ) SplitList(size, L'\0', out);
}

void ReadServers(HKEY key, std::vector<std::wstring>& out) {
    DWORD type = 0, size = 0;
    if (QueryOnce(key, L"NameServer", type, size) && type == REG_SZ) SplitList(size, L',', out);
}

bool BareRead(Read& read) {
    HKEY ipv4 = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kIpv4Key.c_str(), 0, KEY_READ, &ipv4) != ERROR_SUCCESS) return false;
    DWORD type = 0, size = 0;
    if (QueryOnce(ipv4, L"EnableDHCP", type, size) && type == REG_DWORD && size == 4)
        std::memcpy(&read.dhcp, g_buffer.data(), 4);
    if (read.dhcp == 0) {
        ReadList(ipv4, L"IPAddress", read.addresses);
        ReadList(ipv4, L"SubnetMask", read.masks);
        ReadList(ipv4, L"DefaultGateway", read.gateways);
        ReadList(ipv4, L"DefaultGatewayMetric", read.metrics);
    }
    ReadServers(ipv4, read.servers);
    if (QueryOnce(ipv4, L"Domain", type, size) && type == REG_SZ)
        read.domain.assign(reinterpret_cast<const wchar_t*>(g_buffer.data()));
    ::RegCloseKey(ipv4);
    HKEY ipv6 = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kIpv6Key.c_str(), 0, KEY_READ, &ipv6) == ERROR_SUCCESS) {
        ReadServers(ipv6, read.ipv6Servers);
        ::RegCloseKey(ipv6);
    }
    return true;
}

// The careful caller plus what a lock across processes and a check for an
// unfinished store cost: a named mutex made, taken, released and closed, one
// more key opened and a value looked up in it.
const wchar_t kLockName[] = L"Local\\KestruneBenchConfigurationLock";
const wchar_t kJournalKey[] = L"SOFTWARE\\KestruneBench\\Journal";

bool LockedBareRead(Read& read) {
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, kLockName);
    if (mutex == nullptr) return false;
    ::WaitForSingleObject(mutex, INFINITE);
    HKEY journal = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kJournalKey, 0, KEY_READ, &journal) == ERROR_SUCCESS) {
        DWORD size = 0;
        ::RegQueryValueExW(journal, kAdapter, nullptr, nullptr, nullptr, &size);
        ::RegCloseKey(journal);
    }
    const bool ok = BareRead(read);
    ::ReleaseMutex(mutex);
    ::CloseHandle(mutex);
    return ok;
}

// ---- the library ----------------------------------------------------------------

KESTRUNE_CONFIGURATION g_record;

bool LibraryRead(Read& read) {
    g_record.cbSize = sizeof g_record;
    if (KestruneReadConfiguration(kAdapter, &g_record) != ERROR_SUCCESS) return false;
    read.dhcp = g_record.bDhcpEnabled ? 1 : 0;
    for (DWORD i = 0; i < g_record.cAddresses; ++i) read.addresses.emplace_back(g_record.addresses[i].szAddress);
    for (DWORD i = 0; i < g_record.cGateways; ++i) read.gateways.emplace_back(g_record.gateways[i].szAddress);
    for (DWORD i = 0; i < g_record.cDnsServers; ++i) read.servers.emplace_back(g_record.dnsServers[i].szAddress);
    for (DWORD i = 0; i < g_record.cIpv6DnsServers; ++i)
        read.ipv6Servers.emplace_back(g_record.ipv6DnsServers[i].szAddress);
    read.domain = g_record.szDnsSuffix;
    return true;
}

// The library gives prefix lengths and metrics as numbers: the comparison
// turns the bare side's texts into the same.
bool SameAsLibrary(const Read& bare, const Read& library) {
    if (bare.masks.size() != library.addresses.size()) return false;
    const std::vector<std::wstring> wantedMasks = {L"255.255.255.0", L"255.255.0.0"};
    const DWORD wantedPrefixes[] = {24, 16};
    for (std::size_t i = 0; i < bare.masks.size(); ++i)
        if (bare.masks[i] != wantedMasks[i] || g_record.addresses[i].dwPrefixLength != wantedPrefixes[i]) return false;
    if (bare.metrics.size() != 1 || std::wcstoul(bare.metrics[0].c_str(), nullptr, 10) != g_record.gateways[0].dwMetric)
        return false;
    Read trimmed = bare;
    trimmed.masks.clear();
    trimmed.metrics.clear();
    return trimmed == library;
}

// ---- timing ---------------------------------------------------------------------

template <class Work>
double TimeRun(Work work, int calls) {
    const double start = Now();
    for (int i = 0; i < calls; ++i) {
        Read read;
        if (!work(read)) return 1e9;
    }
    return (Now() - start) / calls;
}

template <class A, class B>
Comparison Compare(A library, B other, int calls) {
    return CompareInRounds(
        kRounds, [&] { return TimeRun(library, calls); }, [&] { return TimeRun(other, calls); });
}

void Print(const char* what, const Comparison& c, bool target) {
    std::printf("%-40s %8.1f %8.1f us  ratio %.3f / %.3f / %.3f  %s\n", what, c.library.median * 1e6,
                c.other.median * 1e6, c.ratio.min, c.ratio.median, c.ratio.max,
                !target                             ? "(no target)"
                : c.ratio.median <= kRatioTarget ? "PASS"
                                                 : "MISS");
}

}  // namespace

int main() {
    if (!WriteConfiguration()) {
        std::printf("FAILED: could not write the adapter's values\n");
        RemoveConfiguration();
        return 2;
    }
    Read bare, locked, library;
    if (!BareRead(bare) || !LockedBareRead(locked) || !LibraryRead(library) || !(bare == locked) ||
        !SameAsLibrary(bare, library)) {
        std::printf("FAILED: the sides read different values\n");
        RemoveConfiguration();
        return 2;
    }
    const double once = std::max(TimeRun(BareRead, 20), 1e-6);
    const int calls = std::max(1, static_cast<int>(kTurnSeconds / once));
    std::printf("configuration read, %d reads a turn, %d rounds (%d-bit); median us a read: library, other\n", calls,
                kRounds, static_cast<int>(sizeof(void*) * 8));
    const Comparison careful = Compare(LibraryRead, BareRead, calls);
    Print("library / careful caller", careful, true);
    Print("library / careful caller with a lock", Compare(LibraryRead, LockedBareRead, calls), false);
    Print("careful caller with a lock / without", Compare(LockedBareRead, BareRead, calls), false);
    RemoveConfiguration();
    const bool met = careful.ratio.median <= kRatioTarget;
    std::printf("verdict: configuration read %s (median %.3f, target %.2f)\n", met ? "PASS" : "MISS",
                careful.ratio.median, kRatioTarget);
    return met ? 0 : 1;
}
