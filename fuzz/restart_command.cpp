// The network shell command lines that take a connection down and up, and
// the check of the connection names that may stand in them.
//
// Input: a flag byte (bit 0: the enabling command); then the program path,
// up to the first newline, with its double quotes and NULs left out (the
// library names the system's own program); the rest, newlines, NULs and
// double quotes included, is the connection name.
#include <algorithm>

#include "adapter/restart_command.h"
#include "frame/caller_text.h"
#include "fuzz_support.h"

using namespace kestrune;
using namespace kestrune::fuzz;

namespace {

// The arguments that a program started with `commandLine` reads, by the
// rules of the platform's C runtime: the program name runs to the next
// double quote when it starts with one; then blanks and tabs separate
// arguments outside quotes, 2n backslashes before a double quote give n
// backslashes and the quote opens or closes, 2n+1 give n and a literal quote.
std::vector<std::string> Arguments(const std::string& commandLine) {
    std::vector<std::string> arguments;
    std::size_t at = 0;
    if (commandLine.empty() || commandLine[0] != '"') return arguments;
    const std::size_t programEnd = commandLine.find('"', 1);
    if (programEnd == std::string::npos) return arguments;
    arguments.push_back(commandLine.substr(1, programEnd - 1));
    at = programEnd + 1;
    bool quoted = false;
    bool inArgument = false;
    std::string argument;
    while (at < commandLine.size()) {
        const char c = commandLine[at];
        if (!quoted && (c == ' ' || c == '\t')) {
            if (inArgument) arguments.push_back(argument);
            argument.clear();
            inArgument = false;
            ++at;
            continue;
        }
        inArgument = true;
        if (c == '\\') {
            std::size_t backslashes = 0;
            while (at < commandLine.size() && commandLine[at] == '\\') ++backslashes, ++at;
            if (at < commandLine.size() && commandLine[at] == '"') {
                argument.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    argument += '"';
                    ++at;
                }
            } else {
                argument.append(backslashes, '\\');
            }
            continue;
        }
        if (c == '"') {
            if (quoted && at + 1 < commandLine.size() && commandLine[at + 1] == '"') {
                argument += '"';
                at += 2;
                continue;
            }
            quoted = !quoted;
            ++at;
            continue;
        }
        argument += c;
        ++at;
    }
    if (inArgument) arguments.push_back(argument);
    return arguments;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool enable = (data[0] & 1) != 0;
    const std::string rest = Text(data + 1, size - 1);
    const std::size_t newline = rest.find('\n');
    std::string netsh = rest.substr(0, newline);
    netsh.erase(std::remove_if(netsh.begin(), netsh.end(), [](char c) { return c == '"' || c == '\0'; }),
                netsh.end());
    const std::string name = newline == std::string::npos ? std::string() : rest.substr(newline + 1);

    // Refused exactly when a double quote or a NUL could end the argument
    // or the command line early.
    const bool accepted = CanStandQuoted(name);
    FUZZ_CHECK(accepted == (name.find_first_of(std::string("\"\0", 2)) == std::string::npos));
    if (!accepted) return 0;

    const std::string command = ConnectionAdminCommand(netsh, name, enable);
    const std::string state = enable ? "admin=enabled" : "admin=disabled";
    // The fixed text around the program path and the one quoted name.
    const std::vector<std::string> pieces = Split(command, '"');
    FUZZ_CHECK(pieces.size() == 5);
    FUZZ_CHECK(pieces[0].empty() && pieces[1] == netsh);
    FUZZ_CHECK(pieces[2] == " interface set interface name=");
    FUZZ_CHECK(pieces[4] == "  " + state);
    FUZZ_CHECK(!HoldsNul(command));
    // Between the quotes stands the name, with nothing after it but the
    // backslashes that keep its own from escaping the closing quote; it
    // reads back whole as one argument.
    FUZZ_CHECK(pieces[3].compare(0, name.size(), name) == 0);
    FUZZ_CHECK(pieces[3].find_first_not_of('\\', name.size()) == std::string::npos);
    const std::vector<std::string> expected = {netsh, "interface", "set", "interface", "name=" + name, state};
    FUZZ_CHECK(Arguments(command) == expected);
    return 0;
}
