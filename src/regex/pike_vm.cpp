/*
 * Runs the compiled program as a Pike VM. `run` keeps two thread lists, one for the current
 * position and one for the next, and steps every live thread over one character at a time.
 * `add_thread` expands a thread through the instructions that consume nothing, so each list holds
 * only threads waiting on a consuming or Match instruction, each with its own copy of the capture
 * slots. Per-search state (slot_count_, fresh_, both lists and the frame stack) lives in the
 * object and is reset at the start of each `run`.
 */
#include "regex/pike_vm.h"

#include <algorithm>
#include <utility>

#include "regex/text_walk.h"

namespace kestrin::regex {
namespace {

// A frame whose slot is kExplore means "explore from pc". Any other slot means "restore caps[slot]
// to value".
constexpr uint32_t kExplore = UINT32_MAX;

}  // namespace

PikeVm::PikeVm(const Program& prog) : prog_(prog) {
    for (ThreadList& l : lists_) l.seen.resize(prog.insts.size());
}

// Follows the instructions that consume nothing from `pc` in priority order and
// appends the threads that wait for a character (or match). Saves change `caps` on
// the way and are undone before returning.
void PikeVm::add_thread(ThreadList& list, uint32_t pc0, size_t pos, size_t* caps, char32_t before, char32_t after) {
    // One stack holds both pending branches and undo records. A Save pushes its undo record, so a
    // Split branch pushed later sits above it and is explored with the saved position still in
    // caps.
    stack_.push_back({pc0, kExplore, 0});
    while (!stack_.empty()) {
        Frame f = stack_.back();
        stack_.pop_back();
        if (f.slot != kExplore) {
            caps[f.slot] = f.value;
            continue;
        }
        uint32_t pc = f.pc;
        for (;;) {
            // An instruction already reached at this position came by a higher-priority path, so
            // this path stops here. This keeps one thread per instruction and ends loops that
            // consume nothing.
            if (!list.seen.insert(pc)) break;
            const Inst& inst = prog_.insts[pc];
            if (inst.op == Op::Jmp) {
                pc = inst.out;
            } else if (inst.op == Op::Split) {
                // out1 waits on the stack while out is followed at once, so out's threads come
                // first in the list.
                stack_.push_back({inst.out1, kExplore, 0});
                pc = inst.out;
            } else if (inst.op == Op::Save) {
                if (inst.arg < slot_count_) {
                    stack_.push_back({0, inst.arg, caps[inst.arg]});
                    caps[inst.arg] = pos;
                }
                pc = inst.out;
            } else if (inst.op == Op::Assert) {
                if (!assertion_holds(inst.assertion, before, after)) break;
                pc = inst.out;
            } else {
                list.pcs.push_back(pc);
                // The thread gets its own copy of caps, so later undos leave it untouched.
                list.slots.insert(list.slots.end(), caps, caps + slot_count_);
                break;
            }
        }
    }
}

bool PikeVm::search(const Search& s, const Prefilter* prefilter, Slots slots) {
    bool matched = run(s, prefilter, slots);
    // A compiled pattern stays cached; it keeps no more than a modest buffer.
    constexpr size_t kKeptSlots = size_t{1} << 16;
    for (ThreadList& l : lists_)
        if (l.slots.capacity() > kKeptSlots) std::vector<size_t>().swap(l.slots);
    return matched;
}

bool PikeVm::run(const Search& s, const Prefilter* prefilter, Slots slots) {
    // With empty slots, as is_match passes, threads carry no captures.
    slot_count_ = std::min<size_t>(slots.size(), prog_.slot_count);
    fresh_.assign(slot_count_, kNoPos);
    ThreadList* clist = &lists_[0];
    ThreadList* nlist = &lists_[1];
    for (ThreadList* l : {clist, nlist}) {
        l->seen.clear();
        l->pcs.clear();
        l->slots.clear();
    }
    const std::string_view text = s.text;
    const size_t limit = std::min(s.limit, text.size());
    bool matched = false;
    size_t pos = s.start;
    char32_t before = char_before_or_none(text, pos);
    for (;;) {
        // A fresh thread from prog_.start is appended at each position until a match is found (at
        // s.start only when anchored). Being last, it ranks below every live thread, which gives
        // the leftmost-first result.
        if (!matched && (!s.anchored || pos == s.start)) {
            // The prefilter jumps only while no thread is alive, since jumping would drop their
            // progress. For example, prefix "ab" in "xxab" moves pos from 0 to 2.
            if (clist->pcs.empty() && prefilter != nullptr && !s.anchored) {
                size_t candidate = prefilter->next(text, pos);
                if (candidate == kNoPos || candidate >= limit) break;
                if (candidate != pos) {
                    pos = candidate;
                    before = char_before_or_none(text, pos);
                }
            }
            std::fill(fresh_.begin(), fresh_.end(), kNoPos);
            add_thread(*clist, prog_.start, pos, fresh_.data(), before, char_at_or_none(text, pos));
        }
        if (clist->pcs.empty() && (matched || s.anchored)) break;
        size_t len = 0;
        // At limit, c is kNoChar. This last pass only checks Match threads, and then the loop
        // ends.
        char32_t c = pos < limit ? char_at(text, pos, len) : kNoChar;
        char32_t after = c != kNoChar ? char_at_or_none(text, pos + len) : kNoChar;
        for (size_t i = 0; i < clist->pcs.size(); ++i) {
            const Inst& inst = prog_.insts[clist->pcs[i]];
            size_t* caps = clist->slots.data() + i * slot_count_;
            if (inst.op == Op::Match) {
                // Other threads may still reach Match at limit, so this one is passed over rather
                // than ending the scan.
                if (s.must_end_at_limit && pos != limit) continue;
                std::copy(caps, caps + slot_count_, slots.begin());
                matched = true;
                if (s.earliest) return true;
                break;  // the threads after this one have lower priority
            }
            if (c != kNoChar && prog_.accepts(inst, c)) add_thread(*nlist, inst.out, pos + len, caps, c, after);
        }
        if (c == kNoChar) break;
        std::swap(clist, nlist);
        nlist->seen.clear();
        nlist->pcs.clear();
        nlist->slots.clear();
        before = c;
        pos += len;
    }
    return matched;
}

}  // namespace kestrin::regex
