// The byte count of a multi-string as a write stores it. Pure function: no
// platform header, so it also builds natively for the fuzz targets.
#ifndef KESTRUNE_MULTI_STRING_H
#define KESTRUNE_MULTI_STRING_H

#include <cstddef>
#include <cstdint>

namespace kestrune {

// Byte count of a multi-string: each string's length plus one, up to and
// including the first empty string. Counted in size_t, so that on x86_64 a
// list past 4 GB is counted whole, not wrapped.
std::size_t MultiStringByteCount(const char* strings);

// Whether a value of `bytes` bytes can be handed to the registry, which
// counts them in a DWORD: every count on i686, up to 4 GB - 1 on x86_64.
constexpr bool FitsRegistryByteCount(std::size_t bytes) { return bytes <= UINT32_MAX; }

}  // namespace kestrune

#endif  // KESTRUNE_MULTI_STRING_H
