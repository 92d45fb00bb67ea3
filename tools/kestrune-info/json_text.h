// kestrune-info's JSON: the one escaper of its texts, the time a document
// was taken, and objects whose keys stay in the order they were added.
// Every document follows the conventions of docs/json.md. Free of platform
// headers, so that a test checks it on tables.
#ifndef KESTRUNE_INFO_JSON_TEXT_H
#define KESTRUNE_INFO_JSON_TEXT_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace json {

// A JSON string of a UTF-16 text, in printable ASCII alone: the quote and
// the backslash escaped, every other character outside 0x20-0x7E written
// as \uXXXX (a character beyond U+FFFF as its two surrogates), and a lone
// surrogate, which no Unicode text holds, as U+FFFD. The output therefore
// reads the same in every code page.
inline std::string Text(const wchar_t* text) {
    std::string json = "\"";
    for (const wchar_t* c = text; c != nullptr && *c != L'\0'; ++c) {
        unsigned unit = static_cast<unsigned>(*c) & 0xFFFF;
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        const unsigned next = static_cast<unsigned>(c[1]) & 0xFFFF;
        if (high && next >= 0xDC00 && next <= 0xDFFF) {
            char pair[16];
            std::snprintf(pair, sizeof pair, "\\u%04x\\u%04x", unit, next);
            json += pair;
            ++c;
            continue;
        }
        if (high || low) unit = 0xFFFD;
        if (unit == '"' || unit == '\\') {
            json += '\\';
            json += static_cast<char>(unit);
        } else if (unit >= 0x20 && unit < 0x7F) {
            json += static_cast<char>(unit);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", unit);
            json += escape;
        }
    }
    return json + "\"";
}
inline std::string Text(const std::wstring& text) { return Text(text.c_str()); }

// The text, or null where it is empty (an absent value).
inline std::string TextOrNull(const wchar_t* text) { return text == nullptr || *text == L'\0' ? "null" : Text(text); }

inline std::string Number(std::uint64_t value) { return std::to_string(value); }
// The number, or null where 0 stands for "none" or "not known".
inline std::string NumberOrNull(std::uint64_t value) { return value == 0 ? "null" : Number(value); }
// A 64-bit identifier, as a string of decimal digits: many JSON readers
// hold numbers as doubles, exact only up to 2^53.
inline std::string Identifier(std::uint64_t value) { return "\"" + std::to_string(value) + "\""; }
inline std::string Boolean(bool value) { return value ? "true" : "false"; }
// A name of an enumeration's table (null for a number it lacks).
inline std::string Name(const char* name) { return name == nullptr ? "null" : "\"" + std::string(name) + "\""; }

// ISO 8601 in UTC with milliseconds: "2026-12-25T14:03:07.250Z".
inline std::string UtcTime(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second,
                           unsigned milliseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "\"%04u-%02u-%02uT%02u:%02u:%02u.%03uZ\"", year, month, day, hour, minute, second,
                  milliseconds);
    return text;
}

// An object; members are JSON texts, in the order they are added. Every
// document of kestrune-info and every object in it is built by one.
class Object {
public:
    Object& Add(std::string key, std::string value) {
        members_.emplace_back(std::move(key), std::move(value));
        return *this;
    }
    Object& Add(std::string key, const Object& value) { return Add(std::move(key), value.Json()); }
    // A state as its name with its number beside it: "state": "up",
    // "stateCode": 1 (both null where the state is not known).
    Object& Named(const std::string& key, const char* name, std::uint64_t code) {
        return Add(key, Name(name)).Add(key + "Code", Number(code));
    }
    Object& NamedNull(const std::string& key) { return Add(key, "null").Add(key + "Code", "null"); }
    std::string Json() const {
        std::string json = "{";
        for (std::size_t i = 0; i < members_.size(); ++i) {
            json += (i == 0 ? "\"" : ", \"") + members_[i].first + "\": " + members_[i].second;
        }
        return json + "}";
    }

private:
    std::vector<std::pair<std::string, std::string>> members_;
};

// An array of JSON texts.
inline std::string Array(const std::vector<std::string>& items) {
    std::string json = "[";
    for (std::size_t i = 0; i < items.size(); ++i) json += (i == 0 ? "" : ", ") + items[i];
    return json + "]";
}
// An array of `count` items, the i-th made by item(i).
template <class Item>
std::string ArrayOf(std::size_t count, Item item) {
    std::vector<std::string> items;
    for (std::size_t i = 0; i < count; ++i) items.push_back(item(i));
    return Array(items);
}

}  // namespace json

#endif  // KESTRUNE_INFO_JSON_TEXT_H
