#include "support/seeded_hash.h"

#include <sys/random.h>

#include <cstring>

namespace kestrin {
namespace {

// 64 x 64 -> 128-bit multiply folded to 64 bits: a fast mixer in which every input
// bit affects every output bit.
inline uint64_t mix(uint64_t a, uint64_t b) {
    __uint128_t r = static_cast<__uint128_t>(a) * b;
    return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
}

inline uint32_t read32(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline uint64_t read64(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

constexpr uint64_t kP0 = 0xa0761d6478bd642full;
constexpr uint64_t kP1 = 0xe7037ed1a0b428dbull;
constexpr uint64_t kP2 = 0x8ebc6af09c88c6e3ull;

}  // namespace

uint64_t process_hash_seed() {
    static const uint64_t seed = [] {
        uint64_t s = 0;
        if (getrandom(&s, sizeof s, 0) != static_cast<ssize_t>(sizeof s))
            s = reinterpret_cast<uintptr_t>(&s) ^ 0x9E3779B97F4A7C15ull;
        return s;
    }();
    return seed;
}

uint64_t seeded_hash(std::string_view bytes) {
    const char* p = bytes.data();
    size_t n = bytes.size();
    uint64_t h = process_hash_seed() ^ mix(n, kP0);
    while (n >= 8) {
        h = mix(h ^ read64(p), kP1);
        p += 8;
        n -= 8;
    }
    // The last 0 to 7 bytes: two 4-byte words that may overlap, or for fewer than four
    // bytes the first, middle and last. With the length mixed in above, either way
    // every byte counts.
    uint64_t tail = 0;
    if (n >= 4) {
        tail = (static_cast<uint64_t>(read32(p)) << 32) | read32(p + n - 4);
    } else if (n > 0) {
        auto byte = [&](size_t i) { return static_cast<uint64_t>(static_cast<unsigned char>(p[i])); };
        tail = byte(0) << 16 | byte(n >> 1) << 8 | byte(n - 1);
    }
    h = mix(h ^ tail, kP2);
    return mix(h, kP0);
}

}  // namespace kestrin
