// Text forms shared by the adapter identity lookups and the enumerations.
// Pure functions: no platform header, so they also build natively for the
// fuzz targets.
#ifndef KESTRUNE_IDENTITY_TEXT_H
#define KESTRUNE_IDENTITY_TEXT_H

#include <cstdint>
#include <optional>
#include <string>

#include "../frame/code_page_text.h"

namespace kestrune {

// Sub key (below HKEY_LOCAL_MACHINE) of an adapter's network-connection key,
// with its trailing backslash; none when the adapter name cannot name a key
// (IsSingleKeyName, with the lead bytes of the name's code page).
std::optional<std::string> ConnectionKeyPath(const std::string& adapterName, const LeadBytes& lead);

// Appends a hardware address: up to six bytes as two upper-case hex digits
// each, joined by "-"; a zero count stands for "00-00-00-00-00-00".
void AppendHardwareAddress(std::string& text, const std::uint8_t* bytes, std::uint32_t count);

}  // namespace kestrune

#endif  // KESTRUNE_IDENTITY_TEXT_H
