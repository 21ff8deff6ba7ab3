// Declarations: variables, functions, shorthand functions, parameter
// lists, classes, models with their properties, and templates.
#include "parser/parser_internal.h"

namespace kestrin {

// 1. «let [T] name [: T] [= value] [;]», also for `mut` and `var`.
KS_NOINLINE Result<StmtPtr> Parser::parse_let() {
    advance();  // let / mut / var, not looked at
    auto stmt = make_stmt<Let>();
    std::string name;
    if (check(TokenKind::Identifier)) {
        name = peek().text;
        advance();
        if (check(TokenKind::Identifier)) {
            stmt->type_annotation = std::move(name);
            name = peek().text;
            advance();
        }
    }
    stmt->name = Name(std::move(name));
    return finish_let(std::move(stmt));
}

// The part that variables and model properties share: «[: T] [= value] [;]». A type
// written before the name stays.
Result<StmtPtr> Parser::finish_let(std::shared_ptr<Let> stmt) {
    if (check(TokenKind::Colon)) {
        advance();
        if (check(TokenKind::Identifier)) {
            if (!stmt->type_annotation) stmt->type_annotation = peek().text;
            advance();
        }
    }
    if (check(TokenKind::Assign)) {
        advance();
        KS_TRY(value, parse_expression());
        stmt->value = std::move(value);
    }
    skip_semicolon();
    return StmtPtr(std::move(stmt));
}

// 2. «func name([T] name, ...) { body }».
KS_NOINLINE Result<StmtPtr> Parser::parse_func_decl() {
    KS_CHECK(expect(TokenKind::Func));
    if (!check(TokenKind::Identifier)) return fail("Expected function name");
    auto stmt = make_stmt<FuncDecl>();
    stmt->name = Name(peek().text);
    advance();
    KS_CHECK(expect(TokenKind::LParen));
    while (!check(TokenKind::RParen)) {
        Param param;
        if (check(TokenKind::Identifier)) {
            std::string first = peek().text;
            advance();
            if (check(TokenKind::Identifier)) {
                param.type_annotation = std::move(first);
                param.name = Name(peek().text);
                advance();
            } else {
                param.name = Name(std::move(first));
            }
        } else {
            param.name = Name(std::string());
        }
        stmt->params.push_back(std::move(param));
        if (check(TokenKind::RParen)) break;
        KS_CHECK(expect(TokenKind::Comma));
    }
    KS_CHECK(expect(TokenKind::RParen));
    KS_TRY(body, parse_braced_block());
    stmt->body = std::move(body);
    return StmtPtr(std::move(stmt));
}

// 3. «name(params) [-> T] => expr [;]» and «name(params) [-> T] { body }».
KS_NOINLINE Result<StmtPtr> Parser::parse_shorthand_decl() {
    auto stmt = make_stmt<FuncDecl>();
    stmt->name = Name(peek().text);
    advance();
    KS_CHECK(expect(TokenKind::LParen));
    KS_TRY(params, parse_params());
    KS_CHECK(expect(TokenKind::RParen));
    stmt->params = std::move(params);
    if (check(TokenKind::ThinArrow)) {
        advance();
        if (check(TokenKind::Identifier)) advance();  // the return type is dropped
    }
    if (check(TokenKind::FatArrow)) {
        advance();
        KS_TRY(value, parse_expression());
        skip_semicolon();
        auto ret = make_stmt<Return>();
        ret->value = std::move(value);
        stmt->body.push_back(std::move(ret));
    } else {
        KS_TRY(body, parse_braced_block());
        stmt->body = std::move(body);
    }
    return StmtPtr(std::move(stmt));
}

// 4. «name[: T], ...» up to (not including) the closing parenthesis.
KS_NOINLINE Result<std::vector<Param>> Parser::parse_params() {
    std::vector<Param> params;
    while (!check(TokenKind::RParen)) {
        if (!check(TokenKind::Identifier)) return fail("Parametre adı bekleniyor");
        Param param;
        param.name = Name(peek().text);
        advance();
        if (check(TokenKind::Colon)) {
            advance();
            if (check(TokenKind::Identifier)) {
                param.type_annotation = peek().text;
                advance();
            }
        }
        params.push_back(std::move(param));
        if (check(TokenKind::RParen)) break;
        KS_CHECK(expect(TokenKind::Comma));
    }
    return params;
}

// 5. «class Name { let ...; func ...() { } }»; other tokens in the body are skipped.
KS_NOINLINE Result<StmtPtr> Parser::parse_class_decl() {
    KS_CHECK(expect(TokenKind::Class));
    if (!check(TokenKind::Identifier)) return fail("Expected class name");
    auto stmt = make_stmt<ClassDecl>();
    stmt->name = Name(peek().text);
    advance();
    KS_CHECK(expect(TokenKind::LBrace));
    for (;;) {
        TokenKind k = peek().kind;
        if (k == TokenKind::RBrace || k == TokenKind::Eof) break;
        if (k == TokenKind::Let) {
            KS_TRY(field, parse_let());
            stmt->fields.push_back(std::move(field));
        } else if (k == TokenKind::Func) {
            KS_TRY(method, parse_func_decl());
            stmt->methods.push_back(std::move(method));
        } else {
            advance();
        }
    }
    KS_CHECK(expect(TokenKind::RBrace));
    return StmtPtr(std::move(stmt));
}

// 6. «model Name { properties and methods }».
KS_NOINLINE Result<StmtPtr> Parser::parse_model() {
    advance();  // model
    auto stmt = make_stmt<ClassDecl>();
    stmt->is_model = true;
    stmt->name = Name(peek().text);
    advance();
    KS_CHECK(expect(TokenKind::LBrace));
    for (;;) {
        const Token& t = peek();
        if (t.kind == TokenKind::RBrace || t.kind == TokenKind::Eof) break;
        bool is_ident = t.kind == TokenKind::Identifier;
        if (t.kind == TokenKind::Let || (is_ident && (t.text == "mut" || t.text == "var"))) {
            advance();
            KS_TRY(field, parse_model_property());
            stmt->fields.push_back(std::move(field));
        } else if (is_ident && peek_at(1).kind == TokenKind::LParen) {
            auto method = make_stmt<FuncDecl>();
            method->name = Name(t.text);
            advance();
            KS_CHECK(expect(TokenKind::LParen));
            KS_TRY(params, parse_params());
            KS_CHECK(expect(TokenKind::RParen));
            method->params = std::move(params);
            if (check(TokenKind::ThinArrow)) {
                advance();
                if (check(TokenKind::Identifier)) advance();  // the return type is dropped
            }
            KS_TRY(body, parse_braced_block());
            method->body = std::move(body);
            stmt->methods.push_back(std::move(method));
        } else if (is_ident) {
            KS_TRY(field, parse_model_property());
            stmt->fields.push_back(std::move(field));
        } else {
            advance();
        }
    }
    KS_CHECK(expect(TokenKind::RBrace));
    return StmtPtr(std::move(stmt));
}

// 7. «name [: T] [= value] [;]» inside a model.
KS_NOINLINE Result<StmtPtr> Parser::parse_model_property() {
    if (!check(TokenKind::Identifier)) return fail("Özellik adı bekleniyor");
    auto stmt = make_stmt<Let>();
    stmt->name = Name(peek().text);
    advance();
    return finish_let(std::move(stmt));
}

// 8. «kestrin Name(params) { field: expr, ... }».
KS_NOINLINE Result<StmtPtr> Parser::parse_template_decl() {
    KS_CHECK(expect(TokenKind::Kestrin));
    if (!check(TokenKind::Identifier)) return fail("kestrin adı bekleniyor");
    auto stmt = make_stmt<TemplateDecl>();
    stmt->name = Name(peek().text);
    advance();
    KS_CHECK(expect(TokenKind::LParen));
    KS_TRY(params, parse_params());
    KS_CHECK(expect(TokenKind::RParen));
    stmt->params = std::move(params);
    KS_CHECK(expect(TokenKind::LBrace));
    for (;;) {
        TokenKind k = peek().kind;
        if (k == TokenKind::Semicolon || k == TokenKind::Comma) {
            advance();
            continue;
        }
        if (k == TokenKind::RBrace || k == TokenKind::Eof) break;
        if (k != TokenKind::Identifier)
            return fail("kestrin alan adı bekleniyor, bulunan: " + token_debug_text(peek()));
        FieldInit field;
        field.name = Name(peek().text);
        advance();
        KS_CHECK(expect(TokenKind::Colon));
        KS_TRY(value, parse_expression());
        field.value = std::move(value);
        stmt->fields.push_back(std::move(field));
    }
    KS_CHECK(expect(TokenKind::RBrace));
    return StmtPtr(std::move(stmt));
}

}  // namespace kestrin
