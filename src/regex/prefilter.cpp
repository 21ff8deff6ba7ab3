/*
 * Builds a Prefilter from a pattern's syntax tree and uses it to skip through text. `for_pattern`
 * first tries a literal that every match begins with (one byte is found with memchr, longer with
 * memmem). Failing that, it tries the set of UTF-8 lead bytes of the characters a match can begin
 * with. A pattern that can match empty, too broad a byte set or a failed walk leaves the None
 * kind, whose `next` returns `from` unchanged. The tree walks share Walk's `ok` flag, which turns
 * false for good once the native stack runs short, and `for_pattern` checks it after each walk.
 */
#include "regex/prefilter.h"

#include <cstring>

#include "regex/compiler.h"
#include "regex/search.h"
#include "support/stack_limit.h"
#include "support/utf8.h"

namespace kestrin::regex {
namespace {

// A walk that gives up (and so offers no skipping) when the stack runs short.
struct Walk {
    bool ok = true;

    bool stack_short() {
        // Once set false, ok stays false, so every later call also returns at once.
        if (native_stack_nearly_exhausted(kStackReserve)) ok = false;
        return !ok;
    }

    // Whether `n` can match without consuming a character.
    bool nullable(const Node& n) {
        // Answering true on a short stack errs toward "may be empty", which grants no skipping.
        if (stack_short()) return true;
        switch (n.kind) {
            case NodeKind::Empty:
            case NodeKind::Assert: return true;
            case NodeKind::Literal:
            case NodeKind::Class:
            case NodeKind::AnyChar:
            case NodeKind::AnyCharNotNL: return false;
            case NodeKind::Capture: return nullable(*n.children[0]);
            case NodeKind::Concat:
                for (const NodePtr& c : n.children)
                    if (!nullable(*c)) return false;
                return true;
            case NodeKind::Alternate:
                for (const NodePtr& c : n.children)
                    if (nullable(*c)) return true;
                return false;
            case NodeKind::Repeat: return n.min == 0 || nullable(*n.children[0]);
        }
        return true;
    }

    // Adds every character that can be the first one `n` consumes.
    void first_chars(const Node& n, CharSet& out) {
        if (stack_short()) return;
        switch (n.kind) {
            case NodeKind::Empty:
            case NodeKind::Assert: return;
            case NodeKind::Literal: out.add(n.ch); return;
            case NodeKind::Class: out.add(*n.set); return;
            case NodeKind::AnyChar: out.add(0, kMaxCodePoint); return;
            case NodeKind::AnyCharNotNL:
                // Every character except line feed, as two ranges.
                out.add(0, '\n' - 1);
                out.add('\n' + 1, kMaxCodePoint);
                return;
            case NodeKind::Capture: first_chars(*n.children[0], out); return;
            case NodeKind::Concat:
                for (const NodePtr& c : n.children) {
                    first_chars(*c, out);
                    // A child that may be empty lets the next child's first characters count too.
                    // For ab?c the set is {a}; for a?b it is {a, b}.
                    if (!nullable(*c)) return;
                }
                return;
            case NodeKind::Alternate:
                for (const NodePtr& c : n.children) first_chars(*c, out);
                return;
            case NodeKind::Repeat:
                // Even with min 0 the body's first characters are added, since the body may run.
                // Only max 0 means it never consumes.
                if (n.max != 0) first_chars(*n.children[0], out);
                return;
        }
    }

    // Appends the literal text `n` begins with; true when `n` is that literal and
    // nothing more (so what follows it may extend the prefix).
    bool literal_prefix(const Node& n, std::string& out) {
        if (stack_short()) return false;
        switch (n.kind) {
            case NodeKind::Literal:
                if (n.ch == 0xFFFD) return false;  // also stands for stray bytes
                utf8::append(out, n.ch);
                return true;
            // An assertion consumes nothing, so the literal may go on past it.
            case NodeKind::Assert: return true;
            case NodeKind::Capture: return literal_prefix(*n.children[0], out);
            case NodeKind::Concat:
                for (const NodePtr& c : n.children)
                    if (!literal_prefix(*c, out)) return false;
                return true;
            // Any other node stops the prefix and returns false. Text already appended stays in
            // out.
            default: return false;
        }
    }
};

// Adds the first bytes of the UTF-8 forms of the characters in [lo, hi].
void add_lead_bytes(char32_t lo, char32_t hi, std::array<bool, 256>& bytes) {
    struct Band {
        char32_t lo, hi;
        int shift;
        unsigned char tag;
    };
    static constexpr Band bands[] = {
        {0, 0x7F, 0, 0x00}, {0x80, 0x7FF, 6, 0xC0}, {0x800, 0xFFFF, 12, 0xE0}, {0x10000, 0x10FFFF, 18, 0xF0}};
    for (const Band& b : bands) {
        // Each band's range is clipped and shifted to get lead bytes. For [0x41, 0x100], the
        // one-byte band gives 0x41–0x7F. The two-byte band covers 0x80–0x100, which shifted by 6
        // is 2–4, and with tag 0xC0 gives 0xC2–0xC4.
        char32_t l = std::max(lo, b.lo), h = std::min(hi, b.hi);
        if (l > h) continue;
        for (char32_t lead = l >> b.shift; lead <= (h >> b.shift); ++lead) bytes[b.tag | lead] = true;
    }
}

}  // namespace

Prefilter Prefilter::for_pattern(const Syntax& syntax) {
    Prefilter p;
    Walk walk;
    std::string prefix;
    // The return value is ignored. Whatever was appended before the walk stopped is still a prefix
    // of every match.
    walk.literal_prefix(*syntax.root, prefix);
    if (!walk.ok) return Prefilter();
    if (!prefix.empty()) {
        p.kind_ = prefix.size() == 1 ? Kind::Byte : Kind::Literal;
        p.prefix_ = std::move(prefix);
        return p;
    }
    // A pattern that can match empty may match at any position, so none can be skipped.
    if (walk.nullable(*syntax.root) || !walk.ok) return Prefilter();
    CharSet first;
    walk.first_chars(*syntax.root, first);
    // U+FFFD also stands for stray bytes, which may sit inside a character.
    if (!walk.ok || first.contains(0xFFFD)) return Prefilter();
    // Only the lead bytes are recorded, since `next` tests one byte per position.
    for (const CharRange& r : first.ranges()) add_lead_bytes(r.lo, r.hi, p.first_bytes_);
    size_t count = 0;
    for (bool b : p.first_bytes_) count += b;
    if (count > 160) return Prefilter();  // too common to be worth a separate scan
    p.kind_ = Kind::ByteSet;
    return p;
}

size_t Prefilter::next(std::string_view text, size_t from) const {
    // Past the end, even the None kind reports kNoPos.
    if (from >= text.size()) return kNoPos;
    const char* base = text.data();
    size_t left = text.size() - from;
    switch (kind_) {
        case Kind::None: return from;
        case Kind::Byte: {
            const void* hit = std::memchr(base + from, static_cast<unsigned char>(prefix_[0]), left);
            return hit ? static_cast<size_t>(static_cast<const char*>(hit) - base) : kNoPos;
        }
        case Kind::Literal: {
            const void* hit = memmem(base + from, left, prefix_.data(), prefix_.size());
            return hit ? static_cast<size_t>(static_cast<const char*>(hit) - base) : kNoPos;
        }
        case Kind::ByteSet: {
            const auto* p = reinterpret_cast<const unsigned char*>(base);
            for (size_t i = from; i < text.size(); ++i)
                if (first_bytes_[p[i]]) return i;
            return kNoPos;
        }
    }
    return kNoPos;
}

// Only a single Literal root, or a Concat whose children are all such Literals, counts. Otherwise
// the result is false, and text may be partly filled.
bool is_plain_literal(const Syntax& syntax, std::string& text) {
    const Node& root = *syntax.root;
    text.clear();
    // U+FFFD also stands for stray bytes, which no byte search finds.
    auto plain = [](const Node& n) { return n.kind == NodeKind::Literal && n.ch != 0xFFFD; };
    if (plain(root)) {
        utf8::append(text, root.ch);
        return true;
    }
    if (root.kind != NodeKind::Concat) return false;
    for (const NodePtr& c : root.children) {
        if (!plain(*c)) return false;
        utf8::append(text, c->ch);
    }
    return true;
}

}  // namespace kestrin::regex
