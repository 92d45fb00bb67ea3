// The diagnosis's pure parts (see diagnosis_text.h).
#include "diagnosis_text.h"

namespace kestrune::diagnosis {

std::uint32_t Bounded(std::uint32_t value, std::uint32_t standard, std::uint32_t minimum, std::uint32_t maximum) {
    const std::uint32_t chosen = value == 0 ? standard : value;
    return chosen < minimum ? minimum : chosen > maximum ? maximum : chosen;
}

bool IsAutoconfigurationIpv4(const IpAddress& address) {
    return address.family == kFamilyIpv4 && address.bytes[0] == 169 && address.bytes[1] == 254;
}

bool IsUsableIpv4(const IpAddress& address) {
    if (address.family != kFamilyIpv4 || IsAutoconfigurationIpv4(address)) return false;
    return address.bytes[0] != 0 || address.bytes[1] != 0 || address.bytes[2] != 0 || address.bytes[3] != 0;
}

std::size_t ServerToName(const std::vector<bool>& failed) {
    for (std::size_t i = 0; i < failed.size(); ++i)
        if (failed[i]) return i;
    return 0;
}

RoundTrips Summarise(const std::vector<std::uint32_t>& samples) {
    RoundTrips trips;
    if (samples.empty()) return trips;
    std::uint64_t sum = 0;
    trips.minimum = trips.maximum = samples[0];
    for (const std::uint32_t sample : samples) {
        sum += sample;
        if (sample < trips.minimum) trips.minimum = sample;
        if (sample > trips.maximum) trips.maximum = sample;
    }
    trips.average = static_cast<std::uint32_t>(sum / samples.size());
    return trips;
}

}  // namespace kestrune::diagnosis
