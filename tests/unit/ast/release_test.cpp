// Releasing tall expression trees is iterative (ast_detail::release_children), so it
// cannot exhaust the native stack, whatever the tree's height.
#include <gtest/gtest.h>

#include "ast/ast.h"
#include "ast/ast_dump.h"

namespace kestrin {
namespace {

// Both chains here are a million levels tall, and the test passes if dropping each one returns
// without exhausting the native stack.
TEST(AstRelease, MillionLevelChainsRelease) {
    const int n = 1000000;
    // Left-nested binary chain.
    ExprPtr e = make_expr<IntLit>();
    // Each pass makes the previous tree the left child of a new Add, so after n passes the tree is
    // n levels deep on its left side and holds n+1 integer leaves.
    for (int i = 0; i < n; ++i) {
        auto b = make_expr<Binary>();
        b->left = std::move(e);
        b->op = BinaryOp::Add;
        b->right = make_expr<IntLit>();
        e = std::move(b);
    }
    e.reset();
    // Mixed node kinds, nested through every child slot.
    ExprPtr m = make_expr<NullLit>();
    for (int i = 0; i < n; ++i) {
        // i % 8 cycles through eight node kinds, each holding the previous tree in a different
        // child slot, so releasing the tree must walk every kind of slot.
        switch (i % 8) {
            case 0: { auto u = make_expr<Unary>(); u->operand = std::move(m); m = std::move(u); break; }
            case 1: { auto c = make_expr<Call>(); c->args.push_back(std::move(m)); m = std::move(c); break; }
            case 2: { auto f = make_expr<Field>(); f->object = std::move(m); m = std::move(f); break; }
            case 3: { auto t = make_expr<Ternary>(); t->cond = make_expr<NullLit>(); t->then_expr = make_expr<NullLit>(); t->else_expr = std::move(m); m = std::move(t); break; }
            case 4: { auto l = make_expr<ListLit>(); l->elements.push_back(std::move(m)); m = std::move(l); break; }
            case 5: { auto d = make_expr<DictLit>(); d->entries.emplace_back(make_expr<NullLit>(), std::move(m)); m = std::move(d); break; }
            case 6: { auto a = make_expr<IndexAssign>(); a->object = make_expr<NullLit>(); a->index = std::move(m); a->value = make_expr<NullLit>(); m = std::move(a); break; }
            default: { auto mc = make_expr<MethodCall>(); mc->object = std::move(m); m = std::move(mc); break; }
        }
    }
    m.reset();
    SUCCEED();
}

TEST(AstRelease, StatementsHoldingTallTrees) {
    auto stmt = make_stmt<ExprStmt>();
    ExprPtr e = make_expr<IntLit>();
    for (int i = 0; i < 200000; ++i) {
        auto u = make_expr<Unary>();
        u->operand = std::move(e);
        e = std::move(u);
    }
    stmt->expr = std::move(e);
    StmtList program{stmt};
    // The statement is reset first so that clearing the list drops the last reference to it, and
    // the whole tree is released from there.
    stmt.reset();
    program.clear();
    SUCCEED();
}

TEST(AstDump, TallTreesDumpIteratively) {
    ExprPtr e = make_expr<IntLit>();
    for (int i = 0; i < 100000; ++i) {
        auto u = make_expr<Unary>();
        u->operand = std::move(e);
        e = std::move(u);
    }
    std::string text = dump_expr(*e);
    // Each Unary level adds four bytes, "(- " and a closing ")", and the innermost literal adds
    // one, so 100000 levels give 400001 bytes.
    EXPECT_EQ(text.size(), 100000u * 4 + 1);
    EXPECT_EQ(text.substr(0, 8), "(- (- (-");
}

}  // namespace
}  // namespace kestrin
