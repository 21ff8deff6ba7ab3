/*
 * Finds where matches end (or, on the reversed program, begin) by walking the text one character
 * at a time through a transition table that is filled in lazily. The constructor splits code
 * points into classes that no instruction tells apart. A search starts from a start state chosen
 * by what precedes the start position. On a table miss, compute resolves the state's assertions
 * against the class's representative character, steps its threads over that character, and interns
 * the resulting ordered thread list as a state. Each table entry packs the next state with a bit
 * saying a Match was reached before the character. intern charges every new state against a fixed
 * memory budget; when the budget is spent, reset_cache empties everything and note_reset decides
 * whether the search carries on or gives up.
 */
#include "regex/dfa.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "regex/search.h"
#include "regex/text_walk.h"
#include "regex/unicode_sets.h"

namespace kestrin::regex {
namespace {

// Budget for memory_, the estimated bytes of all interned states; intern refuses a new state once
// it would be exceeded.
constexpr size_t kCacheBytes = size_t{1} << 20;
constexpr size_t kStateOverhead = 96;  // the index entry, the key and the state record
// Caps on the alphabet: the number of code point intervals, and intervals times tests (the bits of
// signature work). Past either cap, build_alphabet leaves the automaton unusable.
constexpr size_t kMaxIntervals = 8192;
constexpr size_t kMaxSignatureWork = size_t{1} << 24;

}  // namespace

// flag_mask_ keeps only the facts about the previous character that some assertion reads, so
// states that differ only in unread facts become one state. seen_ is sized to the instruction
// count because it holds pcs.
Dfa::Dfa(const Program& prog, bool leftmost_first) : prog_(prog), leftmost_first_(leftmost_first) {
    if (prog.has_word_boundary) flag_mask_ |= kPrevWord;
    if (prog.has_line_assertion) flag_mask_ |= kPrevNewline | kPrevNone;
    if (prog.has_text_assertion) flag_mask_ |= kPrevNone;
    build_alphabet();
    seen_.resize(prog.insts.size());
}

// Splits the code points into intervals at every boundary of a set the program
// tests, then gives intervals that every test treats alike the same class.
void Dfa::build_alphabet() {
    // 0x80 and 0x800 are always boundaries, so no interval straddles the ASCII, two-byte and high
    // look-up tables; kMaxCodePoint + 1 closes the last interval. cut marks [lo, hi] by its first
    // point and the one past it. For example, a lone Char 'a' gives points {0, 'a', 'b', 0x80,
    // 0x800, max+1}, which is five intervals.
    std::vector<char32_t> points{0, 0x80, 0x800, kMaxCodePoint + 1};
    auto cut = [&](char32_t lo, char32_t hi) {
        points.push_back(lo);
        points.push_back(hi + 1);
    };
    std::vector<char32_t> chars;
    // A newline test is needed when line assertions or dot-without-newline can tell '\n' apart
    // from other characters.
    bool newline_test = prog_.has_line_assertion;
    for (const Inst& inst : prog_.insts) {
        if (inst.op == Op::Char) chars.push_back(inst.arg);
        if (inst.op == Op::AnyNotNL) newline_test = true;
    }
    std::sort(chars.begin(), chars.end());
    chars.erase(std::unique(chars.begin(), chars.end()), chars.end());
    for (char32_t c : chars) cut(c, c);
    for (const auto& set : prog_.sets)
        for (const CharRange& r : set->ranges()) cut(r.lo, r.hi);
    if (newline_test) cut('\n', '\n');
    if (prog_.has_word_boundary)
        for (const CharRange& r : word_chars().ranges()) cut(r.lo, r.hi);
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    size_t intervals = points.size() - 1;
    // The count is one test per distinct Char, one per set, plus fixed slots for the newline and
    // word tests, even when those slots stay unmarked.
    size_t tests = chars.size() + prog_.sets.size() + 2;
    if (intervals > kMaxIntervals || intervals * tests > kMaxSignatureWork) {
        usable_ = false;
        return;
    }
    // The index of the last point at or below c, which is the interval holding c. points[0] is 0,
    // so the result never underflows.
    auto interval_of = [&](char32_t c) {
        return static_cast<size_t>(std::upper_bound(points.begin(), points.end(), c) - points.begin() - 1);
    };
    // One bit per test in each interval's signature.
    size_t words = (tests + 63) / 64;
    std::vector<uint64_t> signature(intervals * words, 0);
    auto mark = [&](size_t test, char32_t lo, char32_t hi) {
        for (size_t k = interval_of(lo), last = interval_of(hi); k <= last; ++k)
            signature[k * words + test / 64] |= uint64_t{1} << (test % 64);
    };
    // Tests are numbered in the order they were counted: Chars, then sets, then newline at index
    // chars+sets, then word.
    size_t test = 0;
    for (char32_t c : chars) mark(test++, c, c);
    for (const auto& set : prog_.sets) {
        for (const CharRange& r : set->ranges()) mark(test, r.lo, r.hi);
        ++test;
    }
    if (newline_test) mark(test, '\n', '\n');
    // The newline slot is skipped even when it is unused, so the word test keeps its fixed index.
    ++test;
    if (prog_.has_word_boundary)
        for (const CharRange& r : word_chars().ranges()) mark(test, r.lo, r.hi);

    // Intervals with equal signatures share a class id, numbered by first appearance. The class's
    // representative is the first code point of its first interval. Ids fit in uint16_t because
    // intervals are capped at kMaxIntervals.
    std::map<std::vector<uint64_t>, uint16_t> ids;
    std::vector<uint16_t> class_of_interval(intervals);
    for (size_t k = 0; k < intervals; ++k) {
        std::vector<uint64_t> sig(signature.begin() + static_cast<ptrdiff_t>(k * words),
                                  signature.begin() + static_cast<ptrdiff_t>((k + 1) * words));
        auto [it, added] = ids.try_emplace(std::move(sig), static_cast<uint16_t>(ids.size()));
        if (added) representative_.push_back(points[k]);
        class_of_interval[k] = it->second;
    }
    class_count_ = static_cast<uint32_t>(ids.size());
    // One extra column per row for the end-of-text class, numbered class_count_.
    stride_ = class_count_ + 1;
    for (char32_t c = 0; c < 0x80; ++c) ascii_class_[c] = class_of_interval[interval_of(c)];
    two_byte_class_.resize(0x800 - 0x80);
    for (char32_t c = 0x80; c < 0x800; ++c) two_byte_class_[c - 0x80] = class_of_interval[interval_of(c)];
    // From U+0800 on, adjacent intervals of the same class are merged into one run. The first run
    // starts at 0x800, so class_of_high's upper_bound minus one stays in range for any c of at
    // least 0x800.
    for (size_t k = interval_of(0x800); k < intervals; ++k) {
        if (!range_classes_.empty() && range_classes_.back() == class_of_interval[k]) continue;
        range_starts_.push_back(points[k]);
        range_classes_.push_back(class_of_interval[k]);
    }
}

// Binary search for the last run start at or below c.
uint32_t Dfa::class_of_high(char32_t c) const {
    auto it = std::upper_bound(range_starts_.begin(), range_starts_.end(), c);
    return range_classes_[static_cast<size_t>(it - range_starts_.begin()) - 1];
}

// kNoChar marks the edge of the text. The result is masked, so it only holds bits that some
// assertion of the program reads.
uint8_t Dfa::flags_for(char32_t prev) const {
    uint8_t f = 0;
    if (prev == kNoChar) f |= kPrevNone;
    else if (prev == '\n') f |= kPrevNewline;
    if (word_at(prev)) f |= kPrevWord;
    return f & flag_mask_;
}

// Empties the cache and recreates the dead state. Its row holds kDead << 1 in every column, so
// every transition from it stays dead and reports no match.
void Dfa::reset_cache() {
    states_.clear();
    pcs_.clear();
    table_.clear();
    index_.clear();
    is_start_.clear();
    starts_.fill(kUnknown);
    memory_ = 0;
    // State 0 has no threads: it never matches and never leaves.
    states_.push_back({0, 0, 0});
    table_.assign(stride_, kDead << 1);
    is_start_.push_back(0);
}

// Gives up when the cache has to be emptied again and again with little progress in
// between: the states then cost more than running the threads directly.
bool Dfa::note_reset() {
    // The first two resets per search are always allowed. After that, the search must have
    // advanced at least ten characters per cached state since the last reset. For example, with
    // 500 states and only 4000 characters of progress, it gives up.
    ++resets_;
    bool worth_it = resets_ <= 2 || progress_ >= 10 * states_.size();
    progress_ = 0;
    return worth_it;
}

// An empty list is the dead state and is never stored. The key is the flags byte followed by the
// raw pcs, so the same threads in a different priority order form a distinct state. The charge
// covers the table row, the key stored twice (in the map and in pcs_), and a fixed overhead. A
// cache holding only the dead state always accepts, so an intern right after a reset succeeds.
int32_t Dfa::intern(const std::vector<uint32_t>& list, uint8_t flags) {
    if (list.empty()) return kDead;
    key_.assign(1, static_cast<char>(flags));
    key_.append(reinterpret_cast<const char*>(list.data()), list.size() * sizeof(uint32_t));
    auto it = index_.find(key_);
    if (it != index_.end()) return it->second;
    size_t cost = stride_ * sizeof(int32_t) + 2 * key_.size() + kStateOverhead;
    if (memory_ + cost > kCacheBytes && states_.size() > 1) return -1;
    auto id = static_cast<int32_t>(states_.size());
    states_.push_back({static_cast<uint32_t>(pcs_.size()), static_cast<uint32_t>(list.size()), flags});
    pcs_.insert(pcs_.end(), list.begin(), list.end());
    table_.resize(table_.size() + stride_, kUnknown);
    is_start_.push_back(0);
    index_.emplace(key_, id);
    memory_ += cost;
    return id;
}

// Start states are cached per flags value, and starts_ has one slot per combination of the three
// flag bits. The assertions stay unresolved until compute sees the first character.
int32_t Dfa::start_state(uint8_t flags) {
    if (starts_[flags] != kUnknown) return starts_[flags];
    for (int attempt = 0; attempt < 2; ++attempt) {
        next_.clear();
        seen_.clear();
        // If the state cannot be interned, the second attempt runs on an emptied cache, unless
        // note_reset says to give up.
        follow(prog_.unanchored_start, false, 0, 0, next_);
        int32_t id = intern(next_, flags);
        if (id >= 0) {
            starts_[flags] = id;
            is_start_[static_cast<size_t>(id)] = 1;
            return id;
        }
        if (!note_reset()) return -1;
        reset_cache();
    }
    return -1;
}

// Appends the threads reachable from `pc` without consuming: consuming and Match
// instructions, and (unless `resolve`) the assertions, which wait until the next
// character is known. With `resolve`, assertions are decided from `flags` (what
// came before) and `next` (what comes after).
void Dfa::follow(uint32_t pc0, bool resolve, uint8_t flags, char32_t next, std::vector<uint32_t>& out) {
    // seen_ is cleared by the caller, not here, so across several calls a pc reached by an
    // earlier, higher-priority thread is not added again. At a Split, out is followed first and
    // out1 waits on the stack, which keeps the output in priority order. Save is passed over
    // because the automaton records no groups.
    stack_.push_back(pc0);
    while (!stack_.empty()) {
        uint32_t pc = stack_.back();
        stack_.pop_back();
        for (;;) {
            if (!seen_.insert(pc)) break;
            const Inst& inst = prog_.insts[pc];
            if (inst.op == Op::Jmp || inst.op == Op::Save) {
                pc = inst.out;
                continue;
            }
            if (inst.op == Op::Split) {
                stack_.push_back(inst.out1);
                pc = inst.out;
                continue;
            }
            if (inst.op == Op::Assert) {
                if (!resolve) {
                    out.push_back(pc);
                    break;
                }
                // The facts about the previous character come from the state's flags; the next
                // character is the class representative, or kNoChar at the end of the text.
                bool before_none = flags & kPrevNone;
                bool before_word = flags & kPrevWord;
                bool before_newline = flags & kPrevNewline;
                bool holds = false;
                switch (inst.assertion) {
                    case Assertion::BeginText: holds = before_none; break;
                    case Assertion::EndText: holds = next == kNoChar; break;
                    case Assertion::BeginLine: holds = before_none || before_newline; break;
                    case Assertion::EndLine: holds = next == kNoChar || next == '\n'; break;
                    case Assertion::WordBoundary: holds = before_word != word_at(next); break;
                    case Assertion::NotWordBoundary: holds = before_word == word_at(next); break;
                }
                if (!holds) break;
                pc = inst.out;
                continue;
            }
            out.push_back(pc);
            break;
        }
    }
}

int32_t Dfa::compute(int32_t s, uint32_t cls) {
    const State st = states_[static_cast<size_t>(s)];
    // Any member of a class gives the same result in every test, so stepping over the
    // representative stands for the whole class.
    const char32_t c = cls == class_count_ ? kNoChar : representative_[cls];
    // The threads with the assertions decided, now that the next character is known.
    expanded_.clear();
    seen_.clear();
    for (uint32_t i = 0; i < st.count; ++i) follow(pcs_[st.first + i], true, st.flags, c, expanded_);
    // Step over c.
    bool matched = false;
    seeds_.clear();
    for (uint32_t pc : expanded_) {
        const Inst& inst = prog_.insts[pc];
        if (inst.op == Op::Match) {
            matched = true;
            // Lower-priority threads are dropped in leftmost-first mode; otherwise every thread
            // keeps running, so later ends are still found.
            if (leftmost_first_) break;  // lower-priority threads lose to this match
            continue;
        }
        if (c != kNoChar && prog_.accepts(inst, c)) seeds_.push_back(inst.out);
    }
    next_.clear();
    seen_.clear();
    for (uint32_t pc : seeds_) follow(pc, false, 0, 0, next_);
    // The new state's flags describe c, the character just consumed, for the assertions decided on
    // the next step.
    int32_t id = intern(next_, flags_for(c));
    // If the cache is full, it is emptied and the state is interned into the empty cache. The
    // result is returned without being stored, because the row of s no longer exists.
    if (id < 0) {
        if (!note_reset()) return -1;
        reset_cache();
        id = intern(next_, flags_for(c));
        if (id < 0) return -1;
        return (id << 1) | static_cast<int32_t>(matched);  // the row of s is gone
    }
    int32_t t = (id << 1) | static_cast<int32_t>(matched);
    table_[static_cast<size_t>(s) * stride_ + cls] = t;
    return t;
}

int32_t Dfa::transition(int32_t s, uint32_t cls) {
    int32_t t = table_[static_cast<size_t>(s) * stride_ + cls];
    return t != kUnknown ? t : compute(s, cls);
}

// resets_ and progress_ count per search, and the cache is built on the first search only.
Dfa::Outcome Dfa::search_forward(std::string_view text, size_t start, bool earliest, const Prefilter* prefilter,
                                 size_t& end) {
    resets_ = 0;
    progress_ = 0;
    if (states_.empty()) reset_cache();
    const size_t n = text.size();
    size_t pos = start;
    size_t last = kNoPos;
    int32_t s = start_state(flags_for(char_before_or_none(text, pos)));
    if (s < 0) return Outcome::GaveUp;
    for (;;) {
        // The prefilter is consulted only in a start state, where no match is in progress. Jumping
        // to its candidate needs a new start state for the flags there. With no candidate left,
        // the loop ends and any end already recorded still stands.
        if (prefilter != nullptr && is_start_[static_cast<size_t>(s)]) {
            size_t candidate = prefilter->next(text, pos);
            if (candidate == kNoPos) break;
            if (candidate != pos) {
                pos = candidate;
                s = start_state(flags_for(char_before_or_none(text, pos)));
                if (s < 0) return Outcome::GaveUp;
            }
        }
        // At the end of the text, one step over the end class reveals a Match that was waiting on
        // end-of-text assertions.
        if (pos >= n) {
            int32_t t = transition(s, class_count_);
            if (t < 0) return Outcome::GaveUp;
            if (t & 1) last = n;
            break;
        }
        size_t len;
        uint32_t cls = class_of(char_at(text, pos, len));
        // Reads the table directly to avoid a call on every character in the hot loop.
        int32_t t = table_[static_cast<size_t>(s) * stride_ + cls];
        if (t == kUnknown) {
            t = compute(s, cls);
            if (t < 0) return Outcome::GaveUp;
        }
        // The match bit means a match ended at pos, before this character. Without earliest, the
        // walk continues until the dead state, so last holds the final end found.
        if (t & 1) {
            last = pos;
            if (earliest) break;
        }
        s = t >> 1;
        if (s == kDead) break;
        pos += len;
        ++progress_;
    }
    if (last == kNoPos) return Outcome::NoMatch;
    end = last;
    return Outcome::Match;
}

Dfa::Outcome Dfa::search_reverse(std::string_view text, size_t from, size_t limit, size_t& begin) {
    resets_ = 0;
    progress_ = 0;
    if (states_.empty()) reset_cache();
    size_t pos = from;
    size_t last = kNoPos;
    // Walking backwards, the character after `from` is the one already passed.
    int32_t s = start_state(flags_for(char_at_or_none(text, from)));
    if (s < 0) return Outcome::GaveUp;
    for (;;) {
        size_t len = 0;
        // At the limit, one more transition over the character before it (or the end class at
        // position 0) lets assertions there see the real neighbour; the state is not advanced.
        if (pos <= limit) {
            // The character before the limit is only looked at, for the assertions.
            uint32_t cls = pos == 0 ? class_count_ : class_of(char_before(text, pos, len));
            int32_t t = transition(s, cls);
            if (t < 0) return Outcome::GaveUp;
            if (t & 1) last = pos;
            break;
        }
        uint32_t cls = class_of(char_before(text, pos, len));
        int32_t t = transition(s, cls);
        if (t < 0) return Outcome::GaveUp;
        // Each match bit moves last further back, so the smallest begin reached before the dead
        // state is reported.
        if (t & 1) last = pos;
        s = t >> 1;
        if (s == kDead) break;
        pos -= len;
        ++progress_;
    }
    if (last == kNoPos) return Outcome::NoMatch;
    begin = last;
    return Outcome::Match;
}

}  // namespace kestrin::regex
