#include "drive_text.h"

#include <cstring>
#include <string>

namespace kestrune {

namespace {

// Copies `source` into `text`, cut to what fits before the NUL.
void CopyBounded(const std::string& source, char* text, std::size_t textBytes) {
    if (textBytes == 0) return;
    const std::size_t length = source.size() < textBytes - 1 ? source.size() : textBytes - 1;
    std::memcpy(text, source.data(), length);
    text[length] = '\0';
}

// The value of a hex digit after lowering, white space counting as 0; -1
// for any other character.
int HexDigitValue(unsigned char c) {
    if (IsAsciiSpace(c)) return 0;
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') c = static_cast<unsigned char>(c - 'A' + 'a');
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Decodes `source` as pairs of hex digits, the first the high nibble. False
// when a character is no digit or a pair makes a non-zero, non-printable
// byte. A zero byte ends the text, though the rest must still decode; a
// single digit left over at the end is dropped.
bool DecodeHexPairs(const std::string& source, std::string& decoded) {
    bool ended = false;
    int high = -1;
    for (const char c : source) {
        const int digit = HexDigitValue(static_cast<unsigned char>(c));
        if (digit < 0) return false;
        if (high < 0) {
            high = digit;
            continue;
        }
        const unsigned char byte = static_cast<unsigned char>(high << 4 | digit);
        high = -1;
        if (byte != 0 && !IsAsciiPrint(byte)) return false;
        if (byte == 0) ended = true;
        if (!ended) decoded += static_cast<char>(byte);
    }
    return true;
}

// Exchanges characters 2k and 2k+1. With an odd length the last character
// trades places with the terminator and so drops out.
void SwapPairs(std::string& text) {
    if (text.size() % 2 != 0) text.pop_back();
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) std::swap(text[i], text[i + 1]);
}

// Removes leading and trailing white space, unless there is nothing else.
void TrimUnlessBlank(std::string& text) {
    std::size_t first = 0;
    while (first < text.size() && IsAsciiSpace(static_cast<unsigned char>(text[first]))) ++first;
    if (first == text.size()) return;
    std::size_t end = text.size();
    while (IsAsciiSpace(static_cast<unsigned char>(text[end - 1]))) --end;
    text = text.substr(first, end - first);
}

}  // namespace

bool IsAsciiSpace(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

bool IsAsciiPrint(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

bool IsAsciiAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

void IdentifyWordsToText(const std::uint8_t* block, int firstWord, int lastWord, char* text, std::size_t textBytes) {
    if (textBytes == 0) return;
    text[0] = '\0';
    constexpr int kLastWord = static_cast<int>(kIdentifyBlockBytes / 2) - 1;
    if (firstWord < 0) firstWord = 0;
    if (lastWord > kLastWord) lastWord = kLastWord;
    if (firstWord > lastWord) return;
    std::size_t length = 0;
    for (int i = 2 * firstWord; i <= 2 * lastWord + 1 && length + 1 < textBytes; ++i) {
        // The high-order byte of each word comes first.
        const std::uint8_t byte = block[i % 2 == 0 ? i + 1 : i - 1];
        if (byte == 0) break;
        text[length++] = static_cast<char>(byte);
    }
    text[length] = '\0';
    // The first character is never examined: a text of blanks keeps one.
    while (length > 1 && IsAsciiSpace(static_cast<unsigned char>(text[length - 1]))) text[--length] = '\0';
}

bool ExtractIdentifySerial(const std::uint8_t* block, int driveNumber, char* serial) {
    std::memset(serial, 0, kDriveTextBytes);
    IdentifyWordsToText(block, kIdentifySerialFirstWord, kIdentifySerialLastWord, serial, kDriveTextBytes);
    return driveNumber % 2 == 0;
}

void DescriptorFieldToText(const std::uint8_t* descriptor, std::size_t descriptorBytes, std::int32_t offset, char* text,
                           std::size_t textBytes, bool swapPairs) {
    std::string result;
    if (offset > 0 && static_cast<std::size_t>(offset) < descriptorBytes) {
        const char* start = reinterpret_cast<const char*>(descriptor) + offset;
        const std::size_t available = descriptorBytes - static_cast<std::size_t>(offset);
        const void* nul = std::memchr(start, '\0', available);
        const std::string source(start, nul ? static_cast<const char*>(nul) - start : available);

        if (!DecodeHexPairs(source, result)) {
            result.clear();
            bool printable = true;
            for (const char c : source) printable = printable && IsAsciiPrint(static_cast<unsigned char>(c));
            if (printable) result = source;
        }
        if (swapPairs) SwapPairs(result);
        TrimUnlessBlank(result);
    }
    CopyBounded(result, text, textBytes);
}

}  // namespace kestrune
