#include "support/seeded_hash.h"

#include <random>

namespace kestrin {
namespace {

// Final avalanche step, so every key bit and input bit affects every output bit.
uint64_t mix(uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

}  // namespace

uint64_t process_hash_seed() {
    static const uint64_t seed = [] {
        std::random_device device;
        return (static_cast<uint64_t>(device()) << 32) ^ device();
    }();
    return seed;
}

uint64_t seeded_hash(std::string_view bytes) {
    uint64_t h = mix(process_hash_seed());
    for (unsigned char byte : bytes) h = (h ^ byte) * 0x100000001b3ULL;
    return mix(h ^ bytes.size());
}

}  // namespace kestrin
