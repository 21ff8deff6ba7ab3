// Patterns that are one class repeated greedily, at least some number of times:
// \w+, \d+, \s+, [a-z]{2,}. Their leftmost-first match is the first run of members
// that is long enough, taken whole, which one scan finds.
#pragma once

#include <optional>
#include <string_view>

#include "regex/prefilter.h"
#include "regex/program.h"
#include "regex/syntax.h"

namespace kestrin::regex {

class ClassRun {
public:
    // The run `syntax` stands for, if it is one.
    static std::optional<ClassRun> of(const Syntax& syntax);

    // The first run of at least min_ members that begins at or after `start`.
    bool find(std::string_view text, size_t start, const Prefilter* prefilter, size_t& begin, size_t& end) const;

private:
    ClassTable members_;
    int min_ = 1;
};

}  // namespace kestrin::regex
