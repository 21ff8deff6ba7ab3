#include "regex/regex.h"

#include <algorithm>
#include <cstring>

#include "regex/backtracker.h"
#include "regex/class_run.h"
#include "regex/compiler.h"
#include "regex/dfa.h"
#include "regex/parser.h"
#include "regex/pike_vm.h"
#include "regex/prefilter.h"
#include "regex/program.h"
#include "support/large_stack.h"

namespace kestrin::regex {

struct Regex::Matchers {
    Matchers(Program fwd, Program rev, Prefilter pf)
        : forward(std::move(fwd)), reversed(std::move(rev)), prefilter(std::move(pf)) {}

    Program forward;
    Program reversed;
    Prefilter prefilter;
    // Made on first use: most patterns only ever meet short texts.
    std::unique_ptr<PikeVm> pike;
    std::unique_ptr<Backtracker> backtracker;
    std::unique_ptr<Dfa> dfa;
    std::unique_ptr<Dfa> reverse_dfa;

    const Prefilter* skip() const { return prefilter.active() ? &prefilter : nullptr; }
    PikeVm& pike_vm() {
        if (!pike) pike = std::make_unique<PikeVm>(forward);
        return *pike;
    }
    Backtracker& backtracking() {
        if (!backtracker) backtracker = std::make_unique<Backtracker>(forward);
        return *backtracker;
    }
    // Both automata, or null when the program's alphabet is too large for them.
    Dfa* forward_dfa() {
        if (!dfa) {
            dfa = std::make_unique<Dfa>(forward, true);
            reverse_dfa = std::make_unique<Dfa>(reversed, false);
        }
        return dfa->usable() && reverse_dfa->usable() ? dfa.get() : nullptr;
    }
};

Regex::Regex() = default;
Regex::~Regex() = default;

namespace {

// Nesting up to which the walks over the syntax tree run on the caller's stack; a
// deeper tree gets a thread with a stack large enough for the deepest one allowed.
constexpr size_t kShallowNesting = 64;
constexpr size_t kDeepTreeStack = size_t{64} << 20;

// Texts up to this length are searched with the backtracker, when its memory allows.
// Beyond it the automaton is faster, also where an iteration searches the rest of the
// text again and again.
constexpr size_t kShortText = 4096;

}  // namespace

Result<std::unique_ptr<Regex>> Regex::compile(std::string_view pattern) {
    auto syntax = parse(pattern);
    if (!syntax) return syntax.take_error();
    Result<std::unique_ptr<Regex>> result = fail("");
    auto build = [&] { result = from_syntax(*syntax); };
    if (syntax->max_nesting > kShallowNesting) run_on_large_stack(kDeepTreeStack, build);
    else build();
    return result;
}

Result<std::unique_ptr<Regex>> Regex::from_syntax(Syntax& syntax) {
    auto forward = regex::compile(syntax, false);
    if (!forward) return forward.take_error();
    auto reversed = regex::compile(syntax, true);
    if (!reversed) return reversed.take_error();
    std::unique_ptr<Regex> re(new Regex());
    re->group_count_ = syntax.group_count;
    re->names_ = std::move(syntax.names);
    std::string literal;
    if (is_plain_literal(syntax, literal)) re->literal_ = std::move(literal);
    if (auto run = ClassRun::of(syntax)) re->run_ = std::make_unique<ClassRun>(std::move(*run));
    re->m_ = std::make_unique<Matchers>(std::move(*forward), std::move(*reversed), Prefilter::for_pattern(syntax));
    return re;
}

std::optional<uint32_t> Regex::group_number(std::string_view name) const {
    for (const NamedGroup& g : names_)
        if (g.name == name) return g.group;
    return std::nullopt;
}

// The backtracker where the text is short enough for it, else the Pike VM.
bool Regex::search_nfa(const Search& s, Slots slots, Engine engine) {
    const Prefilter* skip = s.anchored ? nullptr : m_->skip();
    if (engine != Engine::PikeVm && Backtracker::fits(m_->forward, s.limit - s.start))
        return m_->backtracking().search(s, skip, slots);
    return m_->pike_vm().search(s, skip, slots);
}

bool Regex::is_match(std::string_view text, Engine engine) {
    if (literal_ && engine == Engine::Auto)
        return memmem(text.data(), text.size(), literal_->data(), literal_->size()) != nullptr;
    if (run_ && engine == Engine::Auto) {
        size_t begin, end;
        return run_->find(text, 0, m_->skip(), begin, end);
    }
    Search s{text, 0, text.size()};
    s.earliest = true;
    bool small = text.size() <= kShortText && Backtracker::fits(m_->forward, text.size());
    if ((engine == Engine::Auto && !small) || engine == Engine::Dfa) {
        if (Dfa* dfa = m_->forward_dfa()) {
            size_t end = 0;
            Dfa::Outcome o = dfa->search_forward(text, 0, true, m_->skip(), end);
            if (o != Dfa::Outcome::GaveUp) return o == Dfa::Outcome::Match;
        }
        engine = Engine::PikeVm;
    }
    return search_nfa(s, Slots(), engine);
}

bool Regex::find(std::string_view text, size_t start, Slots slots, Engine engine) {
    if (start > text.size()) return false;
    if (literal_ && engine == Engine::Auto) {
        const void* hit = memmem(text.data() + start, text.size() - start, literal_->data(), literal_->size());
        if (hit == nullptr) return false;
        slots[0] = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
        slots[1] = slots[0] + literal_->size();
        return true;
    }
    if (run_ && engine == Engine::Auto) return run_->find(text, start, m_->skip(), slots[0], slots[1]);
    size_t span = text.size() - start;
    bool small = span <= kShortText && Backtracker::fits(m_->forward, span);
    if ((engine == Engine::Auto && !small) || engine == Engine::Dfa) {
        bool gave_up = false;
        bool found = find_with_dfa(text, start, slots, gave_up);
        if (!gave_up) return found;
        engine = Engine::PikeVm;
    }
    return search_nfa(Search{text, start, text.size()}, slots, engine);
}

// The bounds from the two automata, then the groups from a run over the match alone.
bool Regex::find_with_dfa(std::string_view text, size_t start, Slots slots, bool& gave_up) {
    Dfa* dfa = m_->forward_dfa();
    if (dfa == nullptr) {
        gave_up = true;
        return false;
    }
    size_t end = 0, begin = 0;
    Dfa::Outcome o = dfa->search_forward(text, start, false, m_->skip(), end);
    if (o == Dfa::Outcome::NoMatch) return false;
    if (o == Dfa::Outcome::Match) o = m_->reverse_dfa->search_reverse(text, end, start, begin);
    if (o != Dfa::Outcome::Match) {
        gave_up = true;
        return false;
    }
    if (slots.size() <= 2) {
        slots[0] = begin;
        slots[1] = end;
        return true;
    }
    Search within{text, begin, end};
    within.anchored = true;
    within.must_end_at_limit = true;
    return search_nfa(within, slots, Engine::Auto);
}

}  // namespace kestrin::regex
