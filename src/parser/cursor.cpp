// The Parser record and its cursor operations.
#include "parser/parser.h"

#include <pthread.h>

#include <cstdint>

#include "parser/parser_internal.h"

namespace kestrin {

namespace parser_detail {

// The lowest usable address of this thread's stack, found once per thread.
static uintptr_t stack_low_bound() {
    thread_local uintptr_t low = [] {
        uintptr_t bound = 0;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* addr = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attr, &addr, &size) == 0) bound = reinterpret_cast<uintptr_t>(addr);
            pthread_attr_destroy(&attr);
        }
        return bound;
    }();
    return low;
}

bool stack_nearly_exhausted() {
    constexpr uintptr_t kReserve = 256 * 1024;  // left for the callers, releases and messages
    uintptr_t low = stack_low_bound();
    if (low == 0) return false;
    auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    return here < low + kReserve;
}

}  // namespace parser_detail

Parser::Parser(std::vector<Token> toks, int start_depth) : tokens(std::move(toks)), depth(start_depth) {
    if (tokens.empty() || tokens.back().kind != TokenKind::Eof) {
        Token eof;
        eof.kind = TokenKind::Eof;
        tokens.push_back(std::move(eof));
    }
}

const Token& Parser::peek() const { return pos < tokens.size() ? tokens[pos] : tokens.back(); }

const Token& Parser::peek_at(size_t n) const {
    size_t i = pos + n;
    return i < tokens.size() && i >= pos ? tokens[i] : tokens.back();
}

bool Parser::check(TokenKind kind) const { return peek().kind == kind; }

void Parser::advance() {
    if (pos < tokens.size()) ++pos;
}

Result<void> Parser::expect(TokenKind kind) {
    if (pos < tokens.size()) {
        if (tokens[pos].kind == kind) {
            ++pos;
            return {};
        }
    } else if (tokens.back().kind == kind) {
        return {};
    }
    return fail(std::string("Expected ") + token_kind_name(kind) + ", got " + token_debug_text(peek()));
}

void Parser::skip_semicolon() {
    if (pos < tokens.size() && tokens[pos].kind == TokenKind::Semicolon) ++pos;
}

}  // namespace kestrin
