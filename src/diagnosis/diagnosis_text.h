// The diagnosis's pure parts, free of platform headers so that they are
// tested on tables: the caller's target text (host:port or a URL, read once
// when the diagnosis starts), the options' bounds, which addresses count as
// usable, whose answer a name server's datagram is, which failing server
// the stage names, evidence bounds, and the summary of round trips.
#ifndef KESTRUNE_DIAGNOSIS_TEXT_H
#define KESTRUNE_DIAGNOSIS_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../net/address_text.h"

namespace kestrune::diagnosis {

// A target host: a bracketed IPv6 literal (zone allowed), a dotted quad as
// the library reads one everywhere (four decimal parts without leading
// zeros: "0177.0.0.1" and "127.1" are refused, not read as the platform's
// resolver would), or a host name (ASCII letters, digits, '-', '_' in
// dot-separated labels). A literal's address is in `literal`.
struct TargetHost {
    std::wstring host;  // without brackets
    bool haveLiteral = false;
    IpAddress literal;
};

// "host:port" or "[ipv6]:port" with a decimal port from 1 to 65535 without
// leading zeros. False (outputs untouched) for anything else.
bool ParseTarget(std::wstring_view target, TargetHost& host, std::wstring& port);

// "http://" or "https://" (in any case), then host (as above) with an
// optional ":port" (1 to 65535, no leading zeros; 80 or 443 without), then
// an optional path and query; no user name, printable ASCII without blanks,
// at most 2048 characters. A fragment ("#...") is not sent.
struct UrlTarget {
    bool secure = false;
    TargetHost host;
    std::uint16_t port = 0;
    std::wstring object;  // the path and query, "/" at least
};
bool ParseUrl(std::wstring_view target, UrlTarget& url);
bool IsHttpUrl(std::wstring_view target);

// `value` where it is set (not 0), else `standard`, held inside the bounds.
std::uint32_t Bounded(std::uint32_t value, std::uint32_t standard, std::uint32_t minimum, std::uint32_t maximum);

// An IPv4 address that can carry traffic: not 0.0.0.0 and not one of the
// autoconfiguration block 169.254.0.0/16 (what a machine takes when no DHCP
// server answered). False for IPv6.
bool IsUsableIpv4(const IpAddress& address);
bool IsAutoconfigurationIpv4(const IpAddress& address);

// Whether a datagram from `sender`, port `senderPort`, can be the answer of
// the name server `server` asked on port 53: same family, same address.
bool IsFromServerAsked(const IpAddress& sender, std::uint16_t senderPort, const IpAddress& server);

// The name server a stage names among those asked, in the order asked:
// the first that failed (`failed[i]`), else the first; 0 for none.
std::size_t ServerToName(const std::vector<bool>& failed);

// Every evidence text is at most this many characters; a longer one is
// cut and ends in "...".
constexpr std::size_t kMaximumEvidence = 1024;
std::wstring BoundedEvidence(std::wstring text);

struct RoundTrips {
    std::uint32_t minimum = 0, average = 0, maximum = 0;  // of the samples; all 0 without one
};
RoundTrips Summarise(const std::vector<std::uint32_t>& samples);

}  // namespace kestrune::diagnosis

#endif  // KESTRUNE_DIAGNOSIS_TEXT_H
