// Rules for text that callers hand to the library and that the library hands
// on to the platform. Pure functions: no platform header, so they also build
// natively for the fuzz targets.
#ifndef KESTRUNE_CALLER_TEXT_H
#define KESTRUNE_CALLER_TEXT_H

#include <string>

#include "code_page_text.h"

namespace kestrune {

// Whether `text` holds a NUL character. The platform reads a narrow text only
// up to its first NUL, so such a text would make it act on a shorter path,
// key or command than the caller gave: every export that passes caller text
// to the platform refuses it.
bool HoldsNul(const std::string& text);

// Whether caller text can stand as one key name inside a key path: it must
// be non-empty, hold no backslash or NUL, and not end in half a double-byte
// character of the code page that `lead` describes (the text's code page),
// or the composed path would address some other key than the one meant: a
// lone lead byte at the end takes the separator after it as its trail byte.
bool IsSingleKeyName(const std::string& name, const LeadBytes& lead);

}  // namespace kestrune

#endif  // KESTRUNE_CALLER_TEXT_H
