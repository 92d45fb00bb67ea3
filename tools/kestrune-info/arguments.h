// kestrune-info's arguments, parsed once for the command that takes them
// (main.cpp's command table says which words and options each command
// takes). Every word is kept twice, as the wide command line holds it
// (UTF-16, for the C interface) and as the narrow one does (the ANSI code
// page, for the ANSI interfaces of Kestrune.h).
#ifndef KESTRUNE_INFO_ARGUMENTS_H
#define KESTRUNE_INFO_ARGUMENTS_H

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

// A count of seconds from 1 to 86400; 0 for any other text.
int Seconds(const std::string& text);

#endif  // KESTRUNE_INFO_ARGUMENTS_H
