// The diagnosis's pure parts, free of platform headers so that they are
// tested on tables: the options' bounds, which addresses count as usable,
// which failing server the stage names, and the summary of round trips.
// The targets it reads (url_text.h), its DNS messages (dns_message.h) and
// the evidence bound (evidence_text.h) are the network base's.
#ifndef KESTRUNE_DIAGNOSIS_TEXT_H
#define KESTRUNE_DIAGNOSIS_TEXT_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "../net/address_text.h"
#include "../net/evidence_text.h"
#include "../net/url_text.h"

namespace kestrune::diagnosis {

// `value` where it is set (not 0), else `standard`, held inside the bounds.
std::uint32_t Bounded(std::uint32_t value, std::uint32_t standard, std::uint32_t minimum, std::uint32_t maximum);

// An IPv4 address that can carry traffic: not 0.0.0.0 and not one of the
// autoconfiguration block 169.254.0.0/16 (what a machine takes when no DHCP
// server answered). False for IPv6.
bool IsUsableIpv4(const IpAddress& address);
bool IsAutoconfigurationIpv4(const IpAddress& address);

// The name server a stage names among those asked, in the order asked:
// the first that failed (`failed[i]`), else the first; 0 for none.
std::size_t ServerToName(const std::vector<bool>& failed);

struct RoundTrips {
    std::uint32_t minimum = 0, average = 0, maximum = 0;  // of the samples; all 0 without one
};
RoundTrips Summarise(const std::vector<std::uint32_t>& samples);

}  // namespace kestrune::diagnosis

#endif  // KESTRUNE_DIAGNOSIS_TEXT_H
