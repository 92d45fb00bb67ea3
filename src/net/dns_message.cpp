// DNS query and response (see dns_message.h), after the message format of
// the Internet's domain name system: a 12-byte header, the question, then
// resource records whose names may point back to earlier names.
#include "dns_message.h"

#include <cstring>

namespace kestrune::dns {

namespace {

constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kMaximumName = 253;
constexpr std::size_t kMaximumLabel = 63;
// A name reached through more pointers than this is a loop.
constexpr int kMaximumPointers = 32;

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
    if (!a.empty() && a.back() == '.') a.remove_suffix(1);
    if (!b.empty() && b.back() == '.') b.remove_suffix(1);
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

std::uint16_t Word(const std::uint8_t* bytes) { return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]); }

void PutWord(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// Reads the name at `offset`: `name` gets its dotted text (labels' bytes
// as they stand), `next` the offset after the name where it starts (past
// the first pointer when it holds one). False when a label or pointer
// reaches past the end, a pointer loops, or the text grows past 255.
bool ReadName(const std::uint8_t* bytes, std::size_t length, std::size_t offset, std::string& name, std::size_t& next) {
    name.clear();
    bool jumped = false;
    int pointers = 0;
    for (;;) {
        if (offset >= length) return false;
        const std::uint8_t count = bytes[offset];
        if ((count & 0xC0) == 0xC0) {
            if (offset + 1 >= length || ++pointers > kMaximumPointers) return false;
            if (!jumped) next = offset + 2;
            jumped = true;
            offset = static_cast<std::size_t>(((count & 0x3F) << 8) | bytes[offset + 1]);
            continue;
        }
        if ((count & 0xC0) != 0) return false;  // the reserved label types
        if (count == 0) {
            if (!jumped) next = offset + 1;
            return true;
        }
        if (offset + 1 + count > length) return false;
        if (!name.empty()) name += '.';
        name.append(reinterpret_cast<const char*>(bytes + offset + 1), count);
        if (name.size() > 255) return false;
        offset += 1 + count;
    }
}

}  // namespace

bool IsQueryableName(std::string_view name) {
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);
    if (name.empty() || name.size() > kMaximumName) return false;
    std::size_t label = 0;
    for (const char c : name) {
        if (c == '.') {
            if (label == 0) return false;
            label = 0;
            continue;
        }
        const bool allowed =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!allowed || ++label > kMaximumLabel) return false;
    }
    return label != 0;
}

std::vector<std::uint8_t> EncodeQuery(std::string_view name, std::uint16_t type, std::uint16_t id) {
    std::vector<std::uint8_t> out;
    if (!IsQueryableName(name)) return out;
    if (name.back() == '.') name.remove_suffix(1);
    PutWord(out, id);
    PutWord(out, 0x0100);  // a standard query, recursion desired
    PutWord(out, 1);       // one question
    PutWord(out, 0);
    PutWord(out, 0);
    PutWord(out, 0);
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('.', start);
        if (end == std::string_view::npos) end = name.size();
        out.push_back(static_cast<std::uint8_t>(end - start));
        out.insert(out.end(), name.begin() + start, name.begin() + end);
        start = end + 1;
    }
    out.push_back(0);
    PutWord(out, type);
    PutWord(out, kClassInternet);
    return out;
}

bool QuestionName(const std::uint8_t* bytes, std::size_t length, std::string& name) {
    if (bytes == nullptr || length < kHeaderSize || Word(bytes + 4) == 0) return false;
    std::size_t next = 0;
    return ReadName(bytes, length, kHeaderSize, name, next) && next + 4 <= length;
}

Decoded DecodeResponse(const std::uint8_t* bytes, std::size_t length, std::string_view name, std::uint16_t type,
                       std::uint16_t id, Response& response) {
    if (bytes == nullptr || length < kHeaderSize) return Decoded::Malformed;
    const std::uint16_t flags = Word(bytes + 2);
    if ((flags & 0x8000) == 0) return Decoded::NotAResponse;
    if (Word(bytes) != id) return Decoded::OtherQuery;
    const std::uint16_t questions = Word(bytes + 4);
    const std::uint16_t answers = Word(bytes + 6);
    // The one question asked comes back, unless the server could not read it.
    std::size_t offset = kHeaderSize;
    Response decoded;
    decoded.responseCode = static_cast<std::uint8_t>(flags & 0x000F);
    decoded.truncated = (flags & 0x0200) != 0;
    decoded.authoritative = (flags & 0x0400) != 0;
    decoded.answerCount = answers;
    if (questions != 1) {
        if (questions != 0 || decoded.responseCode == kNoError) return Decoded::OtherQuery;
        response = decoded;
        return Decoded::Response;
    }
    std::string asked;
    std::size_t next = 0;
    if (!ReadName(bytes, length, offset, asked, next) || next + 4 > length) return Decoded::Malformed;
    if (!SameName(asked, name) || Word(bytes + next) != type || Word(bytes + next + 2) != kClassInternet)
        return Decoded::OtherQuery;
    offset = next + 4;
    // A truncated response may end inside its answers: those that are
    // there are read.
    for (std::uint16_t i = 0; i < answers; ++i) {
        std::string owner;
        if (!ReadName(bytes, length, offset, owner, next) || next + 10 > length) {
            if (decoded.truncated) break;
            return Decoded::Malformed;
        }
        const std::uint16_t recordType = Word(bytes + next);
        const std::uint16_t recordClass = Word(bytes + next + 2);
        const std::size_t dataLength = Word(bytes + next + 8);
        const std::size_t data = next + 10;
        if (data + dataLength > length) {
            if (decoded.truncated) break;
            return Decoded::Malformed;
        }
        const bool address = recordClass == kClassInternet && ((recordType == kTypeA && dataLength == 4) ||
                                                               (recordType == kTypeAaaa && dataLength == 16));
        if (address) decoded.addresses.emplace_back(bytes + data, bytes + data + dataLength);
        offset = data + dataLength;
    }
    response = decoded;
    return Decoded::Response;
}

bool IsFromServerAsked(const IpAddress& sender, std::uint16_t senderPort, const IpAddress& server) {
    if (senderPort != 53 || sender.family != server.family) return false;
    return std::memcmp(sender.bytes, server.bytes, sender.family == kFamilyIpv4 ? 4 : 16) == 0;
}

}  // namespace kestrune::dns
