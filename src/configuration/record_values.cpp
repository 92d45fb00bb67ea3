#include "record_values.h"

#include "../frame/multi_string.h"
#include "../adapter/tcpip_values.h"

namespace kestrune {

namespace {

ValueWrite ListWrite(const char* name, const StoredValueBuffer& list) {
    // The encoded list fits its 256-byte buffer, so its count fits a DWORD.
    return {name, REG_MULTI_SZ, list.data(), static_cast<DWORD>(MultiStringByteCount(list.data()))};
}

}  // namespace

bool RecordValues::Encode(const _ADAPTER_INFO& record) {
    dhcp_ = record.bDhcpEnabled ? 1 : 0;
    servers_ = NameServerTextOfRecord(record.vecDnsServer, record.bAutoDns);
    if (servers_.size() >= MAXDWORD) return false;
    if (record.bDhcpEnabled) {
        // Under DHCP the record's vectors do not count.
        const std::vector<std::string> noAddress{kNoAddress};
        const std::vector<std::string> none;
        return EncodeMultiString(noAddress, addresses_) && EncodeMultiString(noAddress, masks_) &&
               EncodeMultiString(none, gateways_) && EncodeMultiString(none, metrics_);
    }
    return EncodeMultiString(StoredAddresses(record.vecIpAddress), addresses_) &&
           EncodeMultiString(StoredMasks(record.vecIpAddress), masks_) &&
           EncodeMultiString(StoredGateways(record.vecGateway), gateways_) &&
           EncodeMultiString(StoredMetrics(record.vecGateway), metrics_);
}

std::vector<ValueWrite> RecordValues::Addressing() const {
    const ValueWrite enableDhcp{"EnableDHCP", REG_DWORD, &dhcp_, sizeof dhcp_};
    if (dhcp_ != 0) {
        return {ListWrite("DefaultGateway", gateways_), ListWrite("DefaultGatewayMetric", metrics_),
                ListWrite("IPAddress", addresses_), ListWrite("SubnetMask", masks_), enableDhcp};
    }
    return {ListWrite("IPAddress", addresses_), ListWrite("SubnetMask", masks_), ListWrite("DefaultGateway", gateways_),
            ListWrite("DefaultGatewayMetric", metrics_), enableDhcp};
}

ValueWrite RecordValues::NameServer() const {
    return {"NameServer", REG_SZ, servers_.c_str(), static_cast<DWORD>(servers_.size() + 1)};
}

}  // namespace kestrune
