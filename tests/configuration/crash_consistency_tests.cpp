// A store killed at any instant: a child process applies two records to one
// adapter in turn and is killed (TerminateProcess) at a random moment; the
// next reading, comparison or apply of the library finds the one record or
// the other in both keys, never a mixture, and no journal left behind.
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
    const std::wstring child = ChildPath();
    const std::wstring readyName = L"KestruneCrashReady" + std::to_wstring(::GetCurrentProcessId());
    const HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, readyName.c_str());
    ASSERT_NE(nullptr, ready);
    std::mt19937 random(20270102);
    int interrupted = 0;
    const int kills = 60;
    for (int kill = 0; kill < kills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        ::ResetEvent(ready);
        std::wstring commandLine = L"\"" + child + L"\" " + adapter.wide + L" " + readyName;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        ASSERT_TRUE(::CreateProcessW(child.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                     &startup, &process));
        const HANDLE both[2] = {ready, process.hProcess};
        ASSERT_EQ(WAIT_OBJECT_0, ::WaitForMultipleObjects(2, both, FALSE, 30000)) << "the child ended by itself";
        Spin(std::uniform_int_distribution<long long>(0, 20000)(random));
        ASSERT_TRUE(::TerminateProcess(process.hProcess, 9));
        ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(process.hProcess, 30000));
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);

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
