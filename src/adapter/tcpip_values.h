// The stored TCP/IP values of an adapter record: the lists a record stores
// and the entries that stored lists give it. The texts themselves are
// encoded and decoded by tcpip_text.h.
#ifndef KESTRUNE_TCPIP_VALUES_H
#define KESTRUNE_TCPIP_VALUES_H

#include <string>
#include <vector>

#include "Kestrune.h"
#include "tcpip_text.h"

namespace kestrune {

// The lists of a static record as they are stored.
std::vector<std::string> StoredAddresses(const std::vector<_IP_ADDRESS>& addresses);  // non-empty addresses
std::vector<std::string> StoredMasks(const std::vector<_IP_ADDRESS>& addresses);      // masks of those
std::vector<std::string> StoredGateways(const std::vector<_IP_ADDRESS>& gateways);    // neither empty nor "0.0.0.0"
std::vector<std::string> StoredMetrics(const std::vector<_IP_ADDRESS>& gateways);     // every metric text

// "NameServer" of a record: empty for automatic DNS, otherwise every server
// that is neither empty nor "0.0.0.0", each followed by a comma.
std::string NameServerTextOfRecord(const std::vector<_IP_ADDRESS>& servers, bool autoDns);

// Appends an entry for every non-empty text, in order.
void AppendNonEmptyEntries(const std::vector<std::string>& texts, std::vector<_IP_ADDRESS>& entries);
// Gives text i (empty texts counted) to strMask of entry i, as far as both go.
void PairMasksByPosition(const std::vector<std::string>& texts, std::vector<_IP_ADDRESS>& entries);

}  // namespace kestrune

#endif  // KESTRUNE_TCPIP_VALUES_H
