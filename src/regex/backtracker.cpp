/*
 * Searches with a depth-first backtracker over the compiled Program, recording each (instruction,
 * position) pair in a bit table so no pair is explored twice. run sizes the bit table and the
 * capture array for the positions from s.start to the limit, then tries each start in turn,
 * skipping ahead with the prefilter. try_at explores every thread from one start. The bit table,
 * capture array and job stack are members reused by each call, so one Backtracker serves one
 * search at a time.
 */
#include "regex/backtracker.h"

#include <algorithm>

#include "regex/text_walk.h"

namespace kestrin::regex {
namespace {

// Upper bound on the visited table, one bit per (instruction, position) pair: 256 Ki bits, which
// is 32 KiB of words.
constexpr size_t kMaxVisitedBits = 256 * 1024;
// Slot value marking a job as a thread to explore, not a capture to restore.
constexpr uint32_t kTry = UINT32_MAX;

}  // namespace

bool Backtracker::fits(const Program& prog, size_t span) {
    // A span of n bytes has n + 1 positions, since a match may end after the last byte. For
    // example, 1000 instructions fit a span of 255 (256 000 bits) but not one of 262 (263 000
    // bits).
    return span < kMaxVisitedBits && prog.insts.size() * (span + 1) <= kMaxVisitedBits;
}

// Marks (pc, pos) as tried; false when it was tried before.
bool Backtracker::visit(uint32_t pc, size_t pos) {
    // Rows are instructions and columns are positions counted from base_. With width_ 11, pc 3 at
    // position base_ + 4 is bit 37, which is bit 37 of word 0.
    size_t bit = size_t{pc} * width_ + (pos - base_);
    uint64_t mask = uint64_t{1} << (bit & 63);
    uint64_t& word = visited_[bit >> 6];
    if (word & mask) return false;
    word |= mask;
    return true;
}

bool Backtracker::search(const Search& s, const Prefilter* prefilter, Slots slots) {
    bool matched = run(s, prefilter, slots);
    // A compiled pattern stays cached; it keeps no more than a modest job stack.
    constexpr size_t kKeptJobs = size_t{1} << 12;
    // Swapping with an empty vector releases the storage, which clear() would keep.
    if (jobs_.capacity() > kKeptJobs) std::vector<Job>().swap(jobs_);
    return matched;
}

bool Backtracker::run(const Search& s, const Prefilter* prefilter, Slots slots) {
    // Positions beyond the text are never read, whatever limit the search asks for.
    const size_t limit = std::min(s.limit, s.text.size());
    base_ = s.start;
    width_ = limit - s.start + 1;
    // One bit per instruction per position, rounded up to whole 64-bit words and cleared for this
    // search.
    visited_.assign((prog_.insts.size() * width_ + 63) / 64, 0);
    // Only slots that both the caller provides and the program writes are tracked; try_at ignores
    // Saves to higher slots.
    slot_count_ = std::min<size_t>(slots.size(), prog_.slot_count);
    caps_.assign(slot_count_, kNoPos);
    // A failed (instruction, position) fails from every start, so the tried pairs are
    // kept from one start to the next.
    for (size_t begin = s.start; begin <= limit;) {
        if (prefilter != nullptr && !s.anchored) {
            begin = prefilter->next(s.text, begin);
            // Finding no candidate before the limit ends the search. Anchored searches skip the
            // prefilter, since they may start only at s.start.
            if (begin == kNoPos || begin >= limit) return false;
        }
        if (try_at(s, begin, slots)) return true;
        // An anchored search gets one try. begin == limit is the last column of the table, so
        // nothing lies past it.
        if (s.anchored || begin == limit) break;
        begin = next_position(s.text, begin);
    }
    return false;
}

bool Backtracker::try_at(const Search& s, size_t begin, Slots slots) {
    const std::string_view text = s.text;
    const size_t limit = std::min(s.limit, text.size());
    jobs_.clear();
    // Split pushes the less preferred branch and Save pushes a restore job, so jobs pop in
    // priority order. The first Match reached is therefore the leftmost-first match from begin.
    jobs_.push_back({prog_.start, kTry, begin});
    while (!jobs_.empty()) {
        Job job = jobs_.back();
        jobs_.pop_back();
        // A restore job undoes a Save once backtracking reaches it. Alternatives pushed later by
        // the same thread still see the new capture, and earlier ones see the old value again.
        if (job.slot != kTry) {
            caps_[job.slot] = job.pos;
            continue;
        }
        uint32_t pc = job.pc;
        size_t pos = job.pos;
        for (;;) {
            // A pair already tried, from this start or an earlier one, cannot lead to a match, so
            // the thread is dropped.
            if (!visit(pc, pos)) break;
            const Inst& inst = prog_.insts[pc];
            bool go_on = true;
            switch (inst.op) {
                case Op::Char:
                case Op::Class:
                case Op::AnyChar:
                case Op::AnyNotNL: {
                    size_t len = 0;
                    // char_at decodes the character at pos and sets len to its byte length, which
                    // advances pos on success.
                    if (pos >= limit || !prog_.accepts(inst, char_at(text, pos, len))) {
                        go_on = false;
                        break;
                    }
                    pos += len;
                    pc = inst.out;
                    break;
                }
                case Op::Split:
                    // out is preferred and followed now; out1 waits on the stack at the same
                    // position.
                    jobs_.push_back({inst.out1, kTry, pos});
                    pc = inst.out;
                    break;
                case Op::Jmp: pc = inst.out; break;
                case Op::Save:
                    if (inst.arg < slot_count_) {
                        jobs_.push_back({0, inst.arg, caps_[inst.arg]});
                        caps_[inst.arg] = pos;
                    }
                    pc = inst.out;
                    break;
                case Op::Assert:
                    go_on = assertion_holds(inst.assertion, char_before_or_none(text, pos), char_at_or_none(text, pos));
                    pc = inst.out;
                    break;
                case Op::Match:
                    // Searches that must end at the limit reject matches that end earlier and go
                    // on backtracking.
                    if (s.must_end_at_limit && pos != limit) {
                        go_on = false;
                        break;
                    }
                    // Only the first slot_count_ slots are written; any further slots of the
                    // caller keep their values.
                    std::copy(caps_.begin(), caps_.end(), slots.begin());
                    return true;
            }
            if (!go_on) break;
        }
    }
    return false;
}

}  // namespace kestrin::regex
