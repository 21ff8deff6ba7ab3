// Declarations: variables, functions, shorthand functions, parameter
// lists, classes, models with their properties, and templates.
#include "parser/parser_internal.h"

namespace kestrin {

// «let [T] name [: T] [= value] [;]», also for `mut` and `var`.
KS_NOINLINE Result<StmtPtr> Parser::parse_let() {
    advance();  // let / mut / var, not looked at
    auto stmt = make_stmt<Let>();
    std::string name;
    // Two names in a row are read as type then name: «let int x» gives the annotation "int" and
    // the name "x". A single name is the name. With no name at all, the Let gets an empty name.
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
            // A type written before the name wins: «let int x: float» keeps "int". A colon
            // followed by no name is consumed and nothing is stored.
            if (!stmt->type_annotation) stmt->type_annotation = peek().text;
            advance();
        }
    }
    if (check(TokenKind::Assign)) {
        advance();
        // The value is a full expression, so «let x = a = b» stores an assignment as the value.
        KS_TRY(value, parse_expression());
        stmt->value = std::move(value);
    }
    // The semicolon is optional and is consumed only when present.
    skip_semicolon();
    return StmtPtr(std::move(stmt));
}

// The keyword `keyword` and the name after it; `missing` is the message when no name
// follows.
Result<Name> Parser::parse_keyword_and_name(TokenKind keyword, const char* missing) {
    // A missing keyword fails with expect's message. A missing name fails with `missing`, and only
    // an identifier token counts as a name.
    KS_CHECK(expect(keyword));
    if (!check(TokenKind::Identifier)) return fail(missing);
    Name name(peek().text);
    advance();
    return name;
}

// «(name[: T], ...) [-> T]»: the parameters and the return type that is dropped.
Result<std::vector<Param>> Parser::parse_signature() {
    KS_CHECK(expect(TokenKind::LParen));
    KS_TRY(params, parse_params());
    KS_CHECK(expect(TokenKind::RParen));
    // The arrow is consumed, and so is the name after it when there is one, but nothing is kept.
    if (check(TokenKind::ThinArrow)) {
        advance();
        if (check(TokenKind::Identifier)) advance();
    }
    return params;
}

// «func name([T] name, ...) { body }».
KS_NOINLINE Result<StmtPtr> Parser::parse_func_decl() {
    auto stmt = make_stmt<FuncDecl>();
    KS_TRY(name, parse_keyword_and_name(TokenKind::Func, "Expected function name"));
    stmt->name = std::move(name);
    KS_CHECK(expect(TokenKind::LParen));
    // Parameters here are «[T] name», the reverse of parse_params' «name[: T]». There is also no
    // return type after the list.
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
        // After a comma the loop test sees ')' first, so a trailing comma as in «(a, b,)» is
        // accepted.
        if (check(TokenKind::RParen)) break;
        KS_CHECK(expect(TokenKind::Comma));
    }
    KS_CHECK(expect(TokenKind::RParen));
    KS_TRY(body, parse_braced_block());
    stmt->body = std::move(body);
    return StmtPtr(std::move(stmt));
}

// «name(params) [-> T] => expr [;]» and «name(params) [-> T] { body }».
KS_NOINLINE Result<StmtPtr> Parser::parse_shorthand_decl() {
    // The cursor is on the function's name, which is taken without a kind check.
    auto stmt = make_stmt<FuncDecl>();
    stmt->name = Name(peek().text);
    advance();
    KS_TRY(params, parse_signature());
    stmt->params = std::move(params);
    // The «=> expr» form becomes a body with one Return of the expression, so both forms give the
    // same FuncDecl shape.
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

// «name[: T], ...» up to (not including) the closing parenthesis.
KS_NOINLINE Result<std::vector<Param>> Parser::parse_params() {
    std::vector<Param> params;
    while (!check(TokenKind::RParen)) {
        // Only identifiers start a parameter, so «()» gives an empty list and «(1)» fails.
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
        // As in parse_func_decl, a comma before ')' is accepted.
        if (check(TokenKind::RParen)) break;
        KS_CHECK(expect(TokenKind::Comma));
    }
    return params;
}

// «class Name { let ...; func ...() { } }»; other tokens in the body are skipped.
KS_NOINLINE Result<StmtPtr> Parser::parse_class_decl() {
    auto stmt = make_stmt<ClassDecl>();
    KS_TRY(name, parse_keyword_and_name(TokenKind::Class, "Expected class name"));
    stmt->name = std::move(name);
    KS_CHECK(expect(TokenKind::LBrace));
    for (;;) {
        TokenKind k = peek().kind;
        // Stopping at Eof is needed: advance no longer moves there, so skipping would loop
        // forever. The expect below then reports the missing '}'.
        if (k == TokenKind::RBrace || k == TokenKind::Eof) break;
        if (k == TokenKind::Let) {
            KS_TRY(field, parse_let());
            stmt->fields.push_back(std::move(field));
        } else if (k == TokenKind::Func) {
            KS_TRY(method, parse_func_decl());
            stmt->methods.push_back(std::move(method));
        } else {
            // Any other token is dropped one at a time. That includes `mut` and `var`, which reach
            // here as identifiers.
            advance();
        }
    }
    KS_CHECK(expect(TokenKind::RBrace));
    return StmtPtr(std::move(stmt));
}

// «model Name { properties and methods }».
KS_NOINLINE Result<StmtPtr> Parser::parse_model() {
    advance();  // model
    auto stmt = make_stmt<ClassDecl>();
    stmt->is_model = true;
    // The model's name is taken without a kind check.
    stmt->name = Name(peek().text);
    advance();
    KS_CHECK(expect(TokenKind::LBrace));
    for (;;) {
        const Token& t = peek();
        if (t.kind == TokenKind::RBrace || t.kind == TokenKind::Eof) break;
        bool is_ident = t.kind == TokenKind::Identifier;
        // `mut` and `var` arrive as identifier tokens, not keywords. After any of the three words,
        // a property name must follow.
        if (t.kind == TokenKind::Let || (is_ident && (t.text == "mut" || t.text == "var"))) {
            advance();
            KS_TRY(field, parse_model_property());
            stmt->fields.push_back(std::move(field));
        } else if (is_ident && peek_at(1).kind == TokenKind::LParen) {
            auto method = make_stmt<FuncDecl>();
            method->name = Name(t.text);
            advance();
            KS_TRY(params, parse_signature());
            method->params = std::move(params);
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

// «name [: T] [= value] [;]» inside a model.
KS_NOINLINE Result<StmtPtr> Parser::parse_model_property() {
    // Fails unless the cursor is on an identifier, so a keyword with no name after it is reported
    // here.
    if (!check(TokenKind::Identifier)) return fail("Özellik adı bekleniyor");
    auto stmt = make_stmt<Let>();
    stmt->name = Name(peek().text);
    advance();
    return finish_let(std::move(stmt));
}

// «kestrin Name(params) { field: expr, ... }».
KS_NOINLINE Result<StmtPtr> Parser::parse_template_decl() {
    auto stmt = make_stmt<TemplateDecl>();
    KS_TRY(name, parse_keyword_and_name(TokenKind::Kestrin, "kestrin adı bekleniyor"));
    stmt->name = std::move(name);
    KS_CHECK(expect(TokenKind::LParen));
    KS_TRY(params, parse_params());
    KS_CHECK(expect(TokenKind::RParen));
    stmt->params = std::move(params);
    KS_CHECK(expect(TokenKind::LBrace));
    for (;;) {
        TokenKind k = peek().kind;
        // Semicolons and commas separate the fields in any mix, and leading or repeated ones are
        // also skipped.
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
        // Each field needs «name: value». A missing colon fails with expect's message.
        KS_CHECK(expect(TokenKind::Colon));
        KS_TRY(value, parse_expression());
        field.value = std::move(value);
        stmt->fields.push_back(std::move(field));
    }
    KS_CHECK(expect(TokenKind::RBrace));
    return StmtPtr(std::move(stmt));
}

}  // namespace kestrin
