#include "tcpip_values.h"

#include <algorithm>
#include <cstring>

#include "../frame/registry_key.h"

namespace kestrune {

const char kNoAddress[] = "0.0.0.0";

std::optional<std::string> InterfaceKeyPath(const std::string& adapterName) {
    if (!IsSingleKeyName(adapterName)) return std::nullopt;
    return "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\" + adapterName;
}

bool EncodeMultiString(const std::vector<std::string>& entries, StoredValueBuffer& buffer) {
    buffer.fill('\0');
    size_t used = 0;
    for (const std::string& entry : entries) {
        // Texts are stored as C strings: an embedded NUL ends the text.
        const size_t length = std::strlen(entry.c_str());
        if (length == 0) break;
        // The text, its NUL, and room for the list's final NUL.
        if (used + length + 2 > buffer.size()) {
            buffer.fill('\0');
            return false;
        }
        std::memcpy(buffer.data() + used, entry.c_str(), length);
        used += length + 1;
    }
    return true;
}

std::vector<std::string> WalkMultiString(const char* data, ULONG count) {
    std::vector<std::string> strings;
    ULONG start = 0;
    while (start < count) {
        const void* nul = std::memchr(data + start, '\0', count - start);
        const ULONG end = nul ? static_cast<ULONG>(static_cast<const char*>(nul) - data) : count;
        strings.emplace_back(data + start, end - start);
        start = end + 1;
    }
    return strings;
}

std::vector<std::string> CutNameServers(const char* text, ULONG count) {
    std::vector<std::string> pieces;
    if (count == 0) return pieces;
    // The text ends at its NUL, or at the count if it has none there.
    const void* nul = std::memchr(text, '\0', count);
    const ULONG length = nul ? static_cast<ULONG>(static_cast<const char*>(nul) - text) : count;
    // One server text holds at most 255 characters.
    const size_t kPieceChars = kStoredValueBytes - 1;
    ULONG start = 0;
    for (;;) {
        const char* comma = static_cast<const char*>(std::memchr(text + start, ',', length - start));
        const ULONG end = comma ? static_cast<ULONG>(comma - text) : length;
        pieces.emplace_back(text + start, std::min<size_t>(end - start, kPieceChars));
        if (!comma) break;
        start = end + 1;
        if (start >= count) break;
    }
    return pieces;
}

std::vector<std::string> StoredAddresses(const std::vector<_IP_ADDRESS>& addresses) {
    std::vector<std::string> texts;
    for (const _IP_ADDRESS& entry : addresses)
        if (!entry.strAddress.empty()) texts.push_back(entry.strAddress);
    return texts;
}

std::vector<std::string> StoredMasks(const std::vector<_IP_ADDRESS>& addresses) {
    std::vector<std::string> texts;
    for (const _IP_ADDRESS& entry : addresses)
        if (!entry.strAddress.empty()) texts.push_back(entry.strMask);
    return texts;
}

std::vector<std::string> StoredGateways(const std::vector<_IP_ADDRESS>& gateways) {
    std::vector<std::string> texts;
    for (const _IP_ADDRESS& entry : gateways)
        if (!entry.strAddress.empty() && entry.strAddress != kNoAddress) texts.push_back(entry.strAddress);
    return texts;
}

std::vector<std::string> StoredMetrics(const std::vector<_IP_ADDRESS>& gateways) {
    std::vector<std::string> texts;
    for (const _IP_ADDRESS& entry : gateways) texts.push_back(entry.strMask);
    return texts;
}

std::string NameServerTextOfRecord(const std::vector<_IP_ADDRESS>& servers, bool autoDns) {
    std::string text;
    if (autoDns) return text;
    for (const _IP_ADDRESS& entry : servers) {
        if (entry.strAddress.empty() || entry.strAddress == kNoAddress) continue;
        text += entry.strAddress;
        text += ',';
    }
    return text;
}

std::string NameServerTextOfPair(const std::string& first, const std::string& second) {
    if (!first.empty() && !second.empty()) return first + ',' + second;
    return first.empty() ? second : first;
}

void AppendNonEmptyEntries(const std::vector<std::string>& texts, std::vector<_IP_ADDRESS>& entries) {
    for (const std::string& text : texts) {
        if (text.empty()) continue;
        _IP_ADDRESS entry;
        entry.strAddress = text;
        entries.push_back(entry);
    }
}

void PairMasksByPosition(const std::vector<std::string>& texts, std::vector<_IP_ADDRESS>& entries) {
    const size_t paired = std::min(texts.size(), entries.size());
    for (size_t i = 0; i < paired; ++i) entries[i].strMask = texts[i];
}

}  // namespace kestrune
