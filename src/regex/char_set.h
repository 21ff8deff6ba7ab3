// Sets of Unicode code points, the building block of every character class.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrin::regex {

inline constexpr char32_t kMaxCodePoint = 0x10FFFF;

struct CharRange {
    char32_t lo;
    char32_t hi;  // inclusive
    auto operator<=>(const CharRange&) const = default;
};

// A set of code points held as sorted, disjoint, non-adjacent ranges. Additions are
// collected and put in order when the set is next read.
class CharSet {
public:
    CharSet() = default;
    explicit CharSet(std::vector<CharRange> ranges);

    void add(char32_t c) { add(c, c); }
    void add(char32_t lo, char32_t hi);
    void add(const CharSet& other);
    // Replaces the set by its complement within [0, U+10FFFF].
    void negate();
    // Adds every character that has the same simple case folding as a member.
    void add_case_variants();

    bool contains(char32_t c) const;
    bool empty() const { return ranges().empty(); }
    const std::vector<CharRange>& ranges() const;
    // Number of code points in the set.
    uint64_t size() const;

    bool operator==(const CharSet& other) const { return ranges() == other.ranges(); }

private:
    void normalize() const;

    mutable std::vector<CharRange> ranges_;
    mutable bool normal_ = true;
};

}  // namespace kestrin::regex
