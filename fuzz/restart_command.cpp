// The network shell command lines that take a connection down and up, and
// the check of the connection names that may stand in them.
//
// Input: a flag byte (bit 0: the enabling command; the rest, modulo 3, the
// code page as path_input.h numbers them); then the program path, up to the
// first newline, with its double quotes and NULs left out and no half
// character at its end (the library names the system's own program); the
// rest, newlines, NULs and double quotes included, is the connection name.
#include <algorithm>

#include "configuration/restart_command.h"
#include "frame/caller_text.h"
#include "fuzz_support.h"
#include "path_input.h"

using namespace kestrune;
using namespace kestrune::fuzz;

namespace {

// Whether a character of two bytes starts at `at`: a lead byte with a byte
// after it. The program reads its command line converted from the code page,
// so such a character is neither a backslash, a quote nor a blank, whatever
// its second byte.
bool TwoByteCharacterAt(const std::string& text, std::size_t at, CodePage page) {
    return at + 1 < text.size() && ReferenceIsLead(page, text[at]);
}

// The arguments that a program started with `commandLine` reads, by the
// rules of the platform's C runtime, over the characters of the code page:
// the program name runs to the next double quote when it starts with one;
// then blanks and tabs separate arguments outside quotes, 2n backslashes
// before a double quote give n backslashes and the quote opens or closes,
// 2n+1 give n and a literal quote.
std::vector<std::string> Arguments(const std::string& commandLine, CodePage page) {
    std::vector<std::string> arguments;
    if (commandLine.empty() || commandLine[0] != '"') return arguments;
    std::size_t at = 1;
    std::string program;
    while (at < commandLine.size() && (TwoByteCharacterAt(commandLine, at, page) || commandLine[at] != '"')) {
        const std::size_t length = TwoByteCharacterAt(commandLine, at, page) ? 2 : 1;
        program.append(commandLine, at, length);
        at += length;
    }
    if (at == commandLine.size()) return arguments;
    arguments.push_back(program);
    ++at;
    bool quoted = false;
    bool inArgument = false;
    std::string argument;
    while (at < commandLine.size()) {
        const char c = commandLine[at];
        if (TwoByteCharacterAt(commandLine, at, page)) {
            argument.append(commandLine, at, 2);
            inArgument = true;
            at += 2;
            continue;
        }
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
    const CodePage page = CodePageOf(static_cast<std::uint8_t>(data[0] >> 1));
    const std::string rest = Text(data + 1, size - 1);
    const std::size_t newline = rest.find('\n');
    std::string netsh = rest.substr(0, newline);
    netsh.erase(std::remove_if(netsh.begin(), netsh.end(), [](char c) { return c == '"' || c == '\0'; }), netsh.end());
    if (ReferenceEndsInLoneLeadByte(netsh, page)) netsh.pop_back();
    const std::string name = newline == std::string::npos ? std::string() : rest.substr(newline + 1);

    // Refused exactly when a double quote or a NUL could end the argument
    // or the command line early.
    const bool accepted = CanStandQuoted(name);
    FUZZ_CHECK(accepted == (name.find_first_of(std::string("\"\0", 2)) == std::string::npos));
    if (!accepted) return 0;
    // A name ending in half a character runs nothing (the caller refuses it):
    // the closing quote would become its second byte.
    if (ReferenceEndsInLoneLeadByte(name, page)) return 0;

    const std::string command = ConnectionAdminCommand(netsh, name, enable, LeadBytesOf(page));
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
    FUZZ_CHECK(Arguments(command, page) == expected);
    return 0;
}
