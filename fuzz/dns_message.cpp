// The DNS query and response of the diagnosis.
//
// Input: the whole input is a response to decode as it stands, for a query
// whose name is the input's printable prefix; its letters and digits, cut
// into labels, are also a name to encode, to read back from the query, and
// to find in a response assembled here byte by byte (the reference), with
// an A record whose owner points back at the question.
#include <algorithm>
#include <cctype>

#include "diagnosis/dns_message.h"
#include "fuzz_support.h"

using namespace kestrune;
using namespace kestrune::fuzz;

namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A name of the input's letters and digits, a dot after every seventh.
std::string NameOf(const std::uint8_t* data, std::size_t size) {
    std::string name;
    std::size_t label = 0;
    for (std::size_t i = 0; i < size && name.size() < 300; ++i) {
        const char c = static_cast<char>(data[i]);
        if (!std::isalnum(static_cast<unsigned char>(c))) continue;
        if (label == 7) {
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
    if (dns::DecodeResponse(bytes, size, name, dns::kTypeA, id, response) == dns::Decoded::Response) {
        FUZZ_CHECK(response.responseCode <= 15);
        for (const auto& address : response.addresses) FUZZ_CHECK(address.size() == 4 || address.size() == 16);
        FUZZ_CHECK(response.addresses.size() <= response.answerCount);
    }
    std::string question;
    if (dns::QuestionName(bytes, size, question)) FUZZ_CHECK(question.size() <= 255);
}

void CheckRoundTrip(const std::uint8_t* data, std::size_t size) {
    const std::string name = NameOf(data, size);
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
    FUZZ_CHECK(dns::DecodeResponse(bytes, reply.size(), name, dns::kTypeA, static_cast<std::uint16_t>(id + 1),
                                   response) == dns::Decoded::OtherQuery);
    FUZZ_CHECK(dns::DecodeResponse(bytes, reply.size(), name, dns::kTypeAaaa, id, response) ==
               dns::Decoded::OtherQuery);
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
