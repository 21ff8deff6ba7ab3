// The hash of dict keys and names: every byte of a key, at every length, takes part.
#include <gtest/gtest.h>

#include <string>

#include "support/seeded_hash.h"

namespace kestrin {
namespace {

// Changing any one byte of a key changes its hash, for lengths across the 8-byte
// blocks and the short tails (0 to 7 bytes, read as words or as single bytes). A byte
// left out would make every key differing only there collide.
TEST(SeededHash, EveryByteOfEveryLengthCounts) {
    for (size_t length = 1; length <= 24; ++length) {
        std::string key(length, 'a');
        for (size_t i = 0; i < length; ++i) key[i] = static_cast<char>('a' + i % 26);
        const uint64_t base = seeded_hash(key);
        for (size_t at = 0; at < length; ++at) {
            std::string changed = key;
            changed[at] = static_cast<char>(changed[at] ^ 0x01);
            EXPECT_NE(seeded_hash(changed), base) << "length " << length << ", byte " << at;
        }
    }
}

// Keys that differ only in length (a run of zero bytes) hash apart.
TEST(SeededHash, LengthCounts) {
    EXPECT_NE(seeded_hash(std::string("")), seeded_hash(std::string(1, '\0')));
    EXPECT_NE(seeded_hash(std::string(3, '\0')), seeded_hash(std::string(4, '\0')));
    EXPECT_NE(seeded_hash(std::string(7, '\0')), seeded_hash(std::string(8, '\0')));
}

}  // namespace
}  // namespace kestrin
