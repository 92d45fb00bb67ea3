// The computer ID: a decimal number derived from the hard-drive serial text
// that identifies the machine. Pure functions: no platform header, so they
// also build natively for the fuzz targets.
#ifndef KESTRUNE_COMPUTER_ID_H
#define KESTRUNE_COMPUTER_ID_H

#include <cstdint>
#include <string_view>

namespace kestrune {

// The serial read as a base-10 number whose digits are worth 1 to 9 for
// "1" to "9" and 10 to 35 for letters (either case), 0 for anything else;
// "-" is skipped. A text starting "WD-W" is read from its sixth character.
// Parsed only when the first byte is 1 to 127, else 0. Wraps modulo 2^64.
std::int64_t SerialParseValue(std::string_view serial);

// 300000000 for an IBM serial, 400000000 for Maxtor, 500000000 for WDC,
// 600000000 for any other: case-sensitive tests on the whole serial.
std::int64_t VendorClassNumber(std::string_view serial);

// The computer ID: the parse value's remainder by 100000000 (with its sign)
// plus the vendor class number: always between 200000001 and 699999999,
// below the class number when the parse value wrapped to a negative one.
std::int64_t ComputerIdOf(std::string_view serial);

}  // namespace kestrune

#endif  // KESTRUNE_COMPUTER_ID_H
