// The two DNS messages the network checks (the diagnosis, the
// reachability check) exchange with a name server: a standard query for
// one name, and the server's response to it; and whose answer a datagram
// can be. Free of platform headers, so that they are tested on tables and
// fuzzed natively.
#ifndef KESTRUNE_DNS_MESSAGE_H
#define KESTRUNE_DNS_MESSAGE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "address_text.h"

namespace kestrune::dns {

constexpr std::uint16_t kTypeA = 1;
constexpr std::uint16_t kTypeAaaa = 28;
constexpr std::uint16_t kClassInternet = 1;

// Response codes of the header.
constexpr std::uint8_t kNoError = 0;
constexpr std::uint8_t kFormatError = 1;
constexpr std::uint8_t kServerFailure = 2;
constexpr std::uint8_t kNameError = 3;  // no such name
constexpr std::uint8_t kRefused = 5;

// The longest message either side sends over UDP without extensions.
constexpr std::size_t kMaximumUdpMessage = 512;

// Whether `name` can be asked for: ASCII letters, digits, '-' and '_' in
// dot-separated labels of 1 to 63 characters, 253 characters at most, with
// one optional final dot.
bool IsQueryableName(std::string_view name);

// A query with recursion desired for `name` of `type` (class Internet),
// identified by `id`. Empty when IsQueryableName(name) is false.
std::vector<std::uint8_t> EncodeQuery(std::string_view name, std::uint16_t type, std::uint16_t id);

enum class Decoded {
    Response,      // a response to the query: see Response
    Malformed,     // too short, a length or pointer past the end, a pointer loop
    NotAResponse,  // the header says query
    OtherQuery,    // another id, or a question other than the one asked
};

struct Response {
    std::uint8_t responseCode = 0;
    bool truncated = false;
    bool authoritative = false;
    std::uint16_t answerCount = 0;  // as the header says
    // The addresses of the answer section's A and AAAA records (4 or 16
    // bytes used), in message order.
    std::vector<std::vector<std::uint8_t>> addresses;
};

// Reads `length` bytes as the response to the query that EncodeQuery made
// of (name, type, id): the header, the question (the name compared without
// regard to ASCII case, a final dot ignored), and the answer section's
// records, names compressed or not. Reads nothing outside the bytes.
Decoded DecodeResponse(const std::uint8_t* bytes, std::size_t length, std::string_view name, std::uint16_t type,
                       std::uint16_t id, Response& response);

// The name of the question of a message (a query or a response), in dotted
// form without a final dot ("" for the root); false for a message without
// a question or with a malformed one.
bool QuestionName(const std::uint8_t* bytes, std::size_t length, std::string& name);

// Whether a datagram from `sender`, port `senderPort`, can be the answer of
// the name server `server` asked on port 53: same family, same address.
bool IsFromServerAsked(const IpAddress& sender, std::uint16_t senderPort, const IpAddress& server);

}  // namespace kestrune::dns

#endif  // KESTRUNE_DNS_MESSAGE_H
