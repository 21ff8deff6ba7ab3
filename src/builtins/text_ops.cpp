/*
 * Implements substring search, splitting, character reversal and replacement over UTF-8 text. All
 * searching goes through `find_text`, a `memmem` wrapper with a start offset. The split, count and
 * replace loops restart each search just past the previous match. Reversal and empty-pattern
 * replacement step by whole characters with `utf8::decode_next`.
 */
#include "builtins/text_ops.h"

#include <string.h>  // memmem

#include "support/char_class.h"
#include "platform/memory_limit.h"
#include "support/utf8.h"

namespace kestrin {
namespace {

// How many times `from` occurs in `text` (non-empty `from`, non-overlapping).
size_t count_occurrences(std::string_view text, std::string_view from) {
    size_t count = 0;
    // Restarting after the whole match keeps matches apart: "aaaa" holds "aa" twice, not three
    // times.
    for (size_t at = find_text(text, from); at != std::string_view::npos;
         at = find_text(text, from, at + from.size()))
        ++count;
    return count;
}

}  // namespace

size_t find_text(std::string_view text, std::string_view needle, size_t from) {
    if (from > text.size()) return std::string_view::npos;
    if (needle.empty()) return from;
    // glibc's memmem stays linear (two-way search for long needles), unlike a naive scan.
    const void* hit = memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : std::string_view::npos;
}

std::vector<Value> split_text(std::string_view text, std::string_view separator) {
    std::vector<Value> pieces;
    size_t from = 0;
    for (size_t at = find_text(text, separator); at != std::string_view::npos;
         at = find_text(text, separator, from)) {
        pieces.push_back(Value::string(text.substr(from, at - from)));
        from = at + separator.size();
    }
    // The piece after the last match is always added, so n matches give n + 1 pieces.
    pieces.push_back(Value::string(text.substr(from)));
    return pieces;
}

std::string reverse_chars(std::string_view text) {
    std::string out(text.size(), '\0');
    size_t pos = 0;
    while (pos < text.size()) {
        size_t start = pos;
        utf8::decode_next(text, pos);
        // A character at [start, pos) lands at the mirrored place [size - pos, size - start): in
        // "aé", 'a' goes to byte 2 and the two bytes of 'é' to bytes 0 and 1.
        text.copy(out.data() + (text.size() - pos), pos - start, start);
    }
    return out;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    // The result's size is known before it is built, so a request that cannot fit
    // fails at once instead of after filling the memory.
    size_t matches = from.empty() ? utf8::char_count(text) + 1 : count_occurrences(text, from);
    size_t removed = matches * from.size();
    require_memory(matches, to.size());
    // The final size: replacing "." by "::" in "a.b.c" gives 5 - 2 + 2 * 2 = 7 bytes, "a::b::c".
    require_memory(text.size() - removed + matches * to.size(), 1);
    std::string out;
    out.reserve(text.size() - removed + matches * to.size());
    if (from.empty()) {
        size_t pos = 0;
        while (pos < text.size()) {
            size_t start = pos;
            utf8::decode_next(text, pos);
            out += to;
            out += text.substr(start, pos - start);
        }
        out += to;
        return out;
    }
    size_t rest = 0;
    for (size_t at = find_text(text, from); at != std::string_view::npos; at = find_text(text, from, rest)) {
        out += text.substr(rest, at - rest);
        out += to;
        rest = at + from.size();
    }
    out += text.substr(rest);
    return out;
}

}  // namespace kestrin
