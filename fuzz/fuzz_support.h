// Helpers shared by the fuzz targets: property checks that end the run as a
// finding, inputs cut into texts, and heap copies of exactly the bytes that
// a codec may read, so that the address sanitizer reports a read past them.
#ifndef KESTRUNE_FUZZ_SUPPORT_H
#define KESTRUNE_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace kestrune::fuzz {

[[noreturn]] inline void PropertyFailed(const char* property, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, property);
    std::abort();
}

// Checks a property of a codec's result; a failure is a finding (abort).
#define FUZZ_CHECK(property) \
    ((property) ? static_cast<void>(0) : ::kestrune::fuzz::PropertyFailed(#property, __FILE__, __LINE__))

// The input as text, NULs included.
inline std::string Text(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// A heap block of exactly `size` bytes holding `data`.
inline std::unique_ptr<char[]> ExactCopy(const void* data, std::size_t size) {
    std::unique_ptr<char[]> copy(new char[size]);
    if (size > 0) std::memcpy(copy.get(), data, size);
    return copy;
}

// The texts joined by `separator`.
inline std::string Join(const std::vector<std::string>& texts, char separator) {
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) joined += separator;
        joined += texts[i];
    }
    return joined;
}

// The pieces of `text` between the separators: one more than it holds.
inline std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> pieces(1);
    for (char c : text) {
        if (c == separator)
            pieces.emplace_back();
        else
            pieces.back() += c;
    }
    return pieces;
}

// The input cut at each newline. The codecs give a newline no meaning, so
// any other byte, NUL included, can stand inside one of these texts.
inline std::vector<std::string> Lines(const std::uint8_t* data, std::size_t size) {
    return Split(Text(data, size), '\n');
}

}  // namespace kestrune::fuzz

#endif  // KESTRUNE_FUZZ_SUPPORT_H
