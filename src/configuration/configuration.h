// The steps behind CAdapterInfo's private configuration members, callable
// by the rest of the library and by its tests.
#ifndef KESTRUNE_CONFIGURATION_H
#define KESTRUNE_CONFIGURATION_H

#include <string>

#include "Kestrune.h"

namespace kestrune {

// Adapter names of this many bytes (narrow characters) or more do not fit
// the name buffers that the platform entry points are handed; they are refused.
constexpr size_t kAdapterNameChars = 256;

// Whether the system's major version is 6 or higher, asked anew each time.
bool MajorVersionIsSixOrHigher();

// Tells the DHCP client service that address `position` of the adapter
// changed. 0 when the service accepted it; -1 otherwise, also without any
// platform call for texts holding a NUL or an adapter name too long.
long NotifyDhcpClient(const std::string& adapterName, const std::string& address, const std::string& mask,
                      int position);

// Tells the DHCP client service of a record's addressing, as the record
// writer does: once with empty texts under DHCP, else once for every address
// entry with its position. Results are not examined.
void NotifyAddressing(const _ADAPTER_INFO& record);

// Starts the network shell command that disables (or enables) the
// connection, hidden, and does not wait for it; false when it could not be
// started. Only for a name that CanStandQuoted.
bool StartConnectionCommand(const std::u16string& connectionName, bool enable);

// Disables the connection, waits 10 s, enables it and waits 10 s. Runs
// nothing and returns at once for a name that cannot stand quoted, and for
// one that ends in half a double-byte character of the ANSI code page.
void RestartConnection(const std::string& connectionName);

// Hands address, mask and gateway to the platform at once; waits 5 s
// after an accepted change. 0 when accepted, -1 otherwise.
long ApplyAddressNow(const std::string& adapterName, const std::string& address, const std::string& mask,
                     const std::string& gateway, unsigned long option);

// Stores "NameServer" from a pair of servers. 0 when written, -1 otherwise.
long StoreNameServerPair(const std::string& adapterName, const std::string& first, const std::string& second);

}  // namespace kestrune

#endif  // KESTRUNE_CONFIGURATION_H
