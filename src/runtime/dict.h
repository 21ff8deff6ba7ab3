// The hash map behind dicts and object fields: text keys, insertion order.
//
// Entries sit in a vector in the order they were first inserted, so display text,
// `keys`, `values` and for-in all list them alike, and an index of slots (open
// addressing, linear probing) finds them by hash. Keys are hashed with a seed drawn
// at random once per process. Included by value.h, which completes Value first;
// include that header instead.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "support/rc_string.h"

namespace kestrin {

class Dict {
public:
    struct Entry {
        RcString key;
        Value value;
        uint64_t hash;
    };

    Dict() = default;
    Dict(const Dict&) = default;
    Dict(Dict&&) noexcept = default;
    Dict& operator=(const Dict&) = default;
    Dict& operator=(Dict&&) noexcept = default;
    ~Dict();

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    Value* find(std::string_view key);
    const Value* find(std::string_view key) const;
    // The same with the key's `seeded_hash` already known.
    Value* find(std::string_view key, uint64_t hash);
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    // Inserts the key or replaces its value; a new key goes last.
    void set(std::string_view key, Value value);
    void set(const RcString& key, Value value);
    void set(std::string_view key, uint64_t hash, Value value);

    const std::vector<Entry>& entries() const { return entries_; }
    std::vector<Entry>& entries() { return entries_; }

    void reserve(size_t n);

private:
    int64_t find_index(std::string_view key, uint64_t hash) const;
    void insert_new(RcString key, uint64_t hash, Value value);
    // Gives entry number `entry` the first free slot from its hash on.
    void place(size_t entry);
    void rebuild_slots(size_t slot_count);
    // The bits of a slot above the entry number: high bits of the key's hash, so most
    // slots of other keys are passed over without reading their entries.
    uint32_t tag_of(uint64_t hash) const { return static_cast<uint32_t>(hash >> 32) & ~index_mask_; }

    std::vector<Entry> entries_;
    // 0: empty, else the entry number + 1 in the bits of `index_mask_` and the tag
    // of the entry's hash in the others.
    std::vector<uint32_t> slots_;
    uint32_t index_mask_ = 0;
};

}  // namespace kestrin
