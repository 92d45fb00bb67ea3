// A small reader of JSON documents, enough for what `ip -j` prints and for
// checking that the demo's --json output is one well-formed document.
#ifndef KESTRUNE_NETWORK_JSON_H
#define KESTRUNE_NETWORK_JSON_H

#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kestrune::test {

// kind tells which of the other fields was filled; the rest keep their defaults, so an absent
// number reads as 0 and an absent text as empty.
struct JsonValue {
    enum class Kind { Null, Boolean, Number, Text, Array, Object } kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;

    // The member `name`, or a null value when there is none.
    const JsonValue& operator[](const std::string& name) const {
        // Static, so that the returned reference outlives the call and lookups can be chained
        // through absent members.
        static const JsonValue none;
        const auto found = members.find(name);
        return found == members.end() ? none : found->second;
    }
};

class JsonReader {
public:
    // Reads one document that fills `text` (white space around it aside);
    // false when it is not well formed.
    static bool Parse(const std::string& text, JsonValue& value) {
        // Pass a fresh value: reading adds to it, and after a false result it may be partly
        // filled.
        JsonReader reader(text);
        if (!reader.Value(value, 0)) return false;
        reader.Blanks();
        return reader.at_ == text.size();
    }

private:
    explicit JsonReader(const std::string& text) : text_(text) {}

    void Blanks() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t'))
            ++at_;
    }
    // White space before c stays skipped even when c is not there.
    bool Take(char c) {
        Blanks();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    // Does not look past the word: in "truex" the x is left over, and the caller then finds
    // neither a separator nor the end.
    bool Word(const char* word) {
        const std::string w(word);
        if (text_.compare(at_, w.size(), w) != 0) return false;
        at_ += w.size();
        return true;
    }
    bool Text(std::string& out) {
        if (!Take('"')) return false;
        while (at_ < text_.size() && text_[at_] != '"') {
            char c = text_[at_++];
            // Raw control characters have to be escaped in JSON. The cast keeps UTF-8 bytes from
            // 0x80 up, negative where char is signed, from being refused.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c == '\\') {
                if (at_ >= text_.size()) return false;
                c = text_[at_++];
                if (c == 'u') {
                    if (at_ + 4 > text_.size()) return false;
                    unsigned code = 0;
                    for (int i = 0; i < 4; ++i) {
                        const char h = text_[at_++];
                        code = code * 16 + (h >= '0' && h <= '9'   ? h - '0'
                                            : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                            : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                                   : 99);
                        if (code > 0xFFFF) return false;
                    }
                    out += code < 0x80 ? static_cast<char>(code) : '?';
                    continue;
                }
                const char* escapes = "\"\\/bfnrt";
                const char* decoded = "\"\\/\b\f\n\r\t";
                // The two strings run in parallel: n is at index 5 of escapes, and decoded[5] is
                // the line feed.
                const char* found = std::char_traits<char>::find(escapes, 8, c);
                if (found == nullptr) return false;
                c = decoded[found - escapes];
            }
            out += c;
        }
        return Take('"');
    }
    bool Value(JsonValue& value, int depth) {
        // Bounds the recursion. The document itself has depth 0, so 65 nested arrays are accepted
        // and a 66th is refused.
        if (depth > 64) return false;
        Blanks();
        if (at_ >= text_.size()) return false;
        const char c = text_[at_];
        if (c == '{') {
            ++at_;
            value.kind = JsonValue::Kind::Object;
            if (Take('}')) return true;
            // The empty object was handled above, so a name has to follow each comma and {"a":1,}
            // fails.
            do {
                std::string name;
                if (!Text(name) || !Take(':') || !Value(value.members[name], depth + 1)) return false;
            } while (Take(','));
            return Take('}');
        }
        if (c == '[') {
            ++at_;
            value.kind = JsonValue::Kind::Array;
            if (Take(']')) return true;
            do {
                // Added first and read in place; nested arrays grow their own items, so the
                // reference stays valid.
                value.items.emplace_back();
                if (!Value(value.items.back(), depth + 1)) return false;
            } while (Take(','));
            return Take(']');
        }
        if (c == '"') {
            value.kind = JsonValue::Kind::Text;
            return Text(value.text);
        }
        if (Word("true") || Word("false")) {
            value.kind = JsonValue::Kind::Boolean;
            // Both words end in e; the letter before it is u in true and s in false.
            value.boolean = text_[at_ - 1] == 'e' && text_[at_ - 2] == 'u';
            return true;
        }
        if (Word("null")) return true;
        // Gathers any run of number characters and leaves the grammar to strtod, which has to use
        // all of it: 1.5e3 gives 1500, while 1-2 stops after the 1 and fails. As a double, an
        // integer above 2 to the power 53 may be rounded.
        const std::size_t start = at_;
        if (at_ < text_.size() && text_[at_] == '-') ++at_;
        while (at_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[at_])) || text_[at_] == '.' ||
                                      text_[at_] == 'e' || text_[at_] == 'E' || text_[at_] == '+' || text_[at_] == '-'))
            ++at_;
        if (at_ == start) return false;
        value.kind = JsonValue::Kind::Number;
        const std::string digits = text_.substr(start, at_ - start);
        char* end = nullptr;
        value.number = std::strtod(digits.c_str(), &end);
        return end == digits.c_str() + digits.size();
    }

    const std::string& text_;
    std::size_t at_ = 0;
};

}  // namespace kestrune::test

#endif  // KESTRUNE_NETWORK_JSON_H
