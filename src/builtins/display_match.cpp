/*
 * Joins and compares values by their display text; for strings, display_text_is compares contents
 * directly without building a display string.
 */
#include "builtins/display_match.h"

namespace kestrin {

std::string join_display_texts(const std::vector<Value>& items, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += separator;
        items[i].append_display(out);
    }
    return out;
}

bool display_text_is(const Value& value, std::string_view text) {
    if (value.is_string()) return value.as_string() == text;
    return value.to_display_string() == text;
}

}  // namespace kestrin
