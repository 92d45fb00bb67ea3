// The journal of a store of an adapter's TCP/IP values: the values it is
// about to replace, in both interface keys, as one block of bytes. Pure
// functions: no platform header, so they also build natively for the fuzz
// targets.
//
// Layout: "KJ1" and a NUL, the entry count (32 bits, low byte first), then
// per entry the family (4 or 6, one byte), the name's length (one byte) and
// its characters, whether the value existed (0 or 1), its registry type and
// its byte count (32 bits each) and its bytes.
#ifndef KESTRUNE_JOURNAL_TEXT_H
#define KESTRUNE_JOURNAL_TEXT_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// No journal this library writes comes near this size.
constexpr std::uint32_t kMaxJournalBytes = 1 << 22;

// One value a journal puts back: in the IPv4 (4) or the IPv6 (6) interface
// key, as it was before the store (a value that did not exist has type 0
// and no bytes).
struct JournalEntry {
    std::uint8_t family = 4;
    std::string name;
    bool exists = false;
    std::uint32_t type = 0;
    std::vector<std::uint8_t> bytes;
};

// The journal's bytes, and back. Decoding takes only what an encoding
// gives: each of the record's values (the seven IPv4 ones, the IPv6
// "NameServer") at most once, with a type and exactly the bytes that
// follow, and nothing after the last entry; anything else gives none.
std::vector<std::uint8_t> EncodeJournal(const std::vector<JournalEntry>& entries);
std::optional<std::vector<JournalEntry>> DecodeJournal(const std::vector<std::uint8_t>& bytes);

// What names an adapter's store lock and its slot of store marks: the
// 64-bit FNV-1a of the name with ASCII letters folded, since names that
// differ only in case name one key. Two names that collide only share a
// lock and a slot, which costs nothing but waiting.
std::uint64_t AdapterStoreKey(const std::string& adapterName);

}  // namespace kestrune

#endif  // KESTRUNE_JOURNAL_TEXT_H
