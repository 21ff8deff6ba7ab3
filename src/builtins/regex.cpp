// Regular-expression builtins: regex_match, regex_find, regex_find_all, regex_replace.
// An invalid pattern gives null; the engine lives in src/regex.

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "builtins/families.h"
#include "regex/parser.h"
#include "regex/regex.h"
#include "support/utf8.h"

namespace kestrin {
namespace {

using regex::kNoPos;
using regex::Regex;

// The compiled patterns last used on this thread, by pattern text, so that a pattern
// in a loop compiles once. Invalid patterns are not kept.
class PatternCache {
public:
    Regex* get(std::string_view pattern) {
        ++clock_;
        for (Entry& e : entries_)
            if (e.pattern == pattern) {
                e.last_use = clock_;
                return e.regex.get();
            }
        auto compiled = Regex::compile(pattern);
        if (!compiled) return nullptr;
        Entry fresh{std::string(pattern), std::move(*compiled), clock_};
        if (entries_.size() < kCapacity) {
            entries_.push_back(std::move(fresh));
            return entries_.back().regex.get();
        }
        auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                       [](const Entry& a, const Entry& b) { return a.last_use < b.last_use; });
        *oldest = std::move(fresh);
        return oldest->regex.get();
    }

private:
    static constexpr size_t kCapacity = 32;
    struct Entry {
        std::string pattern;
        std::unique_ptr<Regex> regex;
        uint64_t last_use;
    };
    std::vector<Entry> entries_;
    uint64_t clock_ = 0;
};

Regex* compiled(std::string_view pattern) {
    thread_local PatternCache cache;
    return cache.get(pattern);
}

// Where an iteration over the matches of a text stands.
struct MatchCursor {
    size_t pos = 0;               // where the next search starts
    size_t previous_end = kNoPos;  // where the last reported match ended
};

// The next match of an iteration: an empty match right where the previous one ended
// is passed over, and the search goes on one character further, so matches never
// overlap and the iteration always moves on.
bool next_match(Regex& re, std::string_view text, MatchCursor& cursor, regex::Slots slots) {
    while (cursor.pos <= text.size()) {
        if (!re.find(text, cursor.pos, slots)) return false;
        size_t begin = slots[0], end = slots[1];
        if (begin == end && begin == cursor.previous_end) {
            if (begin >= text.size()) return false;
            size_t next = begin;
            utf8::decode_next(text, next);
            cursor.pos = next;
            continue;
        }
        cursor.previous_end = end;
        cursor.pos = end;
        return true;
    }
    return false;
}

Value match_to_string(std::string_view text, regex::Slots slots) {
    return Value::string(text.substr(slots[0], slots[1] - slots[0]));
}

std::vector<Value> collect_match_values(Regex& re, std::string_view text) {
    std::vector<Value> out;
    std::array<size_t, 2> slots{};
    MatchCursor cursor;
    while (next_match(re, text, cursor, slots)) out.push_back(match_to_string(text, slots));
    return out;
}

// A replacement text cut into literal pieces and group references.
struct Replacement {
    struct Piece {
        std::string_view text;  // copied as it stands when group is kNoGroup
        uint32_t group;
    };
    static constexpr uint32_t kNoGroup = UINT32_MAX;   // a literal piece
    static constexpr uint32_t kMissing = UINT32_MAX - 1;  // a group that does not exist
    std::vector<Piece> pieces;
    uint32_t highest_group = 0;
};

// The group a reference names: all ASCII digits are a number, anything else a name.
uint32_t referenced_group(const Regex& re, std::string_view name) {
    bool number = true;
    uint64_t value = 0;
    for (char c : name) {
        if (c < '0' || c > '9') {
            number = false;
            break;
        }
        value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(c - '0'), UINT32_MAX);
    }
    if (number) return value <= re.group_count() ? static_cast<uint32_t>(value) : Replacement::kMissing;
    return re.group_number(name).value_or(Replacement::kMissing);
}

// The end of the longest run of letters, digits and underscores from `pos`.
size_t name_end(std::string_view text, size_t pos) {
    while (pos < text.size()) {
        size_t next = pos;
        if (!regex::is_group_name_char(utf8::decode_next(text, next))) break;
        pos = next;
    }
    return pos;
}

// "$n" and "$name" (the longest run of name characters), "${n}" and "${name}", "$$"
// for one dollar sign; any other dollar sign stands for itself.
Replacement parse_replacement(const Regex& re, std::string_view text) {
    Replacement r;
    size_t literal_from = 0;
    auto flush = [&](size_t until) {
        if (until > literal_from) r.pieces.push_back({text.substr(literal_from, until - literal_from), Replacement::kNoGroup});
    };
    auto reference = [&](size_t dollar, std::string_view name, size_t after) {
        flush(dollar);
        uint32_t g = referenced_group(re, name);
        r.pieces.push_back({{}, g});
        if (g != Replacement::kMissing) r.highest_group = std::max(r.highest_group, g);
        literal_from = after;
    };
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '$' || i + 1 >= text.size()) {
            ++i;
            continue;
        }
        if (text[i + 1] == '$') {
            flush(i + 1);  // keeps one of the two
            literal_from = i + 2;
            i += 2;
            continue;
        }
        if (text[i + 1] == '{') {
            size_t end = name_end(text, i + 2);
            if (end > i + 2 && end < text.size() && text[end] == '}') {
                reference(i, text.substr(i + 2, end - i - 2), end + 1);
                i = end + 1;
            } else {
                ++i;
            }
            continue;
        }
        size_t end = name_end(text, i + 1);
        if (end > i + 1) {
            reference(i, text.substr(i + 1, end - i - 1), end);
            i = end;
        } else {
            ++i;
        }
    }
    flush(text.size());
    return r;
}

// The replaced text, built in a string object of its own, which becomes the result
// without a copy.
class TextBuilder {
public:
    explicit TextBuilder(size_t capacity) : text_(StrObj::make({}, capacity)) {}
    ~TextBuilder() {
        if (text_ != nullptr) StrObj::destroy(text_);
    }
    TextBuilder(const TextBuilder&) = delete;
    TextBuilder& operator=(const TextBuilder&) = delete;

    void append(std::string_view more) {
        if (text_->try_append(more)) return;
        StrObj* bigger = StrObj::make(text_->view(), 2 * (text_->size() + more.size()));
        StrObj::destroy(text_);
        text_ = bigger;
        text_->try_append(more);
    }
    Value take() {
        StrObj* done = text_;
        text_ = nullptr;
        return Value::string(done);
    }

private:
    StrObj* text_;
};

std::optional<Value> builtin_regex_match(Args args) {
    if (args.size() < 2 || !args[0].is_string() || !args[1].is_string()) return std::nullopt;
    Regex* re = compiled(args[0].as_string());
    if (re == nullptr) return Value::null();
    return Value::boolean(re->is_match(args[1].as_string()));
}

std::optional<Value> builtin_regex_find(Args args) {
    if (args.size() < 2 || !args[0].is_string() || !args[1].is_string()) return std::nullopt;
    Regex* re = compiled(args[0].as_string());
    if (re == nullptr) return Value::null();
    std::string_view text = args[1].as_string();
    std::array<size_t, 2> slots{};
    if (!re->find(text, 0, slots)) return Value::null();
    return match_to_string(text, slots);
}

std::optional<Value> builtin_regex_find_all(Args args) {
    if (args.size() < 2 || !args[0].is_string() || !args[1].is_string()) return std::nullopt;
    Regex* re = compiled(args[0].as_string());
    if (re == nullptr) return Value::null();
    return Value::list(collect_match_values(*re, args[1].as_string()));
}

std::optional<Value> builtin_regex_replace(Args args) {
    if (args.size() < 3 || !args[0].is_string() || !args[1].is_string() || !args[2].is_string()) return std::nullopt;
    Regex* re = compiled(args[0].as_string());
    if (re == nullptr) return Value::null();
    std::string_view text = args[1].as_string();
    Replacement replacement = parse_replacement(*re, args[2].as_string());
    std::vector<size_t> slots(2 * (size_t{replacement.highest_group} + 1), kNoPos);
    TextBuilder out(text.size() + text.size() / 8);
    size_t copied = 0;
    MatchCursor cursor;
    while (next_match(*re, text, cursor, slots)) {
        out.append(text.substr(copied, slots[0] - copied));
        for (const Replacement::Piece& p : replacement.pieces) {
            if (p.group == Replacement::kNoGroup) out.append(p.text);
            else if (p.group != Replacement::kMissing && slots[2 * p.group] != kNoPos)
                out.append(text.substr(slots[2 * p.group], slots[2 * p.group + 1] - slots[2 * p.group]));
        }
        copied = slots[1];
    }
    out.append(text.substr(copied));
    return out.take();
}

}  // namespace

void register_regex_builtins(BuiltinTable& t) {
    t.add("regex_match", builtin_regex_match);
    t.add("regex_find", builtin_regex_find);
    t.add("regex_find_all", builtin_regex_find_all);
    t.add("regex_replace", builtin_regex_replace);
}

}  // namespace kestrin
