/*
 * Turns a UTF-8 pattern into a syntax tree in one pass over its code points, keeping an explicit
 * stack of Frames instead of recursing. Each '(' pushes a frame that remembers the flags outside
 * it, and each ')' pops that frame, folds its alternatives and sequence into a node, restores the
 * flags, and wraps the node in a Capture if the group is numbered. Flags apply to each atom as it
 * is read, so "(?i)" affects only what follows it in the same group. Every pushed node is counted
 * against kMaxInstructions and every class's ranges against kMaxClassRanges. The depth of open
 * groups is capped by kMaxNesting and recorded in the syntax for later recursive walks.
 */
#include "regex/parser.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "regex/limits.h"
#include "regex/unicode_sets.h"
#include "support/char_class.h"
#include "support/utf8.h"

namespace kestrin::regex {
namespace {

struct Flags {
    bool case_insensitive = false;  // (?i)
    bool multi_line = false;        // (?m)
    bool dot_all = false;           // (?s)
    bool ungreedy = false;          // (?U)
};

using SetPtr = std::shared_ptr<const CharSet>;

// One of the sets behind \d, \w, \s and their negations, with or without the case
// variants of its members; each is built once and shared by every pattern.
SetPtr shared_set(char name, bool case_insensitive) {
    // When adding case variants changes nothing, folded points to the same set as plain.
    struct Variants {
        SetPtr plain, folded;
    };
    auto make = [](const CharSet& base, bool negated) {
        auto plain = std::make_shared<CharSet>(base);
        if (negated) plain->negate();
        auto folded = std::make_shared<CharSet>(*plain);
        folded->add_case_variants();
        if (*folded == *plain) return Variants{plain, plain};
        return Variants{plain, folded};
    };
    // Function-local statics, so each set is built once on first use; C++ makes that
    // initialization thread-safe.
    static const Variants d = make(digit_chars(), false), D = make(digit_chars(), true);
    static const Variants w = make(word_chars(), false), W = make(word_chars(), true);
    static const Variants s = make(space_chars(), false), S = make(space_chars(), true);
    // Any name other than the five listed yields \S; parse_escape passes only d, D, w, W, s and S.
    const Variants* v = &S;
    switch (name) {
        case 'd': v = &d; break;
        case 'D': v = &D; break;
        case 'w': v = &w; break;
        case 'W': v = &W; break;
        case 's': v = &s; break;
        default: break;
    }
    return case_insensitive ? v->folded : v->plain;
}

NodePtr make_node(NodeKind kind) { return std::make_unique<Node>(kind); }

// What an escape stands for.
struct Escape {
    enum class Kind { Char, Set, Assert } kind = Kind::Char;
    char32_t ch = 0;
    SetPtr set;
    bool shared = false;  // set is one of the built-in ones
    Assertion assertion = Assertion::BeginText;
};

// The ASCII punctuation blocks '!'..'/', ':'..'@', '['..'`' and '{'..'~'. Escaping any of these
// characters gives the character itself.
bool is_ascii_punctuation(char32_t c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

class Parser {
public:
    explicit Parser(std::u32string_view p) : p_(p) {}

    Result<Syntax> run();

private:
    // One open group: the alternatives finished so far and the sequence being built.
    struct Frame {
        std::vector<NodePtr> alternatives;
        std::vector<NodePtr> items;
        Flags outer_flags;   // restored when the group closes
        uint32_t group = 0;  // 0 for a group that captures nothing
        // Set right after a repetition operator, so a second one such as "a**" is refused.
        bool last_is_repeat = false;
    };

    // A peek that is false past the end of the pattern.
    bool at(size_t i, char32_t c) const { return i < p_.size() && p_[i] == c; }
    Frame& top() { return frames_.back(); }

    Result<void> parse_group_open();
    Result<void> parse_flags(size_t j);
    Result<void> close_group();
    Result<void> repeat(int min, int max);
    Result<void> parse_class();
    Result<Escape> parse_escape(bool in_class);
    Result<char32_t> parse_hex();
    Result<SetPtr> parse_property(bool negated);
    std::optional<std::pair<int, int>> try_counted_repeat();

    Result<void> push_item(NodePtr n);
    Result<void> push_assertion(Assertion a);
    NodePtr literal(char32_t c);
    NodePtr class_node(SetPtr set);
    Result<NodePtr> make_class(SetPtr set, bool shared);
    NodePtr finish_sequence(Frame& f);
    NodePtr finish_frame(Frame& f);
    Result<void> spend_ranges(const CharSet& s);

    std::u32string_view p_;
    size_t i_ = 0;
    Flags flags_;
    std::vector<Frame> frames_;
    Syntax syntax_;
    size_t nodes_ = 0;
    size_t ranges_ = 0;
};

Result<Syntax> Parser::run() {
    // The bottom frame stands for the whole pattern and is never popped by ')'.
    frames_.emplace_back();
    while (i_ < p_.size()) {
        char32_t c = p_[i_];
        Result<void> step;
        switch (c) {
            case '(': step = parse_group_open(); break;
            case ')': step = close_group(); break;
            case '|': {
                Frame& f = top();
                // '|' closes the current sequence as one alternative; the next one starts empty.
                f.alternatives.push_back(finish_sequence(f));
                ++i_;
                break;
            }
            case '*': ++i_; step = repeat(0, kUnbounded); break;
            case '+': ++i_; step = repeat(1, kUnbounded); break;
            case '?': ++i_; step = repeat(0, 1); break;
            case '{': {
                auto counts = try_counted_repeat();
                // A '{' that does not form a valid count stands for itself, e.g. "a{x".
                if (counts) {
                    step = repeat(counts->first, counts->second);
                } else {
                    ++i_;
                    step = push_item(literal(c));
                }
                break;
            }
            case '^':
                ++i_;
                // The flags current when the anchor is read decide between line and text anchors.
                step = push_assertion(flags_.multi_line ? Assertion::BeginLine : Assertion::BeginText);
                break;
            case '$':
                ++i_;
                step = push_assertion(flags_.multi_line ? Assertion::EndLine : Assertion::EndText);
                break;
            case '.':
                ++i_;
                step = push_item(make_node(flags_.dot_all ? NodeKind::AnyChar : NodeKind::AnyCharNotNL));
                break;
            case '[': step = parse_class(); break;
            case '\\': {
                auto e = parse_escape(false);
                if (!e) return e.take_error();
                if (e->kind == Escape::Kind::Char) {
                    step = push_item(literal(e->ch));
                } else if (e->kind == Escape::Kind::Set) {
                    auto n = make_class(e->set, e->shared);
                    if (!n) return n.take_error();
                    step = push_item(std::move(*n));
                } else {
                    step = push_assertion(e->assertion);
                }
                break;
            }
            default: ++i_; step = push_item(literal(c)); break;
        }
        if (!step) return step.take_error();
    }
    // Frames still open at the end mean a '(' was never closed.
    if (frames_.size() > 1) return fail("missing closing )");
    syntax_.root = finish_frame(frames_.back());
    return std::move(syntax_);
}

Result<void> Parser::push_item(NodePtr n) {
    // Each node pushed here counts against the cap, including groups and classes.
    if (++nodes_ > kMaxInstructions) return fail("pattern too large");
    top().items.push_back(std::move(n));
    // Cleared so that "a*b*" is allowed: the new item has not been repeated yet.
    top().last_is_repeat = false;
    return {};
}

Result<void> Parser::push_assertion(Assertion a) {
    NodePtr n = make_node(NodeKind::Assert);
    n->assertion = a;
    return push_item(std::move(n));
}

NodePtr Parser::literal(char32_t c) {
    // Under (?i), a character that has case variants becomes a class of itself and all its
    // variants, e.g. 'k' becomes a set that also holds 'K'. Characters without variants stay
    // literals.
    if (flags_.case_insensitive && next_case_variant(c) != c) {
        auto variants = std::make_shared<CharSet>();
        variants->add(c);
        for_each_case_variant(c, [&](char32_t v) { variants->add(v); });
        return class_node(std::move(variants));
    }
    NodePtr n = make_node(NodeKind::Literal);
    n->ch = c;
    return n;
}

NodePtr Parser::class_node(SetPtr set) {
    NodePtr n = make_node(NodeKind::Class);
    n->set = std::move(set);
    return n;
}

// A class from an escape outside brackets; the shared sets come with their case
// variants already, a property's set gets them here.
Result<NodePtr> Parser::make_class(SetPtr set, bool shared) {
    // Property sets get their case variants here, and the larger set is charged again against the
    // range cap.
    if (flags_.case_insensitive && !shared) {
        auto folded = std::make_shared<CharSet>(*set);
        folded->add_case_variants();
        if (auto r = spend_ranges(*folded); !r) return r.take_error();
        set = std::move(folded);
    }
    return class_node(std::move(set));
}

Result<void> Parser::spend_ranges(const CharSet& s) {
    ranges_ += s.ranges().size();
    if (ranges_ > kMaxClassRanges) return fail("pattern too large");
    return {};
}

NodePtr Parser::finish_sequence(Frame& f) {
    // The moved-from vector is cleared so the frame can be reused in a known state. An empty
    // sequence, such as the one after "a|", becomes an Empty node.
    std::vector<NodePtr> items = std::move(f.items);
    f.items.clear();
    f.last_is_repeat = false;
    if (items.empty()) return make_node(NodeKind::Empty);
    if (items.size() == 1) return std::move(items[0]);
    NodePtr n = make_node(NodeKind::Concat);
    n->children = std::move(items);
    return n;
}

NodePtr Parser::finish_frame(Frame& f) {
    NodePtr last = finish_sequence(f);
    // Without any '|' in the frame, its single sequence is the result.
    if (f.alternatives.empty()) return last;
    NodePtr n = make_node(NodeKind::Alternate);
    n->children = std::move(f.alternatives);
    n->children.push_back(std::move(last));
    return n;
}

Result<void> Parser::parse_group_open() {
    // Depth is checked before the frame is pushed, and max_nesting records the depth of the groups
    // enclosing the new one.
    if (frames_.size() > kMaxNesting) return fail("groups nested too deeply");
    syntax_.max_nesting = std::max(syntax_.max_nesting, frames_.size());
    size_t j = i_ + 1;
    Frame f;
    f.outer_flags = flags_;
    if (!at(j, '?')) {
        // Capture numbers follow the order of opening parentheses.
        f.group = ++syntax_.group_count;
        frames_.push_back(std::move(f));
        i_ = j;
        return {};
    }
    ++j;
    if (at(j, ':')) {
        frames_.push_back(std::move(f));
        i_ = j + 1;
        return {};
    }
    // "(?<=" and "(?<!" are tested before the named form "(?<name>", so look-behind is refused,
    // not read as a name.
    if (at(j, '=') || at(j, '!') || (at(j, '<') && (at(j + 1, '=') || at(j + 1, '!'))))
        return fail("look-around is not supported");
    if (at(j, 'P') && (at(j + 1, '=') || at(j + 1, '>'))) return fail("back-references are not supported");
    bool named = at(j, '<') || (at(j, 'P') && at(j + 1, '<'));
    if (!named) return parse_flags(j);
    j += at(j, 'P') ? 2 : 1;
    size_t begin = j;
    while (j < p_.size() && p_[j] != '>') {
        if (!is_group_name_char(p_[j])) return fail("invalid group name");
        ++j;
    }
    if (j >= p_.size()) return fail("missing > after a group name");
    // A name must be non-empty, must not start with a digit, and is checked against every earlier
    // name.
    if (j == begin || u_isdigit(static_cast<UChar32>(p_[begin]))) return fail("invalid group name");
    std::string name = utf8::encode(p_.substr(begin, j - begin));
    for (const NamedGroup& g : syntax_.names)
        if (g.name == name) return fail("duplicate group name");
    f.group = ++syntax_.group_count;
    syntax_.names.push_back({std::move(name), f.group});
    frames_.push_back(std::move(f));
    i_ = j + 1;
    return {};
}

// Inline flags "(?ims-U)" for the rest of the group, or "(?i:...)" for a group of their own.
Result<void> Parser::parse_flags(size_t j) {
    Flags next = flags_;
    bool negated = false, any = false, any_after_minus = false;
    for (;; ++j) {
        if (j >= p_.size()) return fail("missing closing )");
        char32_t c = p_[j];
        bool* flag = nullptr;
        switch (c) {
            case 'i': flag = &next.case_insensitive; break;
            case 'm': flag = &next.multi_line; break;
            case 's': flag = &next.dot_all; break;
            case 'U': flag = &next.ungreedy; break;
            case '-':
                if (negated) return fail("invalid flags");
                negated = true;
                continue;
            case ':':
            case ')': {
                if (!any || (negated && !any_after_minus)) return fail("invalid flags");
                if (c == ':') {
                    Frame f;
                    f.outer_flags = flags_;
                    frames_.push_back(std::move(f));
                }
                flags_ = next;
                i_ = j + 1;
                return {};
            }
            default: return fail("invalid or unsupported group");
        }
        *flag = !negated;
        any = true;
        any_after_minus = negated;
    }
}

Result<void> Parser::close_group() {
    if (frames_.size() == 1) return fail("unmatched )");
    // The frame is moved out before popping so its contents survive. The outer flags are restored
    // before the following atoms are read.
    Frame f = std::move(frames_.back());
    frames_.pop_back();
    NodePtr inner = finish_frame(f);
    flags_ = f.outer_flags;
    ++i_;
    if (f.group == 0) return push_item(std::move(inner));
    NodePtr n = make_node(NodeKind::Capture);
    n->group = f.group;
    n->children.push_back(std::move(inner));
    return push_item(std::move(n));
}

// Reads "{n}", "{n,}" or "{n,m}" at the current position; anything else is no repeat
// and the brace stands for itself.
std::optional<std::pair<int, int>> Parser::try_counted_repeat() {
    // Counts are clamped at 1,000,000 while digits are read, so long numbers cannot overflow;
    // repeat then refuses anything above kMaxRepeat. i_ moves only on success. For example, "{2,}"
    // yields (2, kUnbounded), while "{,3}" is no count.
    size_t j = i_ + 1;
    auto number = [&](int& out) {
        size_t begin = j;
        long v = 0;
        while (j < p_.size() && is_ascii_digit(p_[j])) {
            v = std::min<long>(v * 10 + static_cast<long>(p_[j] - '0'), 1'000'000);
            ++j;
        }
        out = static_cast<int>(v);
        return j > begin;
    };
    int min = 0, max = 0;
    if (!number(min)) return std::nullopt;
    if (at(j, '}')) {
        max = min;
    } else if (at(j, ',')) {
        ++j;
        if (at(j, '}')) max = kUnbounded;
        else if (!number(max) || !at(j, '}')) return std::nullopt;
    } else {
        return std::nullopt;
    }
    i_ = j + 1;
    return std::make_pair(min, max);
}

Result<void> Parser::repeat(int min, int max) {
    bool greedy = true;
    // A trailing '?' makes the repetition lazy.
    if (at(i_, '?')) {
        greedy = false;
        ++i_;
    }
    Frame& f = top();
    // Items are empty at the start of a pattern, group or alternative, so "*a", "(*" and "a|*"
    // fail.
    if (f.items.empty()) return fail("missing argument to repetition operator");
    if (f.last_is_repeat) return fail("bad repetition operator");
    if (min > kMaxRepeat || max > kMaxRepeat) return fail("bad repetition count");
    if (max != kUnbounded && min > max) return fail("bad repetition count");
    NodePtr n = make_node(NodeKind::Repeat);
    n->min = min;
    n->max = max;
    // (?U) swaps the meaning: "(?U)a*" is lazy and "(?U)a*?" is greedy.
    n->greedy = greedy != flags_.ungreedy;
    // The last item is replaced in place by a Repeat that wraps it.
    n->children.push_back(std::move(f.items.back()));
    f.items.back() = std::move(n);
    f.last_is_repeat = true;
    return {};
}

Result<void> Parser::parse_class() {
    ++i_;  // '['
    bool negated = false;
    if (at(i_, '^')) {
        negated = true;
        ++i_;
    }
    CharSet set;
    bool first = true;
    // One endpoint or member: a character, or a set from an escape.
    auto atom = [&](char32_t& ch, SetPtr& members) -> Result<void> {
        if (p_[i_] != '\\') {
            ch = p_[i_++];
            return {};
        }
        auto e = parse_escape(true);
        if (!e) return e.take_error();
        if (e->kind == Escape::Kind::Char) ch = e->ch;
        else members = e->set;
        return {};
    };
    for (;;) {
        if (i_ >= p_.size()) return fail("missing closing ]");
        // A ']' right after '[' or "[^" is a member, as in "[]a]".
        if (p_[i_] == ']' && !first) {
            ++i_;
            break;
        }
        first = false;
        char32_t lo = 0;
        SetPtr members;
        if (auto r = atom(lo, members); !r) return r;
        // '-' starts a range only when a character other than ']' follows it, so "[a-]" holds 'a'
        // and '-'.
        bool range = at(i_, '-') && i_ + 1 < p_.size() && p_[i_ + 1] != ']';
        if (members) {
            // A set from an escape cannot be a range endpoint, so "[\d-z]" and "[a-\d]" are
            // refused.
            if (range) return fail("bad character class range");
            set.add(*members);
            continue;
        }
        if (!range) {
            set.add(lo);
            continue;
        }
        ++i_;  // '-'
        char32_t hi = 0;
        if (auto r = atom(hi, members); !r) return r;
        if (members || hi < lo) return fail("bad character class range");
        set.add(lo, hi);
    }
    // Case variants are added before negation, so "(?i)[^a]" excludes both 'a' and 'A'.
    if (flags_.case_insensitive) set.add_case_variants();
    if (negated) set.negate();
    if (auto r = spend_ranges(set); !r) return r;
    NodePtr n = make_node(NodeKind::Class);
    n->set = std::make_shared<CharSet>(std::move(set));
    return push_item(std::move(n));
}

Result<Escape> Parser::parse_escape(bool in_class) {
    if (i_ + 1 >= p_.size()) return fail("trailing backslash");
    char32_t e = p_[i_ + 1];
    // The backslash and the character after it are consumed; \x and \p read further on their own.
    i_ += 2;
    Escape out;
    auto ch = [&](char32_t c) {
        out.ch = c;
        return out;
    };
    auto set = [&](SetPtr s) {
        out.kind = Escape::Kind::Set;
        out.set = std::move(s);
        return out;
    };
    auto assertion = [&](Assertion a) -> Result<Escape> {
        // Assertions such as \b are refused inside brackets.
        if (in_class) return fail("invalid escape in a character class");
        out.kind = Escape::Kind::Assert;
        out.assertion = a;
        return out;
    };
    switch (e) {
        case 'n': return ch('\n');
        case 't': return ch('\t');
        case 'r': return ch('\r');
        case 'f': return ch('\f');
        case 'v': return ch('\v');
        case 'a': return ch('\a');
        case 'x': {
            auto c = parse_hex();
            if (!c) return c.take_error();
            return ch(*c);
        }
        case 'd':
        case 'D':
        case 'w':
        case 'W':
        case 's':
        case 'S':
            out.shared = true;
            return set(shared_set(static_cast<char>(e), flags_.case_insensitive));
        case 'p':
        case 'P': {
            auto s = parse_property(e == 'P');
            if (!s) return s.take_error();
            return set(std::move(*s));
        }
        case 'b': return assertion(Assertion::WordBoundary);
        case 'B': return assertion(Assertion::NotWordBoundary);
        case 'A': return assertion(Assertion::BeginText);
        case 'z': return assertion(Assertion::EndText);
        default: break;
    }
    // \1 to \9 are refused as back-references. \0 and letters not listed fall through to the
    // invalid-escape error.
    if (e >= '1' && e <= '9') return fail("back-references are not supported");
    if (is_ascii_punctuation(e)) return ch(e);
    return fail("invalid escape");
}

// The digits after "\x": two hexadecimal digits, or any number of them in braces.
Result<char32_t> Parser::parse_hex() {
    // In braces, the value is checked against kMaxCodePoint after each digit, so it cannot
    // overflow; "\x{}" fails. The bare form takes exactly two digits, so at most 0xFF.
    if (at(i_, '{')) {
        size_t j = i_ + 1;
        uint32_t v = 0;
        while (j < p_.size() && hex_value(p_[j]) >= 0) {
            v = v * 16 + static_cast<uint32_t>(hex_value(p_[j]));
            if (v > kMaxCodePoint) return fail("invalid escape");
            ++j;
        }
        if (j == i_ + 1 || !at(j, '}')) return fail("invalid escape");
        i_ = j + 1;
        return static_cast<char32_t>(v);
    }
    if (i_ + 1 >= p_.size() || hex_value(p_[i_]) < 0 || hex_value(p_[i_ + 1]) < 0) return fail("invalid escape");
    auto v = static_cast<char32_t>(hex_value(p_[i_]) * 16 + hex_value(p_[i_ + 1]));
    i_ += 2;
    return v;
}

// "\pL", "\p{Name}" and their negations "\PL", "\P{Name}".
Result<SetPtr> Parser::parse_property(bool negated) {
    std::string name;
    if (at(i_, '{')) {
        // Names in braces must be ASCII. The bare form "\pL" takes the single next character as
        // the name.
        size_t end = p_.find('}', i_);
        if (end == std::u32string_view::npos) return fail("missing } after \\p");
        for (size_t j = i_ + 1; j < end; ++j) {
            if (p_[j] >= 0x80) return fail("unknown property name");
            name += static_cast<char>(p_[j]);
        }
        i_ = end + 1;
    } else {
        if (i_ >= p_.size() || p_[i_] >= 0x80) return fail("unknown property name");
        name = static_cast<char>(p_[i_++]);
    }
    std::optional<CharSet> s = property_chars(name);
    if (!s) return fail("unknown property name");
    // Negation comes before charging, so the ranges of the negated set are the ones counted.
    if (negated) s->negate();
    if (auto r = spend_ranges(*s); !r) return r.take_error();
    return SetPtr(std::make_shared<CharSet>(std::move(*s)));
}

}  // namespace

// Letters, digits and '_'; parse_group_open also forbids a leading digit.
bool is_group_name_char(char32_t c) {
    return c == '_' || is_alphabetic(c) || u_isdigit(static_cast<UChar32>(c));
}

Result<Syntax> parse(std::string_view pattern) {
    // Validation comes first, so decode only sees valid UTF-8; all parser positions are code point
    // indexes.
    if (!utf8::is_valid(pattern)) return fail("pattern is not valid UTF-8");
    std::u32string chars = utf8::decode(pattern);
    return Parser(chars).run();
}

}  // namespace kestrin::regex
