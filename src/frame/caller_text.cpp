#include "caller_text.h"

namespace kestrune {

bool HoldsNul(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

bool IsSingleKeyName(const std::string& name) {
    return !name.empty() && !HoldsNul(name) && name.find('\\') == std::string::npos;
}

}  // namespace kestrune
