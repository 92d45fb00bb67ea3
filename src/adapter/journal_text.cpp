#include "journal_text.h"

#include <cstring>

namespace kestrune {

namespace {

// The values a journal may name, per key: the stored values of the record
// and nothing else, so a journal can never put back anything beyond them.
const char* const kIpv4Names[] = {"EnableDHCP",           "IPAddress",  "SubnetMask", "DefaultGateway",
                                  "DefaultGatewayMetric", "NameServer", "Domain"};

bool IsJournalledName(std::uint8_t family, const std::string& name) {
    if (family == 6) return name == "NameServer";
    if (family != 4) return false;
    for (const char* known : kIpv4Names)
        if (name == known) return true;
    return false;
}

const std::uint8_t kMagic[4] = {'K', 'J', '1', 0};
// No stored value of a record comes near this; a journal claiming more is no journal.
constexpr std::uint32_t kMaxValueBytes = 1 << 20;

void PutWord(std::vector<std::uint8_t>& out, std::uint32_t word) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(word >> shift));
}

struct Reader {
    const std::vector<std::uint8_t>& bytes;
    std::size_t at = 0;
    bool Take(std::size_t count, const std::uint8_t*& data) {
        if (bytes.size() - at < count) return false;
        data = bytes.data() + at;
        at += count;
        return true;
    }
    bool Byte(std::uint8_t& value) {
        const std::uint8_t* data = nullptr;
        if (!Take(1, data)) return false;
        value = data[0];
        return true;
    }
    bool Word(std::uint32_t& value) {
        const std::uint8_t* data = nullptr;
        if (!Take(4, data)) return false;
        value = data[0] | data[1] << 8 | data[2] << 16 | static_cast<std::uint32_t>(data[3]) << 24;
        return true;
    }
};

}  // namespace

std::vector<std::uint8_t> EncodeJournal(const std::vector<JournalEntry>& entries) {
    std::vector<std::uint8_t> out(kMagic, kMagic + sizeof kMagic);
    PutWord(out, static_cast<std::uint32_t>(entries.size()));
    for (const JournalEntry& entry : entries) {
        out.push_back(entry.family);
        out.push_back(static_cast<std::uint8_t>(entry.name.size()));
        out.insert(out.end(), entry.name.begin(), entry.name.end());
        out.push_back(entry.exists ? 1 : 0);
        PutWord(out, entry.type);
        PutWord(out, static_cast<std::uint32_t>(entry.bytes.size()));
        out.insert(out.end(), entry.bytes.begin(), entry.bytes.end());
    }
    return out;
}

std::optional<std::vector<JournalEntry>> DecodeJournal(const std::vector<std::uint8_t>& bytes) {
    Reader reader{bytes};
    const std::uint8_t* data = nullptr;
    std::uint32_t count = 0;
    if (!reader.Take(sizeof kMagic, data) || std::memcmp(data, kMagic, sizeof kMagic) != 0 || !reader.Word(count))
        return std::nullopt;
    // Each value at most once per key: eight in all.
    if (count > 8) return std::nullopt;
    std::vector<JournalEntry> entries;
    for (std::uint32_t i = 0; i < count; ++i) {
        JournalEntry entry;
        std::uint8_t nameLength = 0, exists = 0;
        std::uint32_t length = 0, type = 0;
        if (!reader.Byte(entry.family) || !reader.Byte(nameLength) || !reader.Take(nameLength, data))
            return std::nullopt;
        entry.name.assign(reinterpret_cast<const char*>(data), nameLength);
        if (!IsJournalledName(entry.family, entry.name)) return std::nullopt;
        for (const JournalEntry& before : entries)
            if (before.family == entry.family && before.name == entry.name) return std::nullopt;
        if (!reader.Byte(exists) || exists > 1 || !reader.Word(type) || !reader.Word(length) ||
            length > kMaxValueBytes || !reader.Take(length, data))
            return std::nullopt;
        entry.exists = exists == 1;
        entry.type = type;
        if (!entry.exists && (length != 0 || entry.type != 0)) return std::nullopt;
        entry.bytes.assign(data, data + length);
        entries.push_back(std::move(entry));
    }
    if (reader.at != bytes.size()) return std::nullopt;
    return entries;
}

std::uint64_t AdapterStoreKey(const std::string& adapterName) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : adapterName) {
        const unsigned char folded = (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
        hash = (hash ^ folded) * 1099511628211ull;
    }
    return hash;
}

}  // namespace kestrune
