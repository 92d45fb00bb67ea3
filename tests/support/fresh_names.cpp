/*
 * Draws sixteen random bytes, stamps the version and variant bits on them and prints them as GUID
 * text.
 */
#include "support/fresh_names.h"

#include <windows.h>
#include <ntsecapi.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

namespace kestrune::test {

std::string FreshGuidText() {
    std::uint8_t bytes[16] = {};
    EXPECT_TRUE(::RtlGenRandom(bytes, sizeof bytes));
    // Only the high four bits are replaced: 0xAB becomes 0x4B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4: random
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // the standard variant
    // The text takes 38 characters and a terminator, so 40 bytes hold it.
    char text[40];
    std::snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

}  // namespace kestrune::test
