// The targets of the network checks (see url_text.h).
#include "url_text.h"

#include "../frame/text_units.h"
#include "address_parse.h"
#include "dns_message.h"

namespace kestrune {

namespace {

// Splits host:port targets and http or https URLs into their parts as plain text work, without
// asking the resolver. ParseTarget and ParseUrl each cut their text into a host and a port, then
// pass the pieces to ParsePort and ParseHost, so both forms obey the same rules. Results are built
// in locals and handed over only after the last check, so a refused text leaves the caller's
// outputs as they were.
constexpr std::size_t kMaximumUrl = 2048;

// A decimal port from 1 to 65535 without leading zeros.
bool ParsePort(std::wstring_view text, std::uint16_t& port) {
    // Five digits at most keep the sum below 100000, so it cannot overflow; refusing a leading
    // zero also rules out port 0.
    if (text.empty() || text.size() > 5 || text[0] == L'0') return false;
    unsigned long number = 0;
    for (const wchar_t c : text) {
        if (c < L'0' || c > L'9') return false;
        number = number * 10 + static_cast<unsigned long>(c - L'0');
    }
    if (number > 65535) return false;
    port = static_cast<std::uint16_t>(number);
    return true;
}

// Whether a host reads as a number to the platform's resolver: every
// dot-separated part decimal digits, or "0x" and hexadecimal digits.
bool LooksNumeric(std::wstring_view host) {
    std::size_t start = 0;
    for (;;) {
        std::size_t end = host.find(L'.', start);
        if (end == std::wstring_view::npos) end = host.size();
        std::wstring_view part = host.substr(start, end - start);
        // Letters count as digits only after the prefix: "0xbeef" is a number, while "beef" stays
        // a name.
        const bool hex = part.size() > 2 && part[0] == L'0' && (part[1] == L'x' || part[1] == L'X');
        if (hex) part.remove_prefix(2);
        if (part.empty()) return false;
        for (const wchar_t c : part) {
            const bool digit = c >= L'0' && c <= L'9';
            const bool letter = (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
            if (!digit && !(hex && letter)) return false;
        }
        // The last part ends at the end of the text. Otherwise `end` is on a dot, so `end + 1` is
        // at most the size and the next substr stays in range.
        if (end == host.size()) return true;
        start = end + 1;
    }
}

// The order matters: a valid dotted quad also looks numeric, so it must be recognised before the
// numeric refusal.
bool ParseHost(std::wstring_view text, bool bracketed, TargetHost& host) {
    TargetHost parsed;
    parsed.host.assign(text);
    if (bracketed) {
        const auto address = ParseIpv6(AsUtf16(text), true);
        if (!address) return false;
        parsed.haveLiteral = true;
        parsed.literal = *address;
    } else if (const auto address = ParseIpv4(AsUtf16(text))) {
        parsed.haveLiteral = true;
        parsed.literal = *address;
    } else {
        // A number that is no dotted quad of the library's ("0177.0.0.1",
        // "127.1", "0x7f000001") is refused, not handed to the resolver.
        if (LooksNumeric(text)) return false;
        std::string narrow;
        if (!NarrowAsciiChecked(text, narrow) || !dns::IsQueryableName(narrow)) return false;
    }
    host = std::move(parsed);
    return true;
}

// Only `text` is folded, so `prefix` must be given in lower case.
bool StartsWithIgnoringCase(std::wstring_view text, std::wstring_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        wchar_t c = text[i];
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

bool ParseTarget(std::wstring_view target, TargetHost& host, std::wstring& port) {
    // The last colon is the separator, since an IPv6 literal has its own: "[::1]:443" gives
    // "[::1]" and "443". Without a port, "[::1]" leaves "1]", which ParsePort refuses.
    const std::size_t colon = target.rfind(L':');
    if (colon == std::wstring_view::npos) return false;
    std::wstring_view hostPart = target.substr(0, colon);
    const std::wstring_view portPart = target.substr(colon + 1);
    std::uint16_t number = 0;
    // The number serves only as a check; the caller gets the port as text.
    if (!ParsePort(portPart, number)) return false;
    const bool bracketed = hostPart.size() >= 2 && hostPart.front() == L'[' && hostPart.back() == L']';
    if (bracketed) hostPart = hostPart.substr(1, hostPart.size() - 2);
    if (hostPart.empty() || !ParseHost(hostPart, bracketed, host)) return false;
    port.assign(portPart);
    return true;
}

bool ParseUrl(std::wstring_view target, UrlTarget& url) {
    if (target.size() > kMaximumUrl) return false;
    // Past this loop no blank, line break or other control character can reach the host or the
    // object.
    for (const wchar_t c : target)
        if (c <= L' ' || c > L'~') return false;
    UrlTarget parsed;
    std::wstring_view rest;
    if (StartsWithIgnoringCase(target, L"http://")) {
        rest = target.substr(7);
    } else if (StartsWithIgnoringCase(target, L"https://")) {
        parsed.secure = true;
        rest = target.substr(8);
    } else {
        return false;
    }
    const std::size_t authorityEnd = rest.find_first_of(L"/?#");
    const std::wstring_view authority = rest.substr(0, authorityEnd);
    std::wstring_view object = authorityEnd == std::wstring_view::npos ? L"" : rest.substr(authorityEnd);
    if (authority.empty() || authority.find(L'@') != std::wstring_view::npos) return false;
    std::wstring_view hostPart = authority, portPart;
    bool bracketed = false;
    if (authority.front() == L'[') {
        const std::size_t close = authority.find(L']');
        if (close == std::wstring_view::npos) return false;
        hostPart = authority.substr(1, close - 1);
        bracketed = true;
        const std::wstring_view after = authority.substr(close + 1);
        if (!after.empty()) {
            // After the bracket only a port may follow: "[::1]x" is refused.
            if (after.front() != L':') return false;
            portPart = after.substr(1);
            if (!ParsePort(portPart, parsed.port)) return false;
        }
    } else if (const std::size_t colon = authority.find(L':'); colon != std::wstring_view::npos) {
        // Cutting at the first colon leaves any further one in the port text, so "a:1:2" fails on
        // "1:2".
        hostPart = authority.substr(0, colon);
        if (!ParsePort(authority.substr(colon + 1), parsed.port)) return false;
    }
    if (hostPart.empty() || !ParseHost(hostPart, bracketed, parsed.host)) return false;
    // Zero can only mean that no port was given, as ParsePort never yields it.
    if (parsed.port == 0) parsed.port = parsed.secure ? 443 : 80;
    if (const std::size_t fragment = object.find(L'#'); fragment != std::wstring_view::npos)
        object = object.substr(0, fragment);
    parsed.object.assign(object);
    if (parsed.object.empty() || parsed.object[0] != L'/') parsed.object.insert(0, L"/");
    url = std::move(parsed);
    return true;
}

bool IsHttpUrl(std::wstring_view target) {
    UrlTarget url;
    return ParseUrl(target, url);
}

}  // namespace kestrune
