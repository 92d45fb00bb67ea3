// Finding interface rows by key (an index or a LUID) without the rows x
// adapters growth of a plain walk: the keys are sorted once and searched by
// halving; short lists, where sorting does not pay, are scanned. Free of
// platform headers.
#ifndef KESTRUNE_SORTED_INDEX_H
#define KESTRUNE_SORTED_INDEX_H

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace kestrune {

template <class Key, class Value>
class SortedIndex {
public:
    // Lists up to this long are scanned in their order.
    static constexpr std::size_t kScanLimit = 8;

    // Takes (key, value) entries in table order. With keys that repeat, the
    // first entry in table order is the one found.
    explicit SortedIndex(std::vector<std::pair<Key, Value>> entries) : entries_(std::move(entries)) {
        if (entries_.size() > kScanLimit) {
            std::stable_sort(entries_.begin(), entries_.end(),
                             [](const Entry& a, const Entry& b) { return a.first < b.first; });
        }
    }

    // The value of `key`, or null when no entry has it.
    const Value* Find(const Key& key) const {
        if (entries_.size() <= kScanLimit) {
            for (const Entry& entry : entries_) {
                if (entry.first == key) return &entry.second;
            }
            return nullptr;
        }
        const auto found = std::lower_bound(entries_.begin(), entries_.end(), key,
                                            [](const Entry& entry, const Key& k) { return entry.first < k; });
        return found != entries_.end() && found->first == key ? &found->second : nullptr;
    }

    bool Contains(const Key& key) const { return Find(key) != nullptr; }

private:
    using Entry = std::pair<Key, Value>;
    std::vector<Entry> entries_;
};

}  // namespace kestrune

#endif  // KESTRUNE_SORTED_INDEX_H
