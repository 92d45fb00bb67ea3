// The version test, the DHCP client notification and the connection
// restart, with the platform's module, entry point, process start and
// sleeps served through the seam.
#include <gtest/gtest.h>

#include <cstdlib>

#include "configuration/configuration.h"
#include "configuration/restart_command.h"
#include "support/fake_configuration.h"

using kestrune::test::FailedLookupCalls;
using kestrune::test::FakeConfigurationPlatform;
using kestrune::test::NotificationCalls;
using kestrune::test::RestartCalls;
using kestrune::test::SystemPath;
using Calls = std::vector<std::string>;

namespace {

const std::string kAdapter = "{6B29FC40-CA47-1067-B31D-00DD010662DA}";

}  // namespace

// A failed query counts as below six, even when the fake holds major version 10.
TEST(VersionTest, IsTrueFromMajorVersionSix) {
    struct Case {
        DWORD major;
        bool succeeds;
        bool sixOrHigher;
    };
    const Case cases[] = {{4, true, false}, {5, true, false}, {6, true, true}, {10, true, true}, {10, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + (c.succeeds ? "" : ", query fails"));
        FakeConfigurationPlatform platform;
        platform.majorVersion = c.major;
        platform.versionQuerySucceeds = c.succeeds;
        EXPECT_EQ(c.sixOrHigher, kestrune::MajorVersionIsSixOrHigher());
        // One query is enough for the answer, and nothing else is asked of the platform.
        EXPECT_EQ(Calls{"GetVersionExA"}, platform.Calls());
    }
}

// The answer is not cached: the same fake first reports its default, which is below six, then 6,
// and the second call must see the change.
TEST(VersionTest, IsAskedAnewEachTime) {
    FakeConfigurationPlatform platform;
    EXPECT_FALSE(kestrune::MajorVersionIsSixOrHigher());
    platform.majorVersion = 6;
    EXPECT_TRUE(kestrune::MajorVersionIsSixOrHigher());
    EXPECT_EQ(Calls({"GetVersionExA", "GetVersionExA"}), platform.Calls());
}

// The position, 3 here, is the last parameter of NotifyDhcpClient but the fourth argument of the
// entry point, in front of address and mask.
TEST(DhcpNotification, CallsTheEntryPointOfTheSystemModuleWithTheSevenArguments) {
    FakeConfigurationPlatform platform;
    EXPECT_EQ(0, kestrune::NotifyDhcpClient(kAdapter, "10.0.0.5", "255.255.255.0", 3));
    // The helper builds the expected list. The check below writes its third entry out in full, so
    // that a mistake in the helper cannot hide one in the call.
    EXPECT_EQ(NotificationCalls(kAdapter, 3, "10.0.0.5", "255.255.255.0"), platform.Calls());
    // The lines show the values in memory order: network byte order.
    EXPECT_EQ("DhcpNotifyConfigChange(null, " + kAdapter + ", 1, 3, 10.0.0.5, 255.255.255.0, 0)", platform.Calls()[2]);
}

TEST(DhcpNotification, PassesTextsThatAreNoAddressOnAsTheConversionGivesThem) {
    struct Case {
        const char* address;
        const char* mask;
    };
    const Case cases[] = {{"", ""}, {"not an address", "255.255.255.255"}, {"0.0.0.0", "300.1.1.1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " / " + c.mask);
        FakeConfigurationPlatform platform;
        EXPECT_EQ(0, kestrune::NotifyDhcpClient(kAdapter, c.address, c.mask, 0));
        EXPECT_EQ(NotificationCalls(kAdapter, 0, c.address, c.mask), platform.Calls());
    }
}

// Each stage that fails gives -1. A refusal by the service leaves the same calls as a success, so
// there the return value alone tells them apart.
TEST(DhcpNotification, FailsWhenTheModuleTheEntryPointOrTheServiceFails) {
    struct Case {
        const char* what;
        bool loads;
        bool found;
        DWORD result;
        Calls calls;
    };
    // With the module missing, the found flag plays no part, as the lookup is never reached.
    const Case cases[] = {
        {"module missing", false, true, 0, FailedLookupCalls("dhcpcsvc.dll", "DhcpNotifyConfigChange", false)},
        {"entry point missing", true, false, 0, FailedLookupCalls("dhcpcsvc.dll", "DhcpNotifyConfigChange", true)},
        {"service refuses", true, true, ERROR_FILE_NOT_FOUND, NotificationCalls(kAdapter, 1, "10.0.0.5", "255.0.0.0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeConfigurationPlatform platform;
        platform.dhcpModuleLoads = c.loads;
        platform.notifyEntryFound = c.found;
        platform.notifyResult = c.result;
        EXPECT_EQ(-1, kestrune::NotifyDhcpClient(kAdapter, "10.0.0.5", "255.0.0.0", 1));
        EXPECT_EQ(c.calls, platform.Calls());
    }
}

// The same limits as for the address change: a name of 256 characters is already too long, and a
// NUL in name, address or mask is refused.
TEST(DhcpNotification, RefusesTextHoldingANulAndNamesTooLongForTheBuffer) {
    // Three characters, the NUL and three more make 7. No split is needed here, because the brace
    // after "\0" cannot continue an octal escape.
    const std::string nul("{A}\0{B}", 7);
    struct Case {
        const char* what;
        std::string name;
        std::string address;
        std::string mask;
    };
    const Case cases[] = {
        {"NUL in the adapter name", nul, "10.0.0.5", "255.0.0.0"},
        {"NUL in the address", kAdapter,
         std::string("10.0.0.5\0"
                     "1",
                     10),
         "255.0.0.0"},
        {"NUL in the mask", kAdapter, "10.0.0.5", std::string("\0", 1)},
        {"name of 256 characters", std::string(256, 'n'), "10.0.0.5", "255.0.0.0"},
        {"name of 100000 characters", std::string(100000, 'n'), "10.0.0.5", "255.0.0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeConfigurationPlatform platform;
        EXPECT_EQ(-1, kestrune::NotifyDhcpClient(c.name, c.address, c.mask, 0));
        // The refusal comes before the module is loaded, so not even LoadLibraryA is recorded.
        EXPECT_EQ(Calls{}, platform.Calls());
    }
}

// Only the name is bound to a buffer length. 255 characters fit, while an address text of 100000
// characters is simply converted.
TEST(DhcpNotification, TakesTheLongestNameThatFitsAndAnyAddressText) {
    const std::string longest(255, 'n');
    const std::string hugeAddress(100000, '1');
    FakeConfigurationPlatform platform;
    EXPECT_EQ(0, kestrune::NotifyDhcpClient(longest, hugeAddress, "..\\..", 2));
    EXPECT_EQ(NotificationCalls(longest, 2, hugeAddress, "..\\.."), platform.Calls());
}

// The connection is disabled, then enabled again, with a sleep after each run, which makes four
// recorded calls. The empty name and one that looks like a path are run like any other.
TEST(ConnectionRestart, RunsTheSystemNetworkShellTwiceHiddenWithTenSecondsAfterEach) {
    for (const std::string name : {"Local Area Connection 2", "", "..\\..\\Verbindung \xE4\xF6"}) {
        SCOPED_TRACE(name);
        FakeConfigurationPlatform platform;
        kestrune::RestartConnection(name);
        EXPECT_EQ(RestartCalls(name), platform.Calls());
    }
    FakeConfigurationPlatform platform;
    kestrune::RestartConnection("Local Area Connection 2");
    // Written out once in full, to fix what the helper stands for: the quoted path of the program,
    // the quoted name and the two blanks before admin.
    EXPECT_EQ("WinExec \"" + SystemPath("netsh.exe") +
                  "\" interface set interface name=\"Local Area Connection 2\"  admin=disabled show=0",
              platform.Calls()[0]);
}

// In the usual Windows argument rules a backslash before a quote escapes it, so a name ending in
// one would swallow the closing quote and the admin option with it. Doubling the trailing run
// prevents this; backslashes elsewhere are literal and stay single.
TEST(ConnectionRestart, DoublesTheBackslashesThatEndTheNameSoTheClosingQuoteStays) {
    struct Case {
        std::string name;
        std::string quoted;  // between the quotes of name="..."
    };
    const Case cases[] = {
        {"LAN\\", "LAN\\\\"},
        {"\\\\", "\\\\\\\\"},
        {"a\\b\\\\ c\\", "a\\b\\\\ c\\\\"},  // only the trailing run is doubled
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeConfigurationPlatform platform;
        kestrune::RestartConnection(c.name);
        // An assertion rather than an expectation, because the next check reads entry 2, the
        // enabling run, and must not index a shorter list.
        ASSERT_EQ(4u, platform.Calls().size());
        EXPECT_EQ("WinExec \"" + SystemPath("netsh.exe") + "\" interface set interface name=\"" + c.quoted +
                      "\"  admin=enabled show=0",
                  platform.Calls()[2]);
    }
}

// A quote inside the name would close the quoting early and turn the rest into options of its own,
// as the first name does with admin=enabled. Such names, and those with a NUL, are dropped without
// any run or sleep.
TEST(ConnectionRestart, RunsNothingForANameThatCannotStandQuoted) {
    for (const std::string& name :
         {std::string("LAN\" admin=enabled \""), std::string("\""), std::string("LAN\0 x", 6)}) {
        FakeConfigurationPlatform platform;
        kestrune::RestartConnection(name);
        EXPECT_EQ(Calls{}, platform.Calls());
    }
}

// The lead bytes are passed to ConnectionAdminCommand directly, so this test works under any
// system code page and needs no fake platform.
TEST(ConnectionRestart, DoublesOnlyRealBackslashesUnderADoubleByteCodePage) {
    // The lead bytes of code page 932.
    kestrune::LeadBytes lead;
    // The byte 0x95 used below lies in this first range, so a 0x5C right after it is the second
    // half of a character and not a backslash.
    lead.Mark(0x81, 0x9F);
    lead.Mark(0xE0, 0xFC);
    struct Case {
        const char* what;
        std::string name;
        std::string quoted;  // between the quotes of name="..."
    };
    // The name has to be read from its start, since 0x5C alone does not tell which it is. In the
    // second case 0x95 takes the first 0x5C as its trail byte, and the one after it is a real
    // backslash and is doubled. In the last case the name ends in 0x95, so the backslash before it
    // is not trailing and stays single.
    const Case cases[] = {
        {"ending in a character whose trail byte is 0x5C", "LAN \x95\x5C", "LAN \x95\x5C"},
        {"that character, then a backslash", "LAN \x95\x5C\\", "LAN \x95\x5C\\\\"},
        {"nothing but such characters", "\x95\x5C\x95\x5C", "\x95\x5C\x95\x5C"},
        {"a backslash after single-byte text", "LAN\\", "LAN\\\\"},
        {"a lead byte at the end stands alone", "LAN\\\x95", "LAN\\\x95"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ("\"C:\\netsh.exe\" interface set interface name=\"" + c.quoted + "\"  admin=enabled",
                  kestrune::ConnectionAdminCommand("C:\\netsh.exe", c.name, true, lead));
    }
}

// Run by the test configuration_tests_double_byte under the Japanese system
// code page (932), where most characters take two bytes.
TEST(DoubleByteCodePage, NamesAreConvertedWholeAndHandedOnUnchanged) {
    // The conversion under test uses the code page of the system, which a test cannot switch while
    // it runs. Elsewhere the test is skipped, except in the run meant for it, where it fails.
    if (::GetACP() != 932) {
        // Its own run sets the locale; there a missing locale must not pass as a skip.
        ASSERT_EQ(nullptr, std::getenv("KESTRUNE_DOUBLE_BYTE_RUN")) << "no code page 932: is ja_JP.UTF-8 generated?";
        GTEST_SKIP() << "needs the system code page 932";
    }
    // 127 two-byte characters and one of a single byte: 255 bytes, 128 characters.
    std::string name;
    // Two bytes that form one character in code page 932, so the loop gives 254 bytes and the "A"
    // below makes 255, the longest name accepted.
    for (int i = 0; i < 127; ++i) name += "\x82\xA0";
    name += 'A';
    {
        FakeConfigurationPlatform platform;
        // Succeeds at the limit, and the recorded name must match byte for byte, so no two-byte
        // character was split or replaced.
        EXPECT_EQ(0, kestrune::NotifyDhcpClient(name, "10.0.0.5", "255.0.0.0", 0));
        EXPECT_EQ(NotificationCalls(name, 0, "10.0.0.5", "255.0.0.0"), platform.Calls());
    }
    {
        // The narrow length counts: 256 bytes are refused, however few characters.
        FakeConfigurationPlatform platform;
        // One more byte makes 256, though these are just 129 characters.
        EXPECT_EQ(-1, kestrune::NotifyDhcpClient(name + 'B', "10.0.0.5", "255.0.0.0", 0));
        EXPECT_EQ(Calls{}, platform.Calls());
    }
    // A name ending in a character whose trail byte is 0x5C keeps it single;
    // one ending in half a character runs nothing.
    {
        FakeConfigurationPlatform platform;
        kestrune::RestartConnection("LAN \x95\x5C");
        EXPECT_EQ(RestartCalls("LAN \x95\x5C"), platform.Calls());
    }
    {
        FakeConfigurationPlatform platform;
        // ConnectionAdminCommand by itself does build a command for a name ending in a lone lead
        // byte, as the test above shows. RestartConnection runs nothing for it.
        kestrune::RestartConnection("LAN \x95");
        EXPECT_EQ(Calls{}, platform.Calls());
    }
    // A trail byte that is a backslash in the single-byte reading stays as it is.
    const std::string connection = "\x95\x5C\x8E\xA6 LAN";
    FakeConfigurationPlatform platform;
    kestrune::RestartConnection(connection);
    EXPECT_EQ(RestartCalls(connection), platform.Calls());
}
