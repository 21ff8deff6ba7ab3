// The instruction program a pattern compiles to, run by the matchers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "regex/char_set.h"
#include "regex/syntax.h"

namespace kestrin::regex {

enum class Op : uint8_t {
    Char,       // arg: code point
    Class,      // arg: index into classes
    AnyChar,    //
    AnyNotNL,   // any character but line feed
    Split,      // go on at out (preferred) and at out1
    Jmp,        // go on at out
    Save,       // arg: capture slot; records the position
    Assert,     // assertion: the zero-width test
    Match,
};

struct Inst {
    Op op;
    Assertion assertion = Assertion::BeginText;
    uint32_t arg = 0;
    uint32_t out = 0;
    uint32_t out1 = 0;
};

// A class as the matchers test it: a bitmap for ASCII, sorted ranges for the rest.
struct ClassTable {
    uint64_t ascii[2] = {0, 0};
    std::vector<CharRange> ranges;

    static ClassTable of(const CharSet& set) {
        ClassTable t;
        for (const CharRange& r : set.ranges()) {
            for (char32_t c = r.lo; c <= r.hi && c < 128; ++c) t.ascii[c >> 6] |= uint64_t{1} << (c & 63);
            if (r.hi >= 128) t.ranges.push_back({r.lo < 128 ? char32_t{128} : r.lo, r.hi});
        }
        return t;
    }

    bool contains(char32_t c) const {
        if (c < 128) return (ascii[c >> 6] >> (c & 63)) & 1;
        size_t lo = 0, hi = ranges.size();
        while (lo < hi) {
            size_t mid = (lo + hi) / 2;
            if (c > ranges[mid].hi) lo = mid + 1;
            else if (c < ranges[mid].lo) hi = mid;
            else return true;
        }
        return false;
    }
};

struct Program {
    std::vector<Inst> insts;
    std::vector<ClassTable> classes;
    // The set of each class, parallel to classes.
    std::vector<std::shared_ptr<const CharSet>> sets;
    uint32_t start = 0;
    // Start of the program behind a lazy "any character" loop, for searches that may
    // begin anywhere (forward programs only).
    uint32_t unanchored_start = 0;
    uint32_t slot_count = 0;       // 2 per group, the whole match included
    uint32_t consuming_count = 0;  // Char, Class, AnyChar, AnyNotNL and Match instructions
    bool has_word_boundary = false;
    bool has_line_assertion = false;  // BeginLine or EndLine
    bool has_text_assertion = false;  // BeginText or EndText
    bool reversed = false;

    // Whether the consuming instruction `inst` accepts c.
    bool accepts(const Inst& inst, char32_t c) const {
        switch (inst.op) {
            case Op::Char: return c == inst.arg;
            case Op::Class: return classes[inst.arg].contains(c);
            case Op::AnyChar: return true;
            case Op::AnyNotNL: return c != '\n';
            default: return false;
        }
    }
};

}  // namespace kestrin::regex
