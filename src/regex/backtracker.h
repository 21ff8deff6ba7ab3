// A backtracking matcher that remembers every (instruction, position) pair it has
// tried, so it never tries one twice: time and memory are bounded by the program
// size times the text length, which is why it serves short texts only. On those it
// is the fastest way to the capture positions.
#pragma once

#include <cstdint>
#include <vector>

#include "regex/prefilter.h"
#include "regex/program.h"
#include "regex/search.h"

namespace kestrin::regex {

class Backtracker {
public:
    explicit Backtracker(const Program& prog) : prog_(prog) {}

    // Whether a search over `span` bytes stays within the memory this matcher may use.
    static bool fits(const Program& prog, size_t span);

    // The leftmost-first match of `s` (which must fit); fills `slots` when there is one.
    bool search(const Search& s, const Prefilter* prefilter, Slots slots);

private:
    struct Job {
        uint32_t pc;
        uint32_t slot;  // kTry, or the slot to restore to pos
        size_t pos;
    };

    bool run(const Search& s, const Prefilter* prefilter, Slots slots);
    bool try_at(const Search& s, size_t begin, Slots slots);
    bool visit(uint32_t pc, size_t pos);

    const Program& prog_;
    size_t base_ = 0;    // the position of bit column 0
    size_t width_ = 0;   // positions per instruction row
    size_t slot_count_ = 0;
    std::vector<uint64_t> visited_;
    std::vector<Job> jobs_;
    std::vector<size_t> caps_;
};

}  // namespace kestrin::regex
