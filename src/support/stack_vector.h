// A growable array for the interpreter's hot stacks (scopes, saved bindings, call
// arguments). Unlike std::vector its growth path is kept out of line, so the common
// push and pop compile to a few instructions without spilling registers.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

namespace kestrin {

template <class T>
class StackVector {
public:
    StackVector() = default;
    StackVector(const StackVector&) = delete;
    StackVector& operator=(const StackVector&) = delete;
    ~StackVector() {
        clear();
        std::free(begin_);
    }

    size_t size() const { return static_cast<size_t>(end_ - begin_); }
    bool empty() const { return end_ == begin_; }
    T* data() { return begin_; }
    T& operator[](size_t i) { return begin_[i]; }
    T& back() { return end_[-1]; }

    void push_back(T&& v) {
        if (end_ == cap_) grow();
        new (end_) T(std::move(v));
        ++end_;
    }
    template <class... A>
    T& emplace_back(A&&... args) {
        if (end_ == cap_) grow();
        T* slot = new (end_) T(std::forward<A>(args)...);
        ++end_;
        return *slot;
    }
    void pop_back() {
        --end_;
        end_->~T();
    }
    // Shrinks to `n` elements, destroying the rest newest first.
    void truncate(size_t n) {
        while (size() > n) pop_back();
    }
    void clear() { truncate(0); }
    // Moves the elements to fresh storage as growing does, for the checks that no
    // pointer into the stack is held across a push.
    void move_storage() {
        if (cap_ != begin_) reallocate(static_cast<size_t>(cap_ - begin_));
    }

private:
    [[gnu::noinline]] void grow() {
        size_t n = size();
        reallocate(n ? n * 2 : 64);
    }
    void reallocate(size_t cap) {
        size_t n = size();
        constexpr size_t align = alignof(T) > alignof(std::max_align_t) ? alignof(T) : alignof(std::max_align_t);
        T* fresh = static_cast<T*>(std::aligned_alloc(align, cap * sizeof(T)));
        if (!fresh) throw std::bad_alloc();
        for (size_t i = 0; i < n; ++i) {
            new (fresh + i) T(std::move(begin_[i]));
            begin_[i].~T();
        }
        std::free(begin_);
        begin_ = fresh;
        end_ = fresh + n;
        cap_ = fresh + cap;
    }

    T* begin_ = nullptr;
    T* end_ = nullptr;
    T* cap_ = nullptr;
};

}  // namespace kestrin
