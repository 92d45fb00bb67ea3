/*
 * Checks the texts and lookups that identify an adapter: its hardware address, the path of its
 * connection key, and the name and media subtype stored there. The address and path tests work on
 * plain input; the lookups read real registry keys, each under a new adapter name. Outputs start
 * with a marker, "before" or 9, so that a call that leaves its output alone can be told from one
 * that writes a default. The name lookup leaves it on every failure tested, while the subtype
 * lookup does so only when no key is found.
 */
#include <gtest/gtest.h>

#include "Kestrune.h"
#include "adapter/identity_lookups.h"
#include "adapter/identity_text.h"
#include "support/lead_bytes.h"
#include "support/test_registry.h"

using kestrune::test::NewAdapterName;
using kestrune::test::JapaneseLeadBytes;
using kestrune::test::TestConnectionKey;

// The text is appended and not assigned, and at most six bytes are used. A count of zero gives six
// zero bytes, while a count of 1 to 5 gives just that many.
TEST(HardwareAddressText, FormatsUpToSixBytes) {
    struct Case {
        std::vector<unsigned char> bytes;
        // Passed separately from the bytes, as the caller knows it from the adapter data.
        unsigned long count;
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F, 0x70}, 8, "", "00-1A-2B-3C-4D-5E"},
        {{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, 6, "", "00-1A-2B-3C-4D-5E"},
        {{0x0A, 0x0B}, 2, "", "0A-0B"},
        {{0xFF}, 1, "MAC ", "MAC FF"},
        {{}, 0, "", "00-00-00-00-00-00"},
        {{0xab, 0xcd, 0xef}, 3, "", "AB-CD-EF"},
    };
    for (const Case& c : cases) {
        std::string text = c.before;
        kestrune::AppendHardwareAddress(text, c.bytes.data(), c.count);
        EXPECT_EQ(c.after, text);
    }
}

TEST(ConnectionKeyPath, AppendsTheAdapterNameAndConnection) {
    // A table without lead bytes, as under a single-byte code page: there 0x95 is a complete
    // character.
    const kestrune::LeadBytes none;
    EXPECT_EQ(
        "SYSTEM\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\{ABC}\\Connection\\",
        kestrune::ConnectionKeyPath("{ABC}", none).value());
    // Caller text that would reach another key names none.
    EXPECT_FALSE(kestrune::ConnectionKeyPath("", none));
    // A backslash in the name would add levels to the path, so the name is refused as a whole and
    // not shortened.
    EXPECT_FALSE(kestrune::ConnectionKeyPath("{ABC}\\..\\{DEF}", none));
    EXPECT_FALSE(kestrune::ConnectionKeyPath(std::string("{ABC}\0x", 7), none));
    // Half a character at the end, under a double-byte code page only.
    EXPECT_FALSE(kestrune::ConnectionKeyPath("{ABC}\x95", JapaneseLeadBytes()));
    EXPECT_TRUE(kestrune::ConnectionKeyPath("{ABC}\x95", none));
    // Here 0x41 is the trail byte of 0x95, so the character is complete and the backslash appended
    // after it stays a separator.
    EXPECT_TRUE(kestrune::ConnectionKeyPath("{ABC}\x95\x41", JapaneseLeadBytes()));
}

// The value must be REG_SZ or REG_EXPAND_SZ and hold at most 255 characters. A text stored without
// its NUL is accepted while there is room to end it: "LAN" is read, 256 characters are not.
TEST(ConnectionName, IsReadFromTheConnectionKey) {
    struct Case {
        const char* what;
        DWORD type;
        // Built with explicit lengths, because the NULs at the end belong to the stored value.
        std::string bytes;
        long result;
        std::string name;  // output after the call, which starts as "before"
    };
    const Case cases[] = {
        {"text", REG_SZ, std::string("Local Area Connection\0", 22), 0, "Local Area Connection"},
        {"expandable text, not expanded", REG_EXPAND_SZ, std::string("%Net%\0", 6), 0, "%Net%"},
        {"255 characters", REG_SZ, std::string(255, 'c') + '\0', 0, std::string(255, 'c')},
        {"256 characters", REG_SZ, std::string(256, 'c') + '\0', -1, "before"},
        {"zero bytes", REG_SZ, std::string(), 0, ""},
        {"no terminating NUL, ended by the system", REG_SZ, std::string("LAN"), 0, "LAN"},
        {"256 characters, no terminating NUL", REG_SZ, std::string(256, 'c'), -1, "before"},
        {"a DWORD", REG_DWORD, std::string("\x01\0\0\0", 4), -1, "before"},
        {"a list", REG_MULTI_SZ, std::string("LAN\0\0", 5), -1, "before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string adapter = NewAdapterName();
        TestConnectionKey key(adapter);
        key.SetRaw("Name", c.type, c.bytes.data(), static_cast<DWORD>(c.bytes.size()));
        std::string name = "before";
        EXPECT_EQ(c.result, CAdapterInfo::GetInterfaceNameFromGuid(adapter, name));
        EXPECT_EQ(c.name, name);
    }
}

// Asks twice, first without a key and then with a key that has no Name value. Both give -1 and
// leave the output.
TEST(ConnectionName, IsNotFoundWithoutKeyOrValue) {
    const std::string adapter = NewAdapterName();
    std::string name = "before";
    EXPECT_EQ(-1, CAdapterInfo::GetInterfaceNameFromGuid(adapter, name));
    TestConnectionKey key(adapter);
    EXPECT_EQ(-1, CAdapterInfo::GetInterfaceNameFromGuid(adapter, name));
    EXPECT_EQ("before", name);
}

TEST(ConnectionName, AnAdapterNameThatWouldReachAnotherKeyFindsNothing) {
    // Connection keys that crafted adapter names would otherwise reach: one
    // below a backslash, and the adapter's own key in front of a NUL.
    const std::string adapter = NewAdapterName();
    kestrune::test::TestKey nested(kestrune::test::ConnectionKeyOf(adapter + "\\sub"),
                                   kestrune::test::NetworkAdapterKeyOf(adapter));
    nested.SetText("Name", "Nested Connection");
    nested.SetDword("MediaSubType", 2);
    TestConnectionKey own(adapter);
    own.SetText("Name", "Own Connection");
    own.SetDword("MediaSubType", 2);
    // The key a path cut at the NUL would name: the adapter's key itself.
    kestrune::test::TestKey cut(kestrune::test::NetworkAdapterKeyOf(adapter));
    cut.SetText("Name", "Adapter Key");
    cut.SetDword("MediaSubType", 2);
    // Under code page 932 a lone lead byte 0x95 ending the name takes the
    // backslash after it as its trail byte (95 5C is the character U+8868),
    // so the path would name this key beside the adapter's own.
    kestrune::test::ExpectDoubleByteCodePageWhereAsked();
    kestrune::test::TestKey halfCharacter(
        kestrune::test::NetworkAdapterKeyOf(adapter + kestrune::test::AnsiText(L"\u8868Connection")));
    halfCharacter.SetText("Name", "Decoy Connection");
    halfCharacter.SetDword("MediaSubType", 2);

    // One name for each key set up above, and the empty name. The length 2 keeps the NUL and the x
    // after it, which a plain literal would lose.
    const std::string crafted[] = {adapter + "\\sub", adapter + std::string("\0x", 2), "", adapter + "\x95"};
    for (const std::string& name : crafted) {
        std::string connection = "before";
        EXPECT_EQ(-1, CAdapterInfo::GetInterfaceNameFromGuid(name, connection));
        EXPECT_EQ("before", connection);
        // No subtype in these keys is 9, so a 9 after the call proves that nothing was written.
        _MediaSubType subType = static_cast<_MediaSubType>(9);
        EXPECT_EQ(-1, kestrune::ReadMediaSubType(name, subType));
        EXPECT_EQ(9u, static_cast<DWORD>(subType));
    }
}

// The key exists in each case, so a value that cannot be used still sets the output, to the
// default, although the result is -1. A usable number is taken without a range check: 4294967295
// comes through as it is.
TEST(MediaSubType, IsTheStoredNumberOrTheDefault) {
    struct Case {
        const char* what;
        DWORD type;
        std::string bytes;
        long result;
        DWORD subType;  // output after the call, which starts as 9
    };
    // Type and size must both fit: eight bytes are refused even when the type says DWORD.
    const Case cases[] = {
        {"DWORD 2", REG_DWORD, std::string("\x02\0\0\0", 4), 0, 2},
        {"DWORD 4294967295", REG_DWORD, std::string("\xFF\xFF\xFF\xFF", 4), 0, 4294967295u},
        {"text", REG_SZ, std::string("2\0", 2), -1, MEDIA_SUBTYPE_DEFAULT},
        {"longer than 4 bytes", REG_BINARY, std::string(8, '\x02'), -1, MEDIA_SUBTYPE_DEFAULT},
        {"DWORD type, 8 bytes", REG_DWORD, std::string(8, '\x02'), -1, MEDIA_SUBTYPE_DEFAULT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string adapter = NewAdapterName();
        TestConnectionKey key(adapter);
        key.SetRaw("MediaSubType", c.type, c.bytes.data(), static_cast<DWORD>(c.bytes.size()));
        _MediaSubType subType = static_cast<_MediaSubType>(9);
        EXPECT_EQ(c.result, kestrune::ReadMediaSubType(adapter, subType));
        EXPECT_EQ(c.subType, static_cast<DWORD>(subType));
    }
}

// Both calls return -1, so the result alone does not tell a missing key from a missing value; only
// the output does.
TEST(MediaSubType, AMissingValueGivesTheDefaultAndAMissingKeyLeavesTheOutput) {
    const std::string adapter = NewAdapterName();
    _MediaSubType subType = static_cast<_MediaSubType>(9);
    EXPECT_EQ(-1, kestrune::ReadMediaSubType(adapter, subType));
    EXPECT_EQ(9u, static_cast<DWORD>(subType));

    // From here on the key exists but has no MediaSubType value, which turns the untouched 9 into
    // the default.
    TestConnectionKey key(adapter);
    EXPECT_EQ(-1, kestrune::ReadMediaSubType(adapter, subType));
    EXPECT_EQ(MEDIA_SUBTYPE_DEFAULT, subType);
}
