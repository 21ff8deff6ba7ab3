// The Pike VM: a simulation of the program's automaton that runs every thread in
// step over the text, in priority order, each with its own capture positions. Time
// is linear in the text for a given program.
#pragma once

#include <cstdint>
#include <vector>

#include "regex/prefilter.h"
#include "regex/program.h"
#include "regex/search.h"
#include "regex/sparse_set.h"

namespace kestrin::regex {

class PikeVm {
public:
    explicit PikeVm(const Program& prog);

    // The leftmost-first match of `s`; fills `slots` when there is one. `prefilter`
    // (may be null) skips to where a match can begin while no thread is alive.
    bool search(const Search& s, const Prefilter* prefilter, Slots slots);

private:
    // The threads at one position: the instruction of each, in priority order, and
    // its capture positions.
    struct ThreadList {
        SparseSet seen;              // every instruction reached at this position
        std::vector<uint32_t> pcs;   // consuming and Match instructions
        std::vector<size_t> slots;   // slot_count per thread
    };
    struct Frame {
        uint32_t pc;
        uint32_t slot;  // kExplore, or the slot to restore to value
        size_t value;
    };

    bool run(const Search& s, const Prefilter* prefilter, Slots slots);
    void add_thread(ThreadList& list, uint32_t pc, size_t pos, size_t* caps, char32_t before, char32_t after);

    const Program& prog_;
    size_t slot_count_ = 0;
    ThreadList lists_[2];
    std::vector<Frame> stack_;
    std::vector<size_t> fresh_;
};

}  // namespace kestrin::regex
