/*
 * Shifting right by 20 bits drops any part megabyte: 1048575 bytes give 0.
 */
#include "memory_text.h"

namespace kestrune {

std::string MemoryText(std::uint64_t totalBytes) { return std::to_string(totalBytes >> 20) + "   M"; }

}  // namespace kestrune
