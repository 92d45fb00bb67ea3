/*
 * Walks text from its start, since a byte's role depends on those before it.
 */
#include "code_page_text.h"

namespace kestrune {

std::size_t NextCharacter(const std::string& text, std::size_t at, const LeadBytes& lead) {
    return lead.IsLead(text[at]) && at + 1 < text.size() ? at + 2 : at + 1;
}

bool EndsInLoneLeadByte(const std::string& text, const LeadBytes& lead) {
    std::size_t at = 0;
    std::size_t last = 0;
    for (; at < text.size(); at = NextCharacter(text, at, lead)) last = at;
    // When a pair ends the text, last is size - 2.
    return !text.empty() && last == text.size() - 1 && lead.IsLead(text[last]);
}

}  // namespace kestrune
