// The memory a server may hold for requests: read buffers, heads, bodies, and the
// requests waiting in its queue or being answered. Every holder takes its bytes from
// one budget before it holds them and gives them back when it lets them go, so that
// however many clients send at once, and however they cut what they send, the total
// stays below one figure. A holder that cannot take what it needs is refused (503).
#pragma once

#include <atomic>
#include <cstddef>

namespace kestrin {

class MemoryBudget {
public:
    explicit MemoryBudget(size_t limit) : limit_(limit) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    size_t limit() const { return limit_; }
    size_t used() const { return used_.load(std::memory_order_relaxed); }

    // Takes `bytes` when they fit beside what is taken; false, and nothing taken, when
    // they do not.
    bool take(size_t bytes);
    void give_back(size_t bytes);

    // Whether enough has been given back since the last call that said so for the
    // allocator's free memory to be worth returning to the system: a little once the
    // server is idle, more while it is busy, so that what it keeps for later stays
    // small beside the budget however the requests come and go.
    bool worth_returning(bool idle);

private:
    const size_t limit_;
    std::atomic<size_t> used_{0};
    std::atomic<size_t> given_back_{0};  // since worth_returning last said yes
};

// What one holder (a connection, a request) has taken from a budget, given back when
// it shrinks and when the share goes. A share without a budget takes nothing.
class BudgetShare {
public:
    BudgetShare() = default;
    explicit BudgetShare(MemoryBudget& budget) : budget_(&budget) {}
    BudgetShare(BudgetShare&& other) noexcept;
    BudgetShare& operator=(BudgetShare&& other) noexcept;
    ~BudgetShare() { resize(0); }

    size_t bytes() const { return bytes_; }
    MemoryBudget* budget() const { return budget_; }

    // Makes the share `bytes` large: false when growing to that would pass the budget,
    // and then the share stays as it was. Shrinking always succeeds.
    bool resize(size_t bytes);
    // Moves `bytes` (at most what this share holds) to `to`, a share of the same
    // budget, without asking the budget: what one holder passes to the next.
    void hand_over(size_t bytes, BudgetShare& to);

private:
    MemoryBudget* budget_ = nullptr;
    size_t bytes_ = 0;
};

// The budget of a server that is not given one: 256 MiB, or a quarter of the memory
// the process has left when that is less (a memory limit, a small machine).
size_t default_request_budget();

// Returns the allocator's free memory to the system (after many requests have let
// their memory go, which it would otherwise keep for later).
void return_free_memory();

}  // namespace kestrin
