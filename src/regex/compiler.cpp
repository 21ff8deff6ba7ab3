/*
 * Turns a parsed pattern tree into a Program of instructions for the matchers. compile first
 * checks program_size, an upper bound on the instruction count found without emitting anything.
 * Compiler::emit then walks the tree, building each node as a Frag whose open exits are patched to
 * whatever follows it. A forward program wraps the body in Save 0 and Save 1 and gets an
 * unanchored entry loop. A reversed program reads concatenations right to left, mirrors begin and
 * end assertions and drops captures.
 */
#include "regex/compiler.h"

#include <algorithm>
#include <map>
#include <utility>

#include "regex/limits.h"
#include "support/stack_limit.h"

namespace kestrin::regex {
namespace {

// Saturation value: every size above kMaxInstructions is reported as this, so sums and products of
// sizes stay small.
constexpr size_t kTooLarge = kMaxInstructions + 1;

size_t add_sizes(size_t a, size_t b) { return std::min(a + b, kTooLarge); }
// n == 0 gives 0, and the division test catches a product that would exceed kTooLarge before the
// multiplication can overflow.
size_t mul_size(size_t a, size_t n) { return n == 0 ? 0 : (a > kTooLarge / n ? kTooLarge : std::min(a * n, kTooLarge)); }

// The number of instructions `n` compiles to, saturated at kTooLarge; kTooLarge too
// when the tree is too deep for the stack.
size_t program_size(const Node& n) {
    // A tree too deep to walk counts as too large, so compile fails before emit recurses.
    if (native_stack_nearly_exhausted(kStackReserve)) return kTooLarge;
    switch (n.kind) {
        // The sizes follow what emit builds: a Capture adds two Saves, and an Alternate of k
        // children adds k - 1 Splits.
        case NodeKind::Capture: return add_sizes(program_size(*n.children[0]), 2);
        case NodeKind::Concat:
        case NodeKind::Alternate: {
            size_t total = n.kind == NodeKind::Alternate ? n.children.size() - 1 : 0;
            for (const NodePtr& c : n.children) total = add_sizes(total, program_size(*c));
            return std::max<size_t>(total, 1);
        }
        case NodeKind::Repeat: {
            size_t c = program_size(*n.children[0]);
            if (n.max == 0) return 1;
            if (n.max == kUnbounded)
                return n.min == 0 ? add_sizes(c, 2) : add_sizes(mul_size(c, n.min - 1), add_sizes(c, 1));
            // Bounded is min copies plus one copy and one Split per optional copy, so a literal
            // x{2,4} is 2 + 2 × 2 = 6 instructions.
            return add_sizes(mul_size(c, n.min), mul_size(add_sizes(c, 1), n.max - n.min));
        }
        default: return 1;
    }
}

// A piece of program: its entry and the exits still to be connected.
struct Frag {
    uint32_t begin = 0;
    // Hole 7, for example, is the out1 of instruction 3.
    std::vector<uint32_t> holes;  // 2 * instruction + (0 for out, 1 for out1)
    bool nullable = false;        // can get through without consuming a character
};

// A reversed program reads text right to left, so begin and end assertions trade places; word
// boundaries read the same both ways.
Assertion mirrored(Assertion a) {
    switch (a) {
        case Assertion::BeginText: return Assertion::EndText;
        case Assertion::EndText: return Assertion::BeginText;
        case Assertion::BeginLine: return Assertion::EndLine;
        case Assertion::EndLine: return Assertion::BeginLine;
        default: return a;
    }
}

class Compiler {
public:
    Compiler(Program& prog, bool reversed) : prog_(prog), reversed_(reversed) { prog_.reversed = reversed; }

    Result<Frag> emit(const Node& n);
    uint32_t add(Inst inst) {
        prog_.insts.push_back(inst);
        return static_cast<uint32_t>(prog_.insts.size() - 1);
    }
    void patch(const std::vector<uint32_t>& holes, uint32_t target) {
        for (uint32_t h : holes) {
            // Even holes name an instruction's out and odd ones its out1.
            Inst& inst = prog_.insts[h / 2];
            (h % 2 == 0 ? inst.out : inst.out1) = target;
        }
    }
    Frag single(Inst inst) {
        uint32_t pc = add(inst);
        // The only exit is the new instruction's out. Only the four character-consuming ops make a
        // fragment non-nullable, so Save, Assert, Jmp and Split are empty passes.
        bool consumes = inst.op == Op::Char || inst.op == Op::Class || inst.op == Op::AnyChar || inst.op == Op::AnyNotNL;
        return {pc, {2 * pc}, !consumes};
    }
    // A Jmp with its out still open, standing for a piece that matches the empty string.
    Frag empty() { return single({Op::Jmp}); }
    Frag concat(Frag a, Frag b) {
        // Every exit of a goes to b's entry, and the result keeps b's exits.
        patch(a.holes, b.begin);
        return {a.begin, std::move(b.holes), a.nullable && b.nullable};
    }
    // Split at the front: `body` is taken first when `prefer_body`.
    uint32_t split_to(uint32_t body, bool prefer_body, std::vector<uint32_t>& holes) {
        uint32_t pc = add({Op::Split});
        if (prefer_body) {
            // The backtracker follows out first and keeps out1 for later. So the preferred side
            // goes in out, and the other side becomes an exit of the fragment.
            prog_.insts[pc].out = body;
            holes.push_back(2 * pc + 1);
        } else {
            prog_.insts[pc].out1 = body;
            holes.push_back(2 * pc);
        }
        return pc;
    }
    Frag star(Frag x, bool greedy) {
        // A loop straight back to its split would let an empty pass through a
        // nullable body end the thread; (x+)? keeps the empty pass, which then
        // leaves the loop, ahead of the lower-priority ways.
        if (x.nullable) return quest(plus(std::move(x), greedy), greedy);
        Frag f;
        // For x* the split enters x or leaves, and x's exits lead back to the split, so the split
        // is both entry and exit.
        f.begin = split_to(x.begin, greedy, f.holes);
        f.nullable = true;
        patch(x.holes, f.begin);
        return f;
    }
    Frag plus(Frag x, bool greedy) {
        Frag f;
        f.begin = x.begin;
        f.nullable = x.nullable;
        // For x+ the body comes first, and its exits go to a split that loops back to the body or
        // leaves.
        uint32_t loop = split_to(x.begin, greedy, f.holes);
        patch(x.holes, loop);
        return f;
    }
    Frag quest(Frag x, bool greedy) {
        Frag f;
        f.begin = split_to(x.begin, greedy, f.holes);
        f.nullable = true;
        // The exits are the split's skip side plus the body's own exits.
        f.holes.insert(f.holes.end(), x.holes.begin(), x.holes.end());
        return f;
    }
    Result<Frag> repeat(const Node& n);
    uint32_t class_index(const std::shared_ptr<const CharSet>& set);

private:
    Program& prog_;
    bool reversed_;
    std::map<std::vector<CharRange>, uint32_t> class_ids_;
};

uint32_t Compiler::class_index(const std::shared_ptr<const CharSet>& set) {
    // Classes with equal ranges share one table, so a set used many times is compiled once.
    // prog.classes and prog.sets grow together and share the index.
    auto [it, added] = class_ids_.try_emplace(set->ranges(), static_cast<uint32_t>(prog_.classes.size()));
    if (added) {
        prog_.classes.push_back(ClassTable::of(*set));
        prog_.sets.push_back(set);
    }
    return it->second;
}

Result<Frag> Compiler::emit(const Node& n) {
    // Deep nesting fails with an error instead of exhausting the native stack.
    if (native_stack_nearly_exhausted(kStackReserve)) return fail("pattern nested too deeply");
    switch (n.kind) {
        case NodeKind::Empty: return empty();
        case NodeKind::Literal: return single({Op::Char, Assertion::BeginText, n.ch});
        case NodeKind::Class: return single({Op::Class, Assertion::BeginText, class_index(n.set)});
        case NodeKind::AnyChar: return single({Op::AnyChar});
        case NodeKind::AnyCharNotNL: return single({Op::AnyNotNL});
        case NodeKind::Assert: {
            Assertion a = reversed_ ? mirrored(n.assertion) : n.assertion;
            // The flags record which kinds of assertion the program holds, after mirroring.
            if (a == Assertion::WordBoundary || a == Assertion::NotWordBoundary) prog_.has_word_boundary = true;
            else if (a == Assertion::BeginLine || a == Assertion::EndLine) prog_.has_line_assertion = true;
            else prog_.has_text_assertion = true;
            return single({Op::Assert, a});
        }
        case NodeKind::Capture: {
            // Reversed programs have no capture slots, so a group compiles to its body alone.
            if (reversed_) return emit(*n.children[0]);
            // Group g records its start in slot 2g and its end in slot 2g + 1.
            Frag open = single({Op::Save, Assertion::BeginText, 2 * n.group});
            auto body = emit(*n.children[0]);
            if (!body) return body;
            Frag close = single({Op::Save, Assertion::BeginText, 2 * n.group + 1});
            return concat(concat(std::move(open), std::move(*body)), std::move(close));
        }
        case NodeKind::Concat: {
            Frag f;
            bool first = true;
            for (size_t i = 0; i < n.children.size(); ++i) {
                // Reversed, children are emitted last to first, so ab becomes b then a.
                const Node& c = *n.children[reversed_ ? n.children.size() - 1 - i : i];
                auto part = emit(c);
                if (!part) return part;
                f = first ? std::move(*part) : concat(std::move(f), std::move(*part));
                first = false;
            }
            return f;
        }
        case NodeKind::Alternate: {
            // Split(a, Split(b, c)) for a|b|c, each split preferring its left side.
            Frag f;
            uint32_t pending_split = 0;
            bool have_split = false;
            for (size_t i = 0; i < n.children.size(); ++i) {
                bool last = i + 1 == n.children.size();
                // Every child but the last gets a split added before its code. The split's out
                // enters the child, and its out1 is set once the next child is built.
                uint32_t split = last ? 0 : add({Op::Split});
                auto part = emit(*n.children[i]);
                if (!part) return part;
                uint32_t entry = last ? part->begin : split;
                if (!last) prog_.insts[split].out = part->begin;
                // The previous split's other side leads to this child's split, or to the last
                // child itself. The first entry is the entry of the whole fragment.
                if (have_split) prog_.insts[pending_split].out1 = entry;
                else f.begin = entry;
                // The alternation is nullable if any branch is, and its exits are the exits of all
                // branches.
                f.nullable = f.nullable || part->nullable;
                f.holes.insert(f.holes.end(), part->holes.begin(), part->holes.end());
                pending_split = split;
                have_split = !last;
            }
            return f;
        }
        case NodeKind::Repeat: return repeat(n);
    }
    return fail("unknown node");
}

// x{min,max} as min copies of x followed by optional ones nested so that each later
// copy is tried only after the one before it matched: x{2,4} is xx(x(x)?)?.
Result<Frag> Compiler::repeat(const Node& n) {
    const Node& x = *n.children[0];
    // x{0} matches only the empty string.
    if (n.max == 0) return empty();
    if (n.min == 0 && n.max == kUnbounded) {
        auto body = emit(x);
        if (!body) return body;
        return star(std::move(*body), n.greedy);
    }
    Frag f;
    bool have = false;
    auto append = [&](Frag part) {
        f = have ? concat(std::move(f), std::move(part)) : std::move(part);
        have = true;
    };
    // Unbounded repeats hold one copy back for the looping x+, so x{3,} is xx followed by x+. Each
    // copy is emitted anew, since each copy's exits are patched to a different place.
    int fixed = n.max == kUnbounded ? n.min - 1 : n.min;
    for (int i = 0; i < fixed; ++i) {
        auto body = emit(x);
        if (!body) return body;
        append(std::move(*body));
    }
    if (n.max == kUnbounded) {
        auto body = emit(x);
        if (!body) return body;
        append(plus(std::move(*body), n.greedy));
        return f;
    }
    // The optional copies, innermost first.
    Frag optional;
    bool have_optional = false;
    // Built from the innermost copy out: for x{2,4}, i = 2 gives (x)? and i = 3 gives (x(x)?)?.
    for (int i = n.min; i < n.max; ++i) {
        auto body = emit(x);
        if (!body) return body;
        Frag inner = have_optional ? concat(std::move(*body), std::move(optional)) : std::move(*body);
        optional = quest(std::move(inner), n.greedy);
        have_optional = true;
    }
    // With min equal to max there are no optional copies. With min 0 the optional chain is the
    // whole fragment.
    if (have_optional) append(std::move(optional));
    return f;
}

}  // namespace

Result<Program> compile(const Syntax& syntax, bool reversed) {
    // The estimate is checked before any instruction is emitted. The added constant leaves room
    // for the instructions appended around the body below.
    if (program_size(*syntax.root) + 6 > kMaxInstructions) return fail("pattern too large");
    Program prog;
    Compiler c(prog, reversed);
    auto body = c.emit(*syntax.root);
    if (!body) return body.take_error();
    Frag whole = std::move(*body);
    if (!reversed) {
        // Slots 0 and 1 bracket the whole match in forward programs.
        whole = c.concat(c.single({Op::Save, Assertion::BeginText, 0}), std::move(whole));
        whole = c.concat(std::move(whole), c.single({Op::Save, Assertion::BeginText, 1}));
    }
    uint32_t match = c.add({Op::Match});
    // Every remaining exit of the body leads to the single Match.
    c.patch(whole.holes, match);
    prog.start = whole.begin;
    if (!reversed) {
        // L: Split(start, any); any: AnyChar -> L. The split prefers starting here.
        uint32_t loop = c.add({Op::Split});
        uint32_t any = c.add({Op::AnyChar, Assertion::BeginText, 0, loop});
        prog.insts[loop].out = prog.start;
        prog.insts[loop].out1 = any;
        prog.unanchored_start = loop;
    } else {
        prog.unanchored_start = prog.start;
    }
    // Two slots per group plus two for the whole match, so a pattern with 2 groups has 6. Reversed
    // programs have none.
    prog.slot_count = reversed ? 0 : 2 * (syntax.group_count + 1);
    // Counts every instruction other than Split, Jmp, Save and Assert, Match included.
    for (const Inst& inst : prog.insts)
        if (inst.op != Op::Split && inst.op != Op::Jmp && inst.op != Op::Save && inst.op != Op::Assert)
            ++prog.consuming_count;
    // The product of that count and the slot count must stay within kMaxCaptureCells; 1000 such
    // instructions with 6 slots make 6000 cells.
    if (size_t{prog.consuming_count} * prog.slot_count > kMaxCaptureCells) return fail("pattern too large");
    return prog;
}

}  // namespace kestrin::regex
