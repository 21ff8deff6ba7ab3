#include "runtime/ordering.h"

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

}  // namespace

void sort_values(std::vector<Value>& values) {
    if (values.size() < 2) return;
    std::vector<Value> scratch(values.size() / 2);
    merge_sort(values.data(), values.size(), scratch.data());
}

}  // namespace kestrin
