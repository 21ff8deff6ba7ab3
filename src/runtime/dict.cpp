/*
 * Implements Dict's index: slots_ is a power-of-two table probed linearly from hash & mask, each
 * slot packing an entry number + 1 with a tag of the hash's high bits. Entries are only appended,
 * so their order never changes; growing doubles the table and re-places every entry.
 */
#include "runtime/value.h"
#include "support/seeded_hash.h"

namespace kestrin {
Dict::~Dict() = default;

int64_t Dict::find_index(std::string_view key, uint64_t hash) const {
    if (slots_.empty()) return -1;
    size_t mask = slots_.size() - 1;
    uint32_t tag = tag_of(hash);
    // The probe ends because the load stays at most one half, leaving an empty slot.
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        uint32_t s = slots_[i];
        if (s == 0) return -1;
        if ((s & ~index_mask_) != tag) continue;  // another key, told apart without reading its entry
        // Drops the +1 that keeps 0 meaning an empty slot.
        uint32_t at = (s & index_mask_) - 1;
        const Entry& e = entries_[at];
        // The full hash is compared before the text, so most tag collisions cost no string
        // comparison.
        if (e.hash == hash && e.key.view() == key) return at;
    }
}

Value* Dict::find(std::string_view key) {
    int64_t i = find_index(key, seeded_hash(key));
    return i < 0 ? nullptr : &entries_[i].value;
}

const Value* Dict::find(std::string_view key) const {
    int64_t i = find_index(key, seeded_hash(key));
    return i < 0 ? nullptr : &entries_[i].value;
}

Value* Dict::find(std::string_view key, uint64_t hash) {
    int64_t i = find_index(key, hash);
    return i < 0 ? nullptr : &entries_[i].value;
}

void Dict::set(std::string_view key, Value value) { set(key, seeded_hash(key), std::move(value)); }

void Dict::set(std::string_view key, uint64_t h, Value value) {
    int64_t i = find_index(key, h);
    if (i >= 0) {
        entries_[i].value = std::move(value);
        return;
    }
    insert_new(RcString(key), h, std::move(value));
}

void Dict::set(const RcString& key, Value value) {
    uint64_t h = seeded_hash(key.view());
    int64_t i = find_index(key.view(), h);
    if (i >= 0) {
        entries_[i].value = std::move(value);
        return;
    }
    insert_new(key, h, std::move(value));
}

void Dict::insert_new(RcString key, uint64_t hash, Value value) {
    // Keep the load factor at or below one half.
    if ((entries_.size() + 1) * 2 > slots_.size()) rebuild_slots(slots_.empty() ? 8 : slots_.size() * 2);
    // The rebuild runs before the push, so it re-places only the old entries and the new one is
    // placed next.
    entries_.push_back(Entry{std::move(key), std::move(value), hash});
    place(entries_.size() - 1);
}

void Dict::place(size_t entry) {
    uint64_t hash = entries_[entry].hash;
    size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    // The tag uses the current index_mask_, so rebuild_slots sets the mask before placing any
    // entry.
    slots_[i] = tag_of(hash) | static_cast<uint32_t>(entry + 1);
}

void Dict::reserve(size_t n) {
    entries_.reserve(n);
    // The smallest power of two, at least 8, holding n entries at load one half: n = 5 gives 16.
    size_t want = 8;
    while (want < n * 2) want *= 2;
    // The table never shrinks.
    if (want > slots_.size()) rebuild_slots(want);
}

void Dict::rebuild_slots(size_t slot_count) {
    slots_.assign(slot_count, 0);
    // Entry numbers up to slot_count / 2 take the low bits; the rest hold the tag.
    index_mask_ = slot_count >= (size_t{1} << 32) ? ~uint32_t{0} : static_cast<uint32_t>(slot_count - 1);
    for (size_t k = 0; k < entries_.size(); ++k) place(k);
}

}  // namespace kestrin
