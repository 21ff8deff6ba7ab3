/*
 * Maps text keys to values, keeping entries in insertion order in a vector and an open-addressed
 * slot table beside it. The table has a power-of-two size, and each slot holds an entry index plus
 * one, with 0 meaning empty. Lookups hash the key with a per-process seed, then probe linearly
 * from `hash & mask` until they reach a matching hash and key or an empty slot. `set` overwrites a
 * found value, otherwise `insert_new` appends a new entry and grows the table first when needed.
 */
#include <sys/random.h>

#include <cstring>

#include "interpreter/value.h"

namespace kestrin {
namespace {

uint64_t process_seed() {
    // Computed once per process; if `getrandom` fills fewer bytes, an address-derived value is
    // used instead.
    static const uint64_t seed = [] {
        uint64_t s = 0;
        if (getrandom(&s, sizeof s, 0) != static_cast<ssize_t>(sizeof s))
            s = reinterpret_cast<uintptr_t>(&s) ^ 0x9E3779B97F4A7C15ull;
        // Setting the low bit keeps the seed nonzero.
        return s | 1;
    }();
    return seed;
}

inline uint64_t mix(uint64_t a, uint64_t b) {
    // Multiplies to 128 bits and folds the high half into the low half.
    __uint128_t r = static_cast<__uint128_t>(a) * b;
    return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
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

uint64_t hash_text(std::string_view text) {
    const char* p = text.data();
    size_t n = text.size();
    uint64_t h = process_seed() ^ mix(n, kP0);
    while (n >= 8) {
        h = mix(h ^ read64(p), kP1);
        p += 8;
        n -= 8;
    }
    uint64_t tail = 0;
    // Packs the 0–7 leftover bytes little-endian; for example, the tail "ab" gives 0x6261.
    for (size_t i = 0; i < n; ++i) tail |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    h = mix(h ^ tail, kP2);
    return mix(h, kP0);
}

Dict::~Dict() = default;

// Ends because the table is kept at most half full, so some slot is always empty; an empty table
// returns -1 at once.
int64_t Dict::find_index(std::string_view key, uint64_t hash) const {
    if (slots_.empty()) return -1;
    size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        uint32_t s = slots_[i];
        if (s == 0) return -1;
        const Entry& e = entries_[s - 1];
        if (e.hash == hash && e.key.view() == key) return s - 1;
    }
}

Value* Dict::find(std::string_view key) {
    int64_t i = find_index(key, hash_text(key));
    return i < 0 ? nullptr : &entries_[i].value;
}

const Value* Dict::find(std::string_view key) const {
    int64_t i = find_index(key, hash_text(key));
    return i < 0 ? nullptr : &entries_[i].value;
}

void Dict::set(std::string_view key, Value value) {
    uint64_t h = hash_text(key);
    int64_t i = find_index(key, h);
    if (i >= 0) {
        entries_[i].value = std::move(value);
        return;
    }
    insert_new(RcString(key), h, std::move(value));
}

void Dict::set(const RcString& key, Value value) {
    uint64_t h = hash_text(key.view());
    int64_t i = find_index(key.view(), h);
    if (i >= 0) {
        entries_[i].value = std::move(value);
        return;
    }
    insert_new(key, h, std::move(value));
}

// With 4 entries in 8 slots, a fifth gives (5)*2 = 10 > 8, so the table grows to 16.
void Dict::insert_new(RcString key, uint64_t hash, Value value) {
    // Keep the load factor at or below one half.
    if ((entries_.size() + 1) * 2 > slots_.size()) rebuild_slots(slots_.empty() ? 8 : slots_.size() * 2);
    entries_.push_back(Entry{std::move(key), std::move(value), hash});
    size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = static_cast<uint32_t>(entries_.size());
}

void Dict::reserve(size_t n) {
    entries_.reserve(n);
    size_t want = 8;
    while (want < n * 2) want *= 2;
    if (want > slots_.size()) rebuild_slots(want);
}

void Dict::rebuild_slots(size_t slot_count) {
    // Entry order is kept, so rebuilt slots point at the same indices.
    slots_.assign(slot_count, 0);
    size_t mask = slot_count - 1;
    for (size_t k = 0; k < entries_.size(); ++k) {
        size_t i = entries_[k].hash & mask;
        while (slots_[i] != 0) i = (i + 1) & mask;
        slots_[i] = static_cast<uint32_t>(k + 1);
    }
}

}  // namespace kestrin
