// The Unicode character sets the syntax names (\w, \d, \s, \p{...}) and simple case
// folding, taken from ICU and built once per process.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "regex/char_set.h"

namespace kestrin::regex {

// \w: Alphabetic, Mark, Decimal_Number, Connector_Punctuation and Join_Control.
const CharSet& word_chars();
// \d: Decimal_Number.
const CharSet& digit_chars();
// \s: White_Space.
const CharSet& space_chars();

// Membership in word_chars(), fast for ASCII and the Basic Multilingual Plane.
bool is_word_char(char32_t c);

// The set a \p{name} names: a general category, a script, a binary property or
// "name=value"; no value for a name ICU does not know.
std::optional<CharSet> property_chars(std::string_view name);

// Every character that shares its simple case folding with another one, ascending.
const std::vector<char32_t>& case_folded_chars();
// The next member of c's case class (the classes are cycles); c itself when c is the
// only member.
char32_t next_case_variant(char32_t c);

// Calls f for every other member of c's case class.
template <class F>
void for_each_case_variant(char32_t c, F&& f) {
    for (char32_t v = next_case_variant(c); v != c; v = next_case_variant(v)) f(v);
}

}  // namespace kestrin::regex
