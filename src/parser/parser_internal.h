// Helpers shared by the parser's source files (not part of the interface).
#pragma once

#include <algorithm>
#include <string>

#include "parser/parser.h"
#include "support/stack_limit.h"

// Keeps a function's frame off the recursive paths (parser frames are large under
// the sanitizers, and the deepest accepted nesting must fit the stack there too).
#define KS_NOINLINE [[gnu::noinline]]

namespace kestrin::parser_detail {

// True when the running thread has little stack left (a safety net behind the depth
// counter, e.g. when a parse starts deep inside other recursion).
inline bool stack_nearly_exhausted() {
    return native_stack_nearly_exhausted(256 * 1024);  // left for callers, releases, messages
}

// Counts one level of recursion for as long as it lives.
class DepthGuard {
public:
    explicit DepthGuard(Parser& p) : p_(p) { ++p_.depth; }
    ~DepthGuard() { --p_.depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    bool exceeded() const { return p_.depth > kMaxParseDepth || stack_nearly_exhausted(); }

private:
    Parser& p_;
};

inline Error depth_error() { return fail(kDepthExceeded); }

inline uint32_t height_of(const ExprPtr& e) { return e ? e->height : 0; }
inline uint32_t height_of(const std::vector<ExprPtr>& v) {
    uint32_t h = 0;
    for (const ExprPtr& e : v) h = std::max(h, height_of(e));
    return h;
}

// The height of a binary node: a chain continues through its left operand without
// growing, and its right operand nests one level.
inline uint32_t binary_height(const ExprPtr& left, const ExprPtr& right) {
    return std::max(height_of(left), height_of(right) + 1);
}

// Sets the node's height to one more than its tallest child and enforces the cap.
template <class T>
Result<ExprPtr> seal(std::unique_ptr<T> node, uint32_t tallest_child) {
    node->height = tallest_child + 1;
    if (node->height > kMaxExprHeight) return depth_error();
    return ExprPtr(std::move(node));
}

}  // namespace kestrin::parser_detail
