// The diagnosis's pure parts, free of platform headers so that they are
// tested on tables: the caller's target text, the options' bounds, which
// addresses count as usable, and the summary of round trips.
#ifndef KESTRUNE_DIAGNOSIS_TEXT_H
#define KESTRUNE_DIAGNOSIS_TEXT_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../net/address_text.h"

namespace kestrune::diagnosis {

// "host:port" or "[ipv6]:port": a host of printable ASCII without blanks,
// ':' only inside the brackets, and a decimal port from 1 to 65535 without
// leading zeros. False (outputs untouched) for anything else.
bool ParseTarget(std::wstring_view target, std::wstring& host, std::wstring& port);

// "http://" or "https://" (in any case) and at least one more character,
// printable ASCII without blanks, at most 2048 characters.
bool IsHttpUrl(std::wstring_view target);

// `value` where it is set (not 0), else `standard`, held inside the bounds.
std::uint32_t Bounded(std::uint32_t value, std::uint32_t standard, std::uint32_t minimum, std::uint32_t maximum);

// An IPv4 address that can carry traffic: not 0.0.0.0 and not one of the
// autoconfiguration block 169.254.0.0/16 (what a machine takes when no DHCP
// server answered). False for IPv6.
bool IsUsableIpv4(const IpAddress& address);
bool IsAutoconfigurationIpv4(const IpAddress& address);

struct RoundTrips {
    std::uint32_t minimum = 0, average = 0, maximum = 0;  // of the samples; all 0 without one
};
RoundTrips Summarise(const std::vector<std::uint32_t>& samples);

}  // namespace kestrune::diagnosis

#endif  // KESTRUNE_DIAGNOSIS_TEXT_H
