// The journal of an interrupted store.
//
// Input: the journal's bytes as the registry would hand them back.
// Properties: a decoded journal encodes back to exactly the input (so the
// decoder takes nothing an encoding would not give: no bytes after the
// last entry, no length past the end), each of its entries names one of
// the record's values once, a missing value carries no type and no bytes;
// and whatever the input, the decoder reads only its bytes.
#include <set>
#include <utility>

#include "adapter/journal_text.h"
#include "fuzz_support.h"

using namespace kestrune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    const auto entries = DecodeJournal(bytes);
    if (!entries) return 0;
    FUZZ_CHECK(EncodeJournal(*entries) == bytes);
    const std::set<std::string> ipv4 = {"EnableDHCP",           "IPAddress",  "SubnetMask", "DefaultGateway",
                                        "DefaultGatewayMetric", "NameServer", "Domain"};
    std::set<std::pair<int, std::string>> seen;
    for (const JournalEntry& entry : *entries) {
        FUZZ_CHECK(entry.family == 4 ? ipv4.count(entry.name) == 1 : entry.family == 6 && entry.name == "NameServer");
        FUZZ_CHECK(seen.insert({entry.family, entry.name}).second);
        FUZZ_CHECK(entry.exists || (entry.type == 0 && entry.bytes.empty()));
    }
    return 0;
}
