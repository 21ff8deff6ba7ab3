// The expression parser: the precedence ladder, the postfix loop, call
// arguments, primaries, list and dict literals and f-strings.
#include <string>
#include <type_traits>

#include "lexer/lexer.h"
#include "parser/parser_internal.h"
#include "support/utf8.h"

namespace kestrin {

using parser_detail::depth_error;
using parser_detail::DepthGuard;
using parser_detail::height_of;
using parser_detail::seal;

// Unlike make_binary, this does not check the height. The f-string join checks acc->height after
// each call.
ExprPtr make_plus(ExprPtr left, ExprPtr right) {
    auto node = make_expr<Binary>();
    node->height = parser_detail::binary_height(left, right);
    node->left = std::move(left);
    node->op = BinaryOp::Add;
    node->right = std::move(right);
    return node;
}

namespace {

// Builds Binary {left, op, right} with its height.
KS_NOINLINE Result<ExprPtr> make_binary(ExprPtr left, BinaryOp op, ExprPtr right) {
    auto node = make_expr<Binary>();
    node->height = parser_detail::binary_height(left, right);
    // The check runs before the operands are moved in, so a tree that is too tall is rejected
    // while both operands are still intact.
    if (node->height > kMaxExprHeight) return depth_error();
    node->left = std::move(left);
    node->op = op;
    node->right = std::move(right);
    return ExprPtr(std::move(node));
}

// A literal or name node holding `payload`.
template <class Node, class Payload>
ExprPtr leaf(Payload payload) {
    auto node = make_expr<Node>();
    // Ident keeps its payload in `name`, and every other leaf keeps it in `value`.
    if constexpr (std::is_same_v<Node, Ident>) node->name = std::move(payload);
    else node->value = std::move(payload);
    return node;
}

KS_NOINLINE Result<ExprPtr> make_str_lit(const std::string& text) {
    auto node = make_expr<StrLit>();
    node->value = RcString(text);
    // seal is given 0 as the height of the children, since a string literal has none.
    return seal(std::move(node), 0);
}

// The assignment node for an already parsed target and value.
KS_NOINLINE Result<ExprPtr> make_assignment(ExprPtr target, ExprPtr value) {
    uint32_t hv = height_of(value);
    // The parsed target decides the node: a name gives Assign, «a.b» gives FieldAssign and «a[i]»
    // gives IndexAssign. The parts are moved out of the target node, which is then dropped. Any
    // other target, such as «f() = 1», fails only after the value has been parsed.
    switch (target->kind) {
        case ExprKind::Ident: {
            auto node = make_expr<Assign>();
            node->name = std::move(target->as<Ident>().name);
            node->value = std::move(value);
            return seal(std::move(node), hv);
        }
        case ExprKind::Field: {
            auto& f = target->as<Field>();
            auto node = make_expr<FieldAssign>();
            uint32_t h = std::max(height_of(f.object), hv);
            node->object = std::move(f.object);
            node->field = std::move(f.field);
            node->value = std::move(value);
            return seal(std::move(node), h);
        }
        case ExprKind::Index: {
            auto& ix = target->as<Index>();
            auto node = make_expr<IndexAssign>();
            // The height passed to seal is the highest among the parts that are carried over.
            uint32_t h = std::max({height_of(ix.object), height_of(ix.index), hv});
            node->object = std::move(ix.object);
            node->index = std::move(ix.index);
            node->value = std::move(value);
            return seal(std::move(node), h);
        }
        default: return fail("Geçersiz atama hedefi");
    }
}

// Levels of the binary operators: 3 `&&`, 4 `==` `!=`, 5 `<` `<=` `>` `>=` `in`,
// 6 `+` `-`, 7 `*` `/` `%`; 0 for every other token.
constexpr int kAndLevel = 3;

// `op` is set only when the level is non-zero. `||`, `?` and `=` give 0, which ends the climb and
// leaves those tokens for parse_ternary_or and parse_expression.
int binary_level(TokenKind k, BinaryOp& op) {
    switch (k) {
        case TokenKind::And: op = BinaryOp::And; return 3;
        case TokenKind::Eq: op = BinaryOp::Eq; return 4;
        case TokenKind::Ne: op = BinaryOp::Ne; return 4;
        case TokenKind::Lt: op = BinaryOp::Lt; return 5;
        case TokenKind::Le: op = BinaryOp::Le; return 5;
        case TokenKind::Gt: op = BinaryOp::Gt; return 5;
        case TokenKind::Ge: op = BinaryOp::Ge; return 5;
        case TokenKind::In: op = BinaryOp::In; return 5;
        case TokenKind::Plus: op = BinaryOp::Add; return 6;
        case TokenKind::Minus: op = BinaryOp::Sub; return 6;
        case TokenKind::Star: op = BinaryOp::Mul; return 7;
        case TokenKind::Slash: op = BinaryOp::Div; return 7;
        case TokenKind::Percent: op = BinaryOp::Mod; return 7;
        default: return 0;
    }
}

}  // namespace

// Assignment: right-associative; the target decides the node.
Result<ExprPtr> Parser::parse_expression() {
    // The guard is taken once per call. Every nested full expression, such as a parenthesis, an
    // argument, an index or a ternary branch, therefore counts toward the depth limit.
    DepthGuard guard(*this);
    if (guard.exceeded()) return depth_error();
    KS_TRY(left, parse_ternary_or());
    if (!check(TokenKind::Assign)) return left;
    advance();
    // Right-associative: in «a = b = c» the value «b = c» is parsed first, and the assignment to
    // `a` is built around it.
    KS_TRY(value, parse_expression());
    return make_assignment(std::move(left), std::move(value));
}

// `||` chain, then an optional ternary whose branches are whole expressions.
Result<ExprPtr> Parser::parse_ternary_or() {
    // `||` binds looser than every level of parse_binary, and it chains to the left: «a || b || c»
    // gives «(a || b) || c».
    KS_TRY(left, parse_binary(kAndLevel));
    while (check(TokenKind::Or)) {
        advance();
        KS_TRY(right, parse_binary(kAndLevel));
        KS_TRY(joined, make_binary(std::move(left), BinaryOp::Or, std::move(right)));
        left = std::move(joined);
    }
    // The condition is the whole `||` chain. The branches are full expressions, so «a ? b : c ? d
    // : e» nests in the else branch.
    if (!check(TokenKind::Question)) return left;
    return parse_ternary_rest(std::move(left));
}

KS_NOINLINE Result<ExprPtr> Parser::parse_ternary_rest(ExprPtr cond) {
    advance();  // ?
    KS_TRY(then_expr, parse_expression());
    KS_CHECK(expect(TokenKind::Colon));
    KS_TRY(else_expr, parse_expression());
    auto node = make_expr<Ternary>();
    uint32_t h = std::max({height_of(cond), height_of(then_expr), height_of(else_expr)});
    node->cond = std::move(cond);
    node->then_expr = std::move(then_expr);
    node->else_expr = std::move(else_expr);
    return seal(std::move(node), h);
}

// Levels 3 to 7 by precedence climbing: the same left-associative trees as one
// function per level, with one native frame per operand instead of five.
Result<ExprPtr> Parser::parse_binary(int min_level) {
    KS_TRY(left, parse_unary());
    for (;;) {
        BinaryOp op{};
        int level = binary_level(peek().kind, op);
        // Example, «1 + 2 * 3 - 4»: at `+` (level 6) the right side is parse_binary(7), which
        // reads «2 * 3» and stops at `-` because 6 is below 7. The loop then joins «1 + (2 * 3)»,
        // and `-` adds «- 4» on the left. Asking for level + 1 on the right makes operators of the
        // same level associate to the left.
        if (level == 0 || level < min_level) return left;
        advance();
        // Level 7 is the highest, so its right operand goes straight to parse_unary.
        KS_TRY(right, level == 7 ? parse_unary() : parse_binary(level + 1));
        KS_TRY(joined, make_binary(std::move(left), op, std::move(right)));
        left = std::move(joined);
    }
}

// Prefix operators nest.
Result<ExprPtr> Parser::parse_unary() {
    // Prefix operators bind looser than postfix ones: «-a.b» negates «a.b».
    UnaryOp op;
    if (check(TokenKind::Minus)) op = UnaryOp::Neg;
    else if (check(TokenKind::Not)) op = UnaryOp::Not;
    else return parse_postfix();
    advance();
    // Each prefix in a run like «- - - x» takes a guard level, so a long run reaches the depth
    // limit instead of the native stack limit.
    DepthGuard guard(*this);
    if (guard.exceeded()) return depth_error();
    KS_TRY(operand, parse_unary());
    auto node = make_expr<Unary>();
    uint32_t h = height_of(operand);
    node->op = op;
    node->operand = std::move(operand);
    return seal(std::move(node), h);
}

// Postfix loop: fields, method calls, indexes, calls and template uses.
Result<ExprPtr> Parser::parse_postfix() {
    Result<ExprPtr> expr = parse_primary();
    if (!expr.ok()) return expr;
    // Only a bare name straight from parse_primary can be called or used as a template. «f(1)(2)»
    // stops after «f(1)», leaving the second '(' to the caller.
    bool plain_ident = expr.value()->kind == ExprKind::Ident;
    for (;;) {
        switch (peek().kind) {
            case TokenKind::Dot:
                advance();
                // A dot not followed by a name has no further effect (no operation
                // is applied, so a plain identifier stays plain).
                if (!check(TokenKind::Identifier)) continue;
                // The member parse returns a Result, which is checked after the switch.
                expr = parse_postfix_member(std::move(expr.value()));
                break;
            case TokenKind::LBracket: expr = parse_postfix_index(std::move(expr.value())); break;
            case TokenKind::LParen:
                if (!plain_ident) return expr;
                expr = parse_postfix_call(std::move(expr.value()));
                break;
            case TokenKind::Not:
                if (!plain_ident) return expr;
                expr = parse_postfix_template(std::move(expr.value()));
                break;
            default: return expr;
        }
        if (!expr.ok()) return expr;
        // Once any operation has been applied, the expression is no longer a bare name, so neither
        // '(' nor '!' continues the chain.
        plain_ident = false;
    }
}

// «.name» or «.name(args)»; the cursor is on the name.
KS_NOINLINE Result<ExprPtr> Parser::parse_postfix_member(ExprPtr object) {
    // The postfix loop has already checked that the cursor is on an identifier.
    Name member(peek().text);
    advance();
    if (check(TokenKind::LParen)) {
        advance();
        KS_TRY(args, parse_call_args());
        KS_CHECK(expect(TokenKind::RParen));
        auto node = make_expr<MethodCall>();
        uint32_t h = std::max(height_of(object), height_of(args));
        node->object = std::move(object);
        node->method = std::move(member);
        node->args = std::move(args);
        return seal(std::move(node), h);
    }
    auto node = make_expr<Field>();
    uint32_t h = height_of(object);
    node->object = std::move(object);
    node->field = std::move(member);
    return seal(std::move(node), h);
}

KS_NOINLINE Result<ExprPtr> Parser::parse_postfix_index(ExprPtr object) {
    advance();  // [
    KS_TRY(index, parse_expression());
    KS_CHECK(expect(TokenKind::RBracket));
    auto node = make_expr<Index>();
    uint32_t h = std::max(height_of(object), height_of(index));
    node->object = std::move(object);
    node->index = std::move(index);
    return seal(std::move(node), h);
}

KS_NOINLINE Result<ExprPtr> Parser::parse_postfix_call(ExprPtr callee) {
    advance();  // (
    KS_TRY(args, parse_call_args());
    KS_CHECK(expect(TokenKind::RParen));
    auto node = make_expr<Call>();
    // The postfix loop has checked that the callee is a bare Ident. Only its name is kept.
    node->name = std::move(callee->as<Ident>().name);
    node->args = std::move(args);
    uint32_t h = height_of(node->args);
    return seal(std::move(node), h);
}

// «Name!(args)» or «Name!*operand»; the cursor is on the `!`.
KS_NOINLINE Result<ExprPtr> Parser::parse_postfix_template(ExprPtr name) {
    advance();  // !
    auto node = make_expr<TemplateCall>();
    node->name = std::move(name->as<Ident>().name);
    // «Name!*operand» takes one postfix operand, not a full expression: in «T!*a.b + c» only «a.b»
    // is the operand. The guard bounds chains like «A!*B!*C».
    if (check(TokenKind::Star)) {
        advance();
        DepthGuard guard(*this);
        if (guard.exceeded()) return depth_error();
        KS_TRY(operand, parse_postfix());
        node->args.push_back(std::move(operand));
        node->spread = true;
    } else {
        KS_CHECK(expect(TokenKind::LParen));
        KS_TRY(args, parse_call_args());
        KS_CHECK(expect(TokenKind::RParen));
        node->args = std::move(args);
    }
    uint32_t h = height_of(node->args);
    return seal(std::move(node), h);
}

// Arguments up to (not including) the closing parenthesis.
KS_NOINLINE Result<std::vector<ExprPtr>> Parser::parse_call_args() {
    std::vector<ExprPtr> args;
    while (!check(TokenKind::RParen)) {
        KS_TRY(arg, parse_expression());
        args.push_back(std::move(arg));
        // A comma is required between arguments. After a comma the loop test sees ')' first, so
        // «f()» and «f(a,)» are both accepted.
        if (!check(TokenKind::RParen)) KS_CHECK(expect(TokenKind::Comma));
    }
    return args;
}

// Primary forms.
Result<ExprPtr> Parser::parse_primary() {
    switch (peek().kind) {
        case TokenKind::Int:
        case TokenKind::Float:
        case TokenKind::String:
        case TokenKind::Bool:
        case TokenKind::Null:
        case TokenKind::FString:
        // Names and `this` also go through parse_literal, since each is one token.
        case TokenKind::Identifier:
        case TokenKind::This: return parse_literal();
        case TokenKind::New: return parse_new();
        case TokenKind::LParen: return parse_parenthesized();
        case TokenKind::LBracket: return parse_list_literal();
        case TokenKind::LBrace: return parse_dict_literal();
        default: return fail("Beklenmeyen belirteç: " + token_debug_text(peek()));
    }
}

// Literals, names and `this`: one token each (an f-string is split and parsed).
KS_NOINLINE Result<ExprPtr> Parser::parse_literal() {
    const Token& t = peek();  // stays valid: advancing does not change the tokens
    advance();
    switch (t.kind) {
        case TokenKind::Int: return leaf<IntLit>(t.int_value);
        case TokenKind::Float: return leaf<FloatLit>(t.float_value);
        case TokenKind::String: return leaf<StrLit>(RcString(t.text));
        case TokenKind::Bool: return leaf<BoolLit>(t.bool_value);
        case TokenKind::FString: return parse_fstring(t.text);
        case TokenKind::Identifier: return leaf<Ident>(Name(t.text));
        case TokenKind::This: return leaf<Ident>(Name("this"));
        // Only Null reaches this case.
        default: return ExprPtr(make_expr<NullLit>());
    }
}

KS_NOINLINE Result<ExprPtr> Parser::parse_new() {
    auto node = make_expr<New>();
    // `new` must be followed by an identifier and by parentheses, even when there are no
    // arguments: «new Foo()».
    KS_TRY(class_name, parse_keyword_and_name(TokenKind::New, "Expected class name after 'new'"));
    node->class_name = std::move(class_name);
    KS_CHECK(expect(TokenKind::LParen));
    KS_TRY(args, parse_call_args());
    KS_CHECK(expect(TokenKind::RParen));
    node->args = std::move(args);
    uint32_t h = height_of(node->args);
    return seal(std::move(node), h);
}

Result<ExprPtr> Parser::parse_parenthesized() {
    // Parentheses leave no node. The inner expression is returned as it is, and parse_expression's
    // guard has counted its depth.
    advance();  // (
    KS_TRY(inner, parse_expression());
    KS_CHECK(expect(TokenKind::RParen));
    return inner;
}

// List and dict literals.
KS_NOINLINE Result<ExprPtr> Parser::parse_list_literal() {
    advance();  // [
    auto node = make_expr<ListLit>();
    for (;;) {
        // A trailing comma as in «[1, 2,]» is accepted, since the ']' test comes first on each
        // round.
        if (check(TokenKind::RBracket)) {
            KS_CHECK(expect(TokenKind::RBracket));
            uint32_t h = height_of(node->elements);
            return seal(std::move(node), h);
        }
        KS_TRY(element, parse_expression());
        node->elements.push_back(std::move(element));
        if (!check(TokenKind::RBracket)) KS_CHECK(expect(TokenKind::Comma));
    }
}

KS_NOINLINE Result<ExprPtr> Parser::parse_dict_literal() {
    advance();  // {
    auto node = make_expr<DictLit>();
    // The height is tracked by hand because entries are key and value pairs, not a single vector
    // of expressions.
    uint32_t h = 0;
    for (;;) {
        if (check(TokenKind::RBrace)) {
            KS_CHECK(expect(TokenKind::RBrace));
            return seal(std::move(node), h);
        }
        KS_TRY(key, parse_expression());
        KS_CHECK(expect(TokenKind::Colon));
        KS_TRY(value, parse_expression());
        h = std::max({h, height_of(key), height_of(value)});
        node->entries.emplace_back(std::move(key), std::move(value));
        if (!check(TokenKind::RBrace)) KS_CHECK(expect(TokenKind::Comma));
    }
}

// F-strings: text pieces and brace expressions joined into a left-nested "+" chain.
KS_NOINLINE Result<ExprPtr> Parser::parse_fstring(const std::string& payload) {
    // The text is decoded to code points, so the braces are found by character, not by byte. The
    // pieces are encoded back to UTF-8.
    std::u32string text = utf8::decode(payload);
    std::string buffer;
    ExprPtr acc;
    size_t i = 0;
    // The first piece becomes the whole result, and each later one is added on the right: «a{x}b»
    // gives «("a" + x) + "b"».
    auto join = [&](ExprPtr piece) -> Result<void> {
        if (!acc) {
            acc = std::move(piece);
            return {};
        }
        acc = make_plus(std::move(acc), std::move(piece));
        if (acc->height > kMaxExprHeight) return depth_error();
        return {};
    };
    for (;;) {
        while (i < text.size() && text[i] != U'{') utf8::append(buffer, text[i++]);
        if (i >= text.size()) {
            // A text with no braces, the empty one included, still gives a single string literal.
            // Trailing text is added only when it is not empty.
            if (!buffer.empty() || !acc) {
                KS_TRY(lit, make_str_lit(buffer));
                KS_CHECK(join(std::move(lit)));
            }
            return acc;
        }
        // At a '{'.
        if (!buffer.empty()) {
            KS_TRY(lit, make_str_lit(buffer));
            KS_CHECK(join(std::move(lit)));
            buffer.clear();
        }
        // The expression runs to the first '}' after the '{', so the expression inside the braces
        // cannot contain a '}'.
        size_t close = text.find(U'}', i + 1);
        if (close == std::u32string::npos) return fail("f-string: kapanmamış '{'");
        std::string source = utf8::encode(std::u32string_view(text).substr(i + 1, close - i - 1));
        i = close + 1;

        Result<ExprPtr> piece = [&]() -> Result<ExprPtr> {
            DepthGuard guard(*this);
            if (guard.exceeded()) return depth_error();
            Lexer lexer(source);
            KS_TRY(tokens, lexer.tokenize());
            // The sub-parser starts at this parser's depth, and the guard above adds one, so
            // expressions inside f-strings count toward the same limit.
            Parser sub(std::move(tokens), depth);
            return sub.parse_expression();
        }();
        if (!piece.ok()) return piece.take_error();
        // When an expression comes first, an empty string literal goes in front of it. The chain
        // therefore always starts with a string: «{n}» alone gives «"" + n».
        if (!acc) {
            KS_TRY(empty, make_str_lit(""));
            acc = std::move(empty);
        }
        KS_CHECK(join(std::move(piece).value()));
    }
}

}  // namespace kestrin
