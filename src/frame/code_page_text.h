// Walking narrow text by characters of its code page. Pure functions: no
// platform header, so they also build natively for the fuzz targets.
//
// Texts are in the system ANSI code page, which may be a double-byte one:
// there a lead byte and the byte after it form one character, and a trail
// byte that happens to be 0x5C is no backslash. A LeadBytes table, which the
// caller builds from the code page in use, tells the lead bytes apart. In a
// single-byte code page every byte is a character.
#ifndef KESTRUNE_CODE_PAGE_TEXT_H
#define KESTRUNE_CODE_PAGE_TEXT_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrune {

// The bytes that start a two-byte character in a code page. Built empty, as
// for a single-byte code page.
class LeadBytes {
public:
    void Mark(std::uint8_t first, std::uint8_t last) {
        for (unsigned byte = first; byte <= last; ++byte) lead_[byte] = true;
    }
    bool IsLead(char byte) const { return lead_[static_cast<std::uint8_t>(byte)]; }

private:
    std::array<bool, 256> lead_{};
};

// Where the character after the one at `at` starts. A lead byte at the end of
// the text stands alone.
std::size_t NextCharacter(const std::string& text, std::size_t at, const LeadBytes& lead);

// Whether `text` ends in a lead byte without its trail byte: a character
// appended to it (a backslash, a closing quote) would become that trail byte.
bool EndsInLoneLeadByte(const std::string& text, const LeadBytes& lead);

}  // namespace kestrune

#endif  // KESTRUNE_CODE_PAGE_TEXT_H
