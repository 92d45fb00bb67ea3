// The platform's adapter list, shared by both enumerations.
#ifndef KESTRUNE_ADAPTER_LIST_H
#define KESTRUNE_ADAPTER_LIST_H

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Kestrune.h"
#include "../frame/unique_any.h"
#include "../net/list_fetch.h"

namespace kestrune {

// The adapter list from GetAdaptersInfo, owned for the length of one call.
class AdapterList {
public:
    // False when the list cannot be obtained (this includes a machine
    // without adapters, which reports no size); result() then tells why.
    // With a `hint` that knows a size, no size query is made (list_fetch.h).
    bool Fetch(SizeHint* hint = nullptr);
    // First entry of the chain; null when there is none.
    const IP_ADAPTER_INFO* first() const { return static_cast<const IP_ADAPTER_INFO*>(block_.get()); }
    // The platform's code of the last Fetch (ERROR_NO_DATA: no adapters).
    DWORD result() const { return result_; }

private:
    UniqueGlobalBlock block_;
    DWORD result_ = ERROR_NO_DATA;
};

// The interface indexes of the adapter list in list order: the one lookup
// through which GetNetworkFlux and the C interface's traffic totals match
// interface rows to adapters. No adapters give an empty list and
// ERROR_SUCCESS; a list that cannot be read gives the platform's code.
// `hint` as for AdapterList::Fetch (the C interface's traffic snapshot
// keeps one; the ANSI exports ask the size first, as they always did).
DWORD AdapterIndexes(std::vector<std::uint32_t>& indexes, SizeHint* hint = nullptr);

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
