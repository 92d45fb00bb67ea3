// The text form of the installed memory. Pure: no platform header, so it
// also builds natively for the fuzz targets.
#ifndef KESTRUNE_MEMORY_TEXT_H
#define KESTRUNE_MEMORY_TEXT_H

#include <cstdint>
#include <string>

namespace kestrune {

// Whole megabytes, rounded down, then three blanks and "M": "2048   M".
std::string MemoryText(std::uint64_t totalBytes);

}  // namespace kestrune

#endif  // KESTRUNE_MEMORY_TEXT_H
