/*
 * Checks caller text before the platform sees it: a NUL search, and a key-name test using it.
 */
#include "caller_text.h"

namespace kestrune {

bool HoldsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

bool IsSingleKeyName(const std::string& name, const LeadBytes& lead) {
    return !name.empty() && !HoldsNul(name) && name.find('\\') == std::string::npos && !EndsInLoneLeadByte(name, lead);
}

}  // namespace kestrune
