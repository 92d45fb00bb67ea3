// The texts of an adapter's stored TCP/IP values: where they live, and how
// their lists are encoded and decoded. Pure functions: no platform header,
// so they also build natively for the fuzz targets. The enumeration that
// reads the values and the writers that store them both use them, so what
// one writes is what the other reads.
//
// Values below "SYSTEM\CurrentControlSet\Services\Tcpip\Parameters\Interfaces\<adapter>":
//   "EnableDHCP"            REG_DWORD     1 DHCP, 0 static
//   "IPAddress"             REG_MULTI_SZ  static addresses
//   "SubnetMask"            REG_MULTI_SZ  masks, paired by position with "IPAddress"
//   "DefaultGateway"        REG_MULTI_SZ  gateways
//   "DefaultGatewayMetric"  REG_MULTI_SZ  metric texts, paired by position with "DefaultGateway"
//   "NameServer"            REG_SZ        DNS servers separated by commas
#ifndef KESTRUNE_TCPIP_TEXT_H
#define KESTRUNE_TCPIP_TEXT_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../frame/code_page_text.h"

namespace kestrune {

// The reader takes values of at most this many bytes, terminators included,
// and the writers build each list value in a buffer of this size.
constexpr std::uint32_t kStoredValueBytes = 256;
using StoredValueBuffer = std::array<char, kStoredValueBytes>;

// The text that stands for "no address".
extern const char kNoAddress[];  // "0.0.0.0"

// Sub key (below HKEY_LOCAL_MACHINE) of an adapter's TCP/IP interface key;
// none when the adapter name cannot name a key (IsSingleKeyName, with the
// lead bytes of the name's code page).
std::optional<std::string> InterfaceKeyPath(const std::string& adapterName, const LeadBytes& lead);

// Encodes `entries` as a multi-string into a zero-filled `buffer`: each
// text with its NUL, then one more NUL. An empty entry ends the list (it
// becomes the final NUL), so nothing after it is stored. False, with the
// buffer all zeros, when the stored bytes would not fit.
bool EncodeMultiString(const std::vector<std::string>& entries, StoredValueBuffer& buffer);

// The strings of a multi-string of `count` bytes: from offset 0, each next
// one after the NUL of the previous, until the offset reaches `count`. The
// final empty string is visited when it lies inside the count.
std::vector<std::string> WalkMultiString(const char* data, std::uint32_t count);

// The DNS servers of a "NameServer" text of `count` bytes (terminator
// included): the pieces between commas, blanks kept and nothing trimmed,
// empty pieces included. Zero bytes give none; the empty text gives one
// empty piece; a comma at the end gives a last, empty, piece.
std::vector<std::string> CutNameServers(const char* text, std::uint32_t count);

// "NameServer" of a list of servers: every server that is neither empty nor
// "0.0.0.0", each followed by a comma; the empty text when none is left.
std::string NameServerTextOfList(const std::vector<std::string>& servers);
// "NameServer" of a pair of servers: "first,second", or the one that is not
// empty, or the empty text.
std::string NameServerTextOfPair(const std::string& first, const std::string& second);

}  // namespace kestrune

#endif  // KESTRUNE_TCPIP_TEXT_H
