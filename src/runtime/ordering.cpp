#include "runtime/ordering.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

namespace kestrin {

bool value_less(const Value& a, const Value& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case ValueKind::Int: return a.as_int() < b.as_int();
        case ValueKind::Float: return a.as_float() < b.as_float();
        case ValueKind::String: return a.as_string() < b.as_string();  // unsigned bytes
        default: return false;
    }
}

namespace {

// Runs this short are sorted by insertion before merging.
constexpr size_t kInsertionRun = 24;

void insertion_sort(Value* a, size_t n) {
    for (size_t i = 1; i < n; ++i) {
        if (!value_less(a[i], a[i - 1])) continue;
        Value x = std::move(a[i]);
        size_t j = i;
        do {
            a[j] = std::move(a[j - 1]);
            --j;
        } while (j > 0 && value_less(x, a[j - 1]));
        a[j] = std::move(x);
    }
}

// Merges the sorted runs a[0, mid) and a[mid, n); `scratch` holds at least mid
// values. An element of the right run goes first only when it is strictly less, so
// equal elements keep their order.
void merge_runs(Value* a, size_t mid, size_t n, Value* scratch) {
    for (size_t i = 0; i < mid; ++i) scratch[i] = std::move(a[i]);
    size_t left = 0, right = mid, out = 0;
    while (left < mid && right < n) {
        if (value_less(a[right], scratch[left])) a[out++] = std::move(a[right++]);
        else a[out++] = std::move(scratch[left++]);
    }
    while (left < mid) a[out++] = std::move(scratch[left++]);
}

void merge_sort(Value* a, size_t n, Value* scratch) {
    if (n <= kInsertionRun) {
        insertion_sort(a, n);
        return;
    }
    size_t mid = n / 2;
    merge_sort(a, mid, scratch);
    merge_sort(a + mid, n - mid, scratch);
    if (value_less(a[mid], a[mid - 1])) merge_runs(a, mid, n, scratch);
}

// A string to sort: its first eight bytes as a big-endian number (zero-padded), so
// most comparisons are decided without reading the text itself, and its position.
struct StringKey {
    uint64_t prefix;
    std::string_view text;
    size_t index;
};

uint64_t prefix_of(std::string_view text) {
    uint64_t p = 0;
    for (size_t i = 0; i < 8; ++i) p = (p << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0);
    return p;
}

// Sorts strings by their bytes, stably, through keys held in one array.
void sort_strings(std::vector<Value>& values) {
    std::vector<StringKey> keys;
    keys.reserve(values.size());
    for (size_t i = 0; i < values.size(); ++i)
        keys.push_back({prefix_of(values[i].as_string()), values[i].as_string(), i});
    std::stable_sort(keys.begin(), keys.end(), [](const StringKey& a, const StringKey& b) {
        return a.prefix != b.prefix ? a.prefix < b.prefix : a.text < b.text;
    });
    std::vector<Value> sorted;
    sorted.reserve(values.size());
    for (const StringKey& k : keys) sorted.push_back(std::move(values[k.index]));
    values = std::move(sorted);
}

// True when every value has the kind `kind`.
bool all_of_kind(const std::vector<Value>& values, ValueKind kind) {
    for (const Value& v : values)
        if (v.kind() != kind) return false;
    return true;
}

}  // namespace

void sort_values(std::vector<Value>& values) {
    if (values.size() < 2) return;
    // Lists of only integers or only strings are totally ordered, so the library's
    // sorts give the same order; equal elements are indistinguishable for ints, and a
    // stable sort keeps equal strings in their order as the merge sort does.
    if (all_of_kind(values, ValueKind::Int)) {
        std::sort(values.begin(), values.end(), [](const Value& a, const Value& b) { return a.as_int() < b.as_int(); });
        return;
    }
    if (all_of_kind(values, ValueKind::String)) {
        sort_strings(values);
        return;
    }
    std::vector<Value> scratch(values.size() / 2);
    merge_sort(values.data(), values.size(), scratch.data());
}

}  // namespace kestrin
