#include "address_parse.h"

namespace kestrune {

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

int HexValue(char16_t c) {
    if (IsDigit(c)) return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Four dotted parts into `bytes`; false for anything else.
bool ParseQuad(std::u16string_view text, std::uint8_t* bytes) {
    std::size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != u'.') return false;
            ++at;
        }
        const std::size_t start = at;
        unsigned value = 0;
        while (at < text.size() && IsDigit(text[at]) && at - start < 3) value = value * 10 + (text[at++] - u'0');
        const std::size_t digits = at - start;
        if (digits == 0 || value > 255 || (digits > 1 && text[start] == u'0')) return false;
        bytes[part] = static_cast<std::uint8_t>(value);
    }
    return at == text.size();
}

}  // namespace

std::optional<IpAddress> ParseIpv4(std::u16string_view text) {
    IpAddress address;
    address.family = kFamilyIpv4;
    if (!ParseQuad(text, address.bytes)) return std::nullopt;
    return address;
}

std::optional<IpAddress> ParseIpv6(std::u16string_view text, bool zoneAllowed) {
    IpAddress address;
    address.family = kFamilyIpv6;
    const std::size_t percent = text.find(u'%');
    if (percent != std::u16string_view::npos) {
        if (!zoneAllowed) return std::nullopt;
        const std::u16string_view zone = text.substr(percent + 1);
        if (zone.empty() || zone.size() > 10) return std::nullopt;
        std::uint64_t value = 0;
        for (const char16_t c : zone) {
            if (!IsDigit(c)) return std::nullopt;
            value = value * 10 + (c - u'0');
        }
        if (value > UINT32_MAX) return std::nullopt;
        address.scopeId = static_cast<std::uint32_t>(value);
        text = text.substr(0, percent);
    }

    // Groups before and after the "::", as 16-bit values.
    std::uint16_t head[8] = {};
    std::uint16_t tail[8] = {};
    int headCount = 0;
    int tailCount = 0;
    bool compressed = false;
    std::size_t at = 0;
    if (text.substr(0, 2) == u"::") {
        compressed = true;
        at = 2;
    } else if (!text.empty() && text[0] == u':') {
        return std::nullopt;
    }
    while (at < text.size()) {
        std::uint16_t* groups = compressed ? tail : head;
        int& count = compressed ? tailCount : headCount;
        if (headCount + tailCount >= 8) return std::nullopt;
        // A dotted quad stands for the last two groups.
        const std::size_t end = text.find(u':', at);
        const std::u16string_view piece = text.substr(at, end == std::u16string_view::npos ? end : end - at);
        if (end == std::u16string_view::npos && piece.find(u'.') != std::u16string_view::npos) {
            std::uint8_t quad[4];
            if (headCount + tailCount > 6 || !ParseQuad(piece, quad)) return std::nullopt;
            groups[count++] = static_cast<std::uint16_t>(quad[0] << 8 | quad[1]);
            groups[count++] = static_cast<std::uint16_t>(quad[2] << 8 | quad[3]);
            at = text.size();
            break;
        }
        if (piece.empty() || piece.size() > 4) return std::nullopt;
        unsigned value = 0;
        for (const char16_t c : piece) {
            const int digit = HexValue(c);
            if (digit < 0) return std::nullopt;
            value = value * 16 + static_cast<unsigned>(digit);
        }
        groups[count++] = static_cast<std::uint16_t>(value);
        if (end == std::u16string_view::npos) {
            at = text.size();
        } else if (text.substr(end, 2) == u"::") {
            if (compressed) return std::nullopt;
            compressed = true;
            at = end + 2;
        } else {
            at = end + 1;
            if (at == text.size()) return std::nullopt;  // a single ':' at the end
        }
    }
    const int total = headCount + tailCount;
    if (compressed ? total > 7 : total != 8) return std::nullopt;
    std::uint16_t groups[8] = {};
    for (int i = 0; i < headCount; ++i) groups[i] = head[i];
    for (int i = 0; i < tailCount; ++i) groups[8 - tailCount + i] = tail[i];
    for (int i = 0; i < 8; ++i) {
        address.bytes[2 * i] = static_cast<std::uint8_t>(groups[i] >> 8);
        address.bytes[2 * i + 1] = static_cast<std::uint8_t>(groups[i] & 0xFF);
    }
    return address;
}

bool IsUnicast(const IpAddress& address) {
    const std::uint8_t* b = address.bytes;
    if (address.family == kFamilyIpv4) {
        const bool unspecified = b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0;
        const bool broadcast = b[0] == 255 && b[1] == 255 && b[2] == 255 && b[3] == 255;
        return !unspecified && !broadcast && b[0] != 127 && (b[0] & 0xF0) != 0xE0;
    }
    if (address.family != kFamilyIpv6) return false;
    bool zeroUpTo15 = true;
    for (int i = 0; i < 15; ++i) zeroUpTo15 = zeroUpTo15 && b[i] == 0;
    const bool unspecified = zeroUpTo15 && b[15] == 0;
    const bool loopback = zeroUpTo15 && b[15] == 1;
    return !unspecified && !loopback && b[0] != 0xFF;
}

std::string MaskTextOfPrefix(unsigned prefixLength) {
    const std::uint32_t mask =
        prefixLength == 0 ? 0 : ~std::uint32_t{0} << (32 - (prefixLength > 32 ? 32 : prefixLength));
    return std::to_string(mask >> 24) + '.' + std::to_string((mask >> 16) & 0xFF) + '.' +
           std::to_string((mask >> 8) & 0xFF) + '.' + std::to_string(mask & 0xFF);
}

std::optional<unsigned> PrefixOfMask(const IpAddress& mask) {
    if (mask.family != kFamilyIpv4) return std::nullopt;
    const std::uint32_t value = std::uint32_t{mask.bytes[0]} << 24 | std::uint32_t{mask.bytes[1]} << 16 |
                                std::uint32_t{mask.bytes[2]} << 8 | mask.bytes[3];
    unsigned prefix = 0;
    while (prefix < 32 && (value & (0x80000000u >> prefix)) != 0) ++prefix;
    // Contiguous: no bit set after the first clear one.
    const std::uint32_t expected = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
    if (value != expected) return std::nullopt;
    return prefix;
}

bool IsSubnetBroadcast(const IpAddress& address, unsigned prefixLength) {
    if (address.family != kFamilyIpv4 || prefixLength >= 31) return false;
    const std::uint32_t value = std::uint32_t{address.bytes[0]} << 24 | std::uint32_t{address.bytes[1]} << 16 |
                                std::uint32_t{address.bytes[2]} << 8 | address.bytes[3];
    const std::uint32_t hostBits = prefixLength == 0 ? ~std::uint32_t{0} : ~std::uint32_t{0} >> prefixLength;
    return (value & hostBits) == hostBits;
}

bool IsDnsSuffix(std::u16string_view text) {
    if (text.size() > 253) return false;
    std::size_t labelStart = 0;
    for (std::size_t at = 0; at <= text.size(); ++at) {
        if (at == text.size() || text[at] == u'.') {
            const std::size_t length = at - labelStart;
            if (text.empty()) return true;
            if (length == 0 || length > 63 || text[labelStart] == u'-' || text[at - 1] == u'-') return false;
            labelStart = at + 1;
            continue;
        }
        const char16_t c = text[at];
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        if (!letter && !IsDigit(c) && c != u'-') return false;
    }
    return true;
}

namespace {

// Where each byte of the GUID's memory layout stands in its text, by the
// position of its two digits after the opening brace.
constexpr int kDigitsOf[16] = {6, 4, 2, 0, 11, 9, 16, 14, 19, 21, 24, 26, 28, 30, 32, 34};
constexpr int kHyphens[4] = {8, 13, 18, 23};

}  // namespace

std::optional<AdapterGuid> ParseAdapterName(std::u16string_view text) {
    if (text.size() != 38 || text[0] != u'{' || text[37] != u'}') return std::nullopt;
    const std::u16string_view inner = text.substr(1, 36);
    for (const int hyphen : kHyphens)
        if (inner[hyphen] != u'-') return std::nullopt;
    AdapterGuid guid;
    for (int i = 0; i < 16; ++i) {
        const int high = HexValue(inner[kDigitsOf[i]]);
        const int low = HexValue(inner[kDigitsOf[i] + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        guid.bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return guid;
}

std::u16string AdapterNameText(const AdapterGuid& guid) {
    std::u16string inner(36, u'-');
    const char16_t digits[] = u"0123456789ABCDEF";
    for (int i = 0; i < 16; ++i) {
        inner[kDigitsOf[i]] = digits[guid.bytes[i] >> 4];
        inner[kDigitsOf[i] + 1] = digits[guid.bytes[i] & 0xF];
    }
    return u"{" + inner + u"}";
}

}  // namespace kestrune
