// A set of small integers with constant-time insert, test and clear, remembering the
// order of insertion.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrin::regex {

class SparseSet {
public:
    explicit SparseSet(size_t capacity = 0) : dense_(capacity), sparse_(capacity) {}

    void resize(size_t capacity) {
        dense_.assign(capacity, 0);
        sparse_.assign(capacity, 0);
        size_ = 0;
    }
    bool contains(uint32_t v) const { return sparse_[v] < size_ && dense_[sparse_[v]] == v; }
    // Inserts v; false when it was there already.
    bool insert(uint32_t v) {
        if (contains(v)) return false;
        sparse_[v] = static_cast<uint32_t>(size_);
        dense_[size_++] = v;
        return true;
    }
    void clear() { size_ = 0; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    uint32_t operator[](size_t i) const { return dense_[i]; }

private:
    std::vector<uint32_t> dense_;
    std::vector<uint32_t> sparse_;
    size_t size_ = 0;
};

}  // namespace kestrin::regex
