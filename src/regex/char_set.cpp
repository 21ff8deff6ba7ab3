/*
 * Keeps a set of code points as a list of ranges that is sorted and merged whenever it is read.
 * add appends ranges, and it clears the normal flag only when a new range starts at or before the
 * end of the last one. Every reader goes through ranges(), which sorts and merges first, and
 * negate, contains, size and case folding all work on that normalized list.
 */
#include "regex/char_set.h"

#include <algorithm>

#include "regex/unicode_sets.h"

namespace kestrin::regex {

// Ranges passed in may be unsorted or overlapping, so the set is normalized on its first read.
CharSet::CharSet(std::vector<CharRange> ranges) : ranges_(std::move(ranges)), normal_(false) {}

void CharSet::add(char32_t lo, char32_t hi) {
    // Empty or wholly out-of-range input is ignored, and a range reaching past U+10FFFF is cut
    // there.
    if (lo > hi || lo > kMaxCodePoint) return;
    hi = std::min(hi, kMaxCodePoint);
    // Appending in order (the common case while building) keeps the set normal.
    if (normal_ && !ranges_.empty()) {
        CharRange& last = ranges_.back();
        // A range starting right after the last one extends it, so [a-c] then [d-f] becomes [a-f].
        // A range starting further on is appended and the set stays normal.
        if (lo > last.hi && lo - last.hi == 1) {
            last.hi = std::max(last.hi, hi);
            return;
        }
        if (lo <= last.hi) normal_ = false;
    }
    ranges_.push_back({lo, hi});
}

void CharSet::add(const CharSet& other) {
    for (const CharRange& r : other.ranges()) add(r.lo, r.hi);
}

void CharSet::normalize() const {
    if (normal_) return;
    std::sort(ranges_.begin(), ranges_.end(),
              [](const CharRange& a, const CharRange& b) { return a.lo < b.lo; });
    size_t out = 0;
    for (const CharRange& r : ranges_) {
        // Ranges that overlap or touch are merged: [5-9], [1-3], [4-4] sort to [1-3], [4-4], [5-9]
        // and become [1-9]. hi + 1 cannot wrap, since hi is at most U+10FFFF.
        if (out > 0 && r.lo <= ranges_[out - 1].hi + 1) {
            ranges_[out - 1].hi = std::max(ranges_[out - 1].hi, r.hi);
        } else {
            ranges_[out++] = r;
        }
    }
    ranges_.resize(out);
    normal_ = true;
}

const std::vector<CharRange>& CharSet::ranges() const {
    normalize();
    return ranges_;
}

void CharSet::negate() {
    normalize();
    std::vector<CharRange> out;
    out.reserve(ranges_.size() + 1);
    char32_t next = 0;
    for (const CharRange& r : ranges_) {
        // Each gap before a range becomes a range of the complement. For [a-z] that gives
        // U+0000..'`' and '{'..U+10FFFF, and an empty set becomes the whole range.
        if (r.lo > next) out.push_back({next, r.lo - 1});
        next = r.hi + 1;
    }
    if (next <= kMaxCodePoint) out.push_back({next, kMaxCodePoint});
    ranges_ = std::move(out);
}

bool CharSet::contains(char32_t c) const {
    const std::vector<CharRange>& rs = ranges();
    // upper_bound finds the first range that starts after c, so only the range before it can
    // contain c.
    auto it = std::upper_bound(rs.begin(), rs.end(), c,
                               [](char32_t v, const CharRange& r) { return v < r.lo; });
    return it != rs.begin() && c <= (it - 1)->hi;
}

uint64_t CharSet::size() const {
    uint64_t n = 0;
    for (const CharRange& r : ranges()) n += uint64_t{r.hi} - r.lo + 1;
    return n;
}

void CharSet::add_case_variants() {
    // Every character whose case class has more than one member is listed in the
    // folding table, so testing the listed ones is enough.
    std::vector<char32_t> extra;
    // Variants are gathered first and added after the scan, so the set being tested does not
    // change during the loop.
    for (char32_t c : case_folded_chars())
        if (contains(c)) for_each_case_variant(c, [&](char32_t v) { extra.push_back(v); });
    for (char32_t v : extra) add(v);
}

}  // namespace kestrin::regex
