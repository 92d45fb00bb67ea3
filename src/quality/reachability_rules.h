// The reachability check's pure parts, free of platform headers so that
// they are tested on tables: the SHA-256 digest of a body, the caller's
// expected digest and body, the address ranges that a public name never
// resolves to, and the verdict drawn from what the check observed.
#ifndef KESTRUNE_REACHABILITY_RULES_H
#define KESTRUNE_REACHABILITY_RULES_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../net/address_text.h"

namespace kestrune::quality {

using Digest = std::array<std::uint8_t, 32>;

Digest Sha256(const void* bytes, std::size_t length);
std::wstring DigestText(const Digest& digest);  // 64 lower-case hexadecimal digits

// 64 hexadecimal digits in either case; false (`digest` untouched) for
// anything else.
bool ParseDigest(std::u16string_view text, Digest& digest);

// The UTF-8 bytes of UTF-16 text; false for an unpaired surrogate.
bool Utf8Of(std::u16string_view text, std::string& bytes);

// Whether `body` is `expected` once white space (space, tab, CR, LF) at both
// ends of each is set aside.
bool BodyMatches(std::string_view expected, std::string_view body);

// Private (10/8, 172.16/12, 192.168/16, fc00::/7), loopback (127/8, ::1),
// link-local (169.254/16, fe80::/10) or unspecified (0.0.0.0, ::),
// IPv4-mapped IPv6 addresses read as their IPv4 address.
bool IsInsideAddress(const IpAddress& address);

bool SameAddress(const IpAddress& a, const IpAddress& b);

// What the request ended in.
enum class RequestEnd {
    NotSent,        // the check ended before it
    Response,       // a status came back
    CannotConnect,  // no connection could be made
    TimedOut,       // WinHTTP gave up waiting, or the deadline passed
    Failed,         // any other failure (the code in `requestError`)
};

struct Observation {
    bool literal = false;   // the URL names an address: no name to resolve
    bool resolved = false;  // the system resolver gave addresses
    std::uint32_t resolveError = 0;
    std::vector<IpAddress> systemAddresses;
    // The addresses the adapter's name servers gave, asked directly; empty
    // when none answered with one.
    std::vector<IpAddress> serverAddresses;
    bool route = true;          // a route to the address (or a name server)
    bool deadlinePassed = false;
    RequestEnd request = RequestEnd::NotSent;
    std::uint32_t requestError = 0;
    std::uint32_t status = 0;
    std::uint32_t expectedStatus = 200;
    bool bodyMatches = true;  // the body is what the caller expects
};

enum class Verdict : std::uint32_t {
    Reachable = 1,
    CaptivePortal = 2,
    Hijacked = 3,
    NoRoute = 4,
    NoAnswer = 5,
};

struct Judgement {
    Verdict verdict = Verdict::NoAnswer;
    std::uint32_t error = 0;
};

// Whether the answers of the name seen so far are hijacked: an inside
// address from either resolver, or name servers whose answers share no
// address with the system resolver's (never for a literal).
bool ResolutionHijacked(const Observation& seen);

// The verdict, first rule first: no route; resolution hijacked (an inside
// address from either resolver, or name servers whose answers share no
// address with the system resolver's); no answer (the deadline, a failed
// resolution, a request that timed out or failed); captive portal (another
// status or body); reachable.
Judgement Judge(const Observation& seen);

// The codes Judge reports.
constexpr std::uint32_t kNoRouteError = 1231;  // ERROR_NETWORK_UNREACHABLE
constexpr std::uint32_t kTimeoutError = 1460;  // ERROR_TIMEOUT

}  // namespace kestrune::quality

#endif  // KESTRUNE_REACHABILITY_RULES_H
