#include "computer_id.h"

namespace kestrune {

namespace {

// Worth of one serial character in the parse value.
std::uint64_t CharacterWorth(char c) {
    if (c >= '1' && c <= '9') return static_cast<std::uint64_t>(c - '0');
    if (c >= 'A' && c <= 'Z') return static_cast<std::uint64_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'z') return static_cast<std::uint64_t>(c - 'a' + 10);
    return 0;
}

}  // namespace

std::int64_t SerialParseValue(std::string_view serial) {
    if (serial.empty() || static_cast<signed char>(serial[0]) <= 0) return 0;
    // Five characters go, not just the four of the prefix; a text of the
    // prefix alone leaves nothing.
    if (serial.substr(0, 4) == "WD-W") serial.remove_prefix(serial.size() < 5 ? serial.size() : 5);
    // Unsigned arithmetic: the value wraps modulo 2^64 by definition.
    std::uint64_t value = 0;
    for (const char c : serial) {
        if (c == '-') continue;
        value = value * 10 + CharacterWorth(c);
    }
    return static_cast<std::int64_t>(value);
}

std::int64_t VendorClassNumber(std::string_view serial) {
    const auto contains = [serial](std::string_view part) { return serial.find(part) != std::string_view::npos; };
    if (contains("IBM-")) return 300000000;
    if (contains("MAXTOR") || contains("Maxtor")) return 400000000;
    if (contains("WDC ")) return 500000000;
    return 600000000;
}

std::int64_t ComputerIdOf(std::string_view serial) {
    return SerialParseValue(serial) % 100000000 + VendorClassNumber(serial);
}

}  // namespace kestrune
