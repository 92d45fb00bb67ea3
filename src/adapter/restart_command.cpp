#include "restart_command.h"

#include "../frame/caller_text.h"

namespace kestrune {

bool CanStandQuoted(const std::string& connectionName) {
    return !HoldsNul(connectionName) && connectionName.find('"') == std::string::npos;
}

namespace {

// Where the run of backslash characters that ends `name` starts (its size
// when there is none). A lead byte and the byte after it are one character,
// never a backslash; a lead byte at the end stands alone.
std::size_t TrailingBackslashesStart(const std::string& name, const LeadBytes& lead) {
    std::size_t runStart = 0;
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t next = NextCharacter(name, at, lead);
        if (next - at == 2 || name[at] != '\\') runStart = next;
        at = next;
    }
    return runStart;
}

}  // namespace

std::string ConnectionAdminCommand(const std::string& netshPath, const std::string& connectionName, bool enable,
                                   const LeadBytes& lead) {
    // Backslashes right before a double quote escape it when the program
    // reads its arguments, so the name's trailing backslashes are doubled:
    // the argument then ends at the closing quote and reads back as the name.
    const std::size_t kept = TrailingBackslashesStart(connectionName, lead);
    const std::string trailing(connectionName.size() - kept, '\\');
    return '"' + netshPath + "\" interface set interface name=\"" + connectionName + trailing + "\"  admin=" +
           (enable ? "enabled" : "disabled");
}

}  // namespace kestrune
