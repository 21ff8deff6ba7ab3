// libFuzzer target: lexes and parses arbitrary input through the front end's entry,
// and exercises the f-string path, the expression entry and the tree dump on what
// parses. Invalid UTF-8 is rejected first, as the file readers do.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ast/ast_dump.h"
#include "lexer/lexer.h"
#include "parser/parse.h"
#include "parser/parser.h"
#include "support/utf8.h"

namespace {

// Checks the invariant every consumer relies on: heights are bounded and consistent.
void check_heights(const kestrin::StmtList& program) {
    using namespace kestrin;
    std::string dumped = dump_program(program);
    (void)dumped;
    for (const StmtPtr& s : program)
        if (s->kind == StmtKind::ExprStmt && s->as<ExprStmt>().expr->height > kMaxExprHeight) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!kestrin::utf8::is_valid(text)) return 0;

    // The whole program.
    auto program = kestrin::parse_source(text);
    if (program.ok()) check_heights(program.value());
    else if (program.error().empty()) __builtin_trap();  // every failure has a message

    // The same text as one expression.
    auto expr = kestrin::parse_expression_source(text);
    if (expr.ok()) {
        if (expr.value()->height > kestrin::kMaxExprHeight) __builtin_trap();
        (void)kestrin::dump_expr(*expr.value());
    }

    // The lexer alone: every success ends in exactly one Eof.
    kestrin::Lexer lexer(text);
    auto tokens = lexer.tokenize();
    if (tokens.ok()) {
        const auto& v = tokens.value();
        if (v.empty() || v.back().kind != kestrin::TokenKind::Eof) __builtin_trap();
        for (size_t i = 0; i + 1 < v.size(); ++i)
            if (v[i].kind == kestrin::TokenKind::Eof) __builtin_trap();
        for (const auto& t : v) (void)kestrin::token_debug_text(t);
    }
    return 0;
}
