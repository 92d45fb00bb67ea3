// The targets the network checks take from their callers, read once when a
// check starts: host:port, and the http:// or https:// URL. Free of
// platform headers so that they are tested on tables.
#ifndef KESTRUNE_URL_TEXT_H
#define KESTRUNE_URL_TEXT_H

#include <cstdint>
#include <string>
#include <string_view>

#include "address_text.h"

namespace kestrune {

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

}  // namespace kestrune

#endif  // KESTRUNE_URL_TEXT_H
