// A request body as it arrives. Its storage grows with the bytes that have come, not
// with the length the client declared, and every growth is taken from the server's
// budget first. A large body lives in a mapping of its own that grows in place, so
// growing never copies it and never holds it twice; when the body is whole it becomes
// a text, copied out page by page while the mapping lets each page go, so that the
// two together hold little more than the body.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http_memory_budget.h"
#include "support/rc_string.h"

namespace kestrin {

class RequestBody {
public:
    RequestBody() = default;
    ~RequestBody();
    RequestBody(RequestBody&& other) noexcept;
    RequestBody& operator=(RequestBody&& other) noexcept;

    // The budget the storage is taken from. With a declared length the whole of it is
    // taken now (false, and nothing taken, when it does not fit), and the storage never
    // grows beyond it.
    bool charge_to(BudgetShare share, std::optional<size_t> declared_length);

    // Appends `bytes`; false, and nothing appended, when the storage would have to
    // grow beyond the budget.
    bool append(std::string_view bytes);

    size_t size() const { return size_; }

    // The body as a text; the storage is given up on the way.
    RcString take_text();
    // What the budget holds for this body, for whoever keeps its text.
    BudgetShare take_share() { return std::move(share_); }

private:
    char* data() { return mapped_ ? mapped_ : small_.data(); }
    bool grow_to(size_t needed);
    bool grow_mapping(size_t capacity);
    void release();

    BudgetShare share_;
    std::optional<size_t> declared_;
    std::string small_;         // the storage while the body is small
    char* mapped_ = nullptr;    // the storage once it is large
    size_t mapped_size_ = 0;
    size_t size_ = 0;
};

}  // namespace kestrin
