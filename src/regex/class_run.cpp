/*
 * Recognizes a parsed pattern that is a single class or literal under a greedy, unbounded repeat
 * with no groups, and turns its item into a ClassTable. find then scans the text once, character
 * by character, for the first maximal run of members that reaches the minimum count.
 */
#include "regex/class_run.h"

#include "regex/search.h"
#include "regex/text_walk.h"

namespace kestrin::regex {

std::optional<ClassRun> ClassRun::of(const Syntax& syntax) {
    const Node& root = *syntax.root;
    if (syntax.group_count != 0 || root.kind != NodeKind::Repeat || !root.greedy || root.max != kUnbounded ||
        root.min < 1)
        return std::nullopt;
    const Node& item = *root.children[0];
    ClassRun run;
    run.min_ = root.min;
    if (item.kind == NodeKind::Class) {
        run.members_ = ClassTable::of(*item.set);
    } else if (item.kind == NodeKind::Literal) {
        CharSet one;
        one.add(item.ch);
        run.members_ = ClassTable::of(one);
    } else {
        return std::nullopt;
    }
    return run;
}

bool ClassRun::find(std::string_view text, size_t start, const Prefilter* prefilter, size_t& begin,
                    size_t& end) const {
    const size_t n = text.size();
    size_t pos = start;
    while (pos < n) {
        if (prefilter != nullptr) {
            pos = prefilter->next(text, pos);
            if (pos == kNoPos) return false;
        }
        size_t len;
        // A non-member is skipped by the byte length char_at reports.
        if (!members_.contains(char_at(text, pos, len))) {
            pos += len;
            continue;
        }
        size_t run_begin = pos;
        int count = 0;
        do {
            pos += len;
            ++count;
        } while (pos < n && members_.contains(char_at(text, pos, len)));
        // count is in characters, not bytes. A run that is too short is skipped whole, since every
        // start inside it gives a shorter run: for \d{3,} in "12 3456", "12" is passed over and
        // the match is bytes 3 to 7.
        if (count >= min_) {
            begin = run_begin;
            end = pos;
            return true;
        }
    }
    return false;
}

}  // namespace kestrin::regex
