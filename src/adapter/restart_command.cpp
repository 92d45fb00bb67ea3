#include "restart_command.h"

#include "../frame/caller_text.h"

namespace kestrune {

bool CanStandQuoted(const std::string& connectionName) {
    return !HoldsNul(connectionName) && connectionName.find('"') == std::string::npos;
}

std::string ConnectionAdminCommand(const std::string& netshPath, const std::string& connectionName, bool enable) {
    return '"' + netshPath + "\" interface set interface name=\"" + connectionName + "\"  admin=" +
           (enable ? "enabled" : "disabled");
}

}  // namespace kestrune
