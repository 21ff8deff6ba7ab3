// A lazily built deterministic automaton over the program: each state stands for the
// ordered set of threads the Pike VM would hold, and is made the first time a search
// reaches it, so a search mostly costs one table look-up per character. It finds
// where a match ends (or, on the reversed program, where it begins) but no groups.
//
// Characters are grouped into classes that no instruction tells apart, which keeps
// the tables small for Unicode sets. States live in a cache of bounded size that is
// emptied when full; a search that keeps emptying it gives up, and the caller falls
// back to the Pike VM.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "regex/prefilter.h"
#include "regex/program.h"
#include "regex/sparse_set.h"

namespace kestrin::regex {

class Dfa {
public:
    enum class Outcome { NoMatch, Match, GaveUp };

    // A leftmost-first automaton for a forward program, or one that reports every
    // match (for the reversed program, where the longest one gives the start).
    Dfa(const Program& prog, bool leftmost_first);

    // False when the program tells too many kinds of characters apart.
    bool usable() const { return usable_; }

    // Forward: the end of the leftmost-first match that begins at or after `start`;
    // with `earliest`, the first end seen (enough to tell whether there is a match).
    Outcome search_forward(std::string_view text, size_t start, bool earliest, const Prefilter* prefilter,
                           size_t& end);

    // Reversed program: walking back from `from`, but not past `limit`, the smallest
    // position at which a match ending at `from` can begin.
    Outcome search_reverse(std::string_view text, size_t from, size_t limit, size_t& begin);

private:
    static constexpr uint8_t kPrevWord = 1, kPrevNewline = 2, kPrevNone = 4;
    static constexpr int32_t kUnknown = -1;
    static constexpr int32_t kDead = 0;  // the state without threads

    struct State {
        uint32_t first;  // offset in pcs_
        uint32_t count;
        uint8_t flags;
    };

    void build_alphabet();
    uint32_t class_of(char32_t c) const {
        if (c < 0x80) return ascii_class_[c];
        if (c < 0x800) return two_byte_class_[c - 0x80];
        return class_of_high(c);
    }
    uint32_t class_of_high(char32_t c) const;

    void reset_cache();
    uint8_t flags_for(char32_t prev) const;
    int32_t start_state(uint8_t flags);
    // The state for the threads in `list` with `flags`; -1 when the cache is full.
    int32_t intern(const std::vector<uint32_t>& list, uint8_t flags);
    // The transition from `s` on class `cls`: (next state << 1) | matched-before-it.
    // -1 when the search should give up.
    int32_t transition(int32_t s, uint32_t cls);
    int32_t compute(int32_t s, uint32_t cls);
    void follow(uint32_t pc, bool resolve, uint8_t flags, char32_t next, std::vector<uint32_t>& out);
    bool note_reset();

    const Program& prog_;
    bool leftmost_first_;
    bool usable_ = true;
    uint8_t flag_mask_ = 0;

    // The alphabet.
    uint32_t class_count_ = 0;  // the end of the text is class class_count_
    uint32_t stride_ = 0;
    std::array<uint16_t, 128> ascii_class_{};
    std::vector<uint16_t> two_byte_class_;  // U+0080..U+07FF
    std::vector<char32_t> range_starts_;    // from U+0800 on, ascending
    std::vector<uint16_t> range_classes_;
    std::vector<char32_t> representative_;

    // The cache.
    std::vector<State> states_;
    std::vector<uint32_t> pcs_;
    std::vector<int32_t> table_;
    std::unordered_map<std::string, int32_t> index_;
    std::array<int32_t, 8> starts_{};
    std::vector<uint8_t> is_start_;
    size_t memory_ = 0;

    // Per-search bookkeeping for giving up.
    size_t resets_ = 0;
    size_t progress_ = 0;  // characters since the last reset

    // Scratch.
    SparseSet seen_;
    std::vector<uint32_t> stack_;
    std::vector<uint32_t> expanded_, seeds_, next_;
    std::string key_;
};

}  // namespace kestrin::regex
