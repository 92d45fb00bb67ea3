// The checks of a line-quality run's options that need no platform: host
// texts and the bounds of the numbers, so that hostile options are refused
// before anything is sent. Nothing here calls the platform; tested on tables.
#ifndef KESTRUNE_QUALITY_OPTIONS_H
#define KESTRUNE_QUALITY_OPTIONS_H

#include <cstdint>
#include <string_view>

namespace kestrune::quality {

// A host name as the resolver takes it: labels of ASCII letters, digits,
// '-' and '_', 1 to 63 characters each, joined by dots (one trailing dot
// allowed), at most 253 characters without that dot.
bool IsHostName(std::u16string_view text);

// The numbers of the options, as the caller gave them (0: the default).
struct Numbers {
    std::uint32_t hostCount = 0;
    std::uint32_t probe = 0;
    std::uint32_t tcpPort = 0;
    std::uint32_t count = 0;
    std::uint32_t interval = 0;
    std::uint32_t payload = 0;
    std::uint32_t timeout = 0;
    std::uint32_t deadline = 0;
};

// The numbers a run uses: defaults in place of 0, the deadline computed
// when not given. `valid` false when any is outside its bounds.
struct Settings {
    bool valid = false;
    bool tcp = false;
    std::uint16_t tcpPort = 0;
    std::uint32_t count = 0, interval = 0, payload = 0, timeout = 0, deadline = 0;
};
Settings SettingsOf(const Numbers& numbers);

}  // namespace kestrune::quality

#endif  // KESTRUNE_QUALITY_OPTIONS_H
