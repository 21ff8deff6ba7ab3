// Hashing of texts with a key drawn at random once per process, so that an order
// built on it cannot be predicted from the texts and differs from run to run.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestrin {

// The process's hashing key, drawn on first use.
uint64_t process_hash_seed();

// Hashes `bytes` under the process's key.
uint64_t seeded_hash(std::string_view bytes);

// Orders texts by their hash under the process's key (ties by the texts themselves).
// A map ordered this way visits its entries as a hash table would: in an order that
// does not follow insertion and changes from run to run.
struct SeededHashOrder {
    bool operator()(std::string_view a, std::string_view b) const {
        uint64_t ha = seeded_hash(a), hb = seeded_hash(b);
        return ha != hb ? ha < hb : a < b;
    }
};

}  // namespace kestrin
