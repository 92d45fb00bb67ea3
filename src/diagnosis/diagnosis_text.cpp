#include "diagnosis_text.h"

namespace kestrune::diagnosis {

bool ParseTarget(std::wstring_view target, std::wstring& host, std::wstring& port) {
    const std::size_t colon = target.rfind(L':');
    if (colon == std::wstring_view::npos) return false;
    std::wstring_view hostPart = target.substr(0, colon);
    const std::wstring_view portPart = target.substr(colon + 1);
    if (portPart.empty() || portPart.size() > 5 || portPart[0] == L'0') return false;
    unsigned long number = 0;
    for (const wchar_t c : portPart) {
        if (c < L'0' || c > L'9') return false;
        number = number * 10 + static_cast<unsigned long>(c - L'0');
    }
    if (number > 65535) return false;
    const bool bracketed = hostPart.size() >= 2 && hostPart.front() == L'[' && hostPart.back() == L']';
    if (bracketed) hostPart = hostPart.substr(1, hostPart.size() - 2);
    if (hostPart.empty()) return false;
    for (const wchar_t c : hostPart) {
        if (c <= L' ' || c > L'~' || c == L'[' || c == L']' || c == L'/') return false;
        if (c == L':' && !bracketed) return false;
    }
    host.assign(hostPart);
    port.assign(portPart);
    return true;
}

bool IsHttpUrl(std::wstring_view target) {
    if (target.size() > 2048) return false;
    const auto startsWith = [target](std::wstring_view prefix) {
        if (target.size() <= prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            wchar_t c = target[i];
            if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
            if (c != prefix[i]) return false;
        }
        return true;
    };
    if (!startsWith(L"http://") && !startsWith(L"https://")) return false;
    for (const wchar_t c : target)
        if (c <= L' ' || c > L'~') return false;
    return true;
}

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
