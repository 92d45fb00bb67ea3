// A record's IP settings as one line of text, so that tests compare whole
// records and a failure shows everything that differs:
//   dhcp=0 autodns=0 ip=[10.0.0.5/255.255.255.0#7] gw=[10.0.0.1/] dns=[10.0.0.1/,/]
// Each entry is address/mask, with #context when the context is not 0.
#ifndef KESTRUNE_RECORD_TEXT_H
#define KESTRUNE_RECORD_TEXT_H

#include <string>
#include <vector>

#include "Kestrune.h"

namespace kestrune::test {

inline std::string EntriesText(const std::vector<_IP_ADDRESS>& entries) {
    std::string text = "[";
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) text += ',';
        text += entries[i].strAddress + '/' + entries[i].strMask;
        if (entries[i].dwContext != 0) text += '#' + std::to_string(entries[i].dwContext);
    }
    return text + ']';
}

inline std::string SettingsText(const _ADAPTER_INFO& record) {
    return std::string("dhcp=") + (record.bDhcpEnabled ? '1' : '0') + " autodns=" + (record.bAutoDns ? '1' : '0') +
           " ip=" + EntriesText(record.vecIpAddress) + " gw=" + EntriesText(record.vecGateway) +
           " dns=" + EntriesText(record.vecDnsServer);
}

}  // namespace kestrune::test

#endif  // KESTRUNE_RECORD_TEXT_H
