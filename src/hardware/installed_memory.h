// The machine's installed physical memory.
#ifndef KESTRUNE_INSTALLED_MEMORY_H
#define KESTRUNE_INSTALLED_MEMORY_H

#include <cstdint>

namespace kestrune {

// Bytes of physical memory: the 64-bit total, or the 32-bit one of the
// older call where the 64-bit call fails.
std::uint64_t InstalledMemoryBytes();

}  // namespace kestrune

#endif  // KESTRUNE_INSTALLED_MEMORY_H
