/*
 * Turns _IP_ADDRESS lists into the text lists that are stored, and stored lists back into entries.
 * On the way out the input keeps its order and is left unchanged. On the way back
 * AppendNonEmptyEntries has to run before PairMasksByPosition, because pairing only fills entries
 * that exist already and adds none.
 */
#include "tcpip_values.h"

#include <algorithm>

namespace kestrune {

std::vector<std::string> StoredAddresses(const std::vector<_IP_ADDRESS>& addresses) {
    std::vector<std::string> texts;
    for (const _IP_ADDRESS& entry : addresses)
        if (!entry.strAddress.empty()) texts.push_back(entry.strAddress);
    return texts;
}

// The address decides, not the mask, so mask i belongs to address i of StoredAddresses; an empty
// mask keeps its place here.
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

// A gateway's metric travels in strMask, the field that holds the mask in an address list.
std::vector<std::string> StoredMetrics(const std::vector<_IP_ADDRESS>& gateways) {
    std::vector<std::string> texts;
    for (const _IP_ADDRESS& entry : gateways) texts.push_back(entry.strMask);
    return texts;
}

std::string NameServerTextOfRecord(const std::vector<_IP_ADDRESS>& servers, bool autoDns) {
    if (autoDns) return std::string();
    std::vector<std::string> texts;
    for (const _IP_ADDRESS& entry : servers) texts.push_back(entry.strAddress);
    return NameServerTextOfList(texts);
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
    // Three texts for two entries pair twice and the third text is dropped; with one text the
    // second entry keeps its mask.
    const size_t paired = std::min(texts.size(), entries.size());
    for (size_t i = 0; i < paired; ++i) entries[i].strMask = texts[i];
}

}  // namespace kestrune
