// The cleaned text of one field of a storage device descriptor.
//
// Input: a 32-bit little-endian signed field offset (any value, so offsets
// before, at and past the end of the answer occur); a flag byte (bit 0: swap
// pairs; bit 1: a text buffer of the size that the next two bytes give,
// little-endian, modulo 2048, in place of the readers' 1000 bytes); then the
// answer, of any length.
#include <algorithm>

#include "fuzz_support.h"
#include "hardware/drive_text.h"

using namespace kestrune;
using namespace kestrune::fuzz;

namespace {

bool IsBlank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsPrintable(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

// The field's text, written out step by step as the readers' answer is
// defined: a hex attempt into a zero-filled buffer (a zero byte ends the
// text, white space is the digit 0), else a copy of printable text, then the
// pair swap, which with an odd length trades the last character for the
// terminator, then the trim unless the text is nothing but white space.
std::string ReferenceText(const std::string& source, bool swapPairs) {
    std::vector<char> buffer(source.size() + 2, '\0');
    std::size_t length = 0;
    bool hex = true;
    int high = -1;
    for (const char c : source) {
        const unsigned char lowered = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
        int digit = -1;
        if (IsBlank(lowered))
            digit = 0;
        else if (lowered >= '0' && lowered <= '9')
            digit = lowered - '0';
        else if (lowered >= 'a' && lowered <= 'f')
            digit = lowered - 'a' + 10;
        if (digit < 0) {
            hex = false;
            break;
        }
        if (high < 0) {
            high = digit;
            continue;
        }
        const unsigned char byte = static_cast<unsigned char>(high * 16 + digit);
        high = -1;
        if (byte != 0 && !IsPrintable(byte)) {
            hex = false;
            break;
        }
        buffer[length++] = static_cast<char>(byte);
    }
    if (!hex) {
        std::fill(buffer.begin(), buffer.end(), '\0');
        if (std::all_of(source.begin(), source.end(),
                        [](char c) { return IsPrintable(static_cast<unsigned char>(c)); }))
            std::copy(source.begin(), source.end(), buffer.begin());
    }
    std::size_t n = std::strlen(buffer.data());
    if (swapPairs && n > 0) {
        for (std::size_t k = 0; k < (n + 1) / 2; ++k) std::swap(buffer[2 * k], buffer[2 * k + 1]);
        n = std::strlen(buffer.data());
    }
    std::string text(buffer.data(), n);
    const std::size_t first = text.find_first_not_of(" \t\n\v\f\r");
    if (first == std::string::npos) return text;
    const std::size_t last = text.find_last_not_of(" \t\n\v\f\r");
    return text.substr(first, last - first + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const std::int32_t offset = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
        static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24);
    const bool swapPairs = (data[4] & 1) != 0;
    std::size_t headerBytes = 5;
    std::size_t textBytes = kDescriptorTextBytes;
    if ((data[4] & 2) != 0) {
        if (size < 7) return 0;
        textBytes = static_cast<std::size_t>(data[5] | data[6] << 8) % 2048;
        headerBytes = 7;
    }
    const std::size_t answerBytes = size - headerBytes;
    // Exactly the answer and exactly the text buffer: the sanitizer reports
    // a read past the one and a write past the other.
    const std::unique_ptr<char[]> answer = ExactCopy(data + headerBytes, answerBytes);
    const std::unique_ptr<char[]> text(new char[textBytes]);
    std::memset(text.get(), 'x', textBytes);

    DescriptorFieldToText(reinterpret_cast<const std::uint8_t*>(answer.get()), answerBytes, offset, text.get(),
                          textBytes, swapPairs);
    if (textBytes == 0) return 0;
    const char* nul = static_cast<const char*>(std::memchr(text.get(), '\0', textBytes));
    FUZZ_CHECK(nul != nullptr);
    const std::string result(text.get(), static_cast<std::size_t>(nul - text.get()));

    // An offset outside the answer is an absent field.
    const bool inside = offset > 0 && static_cast<std::size_t>(offset) < answerBytes;
    std::string expected;
    if (inside) {
        const std::string rest(answer.get() + offset, answerBytes - static_cast<std::size_t>(offset));
        expected = ReferenceText(rest.substr(0, rest.find('\0')), swapPairs);
    }
    // Printable characters only, trimmed unless blank, cut to the buffer.
    FUZZ_CHECK(
        std::all_of(result.begin(), result.end(), [](char c) { return IsPrintable(static_cast<unsigned char>(c)); }));
    FUZZ_CHECK(result.size() == std::min(expected.size(), textBytes - 1));
    FUZZ_CHECK(expected.compare(0, result.size(), result) == 0);
    if (textBytes == kDescriptorTextBytes) FUZZ_CHECK(result.size() <= 999);
    return 0;
}
