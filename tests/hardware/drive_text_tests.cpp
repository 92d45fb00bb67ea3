#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "hardware/computer_id.h"
#include "hardware/drive_text.h"
#include "hardware/fake_disks.h"
#include "hardware/memory_text.h"

using kestrune::test::Bytes;
using kestrune::test::IdentifyBlock;

namespace {

std::string SerialOf(const Bytes& block, int driveNumber, bool* take = nullptr) {
    char serial[kestrune::kDriveTextBytes];
    std::memset(serial, 'x', sizeof serial);
    const bool taken = kestrune::ExtractIdentifySerial(block.data(), driveNumber, serial);
    if (take != nullptr) *take = taken;
    // The whole buffer is zero-filled behind the text.
    for (std::size_t i = std::strlen(serial); i < sizeof serial; ++i) EXPECT_EQ('\0', serial[i]) << i;
    return serial;
}

}  // namespace

TEST(IdentifySerial, IsWordsTenToNineteenHighByteFirstWithTrailingBlanksRemoved) {
    struct Case {
        const char* what;
        std::string serial;  // as the drive keeps it in words 10 to 19
        std::string text;
    };
    const Case cases[] = {
        {"twenty characters", "S1234567890ABCDEFGHI", "S1234567890ABCDEFGHI"},
        {"padded with blanks", "WD-WCAV123          ", "WD-WCAV123"},
        {"leading blanks stay", "     7X3FA0BJ       ", "     7X3FA0BJ"},
        {"trailing white space of every kind", std::string("AB\t\n\v\f\r ", 8), "AB"},
        {"twenty blanks keep one", std::string(20, ' '), " "},
        {"one character", "Q", "Q"},
        {"all zero", std::string(20, '\0'), ""},
        {"a zero byte ends the text", std::string("AB\0DEFG", 7), "AB"},
        {"blanks before a zero byte go", std::string("AB  \0DEF", 8), "AB"},
        {"bytes of 0x80 and above stay", "\xC4\xD6\x80", "\xC4\xD6\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.text, SerialOf(IdentifyBlock(c.serial), 0));
    }
}

TEST(IdentifySerial, ReadsTheHighOrderByteOfEachWordFirstAndNoOtherWord) {
    Bytes block(512, 0xFF);
    const char raw[] = "1A2B3C4D5E6F7G8H9I0J";  // bytes 20 to 39, little-endian words
    std::memcpy(&block[20], raw, 20);
    EXPECT_EQ("A1B2C3D4E5F6G7H8I9J0", SerialOf(block, 0));
}

TEST(IdentifySerial, TakesEvenDriveNumbersOnlyAlsoWithAnEmptySerial) {
    const int numbers[] = {0, 1, 2, 3, 14, 15, 30, 31};
    for (const int number : numbers) {
        bool take = false;
        SerialOf(IdentifyBlock(std::string(20, '\0')), number, &take);
        EXPECT_EQ(number % 2 == 0, take) << number;
    }
}

TEST(IdentifyWordsText, CoversTheWordsAskedForWithinTheBuffer) {
    const Bytes block = IdentifyBlock("SERIAL", "Model Number Forty Characters Long      ");
    char model[64];
    kestrune::IdentifyWordsToText(block.data(), 27, 46, model, sizeof model);
    EXPECT_STREQ("Model Number Forty Characters Long", model);

    // A small buffer takes what fits before its terminator.
    char small[8];
    std::memset(small, 'x', sizeof small);
    kestrune::IdentifyWordsToText(block.data(), 27, 46, small, 6);
    EXPECT_STREQ("Model", small);
    EXPECT_EQ('x', small[6]);

    // Words beyond the block's 256 are not read.
    Bytes last(512, 0);
    last[511] = 'Z';
    last[510] = 'Y';
    char tail[16];
    kestrune::IdentifyWordsToText(last.data(), 255, 300, tail, sizeof tail);
    EXPECT_STREQ("ZY", tail);
    kestrune::IdentifyWordsToText(last.data(), 256, INT_MAX, tail, sizeof tail);
    EXPECT_STREQ("", tail);
    kestrune::IdentifyWordsToText(last.data(), 46, 27, tail, sizeof tail);
    EXPECT_STREQ("", tail);
}

namespace {

constexpr std::int32_t kFieldAt = 40;

// A descriptor with `field` (and its NUL, unless `terminated` is false) at
// byte 40, the rest zero.
Bytes DescriptorWith(const std::string& field, bool terminated = true) {
    Bytes descriptor(kFieldAt + field.size() + (terminated ? 1 : 0), 0);
    std::copy(field.begin(), field.end(), descriptor.begin() + kFieldAt);
    return descriptor;
}

std::string FieldText(const Bytes& descriptor, std::int32_t offset, bool swap) {
    char text[kestrune::kDescriptorTextBytes + 16];
    std::memset(text, 'x', sizeof text);
    kestrune::DescriptorFieldToText(descriptor.data(), descriptor.size(), offset, text, kestrune::kDescriptorTextBytes,
                                    swap);
    // Nothing is written past the 1000 bytes.
    for (std::size_t i = kestrune::kDescriptorTextBytes; i < sizeof text; ++i) EXPECT_EQ('x', text[i]) << i;
    return text;
}

}  // namespace

TEST(DescriptorField, DecodesHexPairsOrCopiesPrintableTextThenSwapsAndTrims) {
    struct Case {
        std::string source;
        std::string plain;    // without the pair swap
        std::string swapped;  // with it
    };
    const Case cases[] = {
        {"3132333435", "12345", "2143"},
        {"  WX-12", "WX-12", "XW1-"},
        {"4142", "AB", "BA"},
        {"12ab", "12ab", "21ba"},  // 0x12 is not printable: copied as it stands
        {"    ", "", ""},          // blanks decode to zero bytes
        {"", "", ""},
        // Odd lengths: with the swap the last character drops out.
        {"XYZ", "XYZ", "YX"},
        {"Q", "Q", ""},
        {"3132333", "123", "21"},  // a single digit left over is dropped
        // Upper-case hex digits and blanks as zero digits.
        {"4A4B", "JK", "KJ"},
        {"4 41", "@A", "A@"},
        {"2020", "  ", "  "},  // decodes to blanks only, which stay
        // A zero byte ends the decoded text, but the rest must still be hex.
        {"41004243", "A", ""},
        {"41420043", "AB", "BA"},
        {"41004G", "41004G", "1400G4"},
        {"417F", "417F", "14F7"},  // 0x7F is not printable
        {"41\xC4", "", ""},        // neither hex nor printable
        // Plain texts holding a character that is not printable give nothing.
        {"WX\x01Y", "", ""},
        {"WX\tY", "", ""},
        {"W\xC4", "", ""},
        {" A B", "A B", "A B"},
        {"  ST3160815AS  ", "ST3160815AS", "TS130618A5 S"},  // swapped, then trimmed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const Bytes descriptor = DescriptorWith(c.source);
        EXPECT_EQ(c.plain, FieldText(descriptor, kFieldAt, false));
        EXPECT_EQ(c.swapped, FieldText(descriptor, kFieldAt, true));
    }
}

TEST(DescriptorField, AnOffsetOutsideTheAnswerIsAnAbsentField) {
    const Bytes descriptor = DescriptorWith("VENDOR");
    const std::int32_t size = static_cast<std::int32_t>(descriptor.size());
    const std::int32_t offsets[] = {0, -1, INT_MIN, size, size + 1, INT_MAX};
    for (const std::int32_t offset : offsets) EXPECT_EQ("", FieldText(descriptor, offset, false)) << offset;
    EXPECT_EQ("VENDOR", FieldText(descriptor, kFieldAt, false));
    EXPECT_EQ("ENDOR", FieldText(descriptor, kFieldAt + 1, false));
    EXPECT_EQ("", FieldText(descriptor, size - 1, false));  // the NUL alone
}

TEST(DescriptorField, AFieldWithoutItsNulEndsWithTheAnswer) {
    EXPECT_EQ("VENDOR", FieldText(DescriptorWith("VENDOR", false), kFieldAt, false));
    EXPECT_EQ("AB", FieldText(DescriptorWith("4142", false), kFieldAt, false));
    // The bytes after the answer are never looked at.
    Bytes bigger = DescriptorWith("VENDOR", false);
    bigger.insert(bigger.end(), {'M', 'O', 'R', 'E', 0});
    char text[kestrune::kDescriptorTextBytes];
    kestrune::DescriptorFieldToText(bigger.data(), bigger.size() - 5, kFieldAt, text, sizeof text, false);
    EXPECT_STREQ("VENDOR", text);
}

TEST(DescriptorField, TextsOfAThousandCharactersOrMoreAreCutAt999) {
    struct Case {
        std::string source;
        std::string text;
    };
    const Case cases[] = {
        {std::string(999, 'V'), std::string(999, 'V')},
        {std::string(1000, 'V'), std::string(999, 'V')},
        {std::string(5000, 'V'), std::string(999, 'V')},
        {std::string(1998, '4'), std::string(999, 'D')},  // "44" is D
        {[] {
             std::string hex;
             for (int i = 0; i < 1200; ++i) hex += "41";
             return hex;
         }(),
         std::string(999, 'A')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.size());
        EXPECT_EQ(c.text, FieldText(DescriptorWith(c.source), kFieldAt, false));
    }
    // The field within the largest answer, 10000 bytes, without a NUL.
    Bytes full(10000, 'W');
    std::memset(full.data(), 0, kFieldAt);
    EXPECT_EQ(std::string(999, 'W'), FieldText(full, kFieldAt, false));
}

TEST(ComputerId, FollowsTheParseRemainderAndVendorClass) {
    struct Case {
        std::string serial;
        std::int64_t parse;
        std::int64_t id;
    };
    const Case cases[] = {
        {"", 0, 600000000},
        {"AB-12", 11112, 600011112},
        {"WD-WCAV123", 131123, 600131123},  // five characters skipped
        {"IBM-7X", 193303, 300193303},
        {"WDC WD800", 3342333800, 542333800},
        {std::string(19, '9'), -8446744073709551617, 590448383},  // wrapped below zero
        {std::string(18, '9'), 999999999999999999, 699999999},
        {"WD-W", 0, 600000000},
        {"WD-WX", 0, 600000000},  // the one more character is the fifth, skipped
        {"WD-W12", 2, 600000002},
        {"----", 0, 600000000},
        {"A1", 101, 600000101},
        {"a1", 101, 600000101},
        {"1 0", 100, 600000100},  // blanks and "0" are worth nothing
        {"\x80"
         "123",
         0, 600000000},
        {"\xFF"
         "IBM-12",
         0, 300000000},  // not parsed, but classed
        {"Maxtor 5", 233616705, 433616705},
        {"MAXTOR", 2336167, 402336167},
        {"maxtor 1", 233616701, 633616701},  // the tests are case-sensitive
        {"WDC", 3342, 600003342},            // "WDC " needs its blank
        {"IBM7", 19327, 600019327},
        {"WD-WMAWDC 1", 1334201, 501334201},  // classed on the whole text
        {"IBM-WDC 1", 193534201, 393534201},  // first match wins
        {std::string(13, 'Z'), 38888888888885, 688888885},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        EXPECT_EQ(c.parse, kestrune::SerialParseValue(c.serial));
        EXPECT_EQ(c.id, kestrune::ComputerIdOf(c.serial));
    }
}

TEST(ComputerId, StaysWithinItsRangeForExtremeSerials) {
    const std::string serials[] = {std::string(1023, 'z'), std::string(1023, '9'), "IBM-" + std::string(40, '9'),
                                   std::string(21, '9') + "7"};
    for (const std::string& serial : serials) {
        const std::int64_t id = kestrune::ComputerIdOf(serial);
        EXPECT_GE(id, 200000001);
        EXPECT_LE(id, 699999999);
    }
}

TEST(MemoryText, IsWholeMegabytesThreeBlanksAndM) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {536870912, "512   M"},
        {2147483648, "2048   M"},
        {4294967295, "4095   M"},
        {4294967296, "4096   M"},
        {17179869184 + 1048575, "16384   M"},
        {1048575, "0   M"},
        {UINT64_MAX, "17592186044415   M"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, kestrune::MemoryText(c.bytes)) << c.bytes;
}
