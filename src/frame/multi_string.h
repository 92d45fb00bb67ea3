// The byte count of a multi-string as a write stores it. Pure function: no
// platform header, so it also builds natively for the fuzz targets.
#ifndef KESTRUNE_MULTI_STRING_H
#define KESTRUNE_MULTI_STRING_H

#include <cstdint>

namespace kestrune {

// Byte count of a multi-string: each string's length plus one, up to and
// including the first empty string.
std::uint32_t MultiStringByteCount(const char* strings);

}  // namespace kestrune

#endif  // KESTRUNE_MULTI_STRING_H
