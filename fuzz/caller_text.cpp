// The checks on caller text, and the registry key paths composed from an
// adapter name.
//
// Input: the whole input is one text, NULs included.
#include <algorithm>

#include "adapter/identity_text.h"
#include "adapter/tcpip_text.h"
#include "frame/caller_text.h"
#include "fuzz_support.h"

using namespace kestrune;
using namespace kestrune::fuzz;

namespace {

std::size_t Backslashes(const std::string& text) { return std::count(text.begin(), text.end(), '\\'); }

// A key path from caller text: given exactly for the texts that name one key,
// as the fixed parts around the text, so that the text adds no level to the
// path and no NUL that would end it early.
void CheckKeyPath(const std::optional<std::string>& path, const std::string& name, const std::string& head,
                  const std::string& tail) {
    FUZZ_CHECK(path.has_value() == IsSingleKeyName(name));
    if (!path) return;
    FUZZ_CHECK(*path == head + name + tail);
    FUZZ_CHECK(Backslashes(*path) == Backslashes(head) + Backslashes(tail));
    FUZZ_CHECK(!HoldsNul(*path));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = Text(data, size);
    const bool nul = std::find(text.begin(), text.end(), '\0') != text.end();
    const bool backslash = std::find(text.begin(), text.end(), '\\') != text.end();

    FUZZ_CHECK(HoldsNul(text) == nul);
    FUZZ_CHECK(IsSingleKeyName(text) == (!text.empty() && !nul && !backslash));

    CheckKeyPath(InterfaceKeyPath(text), text, "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\",
                 "");
    CheckKeyPath(ConnectionKeyPath(text), text,
                 "SYSTEM\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\",
                 "\\Connection\\");
    return 0;
}
