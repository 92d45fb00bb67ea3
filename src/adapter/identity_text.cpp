/*
 * Builds two texts for adapter lookups: the registry path of an adapter's connection key, withheld
 * when the name fails the single-key check, and the dashed hexadecimal form of a hardware address.
 */
#include "identity_text.h"

#include "../frame/caller_text.h"

namespace kestrune {

std::optional<std::string> ConnectionKeyPath(const std::string& adapterName, const LeadBytes& lead) {
    if (!IsSingleKeyName(adapterName, lead)) return std::nullopt;
    return "SYSTEM\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\" + adapterName +
           "\\Connection\\";
}

void AppendHardwareAddress(std::string& text, const std::uint8_t* bytes, std::uint32_t count) {
    if (count == 0) {
        text += "00-00-00-00-00-00";
        return;
    }
    static const char kDigits[] = "0123456789ABCDEF";
    // Bytes after the sixth are dropped and a shorter address is not padded: 0A 1F gives "0A-1F".
    const std::uint32_t used = count < 6 ? count : 6;
    for (std::uint32_t i = 0; i < used; ++i) {
        if (i > 0) text += '-';
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
}

}  // namespace kestrune
