// The identity lookups by adapter name and by LUID, through the
// system's conversions.
#include <gtest/gtest.h>

#include "configuration/configuration_fixture.h"

// The lookups by adapter name and by LUID read the same connection key;
// the conversions are the system's, and their failures pass on with the
// outputs untouched.
TEST(ConfigurationIdentity, LooksUpByNameAndByLuidThroughTheSystemsConversions) {
    const std::string name = NewAdapterName();
    const std::wstring connectionName = L"\x0421\x0435\x0442\x044C \xD83D\xDE00";
    Connection connection(name, connectionName);
    const std::wstring wide = Wide(name);
    g_guid = GuidOf(wide);

    kestrune::test::ScopedSystemCalls calls;
    calls->ConvertInterfaceLuidToGuid = &FakeLuidToGuid;
    calls->ConvertInterfaceGuidToLuid = &FakeGuidToLuid;
    calls->ConvertInterfaceLuidToIndex = &FakeLuidToIndex;
    calls->ConvertInterfaceIndexToLuid = &FakeIndexToLuid;

    // The size query, then the text.
    DWORD capacity = 0;
    ASSERT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER),
              KestruneGetConnectionName(wide.c_str(), nullptr, &capacity));
    EXPECT_EQ(connectionName.size() + 1, capacity);
    std::vector<WCHAR> buffer(capacity);
    ASSERT_EQ(kSuccess, KestruneGetConnectionName(wide.c_str(), buffer.data(), &capacity));
    EXPECT_EQ(connectionName, std::wstring(buffer.data()));
    capacity = static_cast<DWORD>(buffer.size());
    std::fill(buffer.begin(), buffer.end(), L'\0');
    ASSERT_EQ(kSuccess, KestruneGetConnectionNameByLuid(g_luid, buffer.data(), &capacity));
    EXPECT_EQ(connectionName, std::wstring(buffer.data()));
    DWORD subType = 0;
    ASSERT_EQ(kSuccess, KestruneGetMediaSubTypeByLuid(g_luid, &subType));
    EXPECT_EQ(2u, subType);

    WCHAR text[64] = {};
    capacity = 64;
    ASSERT_EQ(kSuccess, KestruneLuidToAdapterName(g_luid, text, &capacity));
    EXPECT_EQ(wide, std::wstring(text)) << "upper case, as the listings give it";
    ULONG64 luid = 0;
    ASSERT_EQ(kSuccess, KestruneAdapterNameToLuid(wide.c_str(), &luid));
    EXPECT_EQ(g_luid, luid);
    DWORD index = 0;
    ASSERT_EQ(kSuccess, KestruneLuidToIndex(g_luid, &index));
    EXPECT_EQ(12u, index);
    luid = 0;
    ASSERT_EQ(kSuccess, KestruneIndexToLuid(12, &luid));
    EXPECT_EQ(g_luid, luid);

    // Unknown ones: the system's code, outputs untouched.
    luid = 99;
    index = 99;
    subType = 99;
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), KestruneIndexToLuid(13, &luid));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), KestruneLuidToIndex(g_luid + 1, &index));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), KestruneGetMediaSubTypeByLuid(g_luid + 1, &subType));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND),
              KestruneAdapterNameToLuid(Wide(NewAdapterName()).c_str(), &luid));
    EXPECT_EQ(99u, luid + index + subType - 198);
    // No connection key: not found; null outputs: refused.
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_FOUND), KestruneGetMediaSubType(Wide(NewAdapterName()).c_str(), &subType));
    EXPECT_EQ(99u, subType);
    EXPECT_EQ(kInvalid, KestruneGetMediaSubType(wide.c_str(), nullptr));
    EXPECT_EQ(kInvalid, KestruneLuidToIndex(g_luid, nullptr));
    EXPECT_EQ(kInvalid, KestruneGetConnectionNameByLuid(g_luid, text, nullptr));
}

// Under Wine the system's own conversions answer for its own adapters.
TEST(ConfigurationIdentity, TheSystemsConversionsAgreeWithEachOther) {
    ULONG64 luid = 0;
    const DWORD found = KestruneIndexToLuid(1, &luid);
    if (found != kSuccess) GTEST_SKIP() << "no interface of index 1 here: " << found;
    DWORD index = 0;
    ASSERT_EQ(kSuccess, KestruneLuidToIndex(luid, &index));
    EXPECT_EQ(1u, index);
    WCHAR name[64] = {};
    DWORD capacity = 64;
    ASSERT_EQ(kSuccess, KestruneLuidToAdapterName(luid, name, &capacity));
    ULONG64 back = 0;
    ASSERT_EQ(kSuccess, KestruneAdapterNameToLuid(name, &back));
    EXPECT_EQ(luid, back);
}

// An empty stored connection name is no name: both C lookups give
// ERROR_NOT_FOUND with the outputs untouched, and no restart follows an
// apply; the ANSI lookup keeps its answer, success and the empty text,
// which its callers take for "no name" just as they take a failed lookup.
TEST(ConfigurationIdentity, AnEmptyStoredConnectionNameIsNoName) {
    struct Case {
        const char* what;
        DWORD type;
        std::wstring bytes;  // stored as they stand, without a terminator added
    };
    const Case cases[] = {
        {"zero bytes", REG_SZ, L""},
        {"one NUL", REG_SZ, std::wstring(1, L'\0')},
        {"one NUL, expandable", REG_EXPAND_SZ, std::wstring(1, L'\0')},
        {"a NUL before the text", REG_SZ, std::wstring(L"\0abc\0", 5)},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        Adapter adapter;
        kestrune::test::TestConnectionKey connection(adapter.name);
        ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExW(connection.handle(), L"Name", 0, test.type,
                                                  reinterpret_cast<const BYTE*>(test.bytes.data()),
                                                  static_cast<DWORD>(test.bytes.size() * sizeof(wchar_t))));
        g_guid = GuidOf(adapter.wide);
        kestrune::test::ScopedSystemCalls calls;
        calls->ConvertInterfaceLuidToGuid = &FakeLuidToGuid;

        WCHAR buffer[8] = {L'x', L'\0'};
        DWORD capacity = 8;
        EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_FOUND), KestruneGetConnectionName(adapter.Name(), buffer, &capacity));
        EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_FOUND), KestruneGetConnectionNameByLuid(g_luid, buffer, &capacity));
        EXPECT_EQ(8u, capacity);
        EXPECT_EQ(std::wstring(L"x"), std::wstring(buffer));

        std::string ansiName = "before";
        EXPECT_EQ(0, CAdapterInfo::GetInterfaceNameFromGuid(adapter.name, ansiName));
        EXPECT_EQ("", ansiName);

        // No name, no connection to restart.
        FakeConfigurationPlatform platform;
        platform.majorVersion = 6;
        const KESTRUNE_CONFIGURATION record = StaticRecord();
        ASSERT_EQ(kSuccess, KestruneApplyConfiguration(adapter.Name(), &record));
        EXPECT_EQ(Concat({{"GetVersionExA"},
                          NotificationCalls(adapter.name, 0, "10.0.0.5", "255.255.255.0"),
                          NotificationCalls(adapter.name, 1, "10.0.0.6", "255.255.0.0")}),
                  platform.Calls());
    }
}
