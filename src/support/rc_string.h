// Immutable, reference-counted UTF-8 text shared by the syntax tree (string literals)
// and by runtime values. Copying an RcString bumps a counter; the text is never
// changed once other owners can see it.
//
// The counter is not atomic: every RcString lives on the interpreter's one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrin {

// Common header of every reference-counted runtime object (strings, lists, dicts,
// functions, objects). `kind` tells the release path which destructor to run.
struct HeapHeader {
    uint32_t refcount = 1;
    uint8_t kind = 0;
};

class StrObj : public HeapHeader {
public:
    static constexpr uint8_t kHeapKind = 1;

    // A new object holding `text`, with room for `extra` more bytes so an owner that
    // holds the only reference can append in place (see `try_append`).
    static StrObj* make(std::string_view text, size_t extra = 0);
    // A new object holding `first` followed by `second`, in one allocation.
    static StrObj* make_joined(std::string_view first, std::string_view second);
    static void destroy(StrObj* s);

    std::string_view view() const { return {data_, size_}; }
    const char* data() const { return data_; }
    size_t size() const { return size_; }

    // True when every byte is ASCII (then characters and bytes coincide).
    bool is_ascii() const { return char_count() == size_; }
    // Number of characters (Unicode scalar values: bytes that do not continue a
    // UTF-8 sequence); counted once, and kept up to date by appends in place.
    size_t char_count() const {
        if (char_count_ < 0) count_chars();
        return static_cast<size_t>(char_count_);
    }
    // The bytes of character `index` (< char_count()), in constant time on average:
    // a text that is not pure ASCII keeps a table of where every 32nd character
    // starts, built on first use and extended as the text grows.
    std::string_view char_at(size_t index) const;

    // Appends in place when this object has a single owner and enough capacity;
    // otherwise returns false and changes nothing.
    bool try_append(std::string_view more);

private:
    struct CharIndex;
    StrObj() = default;
    void count_chars() const;
    const CharIndex& index_through(size_t index) const;

    size_t size_ = 0;
    size_t capacity_ = 0;
    mutable int64_t char_count_ = -1;
    mutable CharIndex* char_index_ = nullptr;
    char data_[1];  // the text continues past the end of the object
};

class RcString {
public:
    RcString() : p_(StrObj::make({})) {}
    explicit RcString(std::string_view text) : p_(StrObj::make(text)) {}
    // Adopts an object that already carries the reference being handed over.
    static RcString adopt(StrObj* p) { RcString s(nullptr); s.p_ = p; return s; }

    RcString(const RcString& o) : p_(o.p_) { if (p_) ++p_->refcount; }
    RcString(RcString&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    RcString& operator=(RcString o) noexcept { std::swap(p_, o.p_); return *this; }
    ~RcString() { if (p_ && --p_->refcount == 0) StrObj::destroy(p_); }

    std::string_view view() const { return p_ ? p_->view() : std::string_view{}; }
    std::string str() const { return std::string(view()); }
    size_t size() const { return p_ ? p_->size() : 0; }
    StrObj* get() const { return p_; }
    // Gives up ownership of the reference without releasing it.
    StrObj* release_ptr() { StrObj* p = p_; p_ = nullptr; return p; }

    friend bool operator==(const RcString& a, const RcString& b) { return a.view() == b.view(); }

private:
    explicit RcString(std::nullptr_t) : p_(nullptr) {}
    StrObj* p_;
};

}  // namespace kestrin
