// Statements: program, block bodies, the dispatcher and the control-flow
// statements.
#include "parser/parser_internal.h"

namespace kestrin {

using parser_detail::depth_error;
using parser_detail::DepthGuard;
using parser_detail::height_of;
using parser_detail::seal;

// An empty token list (just Eof) yields an empty program. The first failing statement ends the
// whole parse with its error, and the statements read so far are dropped.
Result<StmtList> Parser::parse_program() {
    StmtList program;
    while (!check(TokenKind::Eof)) {
        KS_TRY(stmt, parse_statement());
        program.push_back(std::move(stmt));
    }
    return program;
}

Result<StmtList> Parser::parse_block_body() {
    StmtList body;
    // The closing brace is left unconsumed for the caller. Stopping at Eof lets parse_braced_block
    // report an unterminated block through its own expect(RBrace) instead of looping forever.
    while (!check(TokenKind::RBrace) && !check(TokenKind::Eof)) {
        KS_TRY(stmt, parse_statement());
        body.push_back(std::move(stmt));
    }
    return body;
}

Result<StmtList> Parser::parse_braced_block() {
    KS_CHECK(expect(TokenKind::LBrace));
    KS_TRY(body, parse_block_body());
    KS_CHECK(expect(TokenKind::RBrace));
    return body;
}

// A shorthand function declaration starts with an identifier, a parenthesised part
// and then `=>`, `->` or `{`.
KS_NOINLINE bool Parser::is_shorthand_decl() const {
    // Pure lookahead: the scan below never moves `pos`. It is only attempted when an identifier is
    // directly followed by '('.
    if (!check(TokenKind::Identifier) || peek_at(1).kind != TokenKind::LParen) return false;
    size_t depth_count = 0;
    // The scan starts on the '(' at pos + 1, so the count is at least 1 before any ')' lowers it.
    // For `f(a, (b)) => a`, the count goes 1, 2, 1, 0, and the token after the last ')' is
    // FatArrow, so the result is true. For `f(x) + 1`, the token after is Plus, so the result is
    // false.
    for (size_t i = pos + 1; i < tokens.size(); ++i) {
        TokenKind k = tokens[i].kind;
        if (k == TokenKind::Eof) return false;
        if (k == TokenKind::LParen) {
            ++depth_count;
        } else if (k == TokenKind::RParen) {
            if (--depth_count == 0) {
                // Guards against indexing past the end when the balancing ')' is the last token.
                TokenKind after = i + 1 < tokens.size() ? tokens[i + 1].kind : TokenKind::Eof;
                return after == TokenKind::FatArrow || after == TokenKind::ThinArrow ||
                       after == TokenKind::LBrace;
            }
        }
    }
    return false;
}

Result<StmtPtr> Parser::parse_statement() {
    // Every statement, including one nested in a block, counts as one level until this function
    // returns. Error returns are covered too, since the guard's destructor undoes the count.
    DepthGuard guard(*this);
    if (guard.exceeded()) return depth_error();
    // These reserved tokens decide the statement from their first token alone.
    switch (peek().kind) {
        case TokenKind::Let: return parse_let();
        case TokenKind::Func: return parse_func_decl();
        case TokenKind::Class: return parse_class_decl();
        case TokenKind::If: return parse_if();
        case TokenKind::While: return parse_while();
        case TokenKind::For: return parse_for();
        case TokenKind::Return: return parse_return();
        case TokenKind::Import: return parse_import();
        case TokenKind::Try: return parse_try();
        case TokenKind::Kestrin: return parse_template_decl();
        case TokenKind::Output: return parse_print();
        default: break;
    }
    // model, mut, var and loop stay ordinary identifiers unless the next tokens match their form.
    // So `model = 1` or `loop(3)` still parse as expressions.
    if (check(TokenKind::Identifier)) {
        const std::string& word = peek().text;
        TokenKind k1 = peek_at(1).kind;
        TokenKind k2 = peek_at(2).kind;
        if (word == "model" && k1 == TokenKind::Identifier && k2 == TokenKind::LBrace) return parse_model();
        if ((word == "mut" || word == "var") && k1 == TokenKind::Identifier) return parse_let();
        if (word == "loop" &&
            ((k1 == TokenKind::Identifier && k2 == TokenKind::In) || k1 == TokenKind::LBrace))
            return parse_loop();
        // Tried after the soft keywords. `loop(x) { }` does not match the loop form, because k1 is
        // LParen rather than LBrace, so it is read as a shorthand declaration named loop.
        if (is_shorthand_decl()) return parse_shorthand_decl();
    }
    // Everything else, including a bare identifier, is an expression statement.
    return parse_expression_statement();
}

KS_NOINLINE Result<StmtPtr> Parser::parse_expression_statement() {
    KS_TRY(expr, parse_expression());
    // The trailing `;` is optional.
    skip_semicolon();
    auto stmt = make_stmt<ExprStmt>();
    stmt->expr = std::move(expr);
    return StmtPtr(std::move(stmt));
}

// If, with elif / else if chains nested in the else body.
Result<StmtPtr> Parser::parse_if() {
    advance();  // if
    return parse_if_rest();
}

// An else-if chain is read in a loop: each link becomes an If nested as the sole
// statement of the previous one's else body, without a level of recursion per link.
Result<StmtPtr> Parser::parse_if_rest() {
    // For `if a {} elif b {} else if c {} else {}`, the result is If(a) whose else body holds
    // If(b), whose else body holds If(c), whose else body holds the final block.
    KS_TRY(first, parse_condition_and_body());
    // `last` points into a node owned by the chain. Moving the owning pointers does not move the
    // nodes, so it stays valid.
    If* last = first.get();
    for (;;) {
        if (check(TokenKind::Elif)) {
            advance();
        } else if (check(TokenKind::Else) && peek_at(1).kind == TokenKind::If) {
            advance();
            advance();
        } else {
            break;
        }
        KS_TRY(link, parse_condition_and_body());
        // The raw pointer is taken before `link` is moved away on the next line.
        If* next = link.get();
        last->else_body = StmtList{StmtPtr(std::move(link))};
        last = next;
    }
    // The closing else accepts only a braced block.
    if (check(TokenKind::Else)) {
        advance();
        KS_TRY(else_body, parse_braced_block());
        last->else_body = std::move(else_body);
    }
    return StmtPtr(std::move(first));
}

// The condition and the braced then-body of an if or of one else-if link.
KS_NOINLINE Result<std::shared_ptr<If>> Parser::parse_condition_and_body() {
    KS_TRY(cond, parse_expression());
    KS_TRY(then_body, parse_braced_block());
    auto stmt = make_stmt<If>();
    stmt->cond = std::move(cond);
    stmt->then_body = std::move(then_body);
    return stmt;
}

// While.
KS_NOINLINE Result<StmtPtr> Parser::parse_while() {
    advance();  // while
    KS_TRY(cond, parse_expression());
    KS_TRY(body, parse_braced_block());
    auto stmt = make_stmt<While>();
    stmt->cond = std::move(cond);
    stmt->body = std::move(body);
    return StmtPtr(std::move(stmt));
}

// For-in and the C-style for. An expression init is kept as an ExprStmt init, so
// it runs once before the loop like a `let` init.
KS_NOINLINE Result<StmtPtr> Parser::parse_for() {
    advance();  // for
    // Two tokens of lookahead separate `for x in ...` from the C-style `for (`.
    if (check(TokenKind::Identifier) && peek_at(1).kind == TokenKind::In) {
        auto stmt = make_stmt<ForIn>();
        stmt->var = Name(peek().text);
        advance();
        KS_CHECK(expect(TokenKind::In));
        KS_TRY(iterable, parse_expression());
        KS_TRY(body, parse_braced_block());
        stmt->iterable = std::move(iterable);
        stmt->body = std::move(body);
        return StmtPtr(std::move(stmt));
    }
    KS_CHECK(expect(TokenKind::LParen));
    auto stmt = make_stmt<For>();
    if (check(TokenKind::Semicolon)) {
        advance();
    } else if (check(TokenKind::Let)) {
        KS_TRY(init, parse_let());
        stmt->init = std::move(init);
    } else {
        KS_TRY(init_expr, parse_expression());
        KS_CHECK(expect(TokenKind::Semicolon));
        auto init = make_stmt<ExprStmt>();
        init->expr = std::move(init_expr);
        stmt->init = std::move(init);
    }
    // An empty condition or update leaves that field null. For example, `for (;;) {}` has a null
    // init, cond and update.
    if (check(TokenKind::Semicolon)) {
        advance();
    } else {
        KS_TRY(cond, parse_expression());
        KS_CHECK(expect(TokenKind::Semicolon));
        stmt->cond = std::move(cond);
    }
    if (!check(TokenKind::RParen)) {
        KS_TRY(update, parse_expression());
        stmt->update = std::move(update);
    }
    KS_CHECK(expect(TokenKind::RParen));
    KS_TRY(body, parse_braced_block());
    stmt->body = std::move(body);
    return StmtPtr(std::move(stmt));
}

// «loop i in a..b { }» and «loop { }».
KS_NOINLINE Result<StmtPtr> Parser::parse_loop() {
    advance();  // loop
    if (check(TokenKind::Identifier) && peek_at(1).kind == TokenKind::In) {
        // Desugars `loop i in a..b { ... }` into `for (let i = a; i < b; i = i + 1)`, so b is
        // excluded.
        Name var(peek().text);
        advance();
        advance();  // in
        KS_TRY(start, parse_expression());
        KS_CHECK(expect(TokenKind::Range));
        KS_TRY(bound, parse_expression());
        KS_TRY(body, parse_braced_block());

        auto init = make_stmt<Let>();
        init->name = var;
        init->value = std::move(start);

        auto counter = make_expr<Ident>();
        counter->name = var;
        auto cond_node = make_expr<Binary>();
        // The height is measured before the move, because a moved-from `bound` is null and would
        // measure 0.
        uint32_t hc = height_of(bound);
        cond_node->left = std::move(counter);
        cond_node->op = BinaryOp::Lt;
        cond_node->right = std::move(bound);
        // seal makes the condition one level taller than the bound and fails past kMaxExprHeight.
        KS_TRY(cond, seal(std::move(cond_node), hc));

        auto step_left = make_expr<Ident>();
        step_left->name = var;
        auto one = make_expr<IntLit>();
        one->value = 1;
        auto sum = make_expr<Binary>();
        sum->left = std::move(step_left);
        sum->op = BinaryOp::Add;
        sum->right = std::move(one);
        // These fixed heights stay far below the cap, so no seal is needed.
        sum->height = 2;
        auto update = make_expr<Assign>();
        update->name = var;
        update->value = std::move(sum);
        update->height = 3;

        auto stmt = make_stmt<For>();
        stmt->init = std::move(init);
        stmt->cond = std::move(cond);
        stmt->update = std::move(update);
        stmt->body = std::move(body);
        return StmtPtr(std::move(stmt));
    }
    // `loop { }` becomes a While whose condition is the literal true.
    KS_TRY(body, parse_braced_block());
    auto truth = make_expr<BoolLit>();
    truth->value = true;
    auto stmt = make_stmt<While>();
    stmt->cond = std::move(truth);
    stmt->body = std::move(body);
    return StmtPtr(std::move(stmt));
}

// Try / catch; the catch variable defaults to "error".
KS_NOINLINE Result<StmtPtr> Parser::parse_try() {
    advance();  // try
    KS_TRY(body, parse_braced_block());
    KS_CHECK(expect(TokenKind::Catch));
    // The name stays "error" for `catch {`, `catch () {` and an absent name. `catch (e)` and
    // `catch e` both bind e.
    std::string var = "error";
    if (check(TokenKind::LParen)) {
        advance();
        if (check(TokenKind::Identifier)) {
            var = peek().text;
            advance();
        }
        KS_CHECK(expect(TokenKind::RParen));
    } else if (check(TokenKind::Identifier)) {
        var = peek().text;
        advance();
    }
    KS_TRY(catch_body, parse_braced_block());
    auto stmt = make_stmt<TryCatch>();
    stmt->body = std::move(body);
    stmt->catch_var = Name(std::move(var));
    stmt->catch_body = std::move(catch_body);
    return StmtPtr(std::move(stmt));
}

// Return: a bare return needs its `;`.
KS_NOINLINE Result<StmtPtr> Parser::parse_return() {
    advance();  // return
    auto stmt = make_stmt<Return>();
    // Any token other than `;` starts a returned value, so `value` is null only for `return;`.
    if (!check(TokenKind::Semicolon)) {
        KS_TRY(value, parse_expression());
        stmt->value = std::move(value);
    }
    skip_semicolon();
    return StmtPtr(std::move(stmt));
}

// Import of a string path.
KS_NOINLINE Result<StmtPtr> Parser::parse_import() {
    advance();  // import
    // Only a string token is accepted, and its lexed text is stored as the path.
    if (!check(TokenKind::String)) return fail("import sonrası dosya yolu (string) bekleniyor");
    auto stmt = make_stmt<Import>();
    stmt->path = peek().text;
    advance();
    skip_semicolon();
    return StmtPtr(std::move(stmt));
}

// «>> expr» is the call print(expr).
KS_NOINLINE Result<StmtPtr> Parser::parse_print() {
    // The `>>` token is TokenKind::Output.
    advance();  // >>
    KS_TRY(value, parse_expression());
    skip_semicolon();
    auto call = make_expr<Call>();
    call->name = Name("print");
    // The height is measured before the move. With an argument of height 9999, the call gets
    // height 10000 and passes. With an argument of height 10000, the call would get 10001 and
    // fails.
    uint32_t h = height_of(value);
    call->args.push_back(std::move(value));
    KS_TRY(expr, seal(std::move(call), h));
    auto stmt = make_stmt<ExprStmt>();
    stmt->expr = std::move(expr);
    return StmtPtr(std::move(stmt));
}

}  // namespace kestrin
