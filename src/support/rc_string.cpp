#include "support/rc_string.h"

#include <cstring>
#include <new>
#include <vector>

namespace kestrin {

StrObj* StrObj::make(std::string_view text, size_t extra) {
    size_t capacity = text.size() + extra;
    void* mem = ::operator new(sizeof(StrObj) + capacity);
    StrObj* s = new (mem) StrObj();
    s->kind = kHeapKind;
    s->size_ = text.size();
    s->capacity_ = capacity;
    s->used_ = text.size();
    if (!text.empty()) std::memcpy(s->data_, text.data(), text.size());
    s->data_[text.size()] = '\0';
    return s;
}

namespace {

constexpr size_t kCharStride = 32;

bool starts_char(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

size_t chars_in(const char* p, size_t n) {
    size_t count = 0;
    for (size_t i = 0; i < n; ++i) count += starts_char(p[i]);
    return count;
}

}  // namespace

// Where characters 0, 32, 64, ... start, for the prefix of the text scanned so far.
struct StrObj::CharIndex {
    std::vector<size_t> starts;
    size_t scanned_bytes = 0;  // the text is indexed up to here
    size_t scanned_chars = 0;  // characters that start before `scanned_bytes`
    // The character read last and where it starts, so reading characters in order
    // steps from one to the next.
    size_t cursor_char = 0, cursor_pos = 0;
};

StrObj* StrObj::make_joined(std::string_view first, std::string_view second) {
    StrObj* s = make(first, second.size());
    if (!second.empty()) std::memcpy(s->data_ + first.size(), second.data(), second.size());
    s->size_ = first.size() + second.size();
    s->used_ = s->size_;
    s->data_[s->size_] = '\0';
    return s;
}

void StrObj::destroy(StrObj* s) {
    delete s->char_index_;
    StrObj* base = s->shares_ ? s->base_ : nullptr;
    s->~StrObj();
    ::operator delete(s);
    if (base && --base->refcount == 0) destroy(base);  // a buffer owner never shares
}

void StrObj::count_chars() const { char_count_ = static_cast<int64_t>(chars_in(bytes(), size_)); }

StrObj::CharIndex& StrObj::index_through(size_t index) const {
    if (!char_index_) char_index_ = new CharIndex();
    CharIndex& ix = *char_index_;
    const char* text = bytes();
    size_t pos = ix.scanned_bytes, chars = ix.scanned_chars;
    while (ix.starts.size() <= index / kCharStride && pos < size_) {
        if (starts_char(text[pos])) {
            if (chars % kCharStride == 0) ix.starts.push_back(pos);
            ++chars;
        }
        ++pos;
    }
    // Stop at a character start, so a later scan (after an append) goes on cleanly.
    while (pos < size_ && !starts_char(text[pos])) ++pos;
    ix.scanned_bytes = pos;
    ix.scanned_chars = chars;
    return ix;
}

std::string_view StrObj::char_at(size_t index) const {
    const char* text = bytes();
    if (is_ascii()) return {text + index, 1};
    size_t block = index / kCharStride;
    CharIndex& ix = char_index_ && block < char_index_->starts.size() ? *char_index_ : index_through(index);
    bool from_cursor = ix.cursor_char <= index && ix.cursor_char / kCharStride == block;
    size_t at = from_cursor ? ix.cursor_char : block * kCharStride;
    size_t pos = from_cursor ? ix.cursor_pos : ix.starts[block];
    for (; at < index; ++at)
        do ++pos; while (pos < size_ && !starts_char(text[pos]));
    ix.cursor_char = index;
    ix.cursor_pos = pos;
    size_t end = pos + 1;
    while (end < size_ && !starts_char(text[end])) ++end;
    return {text + pos, end - pos};
}

bool StrObj::grow_into_room(std::string_view more) {
    StrObj* buf = buffer();
    if (size_ != buf->used_ || more.size() > buf->capacity_ - buf->used_) return false;
    std::memcpy(buf->data_ + buf->used_, more.data(), more.size());
    buf->used_ += more.size();
    buf->data_[buf->used_] = '\0';
    return true;
}

void StrObj::count_appended(std::string_view more) {
    if (char_count_ >= 0) char_count_ += static_cast<int64_t>(chars_in(more.data(), more.size()));
}

bool StrObj::try_append(std::string_view more) {
    if (refcount != 1) return false;
    // With a single owner nothing else reads this buffer, so all room past the text
    // is free again.
    if (!shares_) used_ = size_;
    if (!grow_into_room(more)) return false;
    size_ += more.size();
    count_appended(more);
    return true;
}

StrObj* StrObj::extend_shared(StrObj* s, std::string_view more) {
    if (!s->grow_into_room(more)) return nullptr;
    StrObj* buf = s->buffer();
    StrObj* t = new (::operator new(sizeof(StrObj))) StrObj();
    t->kind = kHeapKind;
    t->shares_ = true;
    t->base_ = buf;
    ++buf->refcount;
    t->size_ = s->size_ + more.size();
    t->char_count_ = s->char_count_;
    t->count_appended(more);
    return t;
}

}  // namespace kestrin
