// Rules for text that callers hand to the library and that the library hands
// on to the platform. Pure functions: no platform header, so they also build
// natively for the fuzz targets.
#ifndef KESTRUNE_CALLER_TEXT_H
#define KESTRUNE_CALLER_TEXT_H

#include <string>

namespace kestrune {

// Whether `text` holds a NUL character. The platform reads a narrow text only
// up to its first NUL, so such a text would make it act on a shorter path,
// key or command than the caller gave: every export that passes caller text
// to the platform refuses it.
bool HoldsNul(const std::string& text);

// Whether caller text can stand as one key name inside a key path: it must
// be non-empty and hold no backslash or NUL, or the composed path would
// address some other key than the one meant.
bool IsSingleKeyName(const std::string& name);

}  // namespace kestrune

#endif  // KESTRUNE_CALLER_TEXT_H
