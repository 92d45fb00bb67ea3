#include <gtest/gtest.h>

#include <cstring>

#include "frame/registry_key.h"
#include "support/lead_bytes.h"
#include "support/registry_values.h"
#include "support/scoped_system_calls.h"
#include "support/test_registry.h"

using kestrune::RegistryKey;
using kestrune::test::TestKey;

namespace {

// Asks for a new name on each call. The failed-open test relies on this: its second call has to
// name a key that does not exist.
std::string TestKeyPath() { return "SOFTWARE\\KestruneTests\\" + kestrune::test::NewAdapterName(); }

// A stored value and what the string and multi-string queries make of it.
struct StoredValue {
    const char* what;
    DWORD type;
    std::string bytes;
    LONG stringResult;  // into a 256-character buffer
    ULONG stringCount;  // reported count on success
    LONG multiResult;
};

// The lengths are given explicitly because the bytes hold NULs. Counts include the terminator: LAN
// and its NUL make 4, and 255 characters and a NUL fill the 256 exactly. One character more gives
// ERROR_MORE_DATA, and that comes ahead of the type check: the multi-string query gives it for an
// oversized REG_SZ too. A list has to end in an empty string, so a single NUL passes while "a"
// with one NUL does not.
const StoredValue kStoredValues[] = {
    {"text with NUL", REG_SZ, std::string("LAN\0", 4), ERROR_SUCCESS, 4, ERROR_INVALID_DATA},
    {"expandable text, not expanded", REG_EXPAND_SZ, std::string("%SystemRoot%\0", 13), ERROR_SUCCESS, 13,
     ERROR_INVALID_DATA},
    {"text of zero bytes", REG_SZ, std::string(), ERROR_SUCCESS, 0, ERROR_INVALID_DATA},
    // The system itself ends an unterminated text when the buffer has room.
    {"text without its NUL", REG_SZ, std::string("LAN"), ERROR_SUCCESS, 4, ERROR_INVALID_DATA},
    // ... and asks for more room when the buffer has none for the NUL.
    {"256 characters filling the buffer, no NUL", REG_SZ, std::string(256, 'n'), ERROR_MORE_DATA, 0, ERROR_MORE_DATA},
    {"255 characters and NUL", REG_SZ, std::string(255, 'n') + '\0', ERROR_SUCCESS, 256, ERROR_INVALID_DATA},
    {"256 characters and NUL", REG_SZ, std::string(256, 'n') + '\0', ERROR_MORE_DATA, 0, ERROR_MORE_DATA},
    {"a DWORD", REG_DWORD, std::string("\x02\0\0\0", 4), ERROR_INVALID_DATA, 0, ERROR_INVALID_DATA},
    {"two strings", REG_MULTI_SZ,
     std::string("10.0.0.5\0"
                 "10.0.0.6\0\0",
                 19),
     ERROR_INVALID_DATA, 0, ERROR_SUCCESS},
    {"single NUL list", REG_MULTI_SZ, std::string("\0", 1), ERROR_INVALID_DATA, 0, ERROR_SUCCESS},
    {"list ending in one NUL", REG_MULTI_SZ, std::string("a\0", 2), ERROR_INVALID_DATA, 0, ERROR_INVALID_DATA},
    {"list of zero bytes", REG_MULTI_SZ, std::string(), ERROR_INVALID_DATA, 0, ERROR_INVALID_DATA},
};

class RegistryKeyTest : public ::testing::Test {
protected:
    // Declared before key_, so the stored key exists when SetUp opens it and outlives the
    // wrapper's handle, as members are destroyed in reverse order.
    TestKey stored_{TestKeyPath()};
    RegistryKey key_;
    void SetUp() override { ASSERT_EQ(ERROR_SUCCESS, key_.Open(HKEY_LOCAL_MACHINE, stored_.path().c_str())); }
};

}  // namespace

TEST_F(RegistryKeyTest, QueriesAcceptOnlyWellFormedValuesOfTheirTypes) {
    for (const StoredValue& value : kStoredValues) {
        SCOPED_TRACE(value.what);
        stored_.SetRaw("v", value.type, value.bytes.data(), static_cast<DWORD>(value.bytes.size()));

        char buffer[256];
        // The filler shows a missing terminator: the comparison below would run on into the x
        // characters. For the text of zero bytes the query itself has to write the NUL, although
        // it reports a count of 0.
        std::memset(buffer, 'x', sizeof buffer);
        ULONG chars = sizeof buffer;
        EXPECT_EQ(value.stringResult, key_.QueryStringValue("v", buffer, &chars));
        // Checked after failures too: those rows hold 0, so a refused query must not leave the
        // buffer size in the count.
        EXPECT_EQ(value.stringCount, chars);
        if (value.stringResult == ERROR_SUCCESS) {
            // Without a NUL in the stored bytes, find gives npos and the whole text is expected.
            EXPECT_EQ(value.bytes.substr(0, value.bytes.find('\0')), std::string(buffer));
        }

        // The count goes in as capacity and comes out as length, so it has to be set again before
        // the next query.
        chars = sizeof buffer;
        EXPECT_EQ(value.multiResult, key_.QueryMultiStringValue("v", buffer, &chars));
        if (value.multiResult == ERROR_SUCCESS) {
            // Compares by count, because the list holds NULs between its strings.
            EXPECT_EQ(value.bytes, std::string(buffer, chars));
        }
    }
}

TEST_F(RegistryKeyTest, QueryOfAMissingValueGivesTheRegistrysCode) {
    char buffer[16];
    ULONG chars = sizeof buffer;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, key_.QueryStringValue("missing", buffer, &chars));
    EXPECT_EQ(0u, chars);
    chars = sizeof buffer;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, key_.QueryMultiStringValue("missing", buffer, &chars));
}

TEST_F(RegistryKeyTest, WritesStoreTheExactByteCounts) {
    struct Write {
        const char* what;
        bool multi;
        std::string given;
        std::string stored;
    };
    // The stored size follows from the text alone. Eighteen characters gain a NUL and become 19
    // bytes. A list runs up to and including its first empty string: "a", NUL, NUL is 3 bytes and
    // what follows is dropped, and an empty list keeps one NUL of the two given.
    const Write writes[] = {
        {"text", false, "10.0.0.1,10.0.0.2,", std::string("10.0.0.1,10.0.0.2,\0", 19)},
        {"empty text", false, "", std::string("\0", 1)},
        {"two strings", true,
         std::string("10.0.0.5\0"
                     "10.0.0.6\0\0",
                     19),
         std::string("10.0.0.5\0"
                     "10.0.0.6\0\0",
                     19)},
        {"empty list", true, std::string("\0\0", 2), std::string("\0", 1)},
        {"an empty string ends the list", true, std::string("a\0\0b\0\0", 6), std::string("a\0\0", 3)},
    };
    for (const Write& write : writes) {
        SCOPED_TRACE(write.what);
        // Only a pointer is passed, so the wrapper has to find the length itself.
        const LONG result = write.multi ? key_.SetMultiStringValue("w", write.given.c_str())
                                        : key_.SetStringValue("w", write.given.c_str());
        ASSERT_EQ(ERROR_SUCCESS, result);
        DWORD type = 0;
        std::string bytes;
        ASSERT_TRUE(stored_.Get("w", type, bytes));
        EXPECT_EQ(write.multi ? DWORD{REG_MULTI_SZ} : DWORD{REG_SZ}, type);
        EXPECT_EQ(write.stored, bytes);
    }
}

TEST_F(RegistryKeyTest, WritingAMissingTextIsRefused) {
    EXPECT_EQ(ERROR_INVALID_PARAMETER, key_.SetStringValue("w", nullptr));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, key_.SetMultiStringValue("w", nullptr));
    DWORD type = 0;
    std::string bytes;
    // A refusal must come before anything is written, not after an empty value has been stored.
    EXPECT_FALSE(stored_.Get("w", type, bytes));
}

TEST_F(RegistryKeyTest, ASavedValueComesBackExactlyAndAMissingOneGoesAgain) {
    // Stored in wide form, as the registry holds texts: the bytes of a text
    // outside the ANSI code page, of odd length, without terminator.
    const std::wstring wide = L"\u8868\u0100x";
    struct Case {
        const char* what;
        bool exists;
        DWORD type;
        std::string bytes;
    };
    const Case cases[] = {
        {"missing", false, REG_NONE, ""},
        {"text of zero bytes", true, REG_SZ, ""},
        {"binary with NULs", true, REG_BINARY, std::string("\0\x01\0", 3)},
        {"text of odd length without terminator", true, REG_SZ, std::string("a\0b", 3)},
        {"text outside the code page", true, REG_EXPAND_SZ,
         std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t))},
        {"100000 bytes", true, REG_MULTI_SZ, std::string(100000, 'm')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The missing case needs "v" to be absent. It comes first, and each pass deletes the value
        // at its end.
        if (c.exists) {
            // The wide function stores the bytes as given, while the ANSI one would convert texts
            // through the code page.
            ASSERT_EQ(ERROR_SUCCESS,
                      ::RegSetValueExW(stored_.handle(), L"v", 0, c.type, reinterpret_cast<const BYTE*>(c.bytes.data()),
                                       static_cast<DWORD>(c.bytes.size())));
        }
        const kestrune::test::RegistryValues before = kestrune::test::StoredValues(stored_.handle());
        kestrune::SavedValue saved;
        // A missing value is no error here: the save succeeds and records the absence in exists.
        ASSERT_EQ(ERROR_SUCCESS, key_.SaveValue("v", saved));
        EXPECT_EQ(c.exists, saved.exists);
        // Gives the restore something to undo. In the missing case it has to delete this value,
        // not write an empty one.
        ASSERT_EQ(ERROR_SUCCESS, key_.SetStringValue("v", "written over"));
        EXPECT_EQ(ERROR_SUCCESS, key_.RestoreValue("v", saved));
        EXPECT_EQ(before, kestrune::test::StoredValues(stored_.handle()));
        ::RegDeleteValueA(stored_.handle(), "v");
    }
}

namespace {

int g_queries = 0;
HKEY g_growKey = nullptr;  // when set, the value "v" grows by 3000 bytes after the first query
LONG WINAPI CountingQuery(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD bytes) {
    const LONG result = ::RegQueryValueExW(key, name, reserved, type, data, bytes);
    if (++g_queries == 1 && g_growKey != nullptr) {
        const std::string grown(5000, 'g');
        ::RegSetValueExW(g_growKey, L"v", 0, REG_BINARY, reinterpret_cast<const BYTE*>(grown.data()), 5000);
    }
    return result;
}

}  // namespace

// A value is read in one call when it fits the first buffer; a larger one
// (or one that grew in between) is read again at the size it reports, and
// comes back whole.
TEST_F(RegistryKeyTest, AValueIsReadOnceUnlessItIsLargerThanTheFirstBuffer) {
    kestrune::test::ScopedSystemCalls calls;
    calls->RegQueryValueExW = &CountingQuery;
    const struct {
        std::size_t bytes;
        int queries;
    } cases[] = {{0, 1}, {4, 1}, {1023, 1}, {1024, 1}, {1025, 2}, {100000, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::string bytes(c.bytes, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
        ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExW(stored_.handle(), L"v", 0, REG_BINARY,
                                                  reinterpret_cast<const BYTE*>(bytes.data()),
                                                  static_cast<DWORD>(bytes.size())));
        g_queries = 0;
        kestrune::SavedValue saved;
        ASSERT_EQ(ERROR_SUCCESS, key_.SaveValue("v", saved));
        EXPECT_EQ(c.queries, g_queries);
        EXPECT_TRUE(saved.exists);
        EXPECT_EQ(static_cast<DWORD>(REG_BINARY), saved.type);
        EXPECT_EQ(bytes, std::string(saved.bytes.begin(), saved.bytes.end()));
    }
    // 2000 bytes, grown to 5000 between the first read and the second.
    const std::string before(2000, 'b');
    ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExW(stored_.handle(), L"v", 0, REG_BINARY,
                                              reinterpret_cast<const BYTE*>(before.data()), 2000));
    g_queries = 0;
    g_growKey = stored_.handle();
    kestrune::SavedValue saved;
    const LONG result = key_.SaveValue("v", saved);
    g_growKey = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, result);
    EXPECT_EQ(3, g_queries);
    EXPECT_EQ(std::string(5000, 'g'), std::string(saved.bytes.begin(), saved.bytes.end()));
}

TEST(RegistryKey, OpenNeverCreatesAKey) {
    const std::string path = TestKeyPath();
    RegistryKey key;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, key.Open(HKEY_LOCAL_MACHINE, path.c_str()));
    EXPECT_EQ(nullptr, key.get());
    HKEY probe = nullptr;
    // Asks the system directly, since a key created by a failing Open would not show in the
    // wrapper.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &probe));
}

TEST(RegistryKey, CloseReleasesTheKeyAndLeavesItClosed) {
    TestKey stored(TestKeyPath());
    RegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS, key.Open(HKEY_LOCAL_MACHINE, stored.path().c_str()));
    EXPECT_NE(nullptr, key.get());
    EXPECT_EQ(ERROR_SUCCESS, key.Close());
    EXPECT_EQ(nullptr, key.get());
    // Closing a closed key succeeds and does nothing more.
    EXPECT_EQ(ERROR_SUCCESS, key.Close());
}

TEST(RegistryKey, AFailedOpenClosesTheKeyHeldBefore) {
    TestKey stored(TestKeyPath());
    RegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS, key.Open(HKEY_LOCAL_MACHINE, stored.path().c_str()));
    const HKEY held = key.get();
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, key.Open(HKEY_LOCAL_MACHINE, TestKeyPath().c_str()));
    EXPECT_EQ(nullptr, key.get());
    // Closed, not merely let go: the handle no longer names a key. Asked,
    // not closed again: a second close could end a handle that meanwhile
    // took the same number, the C runtime's or the system's own, which then
    // fails at exit.
    DWORD values = 0;
    EXPECT_EQ(ERROR_INVALID_HANDLE, ::RegQueryInfoKeyA(held, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                       &values, nullptr, nullptr, nullptr, nullptr));
}

TEST(KeyNames, OnlyTextThatNamesOneKeyPasses) {
    // A default LeadBytes has no lead bytes, so 0x95 at the end of a name is an ordinary character
    // under it.
    const kestrune::LeadBytes single;
    const kestrune::LeadBytes japanese = kestrune::test::JapaneseLeadBytes();
    struct Case {
        std::string name;
        bool single;    // under a single-byte code page
        bool japanese;  // under code page 932
    };
    // Bytes are paired from the left. In 82 A0 95 the first two form one character and 95 stands
    // alone at the end, so the name fails under code page 932. In 95 41 the lead byte has its
    // trail byte, and the name passes.
    const Case cases[] = {
        {"{4D36E972-E325-11CE-BFC1-08002BE10318}", true, true},
        {"", false, false},
        {"..\\{4D36E972-E325-11CE-BFC1-08002BE10318}", false, false},
        {"x\\", false, false},
        {std::string("{A}\0\\B", 6), false, false},
        {std::string("{A}\0", 4), false, false},
        // A lone lead byte at the end would take the separator after it.
        {"{A}\x95", true, false},
        {"{A}\x95\x41", true, true},
        {"\x95", true, false},
        {"{A}\x82\xA0\x95", true, false},
        // A whole character whose trail byte is 0x5C still holds a backslash byte.
        {"{A}\x95\x5C", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.single, kestrune::IsSingleKeyName(c.name, single));
        EXPECT_EQ(c.japanese, kestrune::IsSingleKeyName(c.name, japanese));
    }
}

TEST(CallerText, AnyNulAnywhereIsRefused) {
    EXPECT_FALSE(kestrune::HoldsNul(""));
    EXPECT_FALSE(kestrune::HoldsNul("C:\\Data\\x.txt"));
    EXPECT_TRUE(kestrune::HoldsNul(std::string(1, '\0')));
    EXPECT_TRUE(kestrune::HoldsNul(std::string("C:\\victim.txt\0\\sub", 18)));
    EXPECT_TRUE(kestrune::HoldsNul(std::string("abc\0", 4)));
}

// A write of more bytes than a DWORD counts is refused (x86_64), never cut.
static_assert(kestrune::FitsRegistryByteCount(0) && kestrune::FitsRegistryByteCount(UINT32_MAX), "fits");
// With a 32-bit size_t the sum wraps to 0, which fits, so the first operand has to decide there.
static_assert(sizeof(std::size_t) == 4 || !kestrune::FitsRegistryByteCount(std::size_t{UINT32_MAX} + 1),
              "a count past 4 GB does not fit");

TEST(MultiStringByteCount, CountsUpToAndIncludingTheFirstEmptyString) {
    EXPECT_EQ(1u, kestrune::MultiStringByteCount(""));
    // A literal adds a NUL of its own. Seven characters, the written NUL and the added one make 9;
    // the two addresses below make 9 + 9 + 1 = 19.
    EXPECT_EQ(9u, kestrune::MultiStringByteCount("0.0.0.0\0"));
    EXPECT_EQ(19u, kestrune::MultiStringByteCount("10.0.0.5\0"
                                                  "10.0.0.6\0"));
    EXPECT_EQ(3u, kestrune::MultiStringByteCount("a\0\0b\0"));
}
