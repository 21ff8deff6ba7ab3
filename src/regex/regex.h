// The regular-expression engine: Perl-like syntax over Unicode text, leftmost-first
// matches, and searches in time linear in the text.
//
// A pattern compiles once into an instruction program (and its reversal). A search
// picks its matcher: a plain literal is found with memmem, a run of one class (\w+)
// with one scan; short texts go to the
// backtracker, which gives the groups directly; longer ones to the lazy DFA, which
// finds where the match ends and, on the reversed program, where it begins, after
// which the groups (when asked for) come from a run over the match alone. The Pike VM
// takes over whenever the DFA gives up.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "regex/search.h"
#include "regex/syntax.h"
#include "support/result.h"

namespace kestrin::regex {

struct Program;
class Prefilter;
class ClassRun;

class Regex {
public:
    // The matcher a search uses; anything but Auto is for tests that compare them.
    enum class Engine { Auto, PikeVm, Backtracker, Dfa };

    // Compiles `pattern` (UTF-8); the error says why it is refused.
    static Result<std::unique_ptr<Regex>> compile(std::string_view pattern);
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // Number of capture groups, the whole match not counted.
    uint32_t group_count() const { return group_count_; }
    // The number of the group called `name`, if there is one.
    std::optional<uint32_t> group_number(std::string_view name) const;

    // Whether the pattern matches anywhere in `text`.
    bool is_match(std::string_view text, Engine engine = Engine::Auto);

    // The leftmost-first match that begins at or after `start` (a character boundary).
    // Fills slots[0..1] with its bounds and the following pairs with those of groups
    // 1, 2, ... as far as `slots` reaches (at most 2 * (group_count() + 1) of them).
    bool find(std::string_view text, size_t start, Slots slots, Engine engine = Engine::Auto);

private:
    Regex();
    static Result<std::unique_ptr<Regex>> from_syntax(Syntax& syntax);
    bool find_with_dfa(std::string_view text, size_t start, Slots slots, bool& gave_up);
    bool search_nfa(const Search& s, Slots slots, Engine engine);

    struct Matchers;
    uint32_t group_count_ = 0;
    std::vector<NamedGroup> names_;
    std::optional<std::string> literal_;  // set when the pattern is a plain literal text
    std::unique_ptr<ClassRun> run_;       // set when the pattern is one class repeated
    std::unique_ptr<Matchers> m_;
};

}  // namespace kestrin::regex
