/*
 * Keeps request memory under one limit with lock-free counters. Shares grow and shrink through
 * `take` and `give_back`. What is given back piles up until `worth_returning` lets one caller trim
 * the allocator.
 */
#include "platform/http_memory_budget.h"

#include <malloc.h>

#include <algorithm>
#include <utility>

#include "platform/memory_limit.h"

namespace kestrin {
namespace {

constexpr size_t kDefaultBudget = size_t{256} << 20;
// Given back since the last return of free memory, what makes another worth a pass over
// the allocator's free lists: when idle, and while busy.
constexpr size_t kWorthReturningIdle = size_t{1} << 20;
constexpr size_t kWorthReturningBusy = size_t{16} << 20;

}  // namespace

bool MemoryBudget::take(size_t bytes) {
    size_t used = used_.load(std::memory_order_relaxed);
    do {
        // Compares against the room left instead of adding, so `used + bytes` cannot overflow:
        // with a 256 MiB limit and 250 MiB used, 8 MiB is refused.
        if (bytes > limit_ - used) return false;
    } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    return true;
}

void MemoryBudget::give_back(size_t bytes) {
    used_.fetch_sub(bytes, std::memory_order_relaxed);
    given_back_.fetch_add(bytes, std::memory_order_relaxed);
}

bool MemoryBudget::worth_returning(bool idle) {
    size_t given = given_back_.load(std::memory_order_relaxed);
    if (given < (idle ? kWorthReturningIdle : kWorthReturningBusy)) return false;
    // Only the caller whose exchange resets the count to zero gets true, so callers running at
    // once trim only once.
    return given_back_.compare_exchange_strong(given, 0, std::memory_order_relaxed);
}

BudgetShare::BudgetShare(BudgetShare&& other) noexcept
    : budget_(other.budget_), bytes_(std::exchange(other.bytes_, 0)) {}

BudgetShare& BudgetShare::operator=(BudgetShare&& other) noexcept {
    if (this != &other) {
        // Gives back what this share held before taking over the other's bytes.
        resize(0);
        budget_ = other.budget_;
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

bool BudgetShare::resize(size_t bytes) {
    if (!budget_) {
        bytes_ = bytes;
        return true;
    }
    if (bytes > bytes_) {
        if (!budget_->take(bytes - bytes_)) return false;
    } else if (bytes < bytes_) {
        budget_->give_back(bytes_ - bytes);
    }
    bytes_ = bytes;
    return true;
}

void BudgetShare::hand_over(size_t bytes, BudgetShare& to) {
    bytes = std::min(bytes, bytes_);
    // The budget's used total stays the same; only the share that will later give these bytes back
    // changes.
    bytes_ -= bytes;
    to.bytes_ += bytes;
}

size_t default_request_budget() { return std::min(kDefaultBudget, memory_left_bytes() / 4); }

void return_free_memory() { malloc_trim(0); }

}  // namespace kestrin
