// The DNS query and response of the network checks.
//
// Input: the whole input is a response to decode as it stands, for a query
// whose name is the input's printable prefix, and its result is compared
// with a reference decoder written here from the message format alone
// (every label byte is a length of 0 to 63, a pointer, or makes the message
// malformed); its letters and digits, cut into labels of 1 to 63 as the
// first byte says, are also a name to encode, to read back from the query,
// and to find in a response assembled here byte by byte, with an A record
// whose owner points back at the question, and which a label byte of a
// reserved type (0x40-0xBF) makes malformed.
#include <algorithm>
#include <cctype>

#include "net/dns_message.h"
#include "fuzz_support.h"

using namespace kestrune;
using namespace kestrune::fuzz;

namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The reference: the name at `at` as its labels' bytes joined by dots;
// `after` is the offset past it where it starts. A pointer (11 in the top
// bits) goes anywhere in the message, at most 32 times; a name longer than
// 255 or a label byte 0x40-0xBF (the reserved types) is malformed.
bool ReferenceName(const std::uint8_t* m, std::size_t n, std::size_t at, std::string& name, std::size_t& after) {
    name.clear();
    bool followed = false;
    for (int pointers = 0;;) {
        if (at >= n) return false;
        const unsigned byte = m[at];
        if (byte >= 0xC0) {
            if (at + 2 > n || ++pointers > 32) return false;
            if (!followed) after = at + 2;
            followed = true;
            at = ((byte - 0xC0) << 8) + m[at + 1];
        } else if (byte >= 0x40) {
            return false;
        } else if (byte == 0) {
            if (!followed) after = at + 1;
            return true;
        } else {
            if (at + 1 + byte > n) return false;
            if (!name.empty()) name.push_back('.');
            for (unsigned i = 1; i <= byte; ++i) name.push_back(static_cast<char>(m[at + i]));
            if (name.size() > 255) return false;
            at += 1 + byte;
        }
    }
}

unsigned Word(const std::uint8_t* m, std::size_t at) { return (m[at] << 8) | m[at + 1]; }

std::string WithoutFinalDot(std::string name) {
    if (!name.empty() && name.back() == '.') name.pop_back();
    return name;
}

// The reference decoding of a response to (name, type A, id).
dns::Decoded ReferenceDecode(const std::uint8_t* m, std::size_t n, const std::string& asked, unsigned id,
                             std::vector<std::vector<std::uint8_t>>& addresses) {
    if (n < 12) return dns::Decoded::Malformed;
    if ((m[2] & 0x80) == 0) return dns::Decoded::NotAResponse;
    if (Word(m, 0) != id) return dns::Decoded::OtherQuery;
    const bool truncated = (m[2] & 0x02) != 0;
    const unsigned questions = Word(m, 4), answers = Word(m, 6), code = m[3] & 0x0F;
    if (questions == 0) return code == 0 ? dns::Decoded::OtherQuery : dns::Decoded::Response;
    if (questions != 1) return dns::Decoded::OtherQuery;
    std::string question;
    std::size_t at = 0;
    if (!ReferenceName(m, n, 12, question, at) || at + 4 > n) return dns::Decoded::Malformed;
    if (Lower(WithoutFinalDot(question)) != Lower(WithoutFinalDot(asked)) || Word(m, at) != dns::kTypeA ||
        Word(m, at + 2) != dns::kClassInternet)
        return dns::Decoded::OtherQuery;
    at += 4;
    for (unsigned i = 0; i < answers; ++i) {
        std::string owner;
        std::size_t fixed = 0;
        if (!ReferenceName(m, n, at, owner, fixed) || fixed + 10 > n) {
            if (truncated) break;
            return dns::Decoded::Malformed;
        }
        const unsigned type = Word(m, fixed), klass = Word(m, fixed + 2), length = Word(m, fixed + 8);
        if (fixed + 10 + length > n) {
            if (truncated) break;
            return dns::Decoded::Malformed;
        }
        if (klass == 1 && ((type == 1 && length == 4) || (type == 28 && length == 16)))
            addresses.emplace_back(m + fixed + 10, m + fixed + 10 + length);
        at = fixed + 10 + length;
    }
    return dns::Decoded::Response;
}

// A name of the input's letters and digits, a dot after every `label`th.
std::string NameOf(const std::uint8_t* data, std::size_t size, std::size_t labelLength) {
    std::string name;
    std::size_t label = 0;
    for (std::size_t i = 0; i < size && name.size() < 300; ++i) {
        const char c = static_cast<char>(data[i]);
        if (!std::isalnum(static_cast<unsigned char>(c))) continue;
        if (label == labelLength) {
            name += '.';
            label = 0;
        }
        name += c;
        ++label;
    }
    return name;
}

void CheckArbitraryResponse(const std::uint8_t* data, std::size_t size) {
    const std::unique_ptr<char[]> copy = ExactCopy(data, size);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(copy.get());
    std::size_t printable = 0;
    while (printable < size && std::isalnum(data[printable])) ++printable;
    const std::string name = Text(data, printable);
    const std::uint16_t id = size >= 2 ? static_cast<std::uint16_t>((data[0] << 8) | data[1]) : 0;
    dns::Response response;
    std::vector<std::vector<std::uint8_t>> expected;
    const dns::Decoded decoded = dns::DecodeResponse(bytes, size, name, dns::kTypeA, id, response);
    FUZZ_CHECK(decoded == ReferenceDecode(data, size, name, id, expected));
    if (decoded == dns::Decoded::Response && size >= 12) FUZZ_CHECK(response.addresses == expected);
    if (decoded == dns::Decoded::Response) {
        FUZZ_CHECK(response.responseCode <= 15);
        for (const auto& address : response.addresses) FUZZ_CHECK(address.size() == 4 || address.size() == 16);
        FUZZ_CHECK(response.addresses.size() <= response.answerCount);
    }
    std::string question;
    if (dns::QuestionName(bytes, size, question)) FUZZ_CHECK(question.size() <= 255);
}

void CheckRoundTrip(const std::uint8_t* data, std::size_t size) {
    const std::string name = NameOf(data, size, 1 + data[0] % 63);
    const std::uint16_t id = size >= 2 ? static_cast<std::uint16_t>((data[size - 1] << 8) | data[0]) : 7;
    const std::vector<std::uint8_t> query = dns::EncodeQuery(name, dns::kTypeA, id);
    FUZZ_CHECK(query.empty() == !dns::IsQueryableName(name));
    FUZZ_CHECK(dns::IsQueryableName(name) == (!name.empty() && name.size() <= 253));
    if (query.empty()) return;
    FUZZ_CHECK(query.size() == 12 + name.size() + 2 + 4);
    FUZZ_CHECK(query[0] == (id >> 8) && query[1] == (id & 0xFF) && query[2] == 0x01 && query[5] == 1);
    std::string question;
    FUZZ_CHECK(dns::QuestionName(query.data(), query.size(), question) && question == name);
    dns::Response response;
    FUZZ_CHECK(dns::DecodeResponse(query.data(), query.size(), name, dns::kTypeA, id, response) ==
               dns::Decoded::NotAResponse);

    // The reference response: the query with QR and RA set and one answer.
    std::vector<std::uint8_t> reply = query;
    reply[2] = 0x81;
    reply[3] = 0x80;
    reply[7] = 1;
    const std::uint8_t answer[] = {0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 192, 0, 2, data[0]};
    reply.insert(reply.end(), answer, answer + sizeof answer);
    const std::unique_ptr<char[]> exact = ExactCopy(reply.data(), reply.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(exact.get());
    // Any case of the name is the same question; another id is another query.
    FUZZ_CHECK(dns::DecodeResponse(bytes, reply.size(), Lower(name) + ".", dns::kTypeA, id, response) ==
               dns::Decoded::Response);
    FUZZ_CHECK(response.responseCode == dns::kNoError && response.answerCount == 1);
    FUZZ_CHECK(response.addresses.size() == 1 &&
               response.addresses[0] == (std::vector<std::uint8_t>{192, 0, 2, data[0]}));
    for (const unsigned other : {id + 1u, id ^ 0x0100u, id ^ 0x8000u})
        FUZZ_CHECK(dns::DecodeResponse(bytes, reply.size(), name, dns::kTypeA, static_cast<std::uint16_t>(other),
                                       response) == dns::Decoded::OtherQuery);
    FUZZ_CHECK(dns::DecodeResponse(bytes, reply.size(), name, dns::kTypeAaaa, id, response) ==
               dns::Decoded::OtherQuery);
    // A label byte of a reserved type where the answer's pointer was.
    std::vector<std::uint8_t> reserved = reply;
    reserved[query.size()] = static_cast<std::uint8_t>(0x40 + data[size - 1] % 0x80);
    const std::unique_ptr<char[]> odd = ExactCopy(reserved.data(), reserved.size());
    FUZZ_CHECK(dns::DecodeResponse(reinterpret_cast<const std::uint8_t*>(odd.get()), reserved.size(), name,
                                   dns::kTypeA, id, response) == dns::Decoded::Malformed);
    // Cut anywhere inside, the response is malformed, never read past.
    const std::size_t cut = 12 + data[0] % (reply.size() - 12);
    const std::unique_ptr<char[]> shorter = ExactCopy(reply.data(), cut);
    FUZZ_CHECK(dns::DecodeResponse(reinterpret_cast<const std::uint8_t*>(shorter.get()), cut, name, dns::kTypeA, id,
                                   response) == dns::Decoded::Malformed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckArbitraryResponse(data, size);
    if (size > 0) CheckRoundTrip(data, size);
    return 0;
}
