// Temporary addresses: IP Helper's add and delete, the version query and
// the wait served through the seam; the name form over an adapter list in memory.
#include <gtest/gtest.h>

#include "Kestrune.h"
#include "support/fake_configuration.h"
#include "support/fake_ip_helper.h"
#include "support/test_registry.h"

using kestrune::test::AdapterOfType;
using kestrune::test::Converted;
using kestrune::test::EthernetAdapter;
using kestrune::test::FakeConfigurationPlatform;
using kestrune::test::FakeIpHelper;
using Calls = std::vector<std::string>;

// Adds and deletes temporary IP addresses through CAdapterInfo against fakes, and compares the
// returned code, the entry and the recorded calls with what is expected. Each scenario builds a
// fresh FakeConfigurationPlatform, sets the version or result it should serve, makes the call and
// then reads Calls(). The form by index needs that platform alone, while the form by name also
// takes its adapters from a FakeIpHelper. Call lists are compared whole, so an extra, absent or
// reordered call fails the test.
TEST(TemporaryAddress, AddsByIndexAndWaitsFromMajorVersionSixWhateverTheResult) {
    struct Case {
        DWORD major;
        DWORD result;
        Calls calls;
    };
    const std::string add = "AddIPAddress(10.0.0.9, 255.255.255.0, 3)";
    // Versions and results are crossed so that only the version can explain the wait: 5 with
    // ERROR_NOT_SUPPORTED ends at the version query, while 10 with ERROR_DUP_DOMAINNAME still
    // sleeps.
    const Case cases[] = {
        {5, NO_ERROR, {add, "GetVersionExA"}},
        {5, ERROR_NOT_SUPPORTED, {add, "GetVersionExA"}},
        {6, NO_ERROR, {add, "GetVersionExA", "Sleep 30"}},
        {10, ERROR_DUP_DOMAINNAME, {add, "GetVersionExA", "Sleep 30"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + ", code " + std::to_string(c.result));
        FakeConfigurationPlatform platform;
        platform.majorVersion = c.major;
        platform.addResult = c.result;
        _IP_ADDRESS entry{"10.0.0.9", "255.255.255.0", 0};
        EXPECT_EQ(static_cast<long>(c.result), CAdapterInfo::AddTempIPAddress(3ul, entry));
        // Checked after failed adds too: the entry must hold the platform's context whatever code
        // came back, and its address text must stay as it was.
        EXPECT_EQ(platform.addedContext, entry.dwContext);
        EXPECT_EQ("10.0.0.9", entry.strAddress);
        EXPECT_EQ(c.calls, platform.Calls());
    }
}

TEST(TemporaryAddress, PassesTextsThatAreNoAddressOnAndRefusesTextHoldingANul) {
    {
        FakeConfigurationPlatform platform;
        // Neither text stops the call: the empty address is expected as Converted renders it, and
        // the mask of 100000 digits as 255.255.255.255.
        _IP_ADDRESS entry{"", std::string(100000, '1'), 0};
        EXPECT_EQ(0, CAdapterInfo::AddTempIPAddress(1ul, entry));
        EXPECT_EQ(Calls({"AddIPAddress(" + Converted("") + ", 255.255.255.255, 1)", "GetVersionExA"}),
                  platform.Calls());
    }
    const std::string nul(
        "10.0.0.9\0"
        "1",
        10);
    for (const _IP_ADDRESS& entry : {_IP_ADDRESS{nul, "255.0.0.0", 5}, _IP_ADDRESS{"10.0.0.9", nul, 5}}) {
        FakeConfigurationPlatform platform;
        FakeIpHelper ipHelper;
        ipHelper.adapters = {EthernetAdapter("{A}", 3)};
        // The loop's entry is const, and the call needs one it can write its context to.
        _IP_ADDRESS added = entry;
        EXPECT_EQ(-1, CAdapterInfo::AddTempIPAddress(3ul, added));
        EXPECT_EQ(-1, CAdapterInfo::AddTempIPAddress(std::string("{A}"), added));
        EXPECT_EQ(5u, added.dwContext);
        EXPECT_EQ(Calls{}, platform.Calls());
        // The adapter {A} exists, so zero list calls shows that the text is refused before any
        // adapter is looked up.
        EXPECT_EQ(0, ipHelper.listCalls);
    }
}

TEST(TemporaryAddress, ByNameTakesTheFirstAdapterOfExactlyThatName) {
    struct Case {
        const char* what;
        std::string name;
        std::vector<kestrune::test::FakeAdapter> adapters;
        long result;
        Calls calls;
    };
    const Case cases[] = {
        {"found",
         "{AB-cd}",
         {EthernetAdapter("{AB-CD}", 2), EthernetAdapter("{AB-cd}", 7)},
         0,
         {"AddIPAddress(10.0.0.9, 255.0.0.0, 7)", "GetVersionExA"}},
        {"two of that name: the first",
         "{AB-cd}",
         {EthernetAdapter("{AB-cd}", 4), EthernetAdapter("{AB-cd}", 7)},
         0,
         {"AddIPAddress(10.0.0.9, 255.0.0.0, 4)", "GetVersionExA"}},
        {"letter case differs", "{ab-cd}", {EthernetAdapter("{AB-CD}", 2)}, -1, {}},
        {"prefix of a name", "{AB", {EthernetAdapter("{AB-CD}", 2)}, -1, {}},
        {"empty name, only Ethernet adapters", "", {EthernetAdapter("{AB-CD}", 2)}, -1, {}},
        // Adapters of other types have unfilled records: empty name, index 0.
        {"empty name matches the record of a dial-up adapter",
         "",
         {EthernetAdapter("{AB-CD}", 2), AdapterOfType(MIB_IF_TYPE_PPP, 9)},
         0,
         {"AddIPAddress(10.0.0.9, 255.0.0.0, 0)", "GetVersionExA"}},
        {"no adapters", "{AB-CD}", {}, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeConfigurationPlatform platform;
        FakeIpHelper ipHelper;
        ipHelper.adapters = c.adapters;
        _IP_ADDRESS entry{"10.0.0.9", "255.0.0.0", 0};
        EXPECT_EQ(c.result, CAdapterInfo::AddTempIPAddress(c.name, entry));
        EXPECT_EQ(c.calls, platform.Calls());
        // Where no add was made the context must keep its initial 0; otherwise it is the one the
        // platform gave.
        EXPECT_EQ(c.calls.empty() ? 0u : platform.addedContext, entry.dwContext);
    }

    // The platform's code comes back unchanged once the adapter is found.
    FakeConfigurationPlatform platform;
    platform.addResult = ERROR_NOT_SUPPORTED;
    FakeIpHelper ipHelper;
    ipHelper.adapters = {EthernetAdapter("{AB-CD}", 2)};
    _IP_ADDRESS entry{"10.0.0.9", "255.0.0.0", 0};
    EXPECT_EQ(static_cast<long>(ERROR_NOT_SUPPORTED), CAdapterInfo::AddTempIPAddress(std::string("{AB-CD}"), entry));
}

TEST(TemporaryAddress, DeletesByContextAndKeepsTheContext) {
    for (const DWORD code : {DWORD{NO_ERROR}, DWORD{ERROR_INVALID_PARAMETER}}) {
        FakeConfigurationPlatform platform;
        platform.deleteResult = code;
        _IP_ADDRESS entry{"10.0.0.9", "255.0.0.0", 0};
        // An assertion that ends the test, since without a successful add there is no context to
        // delete by.
        ASSERT_EQ(0, CAdapterInfo::AddTempIPAddress(5ul, entry));
        EXPECT_EQ(static_cast<long>(code), CAdapterInfo::DeleteTempIPAddress(entry));
        // The context must survive the delete whether it succeeded or failed.
        EXPECT_EQ(platform.addedContext, entry.dwContext);
        EXPECT_EQ(Calls({"AddIPAddress(10.0.0.9, 255.0.0.0, 5)", "GetVersionExA",
                         "DeleteIPAddress(" + std::to_string(platform.addedContext) + ")"}),
                  platform.Calls());
    }
}
