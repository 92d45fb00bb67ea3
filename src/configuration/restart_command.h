// The network shell commands that take a connection down and bring it up
// again. Pure functions, free of platform headers.
#ifndef KESTRUNE_RESTART_COMMAND_H
#define KESTRUNE_RESTART_COMMAND_H

#include <string>

#include "../frame/code_page_text.h"

namespace kestrune {

// Whether a connection name can stand as one double-quoted argument: a
// double quotation mark would end the argument early and let the rest of
// the name pass for further arguments, and a NUL would cut the command line.
bool CanStandQuoted(const std::string& connectionName);
bool CanStandQuoted(const std::u16string& connectionName);

// The command line that sets the connection's administrative state:
//   "<netsh>" interface set interface name="<connection>"  admin=disabled
// (admin=enabled when `enable`). The program is named by its full path,
// quoted, so that no other program of that name is started in its place.
// Backslashes that end the name are doubled, so that the program reads the
// quoted argument back as the name and not as an escaped quote with the
// rest of the line. The name is walked by whole characters of the code page
// that `lead` describes: the trail byte 0x5C of a double-byte character is
// no backslash and is not doubled, since a second one after it would become
// a real backslash in the program's reading and escape the closing quote.
// Only for a name that CanStandQuoted.
std::string ConnectionAdminCommand(const std::string& netshPath, const std::string& connectionName, bool enable,
                                   const LeadBytes& lead = LeadBytes());
// The same command line in UTF-16, for connection names outside the ANSI
// code page, with the same quoting.
std::u16string ConnectionAdminCommand(const std::u16string& netshPath, const std::u16string& connectionName,
                                      bool enable);

}  // namespace kestrune

#endif  // KESTRUNE_RESTART_COMMAND_H
