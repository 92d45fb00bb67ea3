// The "NameServer" text: the cut that the reader makes, and the texts that
// the writers join from a list of servers and from a pair of servers.
//
// Input: the whole input is a stored text of that many bytes to cut; cut at
// its newlines, it is also a list of servers and (its first two lines) a
// pair of servers to join.
#include <algorithm>

#include "adapter/tcpip_text.h"
#include "fuzz_support.h"

using namespace kestrune;
using namespace kestrune::fuzz;

namespace {

constexpr std::size_t kPieceChars = kStoredValueBytes - 1;

// The cut reads only inside its count. Its pieces are the text's pieces
// between commas, each cut to 255 characters, so that a cut with no long
// piece joins back to its text. The text ends at its NUL or at the count; a
// comma at the end gives a last, empty, piece only when that piece starts
// inside the count, that is, when the NUL follows inside it.
void CheckCut(const std::uint8_t* data, std::size_t size) {
    const std::unique_ptr<char[]> stored = ExactCopy(data, size);
    const std::vector<std::string> pieces = CutNameServers(stored.get(), static_cast<std::uint32_t>(size));
    if (size == 0) {
        FUZZ_CHECK(pieces.empty());
        return;
    }
    const std::string all = Text(data, size);
    const std::string text = all.substr(0, all.find('\0'));
    std::vector<std::string> segments = Split(text, ',');
    const bool lastPieceOutside = text.size() == size && text.back() == ',';
    if (lastPieceOutside) segments.pop_back();

    FUZZ_CHECK(pieces.size() == segments.size());
    bool cutShort = false;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        FUZZ_CHECK(pieces[i].size() == std::min(segments[i].size(), kPieceChars));
        FUZZ_CHECK(segments[i].compare(0, pieces[i].size(), pieces[i]) == 0);
        cutShort = cutShort || pieces[i].size() < segments[i].size();
    }
    if (!cutShort) FUZZ_CHECK(Join(pieces, ',') + (lastPieceOutside ? "," : "") == text);
}

// The pieces that the reader cuts from a text as the writer stores it (with
// its NUL).
std::vector<std::string> ReadBack(const std::string& text) {
    const std::unique_ptr<char[]> stored = ExactCopy(text.c_str(), text.size() + 1);
    return CutNameServers(stored.get(), static_cast<std::uint32_t>(text.size() + 1));
}

// A server that comes back from a stored text as it went in.
bool IsPlainServer(const std::string& server) {
    return server.size() <= kPieceChars && server.find_first_of(std::string(",\0", 2)) == std::string::npos;
}

// The list text: every server that is neither empty nor "0.0.0.0", each
// followed by a comma. Read back, it gives those servers and one empty piece.
void CheckListText(const std::vector<std::string>& servers) {
    std::vector<std::string> kept;
    for (const std::string& server : servers)
        if (!server.empty() && server != kNoAddress) kept.push_back(server);
    const std::string text = NameServerTextOfList(servers);

    std::string expected;
    for (const std::string& server : kept) expected += server + ',';
    FUZZ_CHECK(text == expected);
    if (!std::all_of(kept.begin(), kept.end(), IsPlainServer)) return;
    kept.emplace_back();
    FUZZ_CHECK(ReadBack(text) == kept);
}

// The pair text: read back, it gives the servers that are not empty, or one
// empty piece when both are.
void CheckPairText(const std::string& first, const std::string& second) {
    const std::string text = NameServerTextOfPair(first, second);
    std::vector<std::string> given;
    if (!first.empty()) given.push_back(first);
    if (!second.empty()) given.push_back(second);
    FUZZ_CHECK(text == Join(given, ','));
    if (!IsPlainServer(first) || !IsPlainServer(second)) return;
    if (given.empty()) given.emplace_back();
    FUZZ_CHECK(ReadBack(text) == given);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckCut(data, size);
    const std::vector<std::string> lines = Lines(data, size);
    CheckListText(lines);
    CheckPairText(lines[0], lines.size() > 1 ? lines[1] : std::string());
    return 0;
}
