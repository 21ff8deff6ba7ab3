/*
 * Builds generated C text from patterns. fill puts parts into the "{}" holes in order, and
 * comma_joined builds the argument lists that often go into those holes.
 */
#include "native/fill.h"

#include <cassert>

namespace kestrin::native {

std::string fill(std::string_view pattern, std::initializer_list<std::string_view> parts) {
    std::string out;
    size_t size = pattern.size();
    for (std::string_view part : parts) size += part.size();
    // The pattern's size plus every part's size is a little more than the result needs, because
    // each hole's two characters are counted. One reservation is therefore enough for the whole
    // result.
    out.reserve(size);

    auto next = parts.begin();
    size_t pos = 0;
    while (true) {
        // Each search starts after the last hole filled, so a part that itself contains "{}" is
        // copied as it is and never filled.
        size_t hole = pattern.find("{}", pos);
        if (hole == std::string_view::npos) break;
        assert(next != parts.end() && "more holes than parts");
        out.append(pattern.substr(pos, hole - pos));
        out.append(*next++);
        pos = hole + 2;
    }
    assert(next == parts.end() && "more parts than holes");
    out.append(pattern.substr(pos));
    return out;
}

std::string comma_joined(const std::vector<std::string>& texts) {
    std::string out;
    for (size_t k = 0; k < texts.size(); ++k) {
        // A separator goes before every text except the first: {"a", "b"} gives "a, b", and an
        // empty list gives "".
        if (k > 0) out += ", ";
        out += texts[k];
    }
    return out;
}

}  // namespace kestrin::native
