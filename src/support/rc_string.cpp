#include "support/rc_string.h"

#include <cstring>
#include <new>

namespace kestrin {

StrObj* StrObj::make(std::string_view text, size_t extra) {
    size_t capacity = text.size() + extra;
    void* mem = ::operator new(sizeof(StrObj) + capacity);
    StrObj* s = new (mem) StrObj();
    s->kind = kHeapKind;
    s->size_ = text.size();
    s->capacity_ = capacity;
    if (!text.empty()) std::memcpy(s->data_, text.data(), text.size());
    s->data_[text.size()] = '\0';
    return s;
}

void StrObj::destroy(StrObj* s) {
    s->~StrObj();
    ::operator delete(s);
}

bool StrObj::is_ascii() const {
    // A text whose character count equals its byte count is pure ASCII.
    return char_count() == size_;
}

size_t StrObj::char_count() const {
    if (char_count_ < 0) {
        size_t n = 0;
        for (size_t i = 0; i < size_; ++i)
            if ((static_cast<unsigned char>(data_[i]) & 0xC0) != 0x80) ++n;
        char_count_ = static_cast<int64_t>(n);
    }
    return static_cast<size_t>(char_count_);
}

bool StrObj::try_append(std::string_view more) {
    if (refcount != 1 || size_ + more.size() > capacity_) return false;
    std::memcpy(data_ + size_, more.data(), more.size());
    size_ += more.size();
    data_[size_] = '\0';
    char_count_ = -1;
    return true;
}

}  // namespace kestrin
