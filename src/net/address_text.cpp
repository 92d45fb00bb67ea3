#include "address_text.h"

#include <cstring>

namespace kestrune {

namespace {

// Characters written in place into a buffer of `capacity` (a terminator's
// room kept); what does not fit is cut.
struct FixedText {
    wchar_t* data;
    std::size_t capacity;
    std::size_t length = 0;
    FixedText& operator+=(wchar_t c) {
        if (length + 1 < capacity) data[length++] = c;
        return *this;
    }
    FixedText& operator+=(const wchar_t* text) {
        while (*text != 0) *this += *text++;
        return *this;
    }
};

std::uint32_t LittleEndian16(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8;
}

std::uint32_t LittleEndian32(const unsigned char* bytes) {
    return LittleEndian16(bytes) | LittleEndian16(bytes + 2) << 16;
}

void AppendDecimal(FixedText& text, std::uint32_t value) {
    wchar_t digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) text += digits[--count];
}

void AppendDotted(FixedText& text, const std::uint8_t* bytes) {
    for (int i = 0; i < 4; ++i) {
        if (i != 0) text += L'.';
        AppendDecimal(text, bytes[i]);
    }
}

void AppendHexGroup(FixedText& text, std::uint32_t group) {
    static const wchar_t kDigits[] = L"0123456789abcdef";
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
        const std::uint32_t digit = (group >> shift) & 0xF;
        if (digit != 0 || started || shift == 0) {
            text += kDigits[digit];
            started = true;
        }
    }
}

bool IsIpv4Mapped(const std::uint8_t* bytes) {
    for (int i = 0; i < 10; ++i) {
        if (bytes[i] != 0) return false;
    }
    return bytes[10] == 0xFF && bytes[11] == 0xFF;
}

void AppendIpv6(FixedText& text, const std::uint8_t* bytes) {
    if (IsIpv4Mapped(bytes)) {
        text += L"::ffff:";
        AppendDotted(text, bytes + 12);
        return;
    }
    std::uint32_t groups[8];
    for (int i = 0; i < 8; ++i) groups[i] = static_cast<std::uint32_t>(bytes[2 * i]) << 8 | bytes[2 * i + 1];
    // The longest run of zero groups (two at least); the first one on a tie.
    int bestStart = -1, bestLength = 1;
    for (int i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        int end = i;
        while (end < 8 && groups[end] == 0) ++end;
        if (end - i > bestLength) {
            bestStart = i;
            bestLength = end - i;
        }
        i = end;
    }
    for (int i = 0; i < 8; ++i) {
        if (i == bestStart) {
            text += L"::";
            i += bestLength - 1;
            continue;
        }
        if (i != 0 && i != bestStart + bestLength) text += L':';
        AppendHexGroup(text, groups[i]);
    }
}

}  // namespace

bool DecodeSocketAddress(const unsigned char* bytes, std::size_t length, IpAddress& address) {
    if (bytes == nullptr || length < 2) return false;
    const std::uint32_t family = LittleEndian16(bytes);
    IpAddress decoded;
    if (family == kFamilyIpv4 && length >= 16) {
        decoded.family = kFamilyIpv4;
        std::memcpy(decoded.bytes, bytes + 4, 4);
    } else if (family == kFamilyIpv6 && length >= 28) {
        decoded.family = kFamilyIpv6;
        std::memcpy(decoded.bytes, bytes + 8, 16);
        decoded.scopeId = LittleEndian32(bytes + 24);
    } else {
        return false;
    }
    address = decoded;
    return true;
}

std::uint32_t ScopeLevelOf(const IpAddress& address) {
    if (address.family != kFamilyIpv6) return 0;
    const std::uint8_t* b = address.bytes;
    if (b[0] == 0xFF) return b[1] & 0x0F;
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return kScopeLink;
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0xC0) return kScopeSite;
    static const std::uint8_t kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (std::memcmp(b, kLoopback, 16) == 0) return kScopeInterface;
    return kScopeGlobal;
}

std::size_t WriteAddressText(const IpAddress& address, wchar_t* out, std::size_t capacity) {
    if (capacity == 0) return 0;
    FixedText text{out, capacity};
    if (address.family == kFamilyIpv4) {
        AppendDotted(text, address.bytes);
    } else if (address.family == kFamilyIpv6) {
        AppendIpv6(text, address.bytes);
        if (address.scopeId != 0) {
            text += L'%';
            AppendDecimal(text, address.scopeId);
        }
    }
    out[text.length] = 0;
    return text.length;
}

std::wstring AddressText(const IpAddress& address) {
    wchar_t text[kAddressTextRoom];
    const std::size_t length = WriteAddressText(address, text, kAddressTextRoom);
    return std::wstring(text, length);
}

}  // namespace kestrune
