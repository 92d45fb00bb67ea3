// The diagnosis's pure parts on tables (the DNS messages, the target text,
// the bounds, usable addresses, round trips) and what KestruneDiagnoseConnection
// and its accessors refuse before any thread starts or any host is asked.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KestruneApi.h"
#include "diagnosis/diagnosis_text.h"
#include "net/dns_message.h"
#include "net/url_text.h"
#include "frame/handle_table.h"

using namespace kestrune;

namespace {

// Taking int lets one braced list mix character literals, values above 0x7F and runtime
// expressions such as `flags >> 8` without a narrowing error. Each value is cut to its low byte,
// so callers pass 0 to 255.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> bytes;
    for (int v : values) bytes.push_back(static_cast<std::uint8_t>(v));
    return bytes;
}

// A response to the query for "a.test" (id 0x1234, type A) with `flags`,
// `answers` records after the question.
std::vector<std::uint8_t> Response(int flags, int answerCount, const std::vector<std::uint8_t>& answers) {
    // The header fills offsets 0 to 11, with a question count of 1. The question's name starts at
    // offset 12, which is why records elsewhere name their owner with the pointer 0xC0, 12. The
    // question is 12 bytes long (8 of name, 2 of type, 2 of class), so the first answer starts at
    // offset 24. `answerCount` goes out as given and need not match the records that follow, which
    // lets a case announce more than it holds.
    std::vector<std::uint8_t> message =
        Bytes({0x12, 0x34, flags >> 8, flags & 0xFF, 0,   1,   0,   answerCount, 0, 0, 0, 0,
               1,    'a',  4,          't',          'e', 's', 't', 0,           0, 1, 0, 1});
    // The bytes are appended unchecked, so a case can end the message in the middle of a record.
    message.insert(message.end(), answers.begin(), answers.end());
    return message;
}

}  // namespace

TEST(DnsMessage, QueryLayout) {
    EXPECT_EQ(Bytes({0xAB, 0xCD, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0, 3, 'w', 'w', 'w', 1, 'x', 0, 0, 28, 0, 1}),
              dns::EncodeQuery("www.x.", dns::kTypeAaaa, 0xABCD));
    const struct {
        const char* name;
        bool queryable;
    } names[] = {{"example.test", true}, {"a", true},     {"a.", true},  {"_srv.x-y.z9", true}, {"", false},
                 {".", false},           {"a..b", false}, {".a", false}, {"a b", false},        {"a\xc3\xa9", false},
                 {"a/b", false}};
    for (const auto& n : names) {
        // The two functions must agree on each name. EncodeQuery reports a name it refuses by
        // returning an empty message, so a name that only one of them refused would fail here.
        EXPECT_EQ(n.queryable, dns::IsQueryableName(n.name)) << n.name;
        EXPECT_EQ(n.queryable, !dns::EncodeQuery(n.name, dns::kTypeA, 1).empty()) << n.name;
    }
    // A label holds at most 63 characters, because its length byte has six bits for the length.
    EXPECT_TRUE(dns::IsQueryableName(std::string(63, 'a') + ".b"));
    EXPECT_FALSE(dns::IsQueryableName(std::string(64, 'a') + ".b"));
    // The loop alternates 'a' and '.', so the 253 characters end in 'a' and form 127 one-letter
    // labels. On the wire that is 127 * 2 + 1 = 255 bytes, the most a name may take. Adding "b"
    // only lengthens the last label to "ab", so the total length alone is what gets the
    // 254-character name refused.
    std::string longest;
    while (longest.size() < 253) longest += longest.size() % 2 == 0 ? 'a' : '.';
    EXPECT_TRUE(dns::IsQueryableName(longest.substr(0, 253)));
    EXPECT_FALSE(dns::IsQueryableName(longest.substr(0, 253) + "b"));
    EXPECT_FALSE(dns::IsQueryableName(std::string(100000, 'a')));
}

TEST(DnsMessage, ResponsesAsTheServerMaySendThem) {
    // Layout of a record: owner (a pointer to the question's name), type, class, four bytes of
    // lifetime (60), two bytes of data length, then the data, here 192.0.2.80.
    const std::vector<std::uint8_t> answerA = Bytes({0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 192, 0, 2, 80});
    const std::vector<std::uint8_t> answerAaaa =
        Bytes({0xC0, 12, 0, 28, 0, 1, 0, 0, 0, 60, 0, 16, 0x20, 1, 0xd, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    // Type 5 (CNAME) has a name as its data, here a two-byte pointer. It yields no address, so the
    // three records joined below count as two addresses.
    const std::vector<std::uint8_t> cname = Bytes({0xC0, 12, 0, 5, 0, 1, 0, 0, 0, 60, 0, 2, 0xC0, 12});
    std::vector<std::uint8_t> three = cname;
    three.insert(three.end(), answerA.begin(), answerA.end());
    three.insert(three.end(), answerAaaa.begin(), answerAaaa.end());
    // `code` and `addresses` are compared only where `decoded` is Response; in the other rows they
    // are fillers. The response code is the low four bits of the flags: 0x8182 gives 2 and 0x8583
    // gives 3. Flags 0x8380 carry the truncation bit, and that row announces two records but holds
    // one, which must still be returned. The pointer 0xC0, 24 sits at offset 24 itself, so a
    // decoder that follows pointers without a bound would never return.
    const struct {
        const char* what;
        std::vector<std::uint8_t> message;
        const char* name;
        dns::Decoded decoded;
        int code;
        std::size_t addresses;
    } cases[] = {
        {"one address", Response(0x8180, 1, answerA), "a.test", dns::Decoded::Response, 0, 1},
        {"upper case and a final dot asked", Response(0x8180, 1, answerA), "A.TEST.", dns::Decoded::Response, 0, 1},
        {"an alias, then A and AAAA", Response(0x8180, 3, three), "a.test", dns::Decoded::Response, 0, 2},
        {"server failure", Response(0x8182, 0, {}), "a.test", dns::Decoded::Response, 2, 0},
        {"no such name", Response(0x8583, 0, {}), "a.test", dns::Decoded::Response, 3, 0},
        {"a query", Response(0x0100, 0, {}), "a.test", dns::Decoded::NotAResponse, 0, 0},
        {"another name", Response(0x8180, 1, answerA), "b.test", dns::Decoded::OtherQuery, 0, 0},
        {"a record cut short", Response(0x8180, 1, Bytes({0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 192})), "a.test",
         dns::Decoded::Malformed, 0, 0},
        {"a pointer to itself", Response(0x8180, 1, Bytes({0xC0, 24, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 1, 2, 3, 4})),
         "a.test", dns::Decoded::Malformed, 0, 0},
        {"a pointer past the end", Response(0x8180, 1, Bytes({0xC0, 0xFF})), "a.test", dns::Decoded::Malformed, 0, 0},
        {"truncated: what is there", Response(0x8380, 2, answerA), "a.test", dns::Decoded::Response, 0, 1},
        {"header only", Bytes({0x12, 0x34, 0x81}), "a.test", dns::Decoded::Malformed, 0, 0},
        // The owner's label "ab" ends one byte past the message.
        {"a label one byte past the end", Response(0x8180, 1, Bytes({2, 'a'})), "a.test", dns::Decoded::Malformed, 0,
         0},
        {"a label just inside, then nothing", Response(0x8180, 1, Bytes({1, 'a'})), "a.test", dns::Decoded::Malformed,
         0, 0},
        {"a record's data one byte past the end",
         Response(0x8180, 1, Bytes({0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 5, 192, 0, 2, 80})), "a.test",
         dns::Decoded::Malformed, 0, 0},
        {"a record's length one byte past the end",
         Response(0x8180, 1, Bytes({0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 60, 0})), "a.test", dns::Decoded::Malformed, 0, 0},
        // The label types 01 and 10 (0x40-0xBF) are no lengths.
        {"a label byte 0x40", Response(0x8180, 1, Bytes({0x40, 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 192, 0, 2, 80})),
         "a.test", dns::Decoded::Malformed, 0, 0},
        {"a label byte 0x81", Response(0x8180, 1, Bytes({0x81, 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 192, 0, 2, 80})),
         "a.test", dns::Decoded::Malformed, 0, 0},
        {"a label byte 0xBF", Response(0x8180, 1, Bytes({0xBF, 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 192, 0, 2, 80})),
         "a.test", dns::Decoded::Malformed, 0, 0},
    };
    for (const auto& c : cases) {
        // A new object for each case, so that addresses decoded for one row cannot be counted in
        // the next.
        dns::Response response;
        EXPECT_EQ(c.decoded,
                  dns::DecodeResponse(c.message.data(), c.message.size(), c.name, dns::kTypeA, 0x1234, response))
            << c.what;
        if (c.decoded != dns::Decoded::Response) continue;
        EXPECT_EQ(c.code, response.responseCode) << c.what;
        EXPECT_EQ(c.addresses, response.addresses.size()) << c.what;
    }
    dns::Response response;
    const std::vector<std::uint8_t> good = Response(0x8180, 1, answerA);
    // Another query's: an id that differs in either byte.
    for (const std::uint16_t other : {0x1235, 0x1334, 0x0234, 0x3412})
        EXPECT_EQ(dns::Decoded::OtherQuery,
                  dns::DecodeResponse(good.data(), good.size(), "a.test", dns::kTypeA, other, response))
            << other;
    // An owner whose label byte 0x41 would fit as a length of 65: still no length.
    std::vector<std::uint8_t> owner = Bytes({0x41});
    // 0x41 is 65, and 65 characters follow, then a closing 0 and a complete A record. Read as a
    // plain length it would decode without error to one address, so only the check of the label's
    // top two bits can refuse this message.
    owner.insert(owner.end(), 65, 'a');
    const std::vector<std::uint8_t> record = Bytes({0, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 192, 0, 2, 80});
    owner.insert(owner.end(), record.begin(), record.end());
    const std::vector<std::uint8_t> wide = Response(0x8180, 1, owner);
    EXPECT_EQ(dns::Decoded::Malformed,
              dns::DecodeResponse(wide.data(), wide.size(), "a.test", dns::kTypeA, 0x1234, response));
    // The question's label type 01 (0x40) is no length.
    std::vector<std::uint8_t> reserved = good;
    // Offset 12 holds the length byte of "a", which was 1. The low six bits of 0x41 are also 1, so
    // a decoder that masked off the top bits instead of checking them would still read "a.test"
    // and accept the message.
    reserved[12] = 0x41;
    EXPECT_EQ(dns::Decoded::Malformed,
              dns::DecodeResponse(reserved.data(), reserved.size(), "a.test", dns::kTypeA, 0x1234, response));
    // The same `response` has been through the failed decodes above, so this also shows that it
    // can be filled again. ASSERT rather than EXPECT, because the next line indexes the address
    // list.
    ASSERT_EQ(dns::Decoded::Response,
              dns::DecodeResponse(good.data(), good.size(), "a.test", dns::kTypeA, 0x1234, response));
    // The address is kept as the record's raw bytes in wire order, four of them for an A record.
    EXPECT_EQ(Bytes({192, 0, 2, 80}), response.addresses[0]);
}

TEST(DiagnosisText, TargetsBoundsAddressesAndRoundTrips) {
    // An accepted port is 1 to 65535 without a leading zero, so "080" is refused. Brackets are
    // required around an IPv6 address and allowed around nothing else. A host that looks numeric
    // must be a full dotted quad, while "123.example" is an ordinary name. U+0161 has 'a' as its
    // low byte, so narrowing the text before checking it would turn that row into the valid host
    // "hast".
    const struct {
        const wchar_t* target;
        bool ok;
        const wchar_t* host;
        const wchar_t* port;
        bool literal;
    } targets[] = {{L"example.test:443", true, L"example.test", L"443", false},
                   {L"192.0.2.1:8080", true, L"192.0.2.1", L"8080", true},
                   {L"[fd00::1]:53", true, L"fd00::1", L"53", true},
                   {L"[fe80::1%4]:53", true, L"fe80::1%4", L"53", true},
                   {L"host:65535", true, L"host", L"65535", false},
                   {L"123.example:1", true, L"123.example", L"1", false},
                   {L"host:65536", false, L"?", L"?", false},
                   {L"host:0", false, L"?", L"?", false},
                   {L"host:080", false, L"?", L"?", false},
                   {L"host:", false, L"?", L"?", false},
                   {L":80", false, L"?", L"?", false},
                   {L"host", false, L"?", L"?", false},
                   {L"fd00::1:53", false, L"?", L"?", false},
                   {L"[]:53", false, L"?", L"?", false},
                   {L"[example.test]:53", false, L"?", L"?", false},
                   {L"a b:80", false, L"?", L"?", false},
                   {L"h\u00e9:80", false, L"?", L"?", false},
                   {L"h\u0161st:80", false, L"?", L"?", false},
                   {L"http://x:80", false, L"?", L"?", false},
                   // Dotted quads as the library reads them everywhere.
                   {L"0177.0.0.1:1", false, L"?", L"?", false},
                   {L"127.1:1", false, L"?", L"?", false},
                   {L"0x7f000001:1", false, L"?", L"?", false},
                   {L"2130706433:1", false, L"?", L"?", false},
                   {L"192.0.2.256:1", false, L"?", L"?", false},
                   {L"a..b:1", false, L"?", L"?", false}};
    for (const auto& t : targets) {
        TargetHost host;
        // The "?" markers show whether the parser wrote anything: refused rows expect them back,
        // so a failed ParseTarget must leave both host and port as they were.
        host.host = L"?";
        std::wstring port = L"?";
        EXPECT_EQ(t.ok, ParseTarget(t.target, host, port)) << t.target;
        EXPECT_EQ(std::wstring(t.host), host.host) << t.target;
        EXPECT_EQ(std::wstring(t.port), port) << t.target;
        EXPECT_EQ(t.literal, host.haveLiteral) << t.target;
    }
    // Without a port the scheme decides: 80 for http, 443 for https, and the scheme is matched in
    // either case. The object is never empty: a bare host gives "/", and "?q=1#top" becomes
    // "/?q=1", with the slash added and the fragment dropped. Port 65536 would wrap to 0 in 16
    // bits, so the range has to be checked on a wider value.
    const struct {
        const wchar_t* target;
        bool url;
        bool secure;
        const wchar_t* host;
        unsigned port;
        const wchar_t* object;
    } urls[] = {{L"http://example.test/", true, false, L"example.test", 80, L"/"},
                {L"HTTPS://x", true, true, L"x", 443, L"/"},
                {L"http://192.0.2.1:8000/a?b", true, false, L"192.0.2.1", 8000, L"/a?b"},
                {L"http://x?q=1#top", true, false, L"x", 80, L"/?q=1"},
                {L"http://[fd00::1]:8080/p", true, false, L"fd00::1", 8080, L"/p"},
                {L"http://x:65535", true, false, L"x", 65535, L"/"},
                {L"http://198.18.8.80:65536/", false, false, L"", 0, L""},
                {L"http://x:0/", false, false, L"", 0, L""},
                {L"http://x:/", false, false, L"", 0, L""},
                {L"http://x:8o/", false, false, L"", 0, L""},
                {L"http://0177.0.0.1:1/", false, false, L"", 0, L""},
                {L"http://user@x/", false, false, L"", 0, L""},
                {L"http://[fd00::1/", false, false, L"", 0, L""},
                {L"http://[fd00::1]x/", false, false, L"", 0, L""},
                {L"http:///path", false, false, L"", 0, L""},
                {L"http://", false, false, L"", 0, L""},
                {L"https:/x", false, false, L"", 0, L""},
                {L"ftp://x", false, false, L"", 0, L""},
                {L"http://a b", false, false, L"", 0, L""},
                {L"http://caf\u00e9", false, false, L"", 0, L""},
                {L"example.test:80", false, false, L"", 0, L""}};
    for (const auto& u : urls) {
        UrlTarget url;
        EXPECT_EQ(u.url, ParseUrl(u.target, url)) << u.target;
        // IsHttpUrl must give the same verdict as ParseUrl, so a text that passes the first can
        // also be parsed.
        EXPECT_EQ(u.url, IsHttpUrl(u.target)) << u.target;
        // What ParseUrl leaves in `url` after a refusal is not checked.
        if (!u.url) continue;
        EXPECT_EQ(u.secure, url.secure) << u.target;
        EXPECT_EQ(std::wstring(u.host), url.host.host) << u.target;
        EXPECT_EQ(u.port, url.port) << u.target;
        EXPECT_EQ(std::wstring(u.object), url.object) << u.target;
    }
    EXPECT_TRUE(IsHttpUrl(L"http://a/" + std::wstring(2039, L'a')));
    EXPECT_FALSE(IsHttpUrl(L"http://a/" + std::wstring(2040, L'a')));

    // The arguments are value, default, minimum and maximum. 0 selects the default and is not
    // raised to the minimum, whereas 1 is raised to 100.
    EXPECT_EQ(10000u, diagnosis::Bounded(0, 10000, 100, 60000));
    EXPECT_EQ(100u, diagnosis::Bounded(1, 10000, 100, 60000));
    EXPECT_EQ(60000u, diagnosis::Bounded(0xFFFFFFFF, 10000, 100, 60000));
    EXPECT_EQ(250u, diagnosis::Bounded(250, 10000, 100, 60000));

    IpAddress ip;
    ip.family = kFamilyIpv4;
    const struct {
        std::uint8_t bytes[4];
        bool usable, autoconfiguration;
    } addresses[] = {{{192, 0, 2, 10}, true, false},
                     {{0, 0, 0, 0}, false, false},
                     {{169, 254, 7, 7}, false, true},
                     {{169, 253, 1, 1}, true, false},
                     {{0, 0, 0, 1}, true, false}};
    for (const auto& a : addresses) {
        std::memcpy(ip.bytes, a.bytes, 4);
        EXPECT_EQ(a.usable, diagnosis::IsUsableIpv4(ip)) << int(a.bytes[0]) << "." << int(a.bytes[1]);
        EXPECT_EQ(a.autoconfiguration, diagnosis::IsAutoconfigurationIpv4(ip));
    }
    ip.family = kFamilyIpv6;
    EXPECT_FALSE(diagnosis::IsUsableIpv4(ip));

    // The answer of the server asked: its address and family, from port 53.
    IpAddress server, sender;
    server.family = kFamilyIpv4;
    const std::uint8_t serverBytes[4] = {192, 0, 2, 53};
    std::memcpy(server.bytes, serverBytes, 4);
    sender = server;
    EXPECT_TRUE(dns::IsFromServerAsked(sender, 53, server));
    EXPECT_FALSE(dns::IsFromServerAsked(sender, 5353, server));
    sender.bytes[3] = 54;
    EXPECT_FALSE(dns::IsFromServerAsked(sender, 53, server));
    // Restores the address changed above, so that only the family differs in the last check.
    sender = server;
    sender.family = kFamilyIpv6;
    EXPECT_FALSE(dns::IsFromServerAsked(sender, 53, server));
    // The named server: the first that failed, else the first.
    EXPECT_EQ(0u, diagnosis::ServerToName({}));
    // The result is an index into the list. It is 0 for an empty list too, so a caller has to
    // check for that before using it as an index.
    EXPECT_EQ(0u, diagnosis::ServerToName({false, false}));
    EXPECT_EQ(1u, diagnosis::ServerToName({false, true, true}));
    EXPECT_EQ(0u, diagnosis::ServerToName({true, true}));
    // Evidence is bounded, a 1,000,000-character adapter name included.
    EXPECT_EQ(L"short", BoundedEvidence(L"short"));
    // Text of exactly the maximum length comes back unchanged; longer text is cut so that the
    // closing "..." fits inside the maximum instead of being added to it.
    const std::wstring longest(kMaximumEvidence, L'x');
    EXPECT_EQ(longest, BoundedEvidence(longest));
    const std::wstring cut = BoundedEvidence(std::wstring(1000000, L'x'));
    EXPECT_EQ(kMaximumEvidence, cut.size());
    EXPECT_EQ(L"...", cut.substr(cut.size() - 3));

    // With no samples there is nothing to divide by, so the average must not be computed from a
    // count of 0.
    const diagnosis::RoundTrips none = diagnosis::Summarise({});
    EXPECT_EQ(0u, none.maximum);
    // The sum is 6000 + 4294967295 = 4294973295, which needs more than 32 bits; the average is
    // 1073743323. A 32-bit sum would wrap to 5999 and give 1499.
    const diagnosis::RoundTrips trips = diagnosis::Summarise({3000, 1000, 0xFFFFFFFF, 2000});
    // `0u +` makes the expected value unsigned, so the comparison does not mix signed and
    // unsigned.
    EXPECT_EQ(0u + 1000, trips.minimum);
    EXPECT_EQ(0xFFFFFFFFu, trips.maximum);
    EXPECT_EQ(static_cast<std::uint32_t>((6000ull + 0xFFFFFFFFull) / 4), trips.average);
}

TEST(DiagnoseConnection, RefusesBadInputBeforeAnyThreadStarts) {
    // The number of live handles before any call; the test compares against it twice to show that
    // nothing leaked.
    const std::size_t live = handles::LiveCount();
    // A marker that is not a real handle and is never released. It shows after all the refusals
    // whether a failing call wrote to its output.
    HKESTRUNE_DIAGNOSIS handle = reinterpret_cast<HKESTRUNE_DIAGNOSIS>(1);
    KESTRUNE_DIAGNOSIS_OPTIONS options{};
    options.cbSize = sizeof options;
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER),
              KestruneDiagnoseConnection(nullptr, nullptr, nullptr, &handle));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER),
              KestruneDiagnoseConnection(&options, nullptr, nullptr, nullptr));
    // One byte less than the first version of the structure: too small to hold even the oldest set
    // of fields.
    options.cbSize = KESTRUNE_DIAGNOSIS_OPTIONS_V1_SIZE - 1;
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER),
              KestruneDiagnoseConnection(&options, nullptr, nullptr, &handle));
    options.cbSize = sizeof options;
    const std::wstring longName(100000, L'a');
    const std::wstring embeddedNul(L"a\0b.test", 8);
    // U+0161 holds 'a' in its low byte: refused, never cut down to "example.test".
    for (const wchar_t* name : {L"", L"a..b", L"caf\u00e9.test", L"a b", L"\u65e5\u672c.jp", L"ex\u0161mple.test",
                                longName.c_str()}) {
        // Only the name is set in this loop, so the refusal cannot come from a target or an
        // adapter.
        options.pszName = name;
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER),
                  KestruneDiagnoseConnection(&options, nullptr, nullptr, &handle))
            << std::wstring(name).size();
    }
    // Each field is cleared before the next one is tried; a bad value left here would make the
    // following loop pass for the wrong reason.
    options.pszName = nullptr;
    const std::wstring longUrl = L"http://" + longName;
    // "[::1]" is a valid address but lacks the port that a target needs. `longUrl` has 100007
    // characters, far above the 2048 that a URL may have.
    for (const wchar_t* target : {L"", L"host", L"host:0", L"http://", L"ftp://example.test/", L"http://a b/", L"[::1]",
                                  L"http://198.18.8.80:65536/", L"0177.0.0.1:1", L"http://0177.0.0.1:1/", longName.c_str(),
                                  longUrl.c_str()}) {
        options.pszTarget = target;
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER),
                  KestruneDiagnoseConnection(&options, nullptr, nullptr, &handle));
    }
    options.pszTarget = nullptr;
    // The adapter is named by its GUID text, nothing else.
    for (const wchar_t* adapter : {L"", L"eth0", L"{00000000-0000-0000-0000-00000000000}", longName.c_str(),
                                   L"{00000000-0000-0000-0000-000000000000}x"}) {
        options.pszAdapterName = adapter;
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER),
                  KestruneDiagnoseConnection(&options, nullptr, nullptr, &handle));
    }
    options.pszAdapterName = nullptr;
    EXPECT_EQ(reinterpret_cast<HKESTRUNE_DIAGNOSIS>(1), handle) << "output written on failure";
    // None of the refused calls may leave a handle behind, even one that the caller never
    // received.
    EXPECT_EQ(live, handles::LiveCount());

    // Handles of another kind, and stage numbers outside the range.
    HKESTRUNE_STATISTICS statistics = nullptr;
    // A live handle of the wrong kind is a harder case than a random value, because a lookup that
    // ignored the kind would find it. ASSERT, because the checks below need a real handle.
    ASSERT_EQ(0u, KestruneGetStatistics(&statistics));
    const auto asDiagnosis = reinterpret_cast<HKESTRUNE_DIAGNOSIS>(statistics);
    KESTRUNE_DIAGNOSIS_STAGE_RESULT result{};
    result.cbSize = sizeof result;
    // Two errors are kept apart: a handle of another kind gives ERROR_INVALID_HANDLE, while a null
    // handle gives ERROR_INVALID_PARAMETER.
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), KestruneWaitDiagnosis(asDiagnosis, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), KestruneGetDiagnosisStage(asDiagnosis, 1, &result));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), KestruneCancelDiagnosis(asDiagnosis));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneCancelDiagnosis(nullptr));
    // Release returns nothing to check, so its effect shows further down: the statistics handle
    // must still work after this call. Releasing null must simply return.
    KestruneReleaseDiagnosis(asDiagnosis);
    KestruneReleaseDiagnosis(nullptr);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneWaitDiagnosis(nullptr, 0));
    KESTRUNE_PROTOCOL_STATISTICS counters{};
    counters.cbSize = sizeof counters;
    // Reading through the handle succeeds only if it is still in the table, after both the cancel
    // and the release were tried on it.
    EXPECT_EQ(0u, KestruneGetProtocolStatistics(statistics, KESTRUNE_FAMILY_IPV4, &counters)) << "cancel or release took it";
    KestruneReleaseStatistics(statistics);
    // The statistics handle was the only one created, so its own release must bring the count back
    // to the start.
    EXPECT_EQ(live, handles::LiveCount());
}
