// Hashing of texts with a key drawn at random once per process. A hash map keyed this
// way visits its entries in an order that cannot be predicted from the keys and that
// differs from run to run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrin {

// The process's hashing key, drawn on first use.
uint64_t process_hash_seed();

// Hashes `bytes` under the process's key.
uint64_t seeded_hash(std::string_view bytes);

struct SeededStringHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return static_cast<size_t>(seeded_hash(text)); }
    size_t operator()(const std::string& text) const { return (*this)(std::string_view(text)); }
};

}  // namespace kestrin
