// A shared pointer with a plain (non-atomic) count, for records that only the
// interpreter's thread touches and that are handed around on hot paths.
#pragma once

#include <cstdint>
#include <utility>

namespace kestrin {

class RefCounted {
public:
    RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

private:
    template <class> friend class Rc;
    mutable uint32_t refs_ = 0;
};

template <class T>
class Rc {
public:
    Rc() = default;
    explicit Rc(T* p) : p_(p) { if (p_) ++p_->refs_; }
    Rc(const Rc& o) : p_(o.p_) { if (p_) ++p_->refs_; }
    Rc(Rc&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Rc& operator=(Rc o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Rc() {
        if (p_ && --p_->refs_ == 0) destroy(p_);
    }

    T* get() const { return p_; }
    T& operator*() const { return *p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    // Out of line, so that dropping a reference stays a decrement and a test.
    [[gnu::noinline]] static void destroy(T* p) { delete p; }

    T* p_ = nullptr;
};

template <class T, class... A>
Rc<T> make_rc(A&&... args) {
    return Rc<T>(new T(std::forward<A>(args)...));
}

}  // namespace kestrin
