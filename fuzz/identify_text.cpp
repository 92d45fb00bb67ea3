// The text of IDENTIFY words and the serial number of an IDENTIFY block.
//
// Input: two 16-bit little-endian signed words, the first and the last word
// asked for (so ranges outside 0 to 255 and reversed ones occur); a 16-bit
// little-endian size of the text buffer, taken modulo 1100; a drive number
// byte (signed); then the block, zero-filled or cut to its 512 bytes.
#include <algorithm>

#include "fuzz_support.h"
#include "hardware/drive_text.h"

using namespace kestrune;
using namespace kestrune::fuzz;

namespace {

constexpr std::size_t kHeaderBytes = 7;
constexpr int kLastWord = static_cast<int>(kIdentifyBlockBytes / 2) - 1;

std::int16_t Int16At(const std::uint8_t* data) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(data[0] | data[1] << 8));
}

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The characters of the words in the block's order, high-order byte first,
// up to the first zero byte.
std::string WordCharacters(const std::uint8_t* block, int firstWord, int lastWord) {
    std::string characters;
    for (int word = std::max(firstWord, 0); word <= std::min(lastWord, kLastWord); ++word) {
        for (const std::uint8_t byte : {block[2 * word + 1], block[2 * word]}) {
            if (byte == 0) return characters;
            characters += static_cast<char>(byte);
        }
    }
    return characters;
}

// The text written into a buffer of `textBytes` bytes, each byte outside the
// text and its NUL left as it was ('x'), checked as it reads it.
std::string CheckedText(const char* text, std::size_t textBytes) {
    if (textBytes == 0) return std::string();
    const char* nul = static_cast<const char*>(std::memchr(text, '\0', textBytes));
    FUZZ_CHECK(nul != nullptr);
    return std::string(text, nul);
}

// The text is the characters of the words, cut to what the buffer holds
// before its NUL, with trailing white space removed except for the first
// character; nothing else of the buffer changes.
void CheckWordsText(const std::uint8_t* block, int firstWord, int lastWord, std::size_t textBytes) {
    std::unique_ptr<char[]> text(new char[textBytes]);  // exactly the buffer: a write past it is reported
    std::memset(text.get(), 'x', textBytes);
    IdentifyWordsToText(block, firstWord, lastWord, text.get(), textBytes);
    const std::string result = CheckedText(text.get(), textBytes);
    if (textBytes == 0) return;

    const std::string all = WordCharacters(block, firstWord, lastWord);
    const std::string cut = all.substr(0, std::min(all.size(), textBytes - 1));
    // Trimmed characters become NULs; the buffer behind the whole text keeps its bytes.
    for (std::size_t i = result.size(); i <= cut.size(); ++i) FUZZ_CHECK(text[i] == '\0');
    for (std::size_t i = cut.size() + 1; i < textBytes; ++i) FUZZ_CHECK(text[i] == 'x');
    FUZZ_CHECK(cut.compare(0, result.size(), result) == 0);
    FUZZ_CHECK(std::all_of(cut.begin() + result.size(), cut.end(), IsBlank));
    FUZZ_CHECK(result.empty() == cut.empty());
    // Only trailing white space goes, and never the first character.
    if (result.size() > 1) FUZZ_CHECK(!IsBlank(result.back()));
}

// The serial is the text of words 10 to 19 in a buffer that is zero behind
// it; it reads no other word, and the drive is taken when its number is even.
void CheckSerial(const std::uint8_t* block, int driveNumber) {
    std::unique_ptr<char[]> serial(new char[kDriveTextBytes]);
    std::memset(serial.get(), 'x', kDriveTextBytes);
    const bool taken = ExtractIdentifySerial(block, driveNumber, serial.get());
    FUZZ_CHECK(taken == (driveNumber % 2 == 0));
    const std::string text = CheckedText(serial.get(), kDriveTextBytes);
    for (std::size_t i = text.size(); i < kDriveTextBytes; ++i) FUZZ_CHECK(serial[i] == '\0');
    FUZZ_CHECK(text.size() <= 2 * (kIdentifySerialLastWord - kIdentifySerialFirstWord + 1));

    char words[kDriveTextBytes];
    IdentifyWordsToText(block, kIdentifySerialFirstWord, kIdentifySerialLastWord, words, sizeof words);
    FUZZ_CHECK(text == words);

    // The same block with every byte outside words 10 to 19 changed.
    std::unique_ptr<std::uint8_t[]> other(new std::uint8_t[kIdentifyBlockBytes]);
    for (std::size_t i = 0; i < kIdentifyBlockBytes; ++i) {
        const bool inSerial = i >= 2 * kIdentifySerialFirstWord && i < 2 * (kIdentifySerialLastWord + 1);
        other[i] = inSerial ? block[i] : static_cast<std::uint8_t>(~block[i]);
    }
    char otherSerial[kDriveTextBytes];
    ExtractIdentifySerial(other.get(), driveNumber, otherSerial);
    FUZZ_CHECK(text == otherSerial);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeaderBytes) return 0;
    const int firstWord = Int16At(data);
    const int lastWord = Int16At(data + 2);
    const std::size_t textBytes = static_cast<std::size_t>(data[4] | data[5] << 8) % 1100;
    const int driveNumber = static_cast<std::int8_t>(data[6]);

    // Exactly the block's 512 bytes: a read past them is reported.
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[kIdentifyBlockBytes]());
    std::memcpy(block.get(), data + kHeaderBytes, std::min(size - kHeaderBytes, kIdentifyBlockBytes));

    CheckWordsText(block.get(), firstWord, lastWord, textBytes);
    CheckSerial(block.get(), driveNumber);
    return 0;
}
