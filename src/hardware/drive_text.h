// Decoding of what disk devices answer about themselves: the ATA IDENTIFY
// block and the text fields of the storage device descriptor. Pure
// functions: no platform header, so they also build natively for the fuzz
// targets.
#ifndef KESTRUNE_DRIVE_TEXT_H
#define KESTRUNE_DRIVE_TEXT_H

#include <cstddef>
#include <cstdint>

namespace kestrune {

// The IDENTIFY DEVICE / IDENTIFY PACKET DEVICE answer: 256 little-endian
// words. Words 10 to 19 hold the serial number, 27 to 46 the model number,
// two characters a word, the first in the high-order byte.
constexpr std::size_t kIdentifyBlockBytes = 512;
constexpr int kIdentifySerialFirstWord = 10;
constexpr int kIdentifySerialLastWord = 19;
constexpr int kIdentifyModelFirstWord = 27;
constexpr int kIdentifyModelLastWord = 46;

// Size of the serial and model text buffers that the drive readers fill.
constexpr std::size_t kDriveTextBytes = 1024;
// Size of each descriptor text buffer: texts of up to 999 characters.
constexpr std::size_t kDescriptorTextBytes = 1000;

// Character classes by ASCII rules, each byte taken as unsigned: the C
// runtime's classes in its default locale, whatever locale the client set.
bool IsAsciiSpace(unsigned char c);
bool IsAsciiPrint(unsigned char c);
bool IsAsciiAlnum(unsigned char c);

// The text of words `firstWord` to `lastWord` (0 to 255) of `block`: each
// word's high-order byte, then its low-order byte, a zero byte ending the
// text; trailing white space removed, the first character always kept.
// `text` receives at most `textBytes` - 1 characters and a NUL.
void IdentifyWordsToText(const std::uint8_t* block, int firstWord, int lastWord, char* text, std::size_t textBytes);

// The serial number of an IDENTIFY block (words 10 to 19) in the 1024-byte
// buffer `serial`, which it zero-fills first. True when the drive number is
// even: only even-numbered drives are taken.
bool ExtractIdentifySerial(const std::uint8_t* block, int driveNumber, char* serial);

// The cleaned text of one descriptor field: the NUL-terminated text at
// `offset` within the `descriptorBytes` bytes of `descriptor`, decoded from
// hex digit pairs when it is made of them, else copied when all of it is
// printable (else empty), optionally pair-swapped, and trimmed of white
// space unless it is nothing else. An offset of zero or less, or at or past
// `descriptorBytes`, is an absent field (empty text); a text without a NUL
// ends with the descriptor. `text` receives at most `textBytes` - 1
// characters of the result and a NUL.
void DescriptorFieldToText(const std::uint8_t* descriptor, std::size_t descriptorBytes, std::int32_t offset, char* text,
                           std::size_t textBytes, bool swapPairs);

}  // namespace kestrune

#endif  // KESTRUNE_DRIVE_TEXT_H
