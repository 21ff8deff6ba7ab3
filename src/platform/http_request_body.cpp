/*
 * Collects a request body in a std::string up to 16 KiB, then in an anonymous private mapping
 * enlarged with mremap, and charges each enlargement to a BudgetShare before making it.
 * `charge_to` comes before appending, or no budget or declared cap applies. `take_text` ends the
 * collection. The share stays until `take_share` or destruction, since `release` frees only the
 * storage.
 */
#include "platform/http_request_body.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace kestrin {
namespace {

// Smaller bodies grow in a string, doubled and copied as it grows; larger ones in a
// mapping, by small steps up to a MiB and by whole MiB from there.
constexpr size_t kMapFrom = size_t{16} << 10;
constexpr size_t kLargeStep = size_t{1} << 20;
// What the text takes from the mapping between two releases of its pages.
constexpr size_t kCopyStep = size_t{1} << 20;
constexpr size_t kPage = 4096;

size_t round_up(size_t n, size_t step) { return (n + step - 1) / step * step; }

}  // namespace

RequestBody::~RequestBody() { release(); }

RequestBody::RequestBody(RequestBody&& other) noexcept
    : share_(std::move(other.share_)),
      declared_(other.declared_),
      small_(std::move(other.small_)),
      mapped_(std::exchange(other.mapped_, nullptr)),
      mapped_size_(std::exchange(other.mapped_size_, 0)),
      size_(std::exchange(other.size_, 0)) {}

RequestBody& RequestBody::operator=(RequestBody&& other) noexcept {
    if (this != &other) {
        release();
        share_ = std::move(other.share_);
        declared_ = other.declared_;
        small_ = std::move(other.small_);
        mapped_ = std::exchange(other.mapped_, nullptr);
        mapped_size_ = std::exchange(other.mapped_size_, 0);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

// The share is taken by value, so on failure it is dropped on return and gives back what it held;
// `max` keeps a share that already holds more from shrinking.
bool RequestBody::charge_to(BudgetShare share, std::optional<size_t> declared_length) {
    if (declared_length && !share.resize(std::max(share.bytes(), *declared_length))) return false;
    share_ = std::move(share);
    declared_ = declared_length;
    return true;
}

bool RequestBody::append(std::string_view bytes) {
    if (bytes.empty()) return true;
    size_t room = mapped_ ? mapped_size_ : small_.capacity();
    if (size_ + bytes.size() > room && !grow_to(size_ + bytes.size())) return false;
    if (mapped_) {
        std::memcpy(mapped_ + size_, bytes.data(), bytes.size());
    } else {
        small_.append(bytes);
    }
    size_ += bytes.size();
    return true;
}

// Room for `needed` bytes. Neither kind of storage goes past a declared length.
bool RequestBody::grow_to(size_t needed) {
    if (!mapped_ && needed <= kMapFrom) {
        if (needed <= small_.capacity()) return true;
        // Doubles up to the 16 KiB switch point but never past a declared length: with capacity
        // 4096 and 5000 needed it gives 8192, or 6000 when 6000 was declared.
        size_t capacity = std::min(std::max(needed, 2 * small_.capacity()), kMapFrom);
        if (declared_) capacity = std::min(capacity, std::max(needed, *declared_));
        if (!share_.resize(std::max(share_.bytes(), capacity))) return false;
        small_.reserve(capacity);
        return true;
    }
    // Rounds up in 16 KiB steps below a MiB and in whole MiB above: needing 20000 gives 32768, or
    // 20480 (the declared 20000 rounded up to a page) when that length was declared.
    size_t capacity = round_up(needed, needed < kLargeStep ? kMapFrom : kLargeStep);
    if (declared_) capacity = std::min(capacity, round_up(std::max(needed, *declared_), kPage));
    // The share only ever grows here, so bytes charged up front for a declared length stay
    // charged.
    if (!share_.resize(std::max(share_.bytes(), capacity))) return false;
    return grow_mapping(capacity);
}

bool RequestBody::grow_mapping(size_t capacity) {
    void* p = mapped_ ? mremap(mapped_, mapped_size_, capacity, MREMAP_MAYMOVE)
                      : mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // A mapping that cannot be made throws std::bad_alloc; false is returned only when the budget
    // refuses.
    if (p == MAP_FAILED) throw std::bad_alloc();
    if (!mapped_) {
        // On the first move to a mapping, the bytes collected so far are copied over and the
        // string's storage is freed.
        std::memcpy(p, small_.data(), size_);
        std::string().swap(small_);
    }
    mapped_ = static_cast<char*>(p);
    mapped_size_ = capacity;
    return true;
}

RcString RequestBody::take_text() {
    if (!mapped_) {
        RcString text{std::string_view(small_.data(), size_)};
        release();
        return text;
    }
    StrObj* text = StrObj::make({}, size_);
    for (size_t at = 0; at < size_; at += kCopyStep) {
        size_t n = std::min(kCopyStep, size_ - at);
        text->try_append({mapped_ + at, n});
        // Drops each copied MiB from the mapping at once, so the text and the mapping together
        // hold about one MiB more than the body.
        madvise(mapped_ + at, round_up(n, kPage), MADV_DONTNEED);
    }
    release();
    return RcString::adopt(text);
}

void RequestBody::release() {
    if (mapped_) munmap(mapped_, mapped_size_);
    mapped_ = nullptr;
    mapped_size_ = 0;
    std::string().swap(small_);
    size_ = 0;
}

}  // namespace kestrin
