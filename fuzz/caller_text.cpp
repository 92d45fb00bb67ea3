// The checks on caller text, and the registry key paths composed from an
// adapter name.
//
// Input: the first byte chooses the code page (see path_input.h); the rest
// is one text, NULs included.
#include <algorithm>

#include "adapter/identity_text.h"
#include "adapter/tcpip_text.h"
#include "frame/caller_text.h"
#include "fuzz_support.h"
#include "path_input.h"

using namespace kestrune;
using namespace kestrune::fuzz;

namespace {

std::size_t Backslashes(const std::string& text) { return std::count(text.begin(), text.end(), '\\'); }

// A key path from caller text: given exactly for the texts that name one key,
// as the fixed parts around the text, so that the text adds no level to the
// path and no NUL that would end it early.
void CheckKeyPath(const std::optional<std::string>& path, const PathInput& input, const std::string& head,
                  const std::string& tail) {
    const std::string& name = input.text;
    FUZZ_CHECK(path.has_value() == IsSingleKeyName(name, input.lead));
    if (!path) return;
    FUZZ_CHECK(*path == head + name + tail);
    FUZZ_CHECK(Backslashes(*path) == Backslashes(head) + Backslashes(tail));
    FUZZ_CHECK(!HoldsNul(*path));
    // Read by characters of the code page, the path has a separator right
    // after the name whenever the tail brings one, and none inside it.
    const std::vector<std::size_t> separators = BackslashCharacters(*path, input.page);
    FUZZ_CHECK(separators.size() == Backslashes(head) + Backslashes(tail));
    if (!tail.empty())
        FUZZ_CHECK(std::find(separators.begin(), separators.end(), head.size() + name.size()) != separators.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const PathInput input = ReadPathInput(data, size, 1);
    const std::string& text = input.text;
    const bool nul = std::find(text.begin(), text.end(), '\0') != text.end();
    const bool backslash = std::find(text.begin(), text.end(), '\\') != text.end();

    FUZZ_CHECK(HoldsNul(text) == nul);
    FUZZ_CHECK(IsSingleKeyName(text, input.lead) ==
               (!text.empty() && !nul && !backslash && !ReferenceEndsInLoneLeadByte(text, input.page)));

    CheckKeyPath(InterfaceKeyPath(text, input.lead), input,
                 "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\", "");
    CheckKeyPath(ConnectionKeyPath(text, input.lead), input,
                 "SYSTEM\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\",
                 "\\Connection\\");
    return 0;
}
