// The reachability check's pure parts (see reachability_rules.h).
#include "reachability_rules.h"

#include <cstring>

namespace kestrune::quality {

namespace {

// Compress takes one word per round by index, so both the values and their order enter every
// digest.
constexpr std::uint32_t kRounds[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// Rotates right. `bits` must stay between 1 and 31, since 0 would shift left by the full 32 bits,
// which is undefined; the calls here pass 2 to 25.
std::uint32_t Rotate(std::uint32_t value, int bits) { return (value >> bits) | (value << (32 - bits)); }

// Folds one 64-byte block into `state` in place, so the blocks of a message must be passed in
// order, each after the last has finished.
void Compress(std::uint32_t state[8], const std::uint8_t block[64]) {
    std::uint32_t w[64];
    // Building each word by shifts reads it high byte first whatever the machine's own byte order.
    for (int i = 0; i < 16; ++i)
        w[i] = static_cast<std::uint32_t>(block[4 * i]) << 24 | static_cast<std::uint32_t>(block[4 * i + 1]) << 16 |
               static_cast<std::uint32_t>(block[4 * i + 2]) << 8 | block[4 * i + 3];
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4], f = state[5], g = state[6],
                  h = state[7];
    for (int i = 0; i < 64; ++i) {
        // The sums are meant to wrap at 32 bits, which unsigned arithmetic guarantees. Both
        // temporaries are taken before the variables move, because they need the old `a` to `h`.
        const std::uint32_t t1 = h + (Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25)) + ((e & f) ^ (~e & g)) + kRounds[i] + w[i];
        const std::uint32_t t2 = (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // The moves run from `h` back to `a`, so that each value is read before it is overwritten;
        // `e` in particular needs `d` before `d` takes `c`.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Adding to the earlier state, not replacing it, is what chains this block to those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

// Gives -1 for anything but a hexadecimal digit, which ParseDigest tests before it combines two
// values.
int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Returns a view into the caller's text, valid only as long as that text is. Text that is all
// white space becomes empty.
std::string_view Trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Reads four bytes, first octet first. Masking the second octet with 0xF0 accepts 172.16 to
// 172.31: 31 & 0xF0 is 16, while 32 & 0xF0 is 32.
bool InsideIpv4(const std::uint8_t* b) {
    return b[0] == 10 || b[0] == 127 || (b[0] == 172 && (b[1] & 0xF0) == 16) || (b[0] == 192 && b[1] == 168) ||
           (b[0] == 169 && b[1] == 254) || (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0);
}

}  // namespace

Digest Sha256(const void* bytes, std::size_t length) {
    std::uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    const auto* data = static_cast<const std::uint8_t*>(bytes);
    std::size_t whole = length / 64 * 64;
    for (std::size_t offset = 0; offset < whole; offset += 64) Compress(state, data + offset);
    // The last bytes, a 1 bit, zeros and the length in bits: one or two blocks.
    std::uint8_t tail[128] = {};
    const std::size_t rest = length - whole;
    // Skipped when nothing is left over, so empty input with a null pointer never reaches memcpy.
    if (rest != 0) std::memcpy(tail, data + whole, rest);
    tail[rest] = 0x80;
    // The 0x80 byte and the eight length bytes need nine bytes after the rest: 55 left over still
    // fit one block, 56 need a second.
    const std::size_t tailLength = rest < 56 ? 64 : 128;
    const std::uint64_t bits = static_cast<std::uint64_t>(length) * 8;
    // The length goes in high byte last to be reached: i = 0 puts the lowest byte at the very end
    // of the tail.
    for (int i = 0; i < 8; ++i) tail[tailLength - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
    Compress(state, tail);
    if (tailLength == 128) Compress(state, tail + 64);
    Digest digest;
    // Each word is written high byte first; byte 5, for example, is `state[1]` shifted right by
    // 16.
    for (int i = 0; i < 32; ++i) digest[i] = static_cast<std::uint8_t>(state[i / 4] >> (24 - 8 * (i % 4)));
    return digest;
}

std::wstring DigestText(const Digest& digest) {
    static const wchar_t kDigits[] = L"0123456789abcdef";
    std::wstring text;
    for (const std::uint8_t byte : digest) {
        // The high half comes first and zeros are kept, so byte 0x0a gives "0a", the order
        // ParseDigest reads.
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

bool ParseDigest(std::u16string_view text, Digest& digest) {
    if (text.size() != 64) return false;
    // Filled apart from `digest`, because a bad digit may turn up after earlier pairs were already
    // decoded.
    Digest read;
    for (std::size_t i = 0; i < 32; ++i) {
        const int high = HexValue(text[2 * i]), low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        read[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    digest = read;
    return true;
}

bool Utf8Of(std::u16string_view text, std::string& bytes) {
    // Collected apart, so that `bytes` keeps its old content when a later surrogate proves
    // unpaired.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            // The length test must come first, as a high surrogate may be the last unit of the
            // text.
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            // The increment also consumes the low surrogate. D83D DE00 gives 0x10000 + 0xF400 +
            // 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // U+20AC, for example, becomes E2 82 AC: the top four bits, then six and six.
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    bytes.swap(out);
    return true;
}

bool BodyMatches(std::string_view expected, std::string_view body) { return Trimmed(expected) == Trimmed(body); }

bool IsInsideAddress(const IpAddress& address) {
    const std::uint8_t* b = address.bytes;
    if (address.family == kFamilyIpv4) return InsideIpv4(b);
    if (address.family != kFamilyIpv6) return false;
    bool zeroHead = true;  // the first 80 bits
    for (int i = 0; i < 10; ++i) zeroHead = zeroHead && b[i] == 0;
    // An IPv4-mapped address keeps its IPv4 bytes in the last four, hence the offset of 12.
    if (zeroHead && b[10] == 0xFF && b[11] == 0xFF) return InsideIpv4(b + 12);
    if (zeroHead && b[10] == 0 && b[11] == 0 && b[12] == 0 && b[13] == 0 && b[14] == 0 && b[15] <= 1)
        return true;  // :: and ::1
    // The first mask accepts both fc and fd; the second leaves two bits of the next byte, so fe80
    // to febf match.
    return (b[0] & 0xFE) == 0xFC || (b[0] == 0xFE && (b[1] & 0xC0) == 0x80);
}

bool SameAddress(const IpAddress& a, const IpAddress& b) {
    const std::size_t length = a.family == kFamilyIpv4 ? 4 : 16;
    // The family is compared first, so the length chosen from `a` holds for both; for IPv4 the
    // bytes past the fourth are ignored.
    return a.family == b.family && std::memcmp(a.bytes, b.bytes, length) == 0;
}

bool ResolutionHijacked(const Observation& seen) {
    if (seen.literal) return false;
    for (const IpAddress& address : seen.systemAddresses)
        if (IsInsideAddress(address)) return true;
    // With no answers from the name servers there is nothing to contradict the system resolver, so
    // this starts out true.
    bool shared = seen.serverAddresses.empty();
    for (const IpAddress& address : seen.serverAddresses) {
        if (IsInsideAddress(address)) return true;
        // One common address is enough; the two lists need not be equal.
        for (const IpAddress& system : seen.systemAddresses) shared = shared || SameAddress(address, system);
    }
    // Differing answers count only if the system resolver succeeded; otherwise Judge goes on to
    // report its failure.
    return !shared && seen.resolved;
}

Judgement Judge(const Observation& seen) {
    if (!seen.route) return {Verdict::NoRoute, kNoRouteError};
    // Tested before the deadline, so hijacked answers already seen are reported even when time ran
    // out afterwards.
    if (ResolutionHijacked(seen)) return {Verdict::Hijacked, 0};
    if (seen.deadlinePassed) return {Verdict::NoAnswer, kTimeoutError};
    if (!seen.literal && !seen.resolved) return {Verdict::NoAnswer, seen.resolveError};
    switch (seen.request) {
        case RequestEnd::Response:
            break;
        case RequestEnd::CannotConnect:
            return {Verdict::NoRoute, seen.requestError};
        case RequestEnd::TimedOut:
            // A timeout that left no code of its own is reported as `kTimeoutError`, never as 0.
            return {Verdict::NoAnswer, seen.requestError != 0 ? seen.requestError : kTimeoutError};
        case RequestEnd::Failed:
        case RequestEnd::NotSent:
            return {Verdict::NoAnswer, seen.requestError};
    }
    // Only a received response gets here, as every other request end has returned above.
    if (seen.status == seen.expectedStatus && seen.bodyMatches) return {Verdict::Reachable, 0};
    return {Verdict::CaptivePortal, 0};
}

}  // namespace kestrune::quality
