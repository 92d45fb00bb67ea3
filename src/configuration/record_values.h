// The values that the record writer stores for an adapter record: encoded
// once, before anything is written, and handed out in the order in which
// they are written. The ANSI record writer and the C interface's apply
// both store through this one encoding.
#ifndef KESTRUNE_RECORD_VALUES_H
#define KESTRUNE_RECORD_VALUES_H

#include <windows.h>

#include <string>
#include <vector>

#include "../frame/registry_key.h"
#include "Kestrune.h"
#include "../adapter/tcpip_text.h"

namespace kestrune {

class RecordValues {
public:
    // False when a list does not fit its 256-byte value or the
    // "NameServer" text is too long to count.
    bool Encode(const _ADAPTER_INFO& record);

    // "IPAddress", "SubnetMask", "DefaultGateway" and "DefaultGatewayMetric"
    // (under DHCP the two gateway lists first), then "EnableDHCP". The
    // writes point into this object.
    std::vector<ValueWrite> Addressing() const;
    // "NameServer".
    ValueWrite NameServer() const;

private:
    StoredValueBuffer addresses_{};
    StoredValueBuffer masks_{};
    StoredValueBuffer gateways_{};
    StoredValueBuffer metrics_{};
    DWORD dhcp_ = 0;
    std::string servers_;
};

}  // namespace kestrune

#endif  // KESTRUNE_RECORD_VALUES_H
