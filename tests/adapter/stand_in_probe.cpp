// The record writer end to end through the real DLL: Wine's registry, Wine's
// module loading from the system directory, and our stand-in for the DHCP
// client service's module in place of Wine's, which aborts. Run by
// stand_in_test.sh in a prefix copy that reports major version 5.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Kestrune.h"
#include "support/test_registry.h"

using kestrune::test::InterfaceKeyOf;
using kestrune::test::NewAdapterName;
using kestrune::test::TestKey;

namespace {

std::string SystemDirectory() {
    char directory[MAX_PATH] = {};
    ::GetSystemDirectoryA(directory, MAX_PATH);
    return directory;
}

std::string AddressText(const std::string& text) {
    const DWORD value = ::inet_addr(text.c_str());
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    return std::to_string(bytes[0]) + '.' + std::to_string(bytes[1]) + '.' + std::to_string(bytes[2]) + '.' +
           std::to_string(bytes[3]);
}

// The stand-in's log line for one notification.
std::string Notified(const std::string& adapterName, int position, const std::string& address,
                     const std::string& mask) {
    // The line ends in the module's path, so a copy loaded from outside the system directory would
    // not match.
    return "DhcpNotifyConfigChange(null, " + adapterName + ", 1, " + std::to_string(position) + ", " +
           AddressText(address) + ", " + AddressText(mask) + ", 0) in " + SystemDirectory() + "\\dhcpcsvc.dll";
}

// A log file of its own for the stand-in, read back line by line.
class StandInLog {
public:
    // Has to exist before the call under test, because the path is handed over through the
    // environment. A file left behind under the same process id is deleted, so the lines count
    // from zero.
    StandInLog() {
        char temp[MAX_PATH] = {};
        ::GetTempPathA(MAX_PATH, temp);
        path_ = std::string(temp) + "kestrune-dhcp-" + std::to_string(::GetCurrentProcessId()) + ".log";
        ::DeleteFileA(path_.c_str());
        ::SetEnvironmentVariableA("KESTRUNE_DHCP_LOG", path_.c_str());
    }
    ~StandInLog() {
        ::SetEnvironmentVariableA("KESTRUNE_DHCP_LOG", nullptr);
        ::DeleteFileA(path_.c_str());
    }
    // Reads the whole file afresh on each call, so a test can look again after a second write. A
    // file that was never created gives an empty list.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::ifstream file(path_);
        for (std::string line; std::getline(file, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }

private:
    std::string path_;
};

// Joins the type number and the raw bytes, NULs included, so one comparison covers both. A stored
// value begins with a digit and so cannot be mistaken for "(missing)".
std::string Value(const TestKey& key, const char* name) {
    DWORD type = 0;
    std::string bytes;
    if (!key.Get(name, type, bytes)) return "(missing)";
    return std::to_string(type) + ":" + bytes;
}

}  // namespace

// Guards the expectations below: from major version 6 the writer also restarts the connection.
TEST(StandIn, RunsUnderMajorVersionFive) {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_TRUE(::GetVersionExA(&version));
    ASSERT_EQ(5u, version.dwMajorVersion) << "this probe runs through stand_in_test.sh";
}

TEST(StandIn, TheRecordWriterStoresAStaticAndThenADhcpRecordAndNotifiesTheService) {
    const std::string name = NewAdapterName();
    TestKey key(InterfaceKeyOf(name));
    key.SetText("Domain", "example.test");
    StandInLog log;

    _ADAPTER_INFO record;
    record.strAdapterName = name;
    record.strConnectionName = "Local Area Connection";
    record.vecIpAddress = {{"10.0.0.5", "255.255.255.0", 0}, {"10.0.0.6", "255.255.0.0", 0}};
    record.vecGateway = {{"10.0.0.1", "1", 0}};
    record.vecDnsServer = {{"10.0.0.53", "", 0}};
    ASSERT_EQ(0, CAdapterInfo::SetAdapterIPInfo(record));
    // The explicit length keeps the embedded NULs: 8 + 1 + 8 + 2 = 19 bytes. The literal is split
    // because \0 followed directly by 10 would be read as the octal escape \010.
    EXPECT_EQ(std::to_string(REG_MULTI_SZ) + ":" +
                  std::string("10.0.0.5\0"
                              "10.0.0.6\0\0",
                              19),
              Value(key, "IPAddress"));
    EXPECT_EQ(std::to_string(REG_MULTI_SZ) + ":" +
                  std::string("255.255.255.0\0"
                              "255.255.0.0\0\0",
                              27),
              Value(key, "SubnetMask"));
    EXPECT_EQ(std::to_string(REG_MULTI_SZ) + ":" + std::string("10.0.0.1\0\0", 10), Value(key, "DefaultGateway"));
    EXPECT_EQ(std::to_string(REG_MULTI_SZ) + ":" + std::string("1\0\0", 3), Value(key, "DefaultGatewayMetric"));
    EXPECT_EQ(std::to_string(REG_DWORD) + ":" + std::string("\0\0\0\0", 4), Value(key, "EnableDHCP"));
    // Each server is followed by a comma, the last one too: 9 characters, the comma and the NUL
    // make 11 bytes.
    EXPECT_EQ(std::to_string(REG_SZ) + ":" + std::string("10.0.0.53,\0", 11), Value(key, "NameServer"));
    EXPECT_EQ(std::to_string(REG_SZ) + ":" + std::string("example.test\0", 13), Value(key, "Domain"));
    EXPECT_EQ(std::vector<std::string>(
                  {Notified(name, 0, "10.0.0.5", "255.255.255.0"), Notified(name, 1, "10.0.0.6", "255.255.0.0")}),
              log.Lines());

    // The address, gateway and server lists stay filled, so the values expected next follow from
    // the two flags alone.
    record.bDhcpEnabled = true;
    record.bAutoDns = true;
    ASSERT_EQ(0, CAdapterInfo::SetAdapterIPInfo(record));
    EXPECT_EQ(std::to_string(REG_MULTI_SZ) + ":" + std::string("0.0.0.0\0\0", 9), Value(key, "IPAddress"));
    EXPECT_EQ(std::to_string(REG_MULTI_SZ) + ":" + std::string("0.0.0.0\0\0", 9), Value(key, "SubnetMask"));
    // An empty list is stored as a single NUL, not as two.
    EXPECT_EQ(std::to_string(REG_MULTI_SZ) + ":" + std::string("\0", 1), Value(key, "DefaultGateway"));
    EXPECT_EQ(std::to_string(REG_MULTI_SZ) + ":" + std::string("\0", 1), Value(key, "DefaultGatewayMetric"));
    EXPECT_EQ(std::to_string(REG_DWORD) + ":" + std::string("\1\0\0\0", 4), Value(key, "EnableDHCP"));
    EXPECT_EQ(std::to_string(REG_SZ) + ":" + std::string("\0", 1), Value(key, "NameServer"));
    // Two lines from the static write and one for DHCP, although the record still holds two
    // addresses. The assertion also protects the index on the next line.
    ASSERT_EQ(3u, log.Lines().size());
    EXPECT_EQ(Notified(name, 0, "", ""), log.Lines()[2]);
}

TEST(StandIn, TheNotificationReportsWhatTheServiceReturns) {
    using NotifyFn = long (*)(std::string, std::string, std::string, int);
    // The mangled name fixes the parameters, three strings by value and an int, but not the return
    // type, so NotifyFn has to be kept in step by hand. GetModuleHandleA finds the DLL only if it
    // is already loaded.
    auto notify = reinterpret_cast<NotifyFn>(reinterpret_cast<void*>(::GetProcAddress(
        ::GetModuleHandleA("Kestrune.dll"),
        "_ZN12CAdapterInfo14NotifyIPChangeENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES5_S5_i")));
    ASSERT_NE(nullptr, notify);
    StandInLog log;
    const std::string name = NewAdapterName();
    EXPECT_EQ(0, notify(name, "192.0.2.7", "255.255.255.0", 4));
    EXPECT_EQ(std::vector<std::string>{Notified(name, 4, "192.0.2.7", "255.255.255.0")}, log.Lines());
    // The module is not kept loaded between calls.
    EXPECT_EQ(nullptr, ::GetModuleHandleA("dhcpcsvc.dll"));
}
