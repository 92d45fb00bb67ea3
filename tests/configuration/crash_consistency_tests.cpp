// A store killed at any instant: a child process applies two records to one
// adapter in turn and is killed (TerminateProcess) at a random moment; the
// next reading, comparison or apply of the library finds the one record or
// the other in both keys, never a mixture, and no journal left behind. And
// while the child stores, every reading and comparison in this process sees
// one record whole.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <random>
#include <string>

#include "KestruneApi.h"
#include "adapter/interrupted_store.h"
#include "configuration/two_records.h"
#include "support/fake_configuration.h"
#include "support/registry_values.h"
#include "support/test_registry.h"

using kestrune::test::FakeConfigurationPlatform;
using kestrune::test::FilledTestKey;
using kestrune::test::RegistryValues;
using kestrune::test::Sz;

namespace {

std::string Ipv6KeyOf(const std::string& name) {
    return "SYSTEM\\CurrentControlSet\\Services\\Tcpip6\\Parameters\\Interfaces\\" + name;
}

// A fresh adapter with both interface keys holding something of their own.
struct Adapter {
    std::string name = kestrune::test::NewAdapterName();
    std::wstring wide{name.begin(), name.end()};
    FilledTestKey ipv4{kestrune::test::InterfaceKeyOf(name), {{"Lease", Sz("untouched")}}};
    FilledTestKey ipv6{Ipv6KeyOf(name), {{"Dhcpv6Iaid", Sz("untouched")}}};
    RegistryValues Both() const {
        RegistryValues both;
        for (const auto& [name, value] : ipv4.Values()) both["4:" + name] = value;
        for (const auto& [name, value] : ipv6.Values()) both["6:" + name] = value;
        return both;
    }
};

// Whether a journal of the adapter is pending.
bool JournalPending(const std::string& adapterName) {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kestrune::kJournalKey, 0, KEY_READ | KEY_WOW64_64KEY, &key) !=
        ERROR_SUCCESS)
        return false;
    const bool pending =
        ::RegQueryValueExA(key, adapterName.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    ::RegCloseKey(key);
    return pending;
}

std::wstring ChildPath() {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring text(path);
    return text.substr(0, text.find_last_of(L'\\') + 1) + L"apply_loop_child.exe";
}

// Spins for `microseconds`: the kill lands at an instant of its own, finer
// than the scheduler's sleeps.
void Spin(long long microseconds) {
    LARGE_INTEGER frequency, start, now;
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&start);
    do {
        ::QueryPerformanceCounter(&now);
    } while ((now.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart < microseconds);
}

// The child storing the two records in turn, from its first store on.
struct StoringChild {
    PROCESS_INFORMATION process{};
    HANDLE ready = nullptr;
    bool Start(const std::wstring& adapter, HANDLE readyEvent, const std::wstring& readyName) {
        ::ResetEvent(readyEvent);
        const std::wstring child = ChildPath();
        std::wstring commandLine = L"\"" + child + L"\" " + adapter + L" " + readyName;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (!::CreateProcessW(child.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &process))
            return false;
        const HANDLE both[2] = {readyEvent, process.hProcess};
        return ::WaitForMultipleObjects(2, both, FALSE, 30000) == WAIT_OBJECT_0;
    }
    bool Kill() {
        const bool killed = ::TerminateProcess(process.hProcess, 9) != 0 &&
                            ::WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0;
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        return killed;
    }
};

}  // namespace

TEST(ConfigurationCrash, AStoreKilledAtAnyInstantLeavesOneRecordWholeInBothKeys) {
    KESTRUNE_CONFIGURATION records[2];
    kestrune::test::TwoRecords(records);
    // What each record leaves in both keys, applied here without a kill.
    RegistryValues whole[2];
    {
        FakeConfigurationPlatform platform;
        for (int i = 0; i < 2; ++i) {
            Adapter reference;
            ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
                      KestruneApplyConfiguration(reference.wide.c_str(), &records[i]));
            whole[i] = reference.Both();
        }
    }
    ASSERT_NE(whole[0], whole[1]);

    Adapter adapter;
    const std::wstring readyName = L"KestruneCrashReady" + std::to_wstring(::GetCurrentProcessId());
    const HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, readyName.c_str());
    ASSERT_NE(nullptr, ready);
    std::mt19937 random(20270102);
    int interrupted = 0;
    const int kills = 60;
    for (int kill = 0; kill < kills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        StoringChild storing;
        ASSERT_TRUE(storing.Start(adapter.wide, ready, readyName)) << "the child ended by itself";
        Spin(std::uniform_int_distribution<long long>(0, 20000)(random));
        ASSERT_TRUE(storing.Kill());

        if (JournalPending(adapter.name)) ++interrupted;
        // The next call of the library that touches the adapter: a reading,
        // or a comparison, in turn.
        if (kill % 2 == 0) {
            KESTRUNE_CONFIGURATION read;
            std::memset(&read, 0, sizeof read);
            read.cbSize = sizeof read;
            ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneReadConfiguration(adapter.wide.c_str(), &read));
        } else {
            DWORD changed = 0;
            ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
                      KestruneCompareConfiguration(adapter.wide.c_str(), &records[0], &changed));
        }
        const RegistryValues now = adapter.Both();
        EXPECT_TRUE(now == whole[0] || now == whole[1]) << "a mixture of both records";
        EXPECT_FALSE(JournalPending(adapter.name));
    }
    ::CloseHandle(ready);
    // The kills did land in the middle of stores.
    EXPECT_GT(interrupted, 0);
    std::printf("%d of %d kills interrupted a store\n", interrupted, kills);
}

// Readings and comparisons in a loop while another process stores the two
// records in turn: each one sees the one record or the other whole.
TEST(ConfigurationCrash, ReadersDuringAnotherProcesssStoresSeeOneRecordWhole) {
    KESTRUNE_CONFIGURATION records[2];
    kestrune::test::TwoRecords(records);
    // What a reading gives of each record, and what a comparison with the
    // first finds changed.
    KESTRUNE_CONFIGURATION read[2];
    DWORD changed[2] = {};
    {
        FakeConfigurationPlatform platform;
        for (int i = 0; i < 2; ++i) {
            Adapter reference;
            ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
                      KestruneApplyConfiguration(reference.wide.c_str(), &records[i]));
            std::memset(&read[i], 0, sizeof read[i]);
            read[i].cbSize = sizeof read[i];
            ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneReadConfiguration(reference.wide.c_str(), &read[i]));
            ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
                      KestruneCompareConfiguration(reference.wide.c_str(), &records[0], &changed[i]));
        }
    }
    ASSERT_NE(0, std::memcmp(&read[0], &read[1], sizeof read[0]));
    ASSERT_NE(changed[0], changed[1]);

    Adapter adapter;
    const std::wstring readyName = L"KestruneReadersReady" + std::to_wstring(::GetCurrentProcessId());
    const HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, readyName.c_str());
    ASSERT_NE(nullptr, ready);
    StoringChild storing;
    ASSERT_TRUE(storing.Start(adapter.wide, ready, readyName));
    // Until both records were seen often enough by both calls, within a
    // bound no loaded machine reaches.
    int seen[2][2] = {}, mixtures = 0;
    const ULONGLONG start = ::GetTickCount64();
    for (int round = 0; round < 200000 && ::GetTickCount64() - start < 60000; ++round) {
        bool enough = true;
        for (const auto& call : seen)
            for (const int count : call) enough = enough && count >= 20;
        if (enough && round >= 4000) break;
        if (round % 2 == 0) {
            KESTRUNE_CONFIGURATION now;
            std::memset(&now, 0, sizeof now);
            now.cbSize = sizeof now;
            const DWORD result = KestruneReadConfiguration(adapter.wide.c_str(), &now);
            const int which = std::memcmp(&now, &read[0], sizeof now) == 0   ? 0
                              : std::memcmp(&now, &read[1], sizeof now) == 0 ? 1
                                                                             : -1;
            if (result != ERROR_SUCCESS || which < 0) ++mixtures;
            else ++seen[0][which];
        } else {
            DWORD now = 0;
            const DWORD result = KestruneCompareConfiguration(adapter.wide.c_str(), &records[0], &now);
            const int which = now == changed[0] ? 0 : now == changed[1] ? 1 : -1;
            if (result != ERROR_SUCCESS || which < 0) ++mixtures;
            else ++seen[1][which];
        }
    }
    ASSERT_TRUE(storing.Kill());
    ::CloseHandle(ready);
    EXPECT_EQ(0, mixtures);
    std::printf("readings saw %d and %d, comparisons %d and %d of each record\n", seen[0][0], seen[0][1],
                seen[1][0], seen[1][1]);
    for (const auto& call : seen)
        for (const int count : call) EXPECT_GT(count, 0);
}
