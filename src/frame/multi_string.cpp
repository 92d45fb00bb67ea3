/*
 * Sums the strings up to the empty one: "a", "b", "" count 2 + 2 + 1 = 5.
 */
#include "multi_string.h"

#include <cstring>

namespace kestrune {

std::size_t MultiStringByteCount(const char* strings) {
    std::size_t total = 0;
    for (;;) {
        const std::size_t length = std::strlen(strings + total) + 1;
        total += length;
        if (length == 1) return total;
    }
}

}  // namespace kestrune
