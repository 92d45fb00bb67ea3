// kestrune-info's arguments, parsed once for the command that takes them
// (main.cpp's command table says which words and options each command
// takes). Every word is kept twice, as the wide command line holds it
// (UTF-16, for the C interface) and as the narrow one does (the ANSI code
// page, for the ANSI interfaces of Kestrune.h). Free of platform headers,
// so that a test checks the parsing on tables.
#ifndef KESTRUNE_INFO_ARGUMENTS_H
#define KESTRUNE_INFO_ARGUMENTS_H

#include <cstring>
#include <string>
#include <utility>
#include <vector>

struct Argument {
    std::string narrow;
    std::wstring wide;
};

class Arguments {
public:
    // The command's words other than its options, in order.
    std::vector<Argument> words;
    // Its options in the order given: the name (e.g. "--json") and the
    // value, empty for a switch.
    std::vector<std::pair<std::string, Argument>> options;

    const Argument& Word(std::size_t i) const { return words[i]; }
    bool Has(const char* name) const { return Value(name) != nullptr; }
    // The value given last for the option, or nullptr.
    const Argument* Value(const char* name) const {
        const Argument* value = nullptr;
        for (const auto& option : options)
            if (option.first == name) value = &option.second;
        return value;
    }
};

// How a command takes the option NAME, by its option list (see main.cpp's
// table: names separated by blanks, "=" after a name for one that takes a
// value, "+" for one that may be given more than once): 0 not at all, else
// kOptionKnown with kOptionTakesValue and kOptionRepeats as they apply.
enum : unsigned { kOptionKnown = 1, kOptionTakesValue = 2, kOptionRepeats = 4 };
inline unsigned OptionSpec(const char* options, const std::string& name) {
    for (const char* at = options; at != nullptr && *at != '\0';) {
        const char* end = std::strchr(at, ' ');
        std::string entry(at, end != nullptr ? static_cast<std::size_t>(end - at) : std::strlen(at));
        unsigned flags = kOptionKnown;
        while (!entry.empty() && (entry.back() == '=' || entry.back() == '+')) {
            flags |= entry.back() == '=' ? kOptionTakesValue : kOptionRepeats;
            entry.pop_back();
        }
        if (!entry.empty() && entry == name) return flags;
        at = end != nullptr ? end + 1 : "";
    }
    return 0;
}

// Parses a command's words (those after its name) by its option list
// (nullptr: it takes none, and every word stands as it is, even one that
// begins with "--") and the count of words it takes besides its options.
// False with the word that is wrong (none, for a wrong count of words).
// A command that takes any number of words besides its options.
constexpr std::size_t kAnyWords = static_cast<std::size_t>(-1);

inline bool ParseArguments(const char* options, std::size_t wordCount, const std::vector<Argument>& line,
                           Arguments& arguments, std::string& wrong) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        const std::string& word = line[i].narrow;
        if (options == nullptr || word.compare(0, 2, "--") != 0) {
            arguments.words.push_back(line[i]);
            continue;
        }
        const unsigned flags = OptionSpec(options, word);
        const bool needsValue = (flags & kOptionTakesValue) != 0;
        if (flags == 0 || ((flags & kOptionRepeats) == 0 && arguments.Has(word.c_str())) ||
            (needsValue && i + 1 >= line.size())) {
            wrong = word;
            return false;
        }
        arguments.options.emplace_back(word, needsValue ? line[++i] : Argument{});
    }
    return wordCount == kAnyWords || arguments.words.size() == wordCount;
}

// A count of seconds from 1 to 86400; 0 for any other text.
int Seconds(const std::string& text);

#endif  // KESTRUNE_INFO_ARGUMENTS_H
