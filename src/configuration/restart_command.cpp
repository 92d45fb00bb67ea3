#include "restart_command.h"

#include "../frame/caller_text.h"

namespace kestrune {

bool CanStandQuoted(const std::string& connectionName) {
    return !HoldsNul(connectionName) && connectionName.find('"') == std::string::npos;
}

bool CanStandQuoted(const std::u16string& connectionName) {
    return connectionName.find(u'\0') == std::u16string::npos && connectionName.find(u'"') == std::u16string::npos;
}

namespace {

// Where the run of backslash characters that ends `name` starts (its size
// when there is none). `next` gives where the character after the one at
// `at` starts: a character of more than one unit is never a backslash.
template <class Text, class Next>
std::size_t TrailingBackslashesStart(const Text& name, Next next) {
    std::size_t runStart = 0;
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t following = next(at);
        if (following - at != 1 || name[at] != '\\') runStart = following;
        at = following;
    }
    return runStart;
}

// Text of the command's own pieces, which are ASCII.
template <class Text>
Text Ascii(const char* pieces) {
    Text text;
    for (const char* at = pieces; *at != '\0'; ++at) text.push_back(static_cast<typename Text::value_type>(*at));
    return text;
}

// The one form of the command line, for narrow and for UTF-16 text.
template <class Text, class Next>
Text AdminCommand(const Text& netshPath, const Text& connectionName, bool enable, Next next) {
    // Backslashes right before a double quote escape it when the program
    // reads its arguments, so the name's trailing backslashes are doubled:
    // the argument then ends at the closing quote and reads back as the name.
    const std::size_t kept = TrailingBackslashesStart(connectionName, next);
    const Text trailing(connectionName.size() - kept, '\\');
    return Ascii<Text>("\"") + netshPath + Ascii<Text>("\" interface set interface name=\"") + connectionName +
           trailing + Ascii<Text>("\"  admin=") + Ascii<Text>(enable ? "enabled" : "disabled");
}

}  // namespace

std::string ConnectionAdminCommand(const std::string& netshPath, const std::string& connectionName, bool enable,
                                   const LeadBytes& lead) {
    // A lead byte and the byte after it are one character, never a
    // backslash; a lead byte at the end stands alone.
    return AdminCommand(netshPath, connectionName, enable,
                        [&](std::size_t at) { return NextCharacter(connectionName, at, lead); });
}

std::u16string ConnectionAdminCommand(const std::u16string& netshPath, const std::u16string& connectionName,
                                      bool enable) {
    // A surrogate pair is one character, never a backslash, and neither of
    // its halves can be one: each unit is walked alone.
    return AdminCommand(netshPath, connectionName, enable, [](std::size_t at) { return at + 1; });
}

}  // namespace kestrune
