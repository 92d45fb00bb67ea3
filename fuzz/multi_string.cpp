// Multi-string encoding and the walk over a stored list.
//
// Input: the whole input is a stored list to walk; cut at its newlines, it
// is also a list of entries to encode.
#include <algorithm>
#include <cstring>

#include "adapter/tcpip_text.h"
#include "frame/multi_string.h"
#include "fuzz_support.h"

using namespace kestrune;
using namespace kestrune::fuzz;

namespace {

// A walk visits only the bytes inside its count, and the strings it gives,
// joined by NULs, are those bytes again (with the NUL that ends the last one).
void CheckWalk(const std::uint8_t* data, std::size_t size) {
    const std::unique_ptr<char[]> stored = ExactCopy(data, size);
    const std::uint32_t count = static_cast<std::uint32_t>(size);
    const std::vector<std::string> strings = WalkMultiString(stored.get(), count);

    for (const std::string& s : strings) FUZZ_CHECK(s.find('\0') == std::string::npos);
    std::string rebuilt = Join(strings, '\0');
    if (count > 0 && stored[count - 1] == '\0') rebuilt += '\0';
    FUZZ_CHECK(rebuilt == Text(data, size));
}

// The encoder writes inside its 256 bytes only; what it stores is every
// entry up to the first empty one (each as a C string), each with its NUL,
// then one more NUL and zeros to the end; a list that does not fit leaves
// the buffer all zeros. Walking what it stored gives the entries back.
void CheckEncode(const std::vector<std::string>& entries) {
    std::vector<std::string> kept;
    std::size_t needed = 1;
    for (const std::string& entry : entries) {
        const std::string text = entry.c_str();
        if (text.empty()) break;
        kept.push_back(text);
        needed += text.size() + 1;
    }

    // On the heap, so that a write past the 256 bytes is reported.
    const auto buffer = std::make_unique<StoredValueBuffer>();
    buffer->fill('x');
    const bool fits = EncodeMultiString(entries, *buffer);
    FUZZ_CHECK(fits == (needed <= kStoredValueBytes));
    if (!fits) {
        FUZZ_CHECK(std::all_of(buffer->begin(), buffer->end(), [](char c) { return c == '\0'; }));
        return;
    }

    std::string expected;
    for (const std::string& text : kept) expected += text + '\0';
    expected += '\0';
    FUZZ_CHECK(MultiStringByteCount(buffer->data()) == needed);
    FUZZ_CHECK(std::string(buffer->data(), needed) == expected);
    FUZZ_CHECK(std::all_of(buffer->begin() + needed, buffer->end(), [](char c) { return c == '\0'; }));

    std::vector<std::string> walked = WalkMultiString(buffer->data(), static_cast<std::uint32_t>(needed));
    FUZZ_CHECK(!walked.empty() && walked.back().empty());
    walked.pop_back();
    FUZZ_CHECK(walked == kept);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckWalk(data, size);
    CheckEncode(Lines(data, size));
    return 0;
}
