// kestrune-info's JSON string of a UTF-16 text (tools/kestrune-info/json_text.h),
// against a decoder written here: the output is printable ASCII between two
// quotes, and decoding its escapes gives the input back, up to its first NUL,
// with each lone surrogate as U+FFFD.
//
// Input: read as UTF-16 units, low byte first (an odd last byte is dropped),
// NULs and surrogate halves included.
#include <cstdint>
#include <string>

#include "../tools/kestrune-info/json_text.h"
#include "fuzz_support.h"

using namespace kestrune::fuzz;

namespace {

bool High(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool Low(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The input up to its first NUL, with the surrogates that form no pair replaced.
std::u16string Expected(const std::u16string& units) {
    std::u16string text = units.substr(0, units.find(u'\0'));
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (High(text[i]) && i + 1 < text.size() && Low(text[i + 1])) {
            ++i;
        } else if (High(text[i]) || Low(text[i])) {
            text[i] = u'\xFFFD';
        }
    }
    return text;
}

unsigned HexDigit(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    FUZZ_CHECK(c >= 'a' && c <= 'f');
    return static_cast<unsigned>(c - 'a' + 10);
}

// The UTF-16 units of a JSON string as RFC 8259 reads it.
std::u16string Decoded(const std::string& json) {
    FUZZ_CHECK(json.size() >= 2 && json.front() == '"' && json.back() == '"');
    std::u16string units;
    for (std::size_t i = 1; i + 1 < json.size(); ++i) {
        const char c = json[i];
        FUZZ_CHECK(c >= 0x20 && c <= 0x7E);
        FUZZ_CHECK(c != '"');
        if (c != '\\') {
            units += static_cast<char16_t>(c);
            continue;
        }
        FUZZ_CHECK(i + 2 < json.size());
        const char escape = json[++i];
        if (escape == '"' || escape == '\\') {
            units += static_cast<char16_t>(escape);
            continue;
        }
        FUZZ_CHECK(escape == 'u' && i + 5 < json.size());
        unsigned unit = 0;
        for (int digit = 0; digit < 4; ++digit) unit = unit * 16 + HexDigit(json[++i]);
        // Printable ASCII other than the quote and backslash is never escaped.
        FUZZ_CHECK(unit < 0x20 || unit > 0x7E);
        units += static_cast<char16_t>(unit);
    }
    return units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string units;
    std::wstring wide;  // the same units, in the wchar_t of this platform
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        wide += static_cast<wchar_t>(units.back());
    }
    const std::string json = json::Text(wide.c_str());
    const std::u16string decoded = Decoded(json);
    FUZZ_CHECK(decoded == Expected(units));
    // A decoded text holds no lone surrogate.
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        if (High(decoded[i])) {
            FUZZ_CHECK(i + 1 < decoded.size() && Low(decoded[i + 1]));
            ++i;
        } else {
            FUZZ_CHECK(!Low(decoded[i]));
        }
    }
    return 0;
}
