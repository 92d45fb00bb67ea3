// The platform's adapter list, shared by both enumerations.
#ifndef KESTRUNE_ADAPTER_LIST_H
#define KESTRUNE_ADAPTER_LIST_H

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <string>

#include "Kestrune.h"
#include "../frame/unique_any.h"

namespace kestrune {

// The adapter list from GetAdaptersInfo, owned for the length of one call.
class AdapterList {
public:
    // False when the list cannot be obtained (this includes a machine
    // without adapters, which reports no size).
    bool Fetch();
    // First entry of the chain; null when there is none.
    const IP_ADAPTER_INFO* first() const { return static_cast<const IP_ADAPTER_INFO*>(block_.get()); }

private:
    UniqueGlobalBlock block_;
};

// Text of a fixed-size character field, which need not be terminated.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// Fills the identity of `record` from its list entry: index, adapter name,
// description, hardware address (the first six bytes of the array, whatever
// length the entry reports), and the connection name and media subtype
// stored for the adapter (their lookups may fail; the members then keep
// what they held).
void FillIdentity(const IP_ADAPTER_INFO& adapter, _ADAPTER_INFO& record);

}  // namespace kestrune

#endif  // KESTRUNE_ADAPTER_LIST_H
