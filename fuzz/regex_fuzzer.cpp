// libFuzzer target for the regex engine. The first byte gives the pattern's length,
// the pattern follows, the rest is the text. For every pattern that compiles:
//   - the matchers (Pike VM, backtracker, DFA) must agree on every match of the text
//     and on its groups, on any bytes, valid UTF-8 or not;
//   - on ASCII patterns and texts, the matches and groups must agree with RE2's where
//     the two engines define the syntax alike;
//   - the builtins run on it too, with the text as a replacement, and must agree
//     with the engine on whether there is a match.
// A disagreement traps, so libFuzzer keeps the input.
#include <re2/re2.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "builtins/builtins.h"
#include "regex/regex.h"
#include "runtime/value.h"
#include "support/utf8.h"

namespace {

using kestrin::regex::kNoPos;
using kestrin::regex::Regex;

constexpr Regex::Engine kEngines[] = {Regex::Engine::PikeVm, Regex::Engine::Backtracker, Regex::Engine::Dfa,
                                      Regex::Engine::Auto};

void check(bool ok) {
    if (!ok) __builtin_trap();
}

bool is_ascii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// Where RE2 reads the same pattern differently, or cannot read it.
bool re2_comparable(std::string_view pattern, std::string_view text) {
    if (!is_ascii(pattern) || !is_ascii(text)) return false;
    if (text.find('\v') != std::string_view::npos) return false;  // \s differs on it
    if (pattern.find("[:") != std::string_view::npos) return false;  // POSIX classes
    if (pattern.find("(?<") != std::string_view::npos) return false;  // named groups in this form
    // This RE2 version loses the case variants of a (?i) literal that it merges with
    // other alternatives into one class: [ab]|(?i:A) does not match "A".
    if (pattern.find("(?i") != std::string_view::npos && pattern.find('|') != std::string_view::npos) return false;
    // It also reads a count with a leading zero, as in a{00}, as "never matches".
    for (size_t i = 0; i + 2 < pattern.size(); ++i)
        if ((pattern[i] == '{' || pattern[i] == ',') && pattern[i + 1] == '0' && pattern[i + 2] >= '0' &&
            pattern[i + 2] <= '9')
            return false;
    return true;
}

// The position after the character at `pos`.
size_t next_char(std::string_view text, size_t pos) {
    kestrin::utf8::decode_next(text, pos);
    return pos;
}

// Start positions that a match iteration visits, with the engine's own matches.
std::vector<size_t> all_slots(Regex& re, std::string_view text, Regex::Engine engine, std::vector<size_t>& starts) {
    std::vector<size_t> out;
    std::vector<size_t> slots(2 * (re.group_count() + 1));
    size_t pos = 0, previous_end = kNoPos;
    int guard = 0;
    while (pos <= text.size() && ++guard < 64) {
        starts.push_back(pos);
        std::fill(slots.begin(), slots.end(), kNoPos);
        if (!re.find(text, pos, slots, engine)) {
            out.push_back(kNoPos);
            break;
        }
        check(slots[0] >= pos && slots[0] <= slots[1] && slots[1] <= text.size());
        out.insert(out.end(), slots.begin(), slots.end());
        if (slots[0] == slots[1] && slots[0] == previous_end) {
            if (slots[0] >= text.size()) break;
            pos = next_char(text, slots[0]);
            continue;
        }
        previous_end = slots[1];
        pos = slots[1];
    }
    return out;
}

void compare_with_re2(std::string_view pattern, std::string_view text, Regex& re, const std::vector<size_t>& ours,
                      const std::vector<size_t>& starts) {
    RE2::Options options;
    options.set_log_errors(false);
    RE2 oracle(re2::StringPiece(pattern.data(), pattern.size()), options);
    if (!oracle.ok()) return;
    if (static_cast<uint32_t>(oracle.NumberOfCapturingGroups()) != re.group_count()) __builtin_trap();
    size_t n = re.group_count() + 1;
    std::vector<re2::StringPiece> groups(n);
    size_t at = 0;
    for (size_t start : starts) {
        bool found = oracle.Match(re2::StringPiece(text.data(), text.size()), start, text.size(), RE2::UNANCHORED,
                                  groups.data(), static_cast<int>(n));
        if (!found) {
            check(ours[at] == kNoPos);
            return;
        }
        for (size_t g = 0; g < n; ++g) {
            size_t b = groups[g].data() ? static_cast<size_t>(groups[g].data() - text.data()) : kNoPos;
            size_t e = groups[g].data() ? b + groups[g].size() : kNoPos;
            check(ours[at + 2 * g] == b && ours[at + 2 * g + 1] == e);
        }
        at += 2 * n;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t pattern_length = std::min<size_t>(data[0], size - 1);
    std::string_view pattern(reinterpret_cast<const char*>(data + 1), pattern_length);
    std::string_view text(reinterpret_cast<const char*>(data + 1 + pattern_length), size - 1 - pattern_length);

    auto compiled = Regex::compile(pattern);
    if (!compiled) return 0;
    Regex& re = **compiled;

    std::vector<size_t> starts;
    std::vector<size_t> reference = all_slots(re, text, Regex::Engine::PikeVm, starts);
    bool any = reference[0] != kNoPos;
    for (Regex::Engine engine : kEngines) {
        std::vector<size_t> other_starts;
        check(all_slots(re, text, engine, other_starts) == reference);
        check(re.is_match(text, engine) == any);
    }
    if (re2_comparable(pattern, text)) compare_with_re2(pattern, text, re, reference, starts);

    std::vector<kestrin::Value> args{kestrin::Value::string(pattern), kestrin::Value::string(text),
                                     kestrin::Value::string(text)};
    auto matched = kestrin::call_builtin("regex_match", args);
    check(matched && matched->is_bool() && matched->as_bool() == any);
    auto all = kestrin::call_builtin("regex_find_all", args);
    check(all && all->is_list() && all->list_items().empty() == !any);
    auto replaced = kestrin::call_builtin("regex_replace", args);
    check(replaced && replaced->is_string());
    return 0;
}
