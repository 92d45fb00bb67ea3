// kestrune-info's JSON escaper, Prometheus label escaping and argument
// parsing, on tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arguments.h"
#include "json_text.h"
#include "metrics_text.h"

// Pins the exact text that the JSON and metrics writers produce and what the argument parser
// accepts or refuses. The writer tests call the functions directly and compare whole strings, so a
// change in spacing, escaping or member order shows up as a failure. The parser table goes through
// Parsed, which turns one ParseArguments call into a single line of text so that a row can state
// the full result. The tests share no state and can run in any order.
TEST(JsonText, EscapesToPrintableAscii) {
    const struct {
        const wchar_t* text;
        const char* json;
    } cases[] = {
        {L"Ethernet 2", "\"Ethernet 2\""},
        {L"a\"b\\c/d", "\"a\\\"b\\\\c/d\""},
        {L"\x01\n\t\x1f\x7f", "\"\\u0001\\u000a\\u0009\\u001f\\u007f\""},
        {L"caf\u00e9 \u4e2d", "\"caf\\u00e9 \\u4e2d\""},
        {L"\U0001F600", "\"\\ud83d\\ude00\""},    // a pair stays a pair
        {L"\xD800x", "\"\\ufffdx\""},             // a lone high surrogate
        {L"x\xDC00", "\"x\\ufffd\""},             // a lone low surrogate
        {L"\xDC00\xD800", "\"\\ufffd\\ufffd\""},  // the pair reversed
        {L"\xD83D", "\"\\ufffd\""},               // a high surrogate at the end
        {L"", "\"\""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.json, json::Text(c.text)) << c.json;
    // A null pointer gives an empty JSON string here, while TextOrNull turns it into null.
    EXPECT_EQ("\"\"", json::Text(static_cast<const wchar_t*>(nullptr)));
    // Input text ends at its first NUL.
    EXPECT_EQ("\"ab\"", json::Text(std::wstring(L"ab\0cd", 5)));
    const std::wstring longText(100000, L'\u00e9');
    EXPECT_EQ(2u + 6u * 100000u, json::Text(longText).size());
}

TEST(JsonText, AbsentValuesAreNull) {
    EXPECT_EQ("null", json::TextOrNull(L""));
    EXPECT_EQ("null", json::TextOrNull(nullptr));
    EXPECT_EQ("\"x\"", json::TextOrNull(L"x"));
    // Zero counts as absent, so a caller for whom 0 is a real value can't use NumberOrNull.
    EXPECT_EQ("null", json::NumberOrNull(0));
    EXPECT_EQ("18446744073709551615", json::NumberOrNull(~0ull));
    // Quoted because 2^64-1 lies above 2^53, past which a reader that keeps numbers as doubles
    // rounds them.
    EXPECT_EQ("\"18446744073709551615\"", json::Identifier(~0ull));
    EXPECT_EQ("null", json::Name(nullptr));
}

TEST(JsonText, TimesObjectsAndArrays) {
    // Each part is padded to its width: 3 minutes become 03 and 5 milliseconds 005.
    EXPECT_EQ("\"2026-12-25T14:03:07.005Z\"", json::UtcTime(2026, 12, 25, 14, 3, 7, 5));
    json::Object object;
    // Values are handed over as finished JSON, so "1" is written as a bare 1. Members keep the
    // order of the Add calls, not that of their names.
    object.Add("b", "1").Add("a", json::Array({"2", "null"})).Add("c", json::Array({}));
    EXPECT_EQ("{\"b\": 1, \"a\": [2, null], \"c\": []}", object.Json());
    EXPECT_EQ("{}", json::Object().Json());
}

TEST(MetricsText, EscapesLabelValuesAndWritesFamilies) {
    EXPECT_EQ("a\\\\b\\\"c\\nd", metrics::LabelValue("a\\b\"c\nd"));
    // UTF-8 bytes pass through unescaped, unlike in the JSON text.
    EXPECT_EQ("caf\xc3\xa9", metrics::LabelValue("caf\xc3\xa9"));
    metrics::Family family("x_total", "Help text.", "counter");
    family.Add({{"interface", "eth\"0"}, {"type", "6"}}, 18446744073709551615ull);
    // Without labels the braces are left out, and a zero sample is still written.
    family.Add({}, 0);
    EXPECT_EQ(
        "# HELP x_total Help text.\n# TYPE x_total counter\n"
        "x_total{interface=\"eth\\\"0\",type=\"6\"} 18446744073709551615\nx_total 0\n",
        family.Text());
}

namespace {

// The words, parsed by `options` for a command of `count` words: "ok" and
// what was taken ("w:WORD" and "o:NAME=VALUE" in order), or "wrong WORD".
std::string Parsed(const char* options, std::size_t count, std::vector<std::string> words) {
    std::vector<Argument> line;
    // Widening one char at a time is right for ASCII words only, so keep the tables to ASCII.
    for (const std::string& word : words) line.push_back({word, std::wstring(word.begin(), word.end())});
    Arguments arguments;
    std::string wrong;
    // A wrong number of words leaves the name empty, which gives "wrong " with its trailing space.
    if (!ParseArguments(options, count, line, arguments, wrong)) return "wrong " + wrong;
    std::string taken = "ok";
    // Words are listed before options wherever they stood on the line: a --json b gives "ok w:a
    // w:b o:--json=". A flag has an empty value, hence the bare equals sign.
    for (const Argument& word : arguments.words) taken += " w:" + word.narrow;
    for (const auto& option : arguments.options) taken += " o:" + option.first + "=" + option.second.narrow;
    // Both ways of a word stay together.
    for (const Argument& word : arguments.words) EXPECT_EQ(std::wstring(word.narrow.begin(), word.narrow.end()), word.wide);
    return taken;
}

}  // namespace

TEST(Arguments, TheOptionListDecidesWhatIsTaken) {
    // In an option list, = means that the next word is the value and + that the option may be
    // repeated; a space ends each entry.
    const char* const doctor = "--adapter=+ --name=+ --deadline=+ --json+ ";
    // A null list turns option parsing off, so "--flag value" is a plain word, whereas an empty
    // list still refuses --json by name. A value is taken whatever it looks like: --seconds --json
    // stores "--json" as the value.
    const struct {
        const char* options;
        std::size_t count;
        std::vector<std::string> words;
        const char* parsed;
    } cases[] = {
        {"--json ", 0, {}, "ok"},
        {"--json ", 0, {"--json"}, "ok o:--json="},
        {"--json ", 0, {"--json", "--json"}, "wrong --json"},       // once only
        {"--json ", 0, {"--xml"}, "wrong --xml"},                   // not its option
        {"--json ", 0, {"extra"}, "wrong "},                        // a word too many
        {"--json ", 1, {}, "wrong "},                               // a word too few
        {"--json ", 1, {"{GUID}", "--json"}, "ok w:{GUID} o:--json="},
        {"--json ", 1, {"--json", "{GUID}"}, "ok w:{GUID} o:--json="},
        {"--seconds= --json ", 0, {"--seconds"}, "wrong --seconds"},  // its value missing
        {"--seconds= --json ", 0, {"--seconds", "--json"}, "ok o:--seconds=--json"},
        {"--seconds= ", 0, {"--second", "5"}, "wrong --second"},    // no prefix match
        {"--seconds= ", 0, {"--seconds=", "5"}, "wrong --seconds="},
        {doctor, 0, {"--deadline", "5", "--deadline", "7", "--json", "--json"},
         "ok o:--deadline=5 o:--deadline=7 o:--json= o:--json="},
        {nullptr, 3, {"C:\\t.exe", "--flag value", "C:\\link"}, "ok w:C:\\t.exe w:--flag value w:C:\\link"},
        {nullptr, 0, {"--json"}, "wrong "},
        {"", 0, {"--json"}, "wrong --json"},
        {"--json ", kAnyWords, {}, "ok"},                         // any number of words
        {"--json ", kAnyWords, {"a", "--json", "b"}, "ok w:a w:b o:--json="},
    };
    for (const auto& c : cases) EXPECT_EQ(c.parsed, Parsed(c.options, c.count, c.words)) << c.parsed;

    Arguments arguments;
    std::string wrong;
    ASSERT_TRUE(ParseArguments(doctor, 0, {{"--name", L"--name"}, {"a", L"a"}, {"--name", L"--name"}, {"b", L"b"}},
                               arguments, wrong));
    EXPECT_EQ("b", arguments.Value("--name")->narrow);  // the last one given
    // An option that is allowed but not given yields null, so callers have to test the pointer
    // before reading it.
    EXPECT_EQ(nullptr, arguments.Value("--adapter"));
    EXPECT_FALSE(arguments.Has("--json"));
}
