// The one ordering of values for sorting, and the stable sort built on it; used by
// `sorted` and `list.sort`.
#pragma once

#include <vector>

#include "runtime/value.h"

namespace kestrin {

// True when `a` must come before `b`: Ints by their exact value, Floats as IEEE
// floats (never with a NaN), Strings by their bytes. Every other pair, Int against
// Float included, is equal. Never allocates.
bool value_less(const Value& a, const Value& b);

// Sorts `values` in place, stably, asking only `value_less`. The ordering is not
// transitive across kinds (1 equals null, null equals 3, yet 1 < 3), so the sort is a
// merge sort of our own that terminates and keeps every element whatever it is told.
void sort_values(std::vector<Value>& values);

}  // namespace kestrin
