#include "restart_command.h"

#include "../frame/caller_text.h"

namespace kestrune {

bool CanStandQuoted(const std::string& connectionName) {
    return !HoldsNul(connectionName) && connectionName.find('"') == std::string::npos;
}

std::string ConnectionAdminCommand(const std::string& netshPath, const std::string& connectionName, bool enable) {
    // Backslashes right before a double quote escape it when the program
    // reads its arguments, so the name's trailing backslashes are doubled:
    // the argument then ends at the closing quote and reads back as the name.
    const std::size_t kept = connectionName.find_last_not_of('\\') + 1;
    const std::string trailing(connectionName.size() - kept, '\\');
    return '"' + netshPath + "\" interface set interface name=\"" + connectionName + trailing + "\"  admin=" +
           (enable ? "enabled" : "disabled");
}

}  // namespace kestrune
