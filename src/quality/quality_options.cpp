// The checks of a line-quality run's options (see quality_options.h).
#include "quality_options.h"

#include "KestruneApi.h"

namespace kestrune::quality {

// Decides whether a text can be a host name, and turns a caller's numbers into the ones a run
// works with. The two functions keep no state and do not call each other. SettingsOf fills its
// result field by field and returns at the first number out of bounds, so a refused result may be
// partly filled and `valid` has to be read first.
bool IsHostName(std::u16string_view text) {
    // One dot goes, no more: "a.b." passes as "a.b", while "a.." keeps an empty last label and
    // fails at the end.
    if (!text.empty() && text.back() == u'.') text.remove_suffix(1);
    if (text.empty() || text.size() > 253) return false;
    std::size_t label = 0;
    for (const char16_t c : text) {
        if (c == u'.') {
            if (label == 0) return false;
            label = 0;
            continue;
        }
        const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                             c == u'-' || c == u'_';
        if (!allowed || ++label > 63) return false;
    }
    return label != 0;
}

Settings SettingsOf(const Numbers& numbers) {
    Settings settings;
    if (numbers.hostCount > KESTRUNE_QUALITY_MAXIMUM_HOSTS) return settings;
    if (numbers.probe != 0 && numbers.probe != KESTRUNE_QUALITY_PROBE_ECHO && numbers.probe != KESTRUNE_QUALITY_PROBE_TCP)
        return settings;
    settings.tcp = numbers.probe == KESTRUNE_QUALITY_PROBE_TCP;
    // TCP needs a port of 1 to 65535 and an echo run must leave it 0, so the cast to 16 bits loses
    // nothing.
    if (settings.tcp ? numbers.tcpPort < 1 || numbers.tcpPort > 65535 : numbers.tcpPort != 0) return settings;
    settings.tcpPort = static_cast<std::uint16_t>(numbers.tcpPort);
    if (numbers.count < 1 || numbers.count > KESTRUNE_QUALITY_MAXIMUM_COUNT) return settings;
    settings.count = numbers.count;
    settings.interval = numbers.interval == 0 ? 1000 : numbers.interval;
    if (settings.interval < KESTRUNE_QUALITY_MINIMUM_INTERVAL || settings.interval > KESTRUNE_QUALITY_MAXIMUM_INTERVAL)
        return settings;
    settings.payload = numbers.payload == 0 ? 32 : numbers.payload;
    if (settings.payload > KESTRUNE_QUALITY_MAXIMUM_PAYLOAD || (settings.tcp && numbers.payload != 0)) return settings;
    settings.timeout = numbers.timeout == 0 ? 1000 : numbers.timeout;
    if (settings.timeout > KESTRUNE_QUALITY_MAXIMUM_TIMEOUT) return settings;
    if (numbers.deadline == 0) {
        // The sum is in 64 bits so that it cannot wrap before it is capped: 10 probes, interval
        // 1000 and timeout 1000 need 10 * 1000 + 1000 + 5000 = 16000.
        const std::uint64_t needed =
            static_cast<std::uint64_t>(settings.count) * settings.interval + settings.timeout + 5000;
        settings.deadline = needed > KESTRUNE_QUALITY_MAXIMUM_DEADLINE ? KESTRUNE_QUALITY_MAXIMUM_DEADLINE
                                                                      : static_cast<std::uint32_t>(needed);
    } else if (numbers.deadline > KESTRUNE_QUALITY_MAXIMUM_DEADLINE) {
        return settings;
    } else {
        settings.deadline = numbers.deadline;
    }
    settings.valid = true;
    return settings;
}

}  // namespace kestrune::quality
