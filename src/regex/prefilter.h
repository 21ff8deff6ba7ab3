// Skipping ahead to the places where a match can begin, without running a matcher:
// a required literal prefix (memchr, memmem) or the set of bytes a match can begin with.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "regex/syntax.h"

namespace kestrin::regex {

class Prefilter {
public:
    static Prefilter for_pattern(const Syntax& syntax);

    bool active() const { return kind_ != Kind::None; }
    // The first position at or after `from` where a match may begin, or kNoPos.
    size_t next(std::string_view text, size_t from) const;

    // The literal every match begins with (empty when there is none).
    const std::string& prefix() const { return prefix_; }

private:
    enum class Kind { None, Byte, Literal, ByteSet };
    Kind kind_ = Kind::None;
    std::string prefix_;
    std::array<bool, 256> first_bytes_{};
};

// Whether the whole pattern is a plain literal text (no groups, assertions or
// classes); `text` receives it.
bool is_plain_literal(const Syntax& syntax, std::string& text);

}  // namespace kestrin::regex
