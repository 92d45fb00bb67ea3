// Temporary addresses of both families through the unicast calls and the
// ANSI road.
#include <gtest/gtest.h>

#include "configuration/configuration_fixture.h"

namespace {

// The system's unicast-address table as the fake keeps it: the addresses
// present, and whether a create really adds (some systems answer success
// and change nothing).
struct UnicastTable {
    // Static because the system calls are plain function pointers with no context to carry an
    // object. Holds addresses in the form Text gives, which is what Get compares.
    static inline std::vector<std::string> present;
    static inline bool createAdds = true;
    static inline bool deleteRemoves = true;

    // Writes IPv6 as eight hex groups without leading zeros and without shortening to "::", so
    // fd00::20 becomes fd00:0:0:0:0:0:0:20. Addresses put into the table by hand and the expected
    // calls must use the same form.
    static std::string Text(const void* row) {
        const auto* unicast = static_cast<const MIB_UNICASTIPADDRESS_ROW*>(row);
        char text[64] = {};
        const void* bytes = unicast->Address.si_family == AF_INET
                                ? static_cast<const void*>(&unicast->Address.Ipv4.sin_addr)
                                : static_cast<const void*>(&unicast->Address.Ipv6.sin6_addr);
        if (unicast->Address.si_family == AF_INET) {
            const auto* b = static_cast<const unsigned char*>(bytes);
            std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
        } else {
            const auto* b = static_cast<const unsigned char*>(bytes);
            // Joins two bytes in network order into one group: 0xfd and 0x00 give fd00. Each round
            // appends at the current end of the text, which relies on the buffer starting zeroed.
            for (int i = 0; i < 16; i += 2)
                std::snprintf(text + std::strlen(text), sizeof text - std::strlen(text), "%s%x", i ? ":" : "",
                              b[i] << 8 | b[i + 1]);
        }
        return text;
    }
    static DWORD WINAPI Create(const void* row) {
        const auto* unicast = static_cast<const MIB_UNICASTIPADDRESS_ROW*>(row);
        // The two origins are recorded without a separator: "origins 11" is prefix origin 1 and
        // suffix origin 1, both meaning set by hand.
        kestrune::test::RecordCall("CreateUnicastIpAddressEntry " + Text(row) + "/" +
                                   std::to_string(unicast->OnLinkPrefixLength) + " luid " +
                                   std::to_string(unicast->InterfaceLuid.Value) + " origins " +
                                   std::to_string(unicast->PrefixOrigin) + std::to_string(unicast->SuffixOrigin));
        // With the switch off the call still answers NO_ERROR, so only a read-back can tell that
        // nothing was added.
        if (createAdds) present.push_back(Text(row));
        return NO_ERROR;
    }
    // Answers by its code alone and leaves the row as it came.
    static DWORD WINAPI Get(void* row) {
        kestrune::test::RecordCall("GetUnicastIpAddressEntry " + Text(row));
        for (const std::string& address : present)
            if (address == Text(row)) return NO_ERROR;
        return ERROR_NOT_FOUND;
    }
    static DWORD WINAPI Delete(const void* row) {
        kestrune::test::RecordCall("DeleteUnicastIpAddressEntry " + Text(row));
        // Empties the whole table whatever the row names, which is enough while a test keeps one
        // address at a time.
        if (deleteRemoves) present.clear();
        return NO_ERROR;
    }
};

// A fake platform with the conversions of one adapter and the table above.
struct TemporaryPlatform : FakeConfigurationPlatform {
    std::string name = NewAdapterName();
    std::wstring wide = Wide(name);
    TemporaryPlatform() {
        g_guid = GuidOf(wide);
        // The table is static and outlives a test, and one test ends with deleteRemoves off, so
        // every platform starts from an empty table with both switches on.
        UnicastTable::present.clear();
        UnicastTable::createAdds = true;
        UnicastTable::deleteRemoves = true;
        calls->ConvertInterfaceGuidToLuid = &FakeGuidToLuid;
        calls->ConvertInterfaceLuidToIndex = &FakeLuidToIndex;
        calls->CreateUnicastIpAddressEntry = &UnicastTable::Create;
        calls->GetUnicastIpAddressEntry = &UnicastTable::Get;
        calls->DeleteUnicastIpAddressEntry = &UnicastTable::Delete;
    }
    // Although declared below the constructor, this member is built before the constructor's body
    // runs, which then fills it.
    kestrune::test::ScopedSystemCalls calls;
};

}  // namespace

// IPv6 through the unicast-address calls, read back before success.
TEST(TemporaryAddress, Ipv6IsAddedAndRemovedThroughTheUnicastCallsAndReadBack) {
    TemporaryPlatform platform;
    platform.addResult = ERROR_INVALID_FUNCTION;  // IPv4's call is not made
    DWORD context = 77;
    ASSERT_EQ(kSuccess, KestruneAddTemporaryAddress(platform.wide.c_str(), L"FD00::20", 64, &context));
    // The 77 is replaced by 0: an IPv6 address has no context, and its removal goes by the
    // address.
    EXPECT_EQ(0u, context);
    ASSERT_EQ(kSuccess, KestruneDeleteTemporaryAddress(platform.wide.c_str(), L"fd00::20", 0));
    const std::string luid = std::to_string(g_luid);
    // The same read-back is judged both ways: after the create it must find the address, after the
    // delete ERROR_NOT_FOUND is the proof of success. The upper-case FD00::20 reaches the calls as
    // the same address.
    EXPECT_EQ((Calls{"CreateUnicastIpAddressEntry fd00:0:0:0:0:0:0:20/64 luid " + luid + " origins 11",
                     "GetUnicastIpAddressEntry fd00:0:0:0:0:0:0:20", "DeleteUnicastIpAddressEntry fd00:0:0:0:0:0:0:20",
                     "GetUnicastIpAddressEntry fd00:0:0:0:0:0:0:20"}),
              platform.Calls());

    // Success answered, nothing changed: not reported as done.
    UnicastTable::createAdds = false;
    // Set again because the add above left 0; a failed add must not touch it.
    context = 77;
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SUPPORTED),
              KestruneAddTemporaryAddress(platform.wide.c_str(), L"fd00::21", 64, &context));
    EXPECT_EQ(77u, context);
    UnicastTable::createAdds = true;
    UnicastTable::deleteRemoves = false;
    // This add succeeds and puts fd00::22 in the table. The delete then answers NO_ERROR but
    // leaves it there, so the read-back still finds it and the removal is not reported as done.
    ASSERT_EQ(kSuccess, KestruneAddTemporaryAddress(platform.wide.c_str(), L"fd00::22", 64, &context));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SUPPORTED),
              KestruneDeleteTemporaryAddress(platform.wide.c_str(), L"fd00::22", 0));
}

// Where the system lacks the calls (Wine has only the read), IPv6 gives
// ERROR_CALL_NOT_IMPLEMENTED; IPv4 goes through AddIPAddress as the ANSI
// export does and passes the platform's code on.
TEST(TemporaryAddress, WithoutTheCallsIpv6IsNotImplementedAndIpv4TakesTheAnsiRoad) {
    TemporaryPlatform platform;
    platform.calls->CreateUnicastIpAddressEntry = nullptr;
    platform.calls->DeleteUnicastIpAddressEntry = nullptr;
    DWORD context = 77;
    // Asks what the library itself finds once the fakes are taken out. Where it still finds a
    // create call, the IPv6 expectations do not apply and are skipped.
    if (kestrune::sys::CreateUnicastIpAddressEntryEntry() == nullptr) {
        EXPECT_EQ(static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED),
                  KestruneAddTemporaryAddress(platform.wide.c_str(), L"fd00::20", 64, &context));
        EXPECT_EQ(static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED),
                  KestruneDeleteTemporaryAddress(platform.wide.c_str(), L"fd00::20", 0));
        EXPECT_EQ(77u, context);
    }

    platform.addedContext = 0x4321;
    // Put in by hand, since the fake create that fills the table is not set here and the IPv4 add
    // is read back as well.
    UnicastTable::present = {"192.0.2.20"};
    ASSERT_EQ(kSuccess, KestruneAddTemporaryAddress(platform.wide.c_str(), L"192.0.2.20", 24, &context));
    EXPECT_EQ(0x4321u, context);
    platform.addResult = ERROR_NOT_SUPPORTED;  // as Wine answers
    context = 77;
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SUPPORTED),
              KestruneAddTemporaryAddress(platform.wide.c_str(), L"192.0.2.21", 24, &context));
    EXPECT_EQ(77u, context);
    // Cleared by hand for the same reason: the read-back after DeleteIPAddress must find the
    // address gone.
    UnicastTable::present.clear();
    ASSERT_EQ(kSuccess, KestruneDeleteTemporaryAddress(platform.wide.c_str(), L"192.0.2.20", 0x4321));
    EXPECT_EQ((Calls{"AddIPAddress(192.0.2.20, 255.255.255.0, 12)", "GetUnicastIpAddressEntry 192.0.2.20",
                     "AddIPAddress(192.0.2.21, 255.255.255.0, 12)", "DeleteIPAddress(17185)",
                     "GetUnicastIpAddressEntry 192.0.2.20"}),
              platform.Calls());
}

// Arguments are checked in full before the platform is asked for anything, so a refusal can leave
// nothing to undo.
TEST(TemporaryAddress, RefusesHostileTextBeforeAnyCall) {
    TemporaryPlatform platform;
    DWORD context = 0;
    // Must outlive the cases, which keep a bare pointer to its characters.
    const std::wstring longText(100000, L'1');
    struct Case {
        const wchar_t* address;
        DWORD prefix;
    };
    const Case cases[] = {{L"10.0.0.300", 24}, {L"10.0.0.5", 33},      {L"fd00::5", 129},       {L"fe80::1%3", 64},
                          {L"::1", 128},       {L"ff02::1", 64},       {L"224.0.0.5", 24},      {L"10.0.0.255", 24},
                          {L"", 24},           {longText.c_str(), 24}, {L"10.0.0.5\xD800", 24}, {L"010.0.0.5", 8}};
    for (const Case& test : cases) {
        // Cut to 20 characters to keep the very long text out of a failure message.
        SCOPED_TRACE(Utf8(std::wstring(test.address).substr(0, 20)));
        EXPECT_EQ(kInvalid, KestruneAddTemporaryAddress(platform.wide.c_str(), test.address, test.prefix, &context));
    }
    EXPECT_EQ(kInvalid, KestruneAddTemporaryAddress(platform.wide.c_str(), nullptr, 24, &context));
    EXPECT_EQ(kInvalid, KestruneAddTemporaryAddress(platform.wide.c_str(), L"10.0.0.5", 24, nullptr));
    // An adapter name that is no GUID is refused in the same way.
    EXPECT_EQ(kInvalid, KestruneAddTemporaryAddress(L"eth0", L"10.0.0.5", 24, &context));
    EXPECT_EQ(kInvalid, KestruneDeleteTemporaryAddress(platform.wide.c_str(), L"10.0.0.256", 1));
    // One platform served all the refusals above, so a single empty list covers them together.
    EXPECT_EQ(Calls{}, platform.Calls());
}
