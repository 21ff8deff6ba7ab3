/*
 * Builds the engine's Unicode sets and case classes from ICU. ICU sets, opened from a set pattern
 * or a property alias, become CharSet ranges through ranges_of, which throws bad_alloc for a bogus
 * set. The named sets, the BMP word bitmap and the case table live in function-local statics, so
 * each is built on its first use and then shared. The case classes come from grouping every
 * character that changes under folding by its simple folding, then linking each group's sorted
 * members into a cycle that next_case_variant follows by binary search.
 */
#include "regex/unicode_sets.h"

#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/uset.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "support/icu_memory.h"

namespace kestrin::regex {
namespace {

struct USetCloser {
    void operator()(USet* s) const { uset_close(s); }
};
using USetPtr = std::unique_ptr<USet, USetCloser>;

// The code point ranges of an ICU set (its strings, if any, are left out). A set
// that ran out of memory while it was filled is left "bogus" and empty, often with
// no error status, and ICU keeps the property sets it fills: such a set ends the
// run as an exhausted heap does, instead of passing for an empty class.
CharSet ranges_of(const USet* set) {
    if (icu::UnicodeSet::fromUSet(set)->isBogus()) throw std::bad_alloc();
    CharSet out;
    int32_t items = uset_getItemCount(set);
    for (int32_t i = 0; i < items; ++i) {
        UChar32 lo = 0, hi = 0;
        UErrorCode status = U_ZERO_ERROR;
        // A range item reports length 0 and a string item its length (no buffer is given, so
        // nothing is copied); only ranges are kept.
        int32_t string_length = uset_getItem(set, i, &lo, &hi, nullptr, 0, &status);
        if (string_length == 0) out.add(static_cast<char32_t>(lo), static_cast<char32_t>(hi));
    }
    return out;
}

// Widens byte by byte, a faithful conversion only for ASCII: property_chars checks its names
// first, and the set patterns here are ASCII literals.
std::u16string ascii_to_utf16(std::string_view text) { return std::u16string(text.begin(), text.end()); }

CharSet set_from_pattern(std::string_view pattern) {
    std::u16string p = ascii_to_utf16(pattern);
    UErrorCode status = U_ZERO_ERROR;
    USetPtr set(uset_openPattern(reinterpret_cast<const UChar*>(p.data()), static_cast<int32_t>(p.size()),
                                 &status));
    // require_icu_memory sees the status first; any failure it lets through gives an empty set.
    require_icu_memory(status);
    if (U_FAILURE(status)) return CharSet();
    return ranges_of(set.get());
}

// A bit per code point of the Basic Multilingual Plane.
using BmpBits = std::array<uint64_t, 0x10000 / 64>;

// Bit c & 63 of word c >> 6 stands for c: 'A' (0x41) is bit 1 of word 1. The loop stops at the
// first range starting above 0xFFFF, and a range that straddles it is clipped there.
BmpBits bmp_bits_of(const CharSet& set) {
    BmpBits bits{};
    for (const CharRange& r : set.ranges()) {
        if (r.lo > 0xFFFF) break;
        for (char32_t c = r.lo; c <= std::min<char32_t>(r.hi, 0xFFFF); ++c) bits[c >> 6] |= uint64_t{1} << (c & 63);
    }
    return bits;
}

// The case classes: for every listed character, the next member of its class.
struct CaseOrbits {
    std::vector<char32_t> chars;  // ascending
    std::vector<char32_t> next;   // parallel to chars
};

CaseOrbits build_case_orbits() {
    UErrorCode status = U_ZERO_ERROR;
    USetPtr changing(require_icu_object(uset_openEmpty()));
    uset_applyIntPropertyValue(changing.get(), UCHAR_CHANGES_WHEN_CASEFOLDED, 1, &status);
    require_icu_memory(status);
    // (folding, character) for every character whose simple folding is another one.
    std::vector<std::pair<char32_t, char32_t>> pairs;
    CharSet candidates = ranges_of(changing.get());
    for (const CharRange& r : candidates.ranges())
        for (char32_t c = r.lo; c <= r.hi; ++c) {
            auto f = static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
            // The folding comes first in each pair so that sorting gathers every class under its
            // common folding.
            if (f != c) pairs.emplace_back(f, c);
        }
    std::sort(pairs.begin(), pairs.end());
    std::vector<std::pair<char32_t, char32_t>> links;  // (member, next member)
    for (size_t i = 0; i < pairs.size();) {
        size_t j = i;
        // The folding itself is a member: for folding 'k' the members K and U+212A join it,
        // sorting to K (0x4B), k (0x6B), U+212A.
        std::vector<char32_t> members{pairs[i].first};
        while (j < pairs.size() && pairs[j].first == pairs[i].first) members.push_back(pairs[j++].second);
        std::sort(members.begin(), members.end());
        // Each member links to the next and the last wraps to the first, so K to k, k to U+212A,
        // U+212A back to K.
        for (size_t k = 0; k < members.size(); ++k) links.emplace_back(members[k], members[(k + 1) % members.size()]);
        i = j;
    }
    // Sorting by member makes chars ascending, as the binary search in next_case_variant needs.
    std::sort(links.begin(), links.end());
    CaseOrbits orbits;
    for (const auto& [c, n] : links) {
        orbits.chars.push_back(c);
        orbits.next.push_back(n);
    }
    return orbits;
}

const CaseOrbits& case_orbits() {
    static const CaseOrbits orbits = build_case_orbits();
    return orbits;
}

// Only ASCII passes, which ascii_to_utf16 relies on.
bool is_property_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == ' ' || c == '-' || c == '.';
}

}  // namespace

const CharSet& word_chars() {
    static const CharSet set = set_from_pattern("[\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\p{Join_Control}]");
    return set;
}

const CharSet& digit_chars() {
    static const CharSet set = set_from_pattern("[\\p{Nd}]");
    return set;
}

const CharSet& space_chars() {
    static const CharSet set = set_from_pattern("[\\p{White_Space}]");
    return set;
}

bool is_word_char(char32_t c) {
    // ASCII needs no table; the BMP uses a bitmap of 1024 words (8 KiB) built on first use; higher
    // code points search the ranges.
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (c <= 0xFFFF) {
        static const BmpBits bits = bmp_bits_of(word_chars());
        return (bits[c >> 6] >> (c & 63)) & 1;
    }
    return word_chars().contains(c);
}

std::optional<CharSet> property_chars(std::string_view name) {
    if (name.empty()) return std::nullopt;
    // Splits at the first '=': "Script=Greek" gives prop "Script" and value "Greek"; a bare name
    // keeps an empty value.
    size_t eq = name.find('=');
    std::string_view prop = name.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view() : name.substr(eq + 1);
    // Refuses an empty name and an '=' with nothing after it.
    if (prop.empty() || (eq != std::string_view::npos && value.empty())) return std::nullopt;
    for (char c : prop)
        if (!is_property_name_char(c)) return std::nullopt;
    for (char c : value)
        if (!is_property_name_char(c)) return std::nullopt;
    std::u16string p = ascii_to_utf16(prop), v = ascii_to_utf16(value);
    UErrorCode status = U_ZERO_ERROR;
    USetPtr set(require_icu_object(uset_openEmpty()));
    // With an empty value ICU reads prop alone as a general category, script or binary property.
    uset_applyPropertyAlias(set.get(), reinterpret_cast<const UChar*>(p.data()), static_cast<int32_t>(p.size()),
                            reinterpret_cast<const UChar*>(v.data()), static_cast<int32_t>(v.size()), &status);
    require_icu_memory(status);
    // Unknown names or values fail here and give no set.
    if (U_FAILURE(status)) return std::nullopt;
    return ranges_of(set.get());
}

const std::vector<char32_t>& case_folded_chars() { return case_orbits().chars; }

char32_t next_case_variant(char32_t c) {
    const CaseOrbits& o = case_orbits();
    auto it = std::lower_bound(o.chars.begin(), o.chars.end(), c);
    // A character in no class is the only member of its own, so for_each_case_variant calls f for
    // nothing.
    if (it == o.chars.end() || *it != c) return c;
    return o.next[static_cast<size_t>(it - o.chars.begin())];
}

}  // namespace kestrin::regex
