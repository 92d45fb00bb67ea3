// Reachability: the digest, the expected body and the inside ranges on
// tables, the verdict rules on a table of observations, and the options
// that KestruneCheckReachability refuses before any thread starts or
// anything is sent.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KestruneApi.h"
#include "frame/handle_table.h"
#include "frame/library_thread.h"
#include "net/address_parse.h"
#include "quality/reachability_rules.h"

using namespace kestrune;
using namespace kestrune::quality;

namespace {

IpAddress Address(const char* text) {
    const std::string s(text);
    // Widens char by char, which is correct for ASCII text only; the addresses in these tables are
    // ASCII.
    const std::u16string wide(s.begin(), s.end());
    const auto address = s.find(':') != std::string::npos ? ParseIpv6(wide, false) : ParseIpv4(wide);
    EXPECT_TRUE(address.has_value()) << text;
    return address.value_or(IpAddress());
}

// Compares against fixed digests first, then checks that lengths around the padding limits do not
// collide with one another.
TEST(ReachabilityRules, Sha256OfKnownTexts) {
    struct Case {
        std::string text;
        const wchar_t* digest;
    };
    const Case cases[] = {
        {"", L"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", L"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the first block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         L"248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), L"cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {std::string(64, 'x'), nullptr},  // a whole block: checked against 63 and 65 below
    };
    for (const Case& c : cases) {
        // Must come before the comparison, which would otherwise build a std::wstring from a null
        // pointer.
        if (c.digest == nullptr) continue;
        EXPECT_EQ(c.digest, DigestText(Sha256(c.text.data(), c.text.size()))) << c.text.size();
    }
    // Lengths about the block's edges give digests of their own.
    std::vector<std::wstring> seen;
    // SHA-256 adds one marker byte and an eight-byte length. So 55 bytes fill one block exactly
    // (55 + 9 = 64) while 56 need a second one; 119 and 120 are the same step from two blocks to
    // three. 64 and 128 are whole blocks, where the padding gets a block to itself.
    for (std::size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u}) {
        const std::string text(length, 'x');
        const std::wstring digest = DigestText(Sha256(text.data(), text.size()));
        // Each digest is compared with those of the shorter lengths before it joins the list, so
        // every pair is compared once.
        for (const auto& other : seen) EXPECT_NE(other, digest) << length;
        seen.push_back(digest);
    }
}

TEST(ReachabilityRules, DigestText) {
    Digest digest{};
    // Capitals with a small "ad" at the end: ParseDigest takes either case, while DigestText
    // writes small letters.
    const std::u16string good = u"BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015ad";
    ASSERT_TRUE(ParseDigest(good, digest));
    EXPECT_EQ(L"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", DigestText(digest));
    // In order: empty, 63 digits, 65 digits, a letter past f, 63 digits and a NUL that bring the
    // length to 64, and a leading space that does the same. The last three have the right length,
    // so only a check of each character refuses them.
    const std::u16string bad[] = {
        u"",
        good.substr(0, 63),
        good + u"0",
        u"ga7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
        std::u16string(u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015a") + u'\0',
        u" a7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
    };
    for (const auto& text : bad) {
        Digest untouched{};
        // The 7 is a marker. A parser that stored bytes while reading would leave 0xba here for
        // the text of 65 digits, whose first 64 are good.
        untouched[0] = 7;
        EXPECT_FALSE(ParseDigest(text, untouched)) << text.size();
        EXPECT_EQ(7, untouched[0]);
    }
}

TEST(ReachabilityRules, ExpectedBody) {
    std::string bytes;
    // Covers two, three and four bytes of UTF-8: é, the euro sign, and an emoji that is a
    // surrogate pair in UTF-16 and must become one sequence of four bytes, not two of three.
    ASSERT_TRUE(Utf8Of(u"caf\u00e9 \u20ac \U0001F600", bytes));
    EXPECT_EQ("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", bytes);
    // Known content, to show that a refused conversion leaves the output string as it was.
    bytes = "kept";
    // A high surrogate at the end of the text and a low one with nothing before it: neither half
    // has a UTF-8 form, so the conversion fails and puts no replacement character in.
    EXPECT_FALSE(Utf8Of(u"a\xD800", bytes));
    EXPECT_FALSE(Utf8Of(u"\xDC00z", bytes));
    EXPECT_EQ("kept", bytes);
    EXPECT_TRUE(BodyMatches("success", "success\n"));
    // White space at either end is dropped on both sides before comparing, so a line end added by
    // a server does no harm. A body of nothing but line ends equals an empty one.
    EXPECT_TRUE(BodyMatches(" success\r\n", "\tsuccess"));
    EXPECT_TRUE(BodyMatches("", "\r\n"));
    EXPECT_FALSE(BodyMatches("success", "Success"));
    EXPECT_FALSE(BodyMatches("success", "success!"));
    // The explicit length of 8 keeps the NUL inside the string. A comparison that stopped at the
    // NUL would see "succ", and one that dropped it would see "success".
    EXPECT_FALSE(BodyMatches("success", std::string("succ\0ess", 8)));
    EXPECT_FALSE(BodyMatches("", "x"));
}

TEST(ReachabilityRules, InsideAddresses) {
    struct Case {
        const char* address;
        bool inside;
    };
    const Case cases[] = {
        {"10.0.0.1", true},       {"10.255.255.255", true}, {"9.255.255.255", false},  {"11.0.0.0", false},
        {"172.16.0.1", true},     {"172.31.255.1", true},   {"172.15.0.1", false},     {"172.32.0.1", false},
        {"192.168.1.1", true},    {"192.169.1.1", false},   {"127.0.0.1", true},       {"127.200.1.1", true},
        {"169.254.3.4", true},    {"169.253.3.4", false},   {"0.0.0.0", true},         {"192.0.2.80", false},
        {"8.8.8.8", false},       {"100.64.0.1", false},    {"::1", true},             {"::", true},
        {"fe80::1", true},        {"febf::1", true},        {"fec0::1", false},        {"fc00::1", true},
        {"fdff::1", true},        {"fe00::1", false},       {"2001:db8::1", false},    {"::ffff:10.1.2.3", true},
        {"::ffff:192.0.2.1", false}, {"::2", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.inside, IsInsideAddress(Address(c.address))) << c.address;
}

TEST(ReachabilityRules, Verdicts) {
    // The first two must lie outside the inside ranges and the third within them, or the hijack
    // cases below would test something else.
    const IpAddress good = Address("192.0.2.80"), other = Address("198.51.100.7"), inside = Address("10.0.0.80");
    // Gives an observation in which nothing is wrong: resolved, and the system and the name
    // servers agree on one address. Each case then changes just the fields it is about; fields not
    // set here keep the defaults of Observation.
    const auto answered = [&](std::uint32_t status, bool body) {
        Observation seen;
        seen.resolved = true;
        seen.systemAddresses = {good};
        seen.serverAddresses = {good};
        seen.request = RequestEnd::Response;
        seen.status = status;
        seen.bodyMatches = body;
        return seen;
    };
    struct Case {
        const char* name;
        Observation seen;
        Verdict verdict;
        std::uint32_t error;
    };
    std::vector<Case> cases;
    cases.push_back({"the answer expected", answered(200, true), Verdict::Reachable, 0});
    cases.push_back({"another body", answered(200, false), Verdict::CaptivePortal, 0});
    cases.push_back({"a redirect", answered(302, true), Verdict::CaptivePortal, 0});
    cases.push_back({"a server error", answered(503, true), Verdict::CaptivePortal, 0});
    {
        Observation seen = answered(204, true);
        // The status is compared with the one expected, not with a fixed 200, so 204 is reachable
        // here.
        seen.expectedStatus = 204;
        cases.push_back({"another status expected", seen, Verdict::Reachable, 0});
    }
    {
        Observation seen = answered(200, true);
        seen.systemAddresses = {other, inside};
        cases.push_back({"an inside address among the system's", seen, Verdict::Hijacked, 0});
    }
    {
        Observation seen = answered(200, true);
        seen.serverAddresses = {inside};
        cases.push_back({"an inside address from the name servers", seen, Verdict::Hijacked, 0});
    }
    {
        Observation seen = answered(200, true);
        // The two lists, {good} and {other}, have no address in common. That alone gives Hijacked,
        // although neither address is an inside one.
        seen.serverAddresses = {other};
        cases.push_back({"the name servers answer otherwise", seen, Verdict::Hijacked, 0});
    }
    {
        Observation seen = answered(200, true);
        // One common address is enough, in any position: {good} and {other, good} agree. Names
        // served from several addresses often give differing lists.
        seen.serverAddresses = {other, good};
        cases.push_back({"the name servers share an address", seen, Verdict::Reachable, 0});
    }
    {
        Observation seen = answered(200, true);
        // An empty list means there is nothing to compare with; it must not count as a
        // disagreement.
        seen.serverAddresses.clear();
        cases.push_back({"no name server answered", seen, Verdict::Reachable, 0});
    }
    {
        Observation seen = answered(200, true);
        // With a literal address no name was looked up, so an inside address is what the caller
        // asked for and no sign of a hijack.
        seen.literal = true;
        seen.systemAddresses = {inside};
        seen.serverAddresses.clear();
        cases.push_back({"a literal inside address named by the caller", seen, Verdict::Reachable, 0});
    }
    {
        Observation seen = answered(0, true);
        seen.route = false;
        seen.request = RequestEnd::NotSent;
        cases.push_back({"no route", seen, Verdict::NoRoute, kNoRouteError});
    }
    {
        Observation seen = answered(0, true);
        // A failed connection shares the verdict of a missing route but keeps the request's own
        // code, where the case above reports kNoRouteError.
        seen.request = RequestEnd::CannotConnect;
        seen.requestError = 12029;
        cases.push_back({"no connection", seen, Verdict::NoRoute, 12029});
    }
    {
        Observation seen = answered(0, true);
        seen.request = RequestEnd::TimedOut;
        seen.requestError = 12002;
        cases.push_back({"the request timed out", seen, Verdict::NoAnswer, 12002});
    }
    {
        Observation seen = answered(0, true);
        seen.request = RequestEnd::TimedOut;
        // No requestError is set here, so the code has to come from the deadline itself:
        // kTimeoutError, not 0.
        seen.deadlinePassed = true;
        cases.push_back({"the deadline", seen, Verdict::NoAnswer, kTimeoutError});
    }
    {
        Observation seen = answered(0, true);
        seen.request = RequestEnd::Failed;
        seen.requestError = 12175;
        cases.push_back({"a failed request", seen, Verdict::NoAnswer, 12175});
    }
    {
        // Starts from an empty observation instead of the lambda's, so there are no addresses to
        // judge and the resolver's code is the one passed on.
        Observation seen;
        seen.resolveError = 11001;
        seen.request = RequestEnd::NotSent;
        cases.push_back({"not resolved", seen, Verdict::NoAnswer, 11001});
    }
    {
        // Two findings at once, to fix their order: without a route the inside address is not
        // looked at, and the verdict is NoRoute.
        Observation seen = answered(0, true);
        seen.route = false;
        seen.systemAddresses = {inside};
        cases.push_back({"no route comes first", seen, Verdict::NoRoute, kNoRouteError});
    }
    {
        Observation seen = answered(0, true);
        // Again two findings: the inside address outranks the passed deadline, and the error is 0
        // because Hijacked carries no code.
        seen.deadlinePassed = true;
        seen.systemAddresses = {inside};
        cases.push_back({"hijacked before the deadline", seen, Verdict::Hijacked, 0});
    }
    for (const Case& c : cases) {
        const Judgement judgement = Judge(c.seen);
        // The enumerators are compared as numbers so that a failure prints readable values; the
        // case name tells which row failed.
        EXPECT_EQ(static_cast<int>(c.verdict), static_cast<int>(judgement.verdict)) << c.name;
        EXPECT_EQ(c.error, judgement.error) << c.name;
    }
}

// Keeps the pointer it is given, not a copy, so the URL must outlive the structure. The other
// fields are zero.
KESTRUNE_REACHABILITY_OPTIONS Options(const WCHAR* url) {
    KESTRUNE_REACHABILITY_OPTIONS options{};
    options.cbSize = sizeof options;
    options.pszUrl = url;
    return options;
}

// Every refusal comes before a thread starts or a handle is issued.
TEST(ReachabilityOptions, RefusedBeforeAnythingIsSent) {
    const std::wstring huge(1 << 20, L'a');
    const std::wstring longUrl = L"http://probe.test/" + std::wstring(KESTRUNE_REACHABILITY_MAXIMUM_URL_LENGTH, L'a');
    const std::wstring longBody(KESTRUNE_REACHABILITY_MAXIMUM_BODY_LENGTH + 1, L'b');
    const std::wstring hugeUrl = L"http://" + huge + L".test/";
    // A high surrogate followed directly by the terminator, so its second half is missing.
    const WCHAR lonely[] = {L'o', L'k', 0xD800, 0};
    struct Case {
        const char* name;
        KESTRUNE_REACHABILITY_OPTIONS options;
        DWORD cbSize;
    };
    std::vector<Case> cases;
    // Takes the structure by value: a case keeps the state it had when added, and the caller may
    // go on changing its own. The strings are still shared by pointer, which is why the long ones
    // are declared at the top of the test.
    const auto add = [&cases](const char* name, KESTRUNE_REACHABILITY_OPTIONS options) {
        cases.push_back({name, options, options.cbSize});
    };
    add("no URL", Options(nullptr));
    // Among these are ports just outside 1 to 65535, a user name before the host, an empty label,
    // a number with a leading zero in a dotted address, and an IPv6 address whose bracket is not
    // closed.
    for (const WCHAR* url : {L"", L"probe.test", L"ftp://probe.test/", L"http://", L"http:// probe.test/",
                             L"http://user@probe.test/", L"http://probe.test:0/", L"http://probe.test:65536/",
                             L"http://probe..test/", L"http://0177.0.0.1/", L"http://probe.test/a b",
                             L"http://pr\u00f6be.test/", L"http://[fe80::1/"})
        add("a bad URL", Options(url));
    add("a URL of 1 MiB", Options(huge.c_str()));
    add("a host of 1 MiB", Options(hugeUrl.c_str()));
    add("a URL one past the longest", Options(longUrl.c_str()));
    {
        // One structure is changed step by step, and each add takes a snapshot. The order matters:
        // the body must be cleared before the digest cases, or they would be refused for having
        // both.
        auto o = Options(L"http://probe.test/");
        o.pszExpectedBody = huge.c_str();
        add("a body of 1 MiB", o);
        o.pszExpectedBody = longBody.c_str();
        add("a body one past the longest", o);
        o.pszExpectedBody = lonely;
        add("a body with a lone surrogate", o);
        o.pszExpectedBody = L"ok";
        o.pszExpectedSha256 = L"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
        add("both a body and a digest", o);
        o.pszExpectedBody = nullptr;
        // One digit short: 63 instead of 64.
        o.pszExpectedSha256 = L"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b85";
        add("a short digest", o);
        o.pszExpectedSha256 = huge.c_str();
        add("a digest of 1 MiB", o);
    }
    // 99 and 600 are the nearest values on either side of the range 100 to 599; the last is the
    // largest DWORD.
    for (DWORD status : {1u, 99u, 600u, 0xFFFFFFFFu}) {
        auto o = Options(L"http://probe.test/");
        o.dwExpectedStatus = status;
        add("a status out of bounds", o);
    }
    for (DWORD deadline : {1u, 99u, KESTRUNE_REACHABILITY_MAXIMUM_DEADLINE + 1u}) {
        auto o = Options(L"http://probe.test/");
        o.dwDeadlineMilliseconds = deadline;
        add("a deadline out of bounds", o);
    }
    // The last size is one byte below the smallest structure accepted.
    for (DWORD size : {DWORD(0), DWORD(4), static_cast<DWORD>(KESTRUNE_REACHABILITY_OPTIONS_V1_SIZE - 1)}) {
        auto o = Options(L"http://probe.test/");
        o.cbSize = size;
        add("a cbSize too small", o);
    }
    // Counted after the cases are built and before the first call, then compared at the end, so a
    // handle or thread left by any of the refusals shows up.
    const std::size_t live = handles::LiveCount();
    const long threads = RunningLibraryThreads();
    for (const Case& c : cases) {
        // A marker that is no real handle and is never used as one. A refused call must not write
        // to the output, not even null.
        HKESTRUNE_REACHABILITY handle = reinterpret_cast<HKESTRUNE_REACHABILITY>(0x1234);
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneCheckReachability(&c.options, nullptr, nullptr, &handle))
            << c.name;
        EXPECT_EQ(reinterpret_cast<HKESTRUNE_REACHABILITY>(0x1234), handle) << c.name;
    }
    // These options have a good URL, so the second call below can only be refused for its missing
    // output pointer.
    auto options = Options(L"http://probe.test/");
    HKESTRUNE_REACHABILITY handle = nullptr;
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneCheckReachability(nullptr, nullptr, nullptr, &handle));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneCheckReachability(&options, nullptr, nullptr, nullptr));
    EXPECT_EQ(live, handles::LiveCount());
    EXPECT_EQ(threads, RunningLibraryThreads());
}

// Null and a handle of another kind are told apart: null gives ERROR_INVALID_PARAMETER, a live
// adapter handle gives ERROR_INVALID_HANDLE.
TEST(ReachabilityHandles, OtherKindsAndNull) {
    KESTRUNE_REACHABILITY_RESULT result{};
    result.cbSize = sizeof result;
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneCancelReachability(nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneGetReachabilityResult(nullptr, &result));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneWaitReachability(nullptr, 0));
    HKESTRUNE_ADAPTERS adapters = nullptr;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneGetAdapters(&adapters));
    // The cast changes only the type; the value is still that of the live adapter list, so the
    // library has to check the kind itself.
    const auto foreign = reinterpret_cast<HKESTRUNE_REACHABILITY>(adapters);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), KestruneCancelReachability(foreign));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), KestruneGetReachabilityResult(foreign, &result));
    KestruneReleaseReachability(foreign);  // ignored: still an adapter list
    DWORD count = 0;
    // Succeeds only if the release through the wrong function left the adapter list alive.
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneGetAdapterCount(adapters, &count));
    KestruneReleaseAdapters(adapters);
    KestruneReleaseReachability(nullptr);
}

}  // namespace
