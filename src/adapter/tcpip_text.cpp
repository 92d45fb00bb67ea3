/*
 * Converts between adapter settings and the text forms in which the registry stores them: the
 * interface key's path, multi-string lists and the name server text. The functions keep no state
 * between calls. Those that read stored data go by a byte count and so cope with a missing final
 * NUL.
 */
#include "tcpip_text.h"

#include <algorithm>
#include <cstring>

#include "../frame/caller_text.h"

namespace kestrune {

const char kNoAddress[] = "0.0.0.0";

std::optional<std::string> InterfaceKeyPath(const std::string& adapterName, const LeadBytes& lead) {
    if (!IsSingleKeyName(adapterName, lead)) return std::nullopt;
    return "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\" + adapterName;
}

bool EncodeMultiString(const std::vector<std::string>& entries, StoredValueBuffer& buffer) {
    buffer.fill('\0');
    size_t used = 0;
    for (const std::string& entry : entries) {
        // Texts are stored as C strings: an embedded NUL ends the text.
        const size_t length = std::strlen(entry.c_str());
        // An empty text would read as the end of the list, so it ends the list here and later
        // entries are not stored.
        if (length == 0) break;
        // The text, its NUL, and room for the list's final NUL.
        if (used + length + 2 > buffer.size()) {
            // A single text of 254 characters just fits the 256 bytes, while 255 comes here.
            // Clearing the buffer leaves no partial list behind.
            buffer.fill('\0');
            return false;
        }
        std::memcpy(buffer.data() + used, entry.c_str(), length);
        used += length + 1;
    }
    return true;
}

// The list's final NUL yields an empty string of its own: the five bytes of "a", NUL, "b", NUL,
// NUL give "a", "b" and "".
std::vector<std::string> WalkMultiString(const char* data, std::uint32_t count) {
    std::vector<std::string> strings;
    std::uint32_t start = 0;
    while (start < count) {
        const void* nul = std::memchr(data + start, '\0', count - start);
        const std::uint32_t end = nul ? static_cast<std::uint32_t>(static_cast<const char*>(nul) - data) : count;
        strings.emplace_back(data + start, end - start);
        start = end + 1;
    }
    return strings;
}

// Empty pieces are kept: "a,,b" gives three. A lone NUL gives one empty piece, a count of zero
// none.
std::vector<std::string> CutNameServers(const char* text, std::uint32_t count) {
    std::vector<std::string> pieces;
    if (count == 0) return pieces;
    // The text ends at its NUL, or at the count if it has none there.
    const void* nul = std::memchr(text, '\0', count);
    const std::uint32_t length = nul ? static_cast<std::uint32_t>(static_cast<const char*>(nul) - text) : count;
    // One server text holds at most 255 characters.
    const size_t kPieceChars = kStoredValueBytes - 1;
    std::uint32_t start = 0;
    for (;;) {
        const char* comma = static_cast<const char*>(std::memchr(text + start, ',', length - start));
        const std::uint32_t end = comma ? static_cast<std::uint32_t>(comma - text) : length;
        pieces.emplace_back(text + start, std::min<size_t>(end - start, kPieceChars));
        if (!comma) break;
        start = end + 1;
        // Reached when a trailing comma is the last counted byte: "a," with count 2 stops at one
        // piece, but with its NUL counted it gains an empty second one.
        if (start >= count) break;
    }
    return pieces;
}

// Each server kept is followed by a comma, the last one too: "a" and "b" give "a,b,".
std::string NameServerTextOfList(const std::vector<std::string>& servers) {
    std::string text;
    for (const std::string& server : servers) {
        if (server.empty() || server == kNoAddress) continue;
        text += server;
        text += ',';
    }
    return text;
}

// Unlike the list form this leaves no trailing comma, and it does not filter out 0.0.0.0.
std::string NameServerTextOfPair(const std::string& first, const std::string& second) {
    if (!first.empty() && !second.empty()) return first + ',' + second;
    return first.empty() ? second : first;
}

}  // namespace kestrune
