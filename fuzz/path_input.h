// Helpers shared by the path text targets: the code page that an input
// chooses, and a reference walk over the characters of a text, written from
// the code pages' lead byte ranges rather than from the library's table.
#ifndef KESTRUNE_FUZZ_PATH_INPUT_H
#define KESTRUNE_FUZZ_PATH_INPUT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "directory/path_text.h"

namespace kestrune::fuzz {

// The code pages an input can choose: a single-byte one, 932 (lead bytes
// 0x81-0x9F and 0xE0-0xFC), and 936, 949 and 950 (lead bytes 0x81-0xFE).
// Their characters may end in 0x5C, the backslash: 表 is 95 5C in 932.
enum class CodePage { kSingleByte, kJapanese, kChineseOrKorean };

inline CodePage CodePageOf(std::uint8_t selector) { return static_cast<CodePage>(selector % 3); }

inline bool ReferenceIsLead(CodePage page, char c) {
    const unsigned byte = static_cast<std::uint8_t>(c);
    switch (page) {
        case CodePage::kJapanese:
            return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
        case CodePage::kChineseOrKorean:
            return byte >= 0x81 && byte <= 0xFE;
        case CodePage::kSingleByte:
            break;
    }
    return false;
}

// The table the library's callers build for the code page.
inline LeadBytes LeadBytesOf(CodePage page) {
    LeadBytes lead;
    if (page == CodePage::kJapanese) {
        lead.Mark(0x81, 0x9F);
        lead.Mark(0xE0, 0xFC);
    } else if (page == CodePage::kChineseOrKorean) {
        lead.Mark(0x81, 0xFE);
    }
    return lead;
}

// An input whose first byte chooses the code page (its value modulo 3) and
// whose bytes after the first `header` ones are the text, NULs included.
struct PathInput {
    CodePage page;
    LeadBytes lead;
    std::string text;
};

inline PathInput ReadPathInput(const std::uint8_t* data, std::size_t size, std::size_t header) {
    const CodePage page = CodePageOf(data[0]);
    return {page, LeadBytesOf(page), std::string(reinterpret_cast<const char*>(data) + header, size - header)};
}

// Where each character of `text` starts: a lead byte takes the byte after it
// along, except at the very end, where it stands alone.
inline std::vector<std::size_t> CharacterStarts(const std::string& text, CodePage page) {
    std::vector<std::size_t> starts;
    bool trailNext = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (trailNext) {
            trailNext = false;
            continue;
        }
        starts.push_back(i);
        trailNext = ReferenceIsLead(page, text[i]);
    }
    return starts;
}

// The positions of the backslash characters of `text` (not trail bytes).
inline std::vector<std::size_t> BackslashCharacters(const std::string& text, CodePage page) {
    std::vector<std::size_t> backslashes;
    for (const std::size_t at : CharacterStarts(text, page)) {
        if (text[at] == '\\') backslashes.push_back(at);
    }
    return backslashes;
}

inline bool ReferenceEndsInLoneLeadByte(const std::string& text, CodePage page) {
    const std::vector<std::size_t> starts = CharacterStarts(text, page);
    return !starts.empty() && starts.back() == text.size() - 1 && ReferenceIsLead(page, text.back());
}

}  // namespace kestrune::fuzz

#endif  // KESTRUNE_FUZZ_PATH_INPUT_H
