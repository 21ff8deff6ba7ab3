/*
 * Allocates a string object and its bytes in one block, the text stored right after the header
 * with a closing NUL, and answers character queries on UTF-8 text. The character count and a
 * sparse table of character starts are built lazily inside const calls; try_append extends the
 * text in place and keeps the count current, and the table picks up the new bytes on its next
 * scan.
 */
#include "support/rc_string.h"

#include <cstring>
#include <new>
#include <vector>

namespace kestrin {

StrObj* StrObj::make(std::string_view text, size_t extra) {
    size_t capacity = text.size() + extra;
    // One block holds the object and the bytes; data_[1] already supplies the byte for the closing
    // NUL.
    void* mem = ::operator new(sizeof(StrObj) + capacity);
    StrObj* s = new (mem) StrObj();
    s->kind = kHeapKind;
    s->size_ = text.size();
    s->capacity_ = capacity;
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
};

StrObj* StrObj::make_joined(std::string_view first, std::string_view second) {
    StrObj* s = make(first, second.size());
    if (!second.empty()) std::memcpy(s->data_ + first.size(), second.data(), second.size());
    s->size_ = first.size() + second.size();
    s->data_[s->size_] = '\0';
    return s;
}

void StrObj::destroy(StrObj* s) {
    delete s->char_index_;
    s->~StrObj();
    ::operator delete(s);
}

void StrObj::count_chars() const { char_count_ = static_cast<int64_t>(chars_in(data_, size_)); }

const StrObj::CharIndex& StrObj::index_through(size_t index) const {
    if (!char_index_) char_index_ = new CharIndex();
    CharIndex& ix = *char_index_;
    size_t pos = ix.scanned_bytes, chars = ix.scanned_chars;
    // Scan only until the table has the entry for the group of 32 holding index: index 70 needs
    // entries 0 to 2 (characters 0, 32 and 64).
    while (ix.starts.size() <= index / kCharStride && pos < size_) {
        if (starts_char(data_[pos])) {
            if (chars % kCharStride == 0) ix.starts.push_back(pos);
            ++chars;
        }
        ++pos;
    }
    // Stop at a character start, so a later scan (after an append) goes on cleanly.
    while (pos < size_ && !starts_char(data_[pos])) ++pos;
    ix.scanned_bytes = pos;
    ix.scanned_chars = chars;
    return ix;
}

std::string_view StrObj::char_at(size_t index) const {
    if (is_ascii()) return {data_ + index, 1};
    const CharIndex& ix = index_through(index);
    size_t pos = ix.starts[index / kCharStride];
    for (size_t left = index % kCharStride; left > 0; --left)
        do ++pos; while (pos < size_ && !starts_char(data_[pos]));
    size_t end = pos + 1;
    while (end < size_ && !starts_char(data_[end])) ++end;
    return {data_ + pos, end - pos};
}

bool StrObj::try_append(std::string_view more) {
    // A shared object must not change under its other owners, and the block cannot grow past its
    // capacity.
    if (refcount != 1 || size_ + more.size() > capacity_) return false;
    std::memcpy(data_ + size_, more.data(), more.size());
    size_ += more.size();
    data_[size_] = '\0';
    // A count not yet taken stays unknown and is later taken over the whole text.
    if (char_count_ >= 0) char_count_ += static_cast<int64_t>(chars_in(more.data(), more.size()));
    return true;
}

}  // namespace kestrin
