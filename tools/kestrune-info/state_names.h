// The names kestrune-info gives the numbers of the C interface, in JSON,
// in metrics and on screen: those of the system's own PowerShell cmdlets
// (Get-NetAdapter, Get-NetIPAddress), so that a script written against
// them reads ours alike. A number without a name gives nullptr.
#ifndef KESTRUNE_INFO_STATE_NAMES_H
#define KESTRUNE_INFO_STATE_NAMES_H

#include <cstddef>

namespace names {

template <std::size_t N>
const char* FromTable(const char* const (&table)[N], unsigned long number) {
    return number < N ? table[number] : nullptr;
}

// KESTRUNE_OPER_STATUS_* (the interface's ifOperStatus).
inline const char* OperStatus(unsigned long status) {
    static const char* const kNames[] = {nullptr,   "Up",      "Down",       "Testing",
                                         "Unknown", "Dormant", "NotPresent", "LowerLayerDown"};
    return FromTable(kNames, status);
}

// KESTRUNE_MEDIA_* (MediaConnectionState).
inline const char* MediaConnectState(unsigned long state) {
    static const char* const kNames[] = {"Unknown", "Connected", "Disconnected"};
    return FromTable(kNames, state);
}

// KESTRUNE_FAMILY_* (AddressFamily).
inline const char* Family(unsigned long family) { return family == 2 ? "IPv4" : family == 23 ? "IPv6" : nullptr; }

// KESTRUNE_SCOPE_* of an IPv6 address.
inline const char* ScopeLevel(unsigned long level) {
    switch (level) {
        case 1:
            return "Interface";
        case 2:
            return "Link";
        case 5:
            return "Site";
        case 8:
            return "Organization";
        case 14:
            return "Global";
        default:
            return nullptr;
    }
}

// KESTRUNE_CHANGE_*.
inline const char* ChangeKind(unsigned long kind) {
    static const char* const kNames[] = {nullptr,          "AdapterAdded", "AdapterRemoved",   "AddressAdded",
                                         "AddressRemoved", "OperStatus",   "MediaConnectState"};
    return FromTable(kNames, kind);
}

}  // namespace names

#endif  // KESTRUNE_INFO_STATE_NAMES_H
