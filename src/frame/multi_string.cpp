#include "multi_string.h"

#include <cstring>

namespace kestrune {

std::uint32_t MultiStringByteCount(const char* strings) {
    std::uint32_t total = 0;
    for (;;) {
        const std::uint32_t length = static_cast<std::uint32_t>(std::strlen(strings + total)) + 1;
        total += length;
        if (length == 1) return total;
    }
}

}  // namespace kestrune
