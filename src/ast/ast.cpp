#include "ast/ast.h"

#include <cstdlib>

namespace kestrin {

const char* binary_op_text(BinaryOp op) {
    static const char* const texts[] = {"+", "-", "*", "/", "%", "==", "!=", "<",
                                        "<=", ">", ">=", "&&", "||", "in"};
    return texts[static_cast<int>(op)];
}

namespace ast_detail {
namespace {

// Nodes waiting to be deleted, and whether a release loop is running on this thread.
// Only the outermost release drains the list; destructors running inside it just add
// their children. The record is trivially destructible (no thread-exit destructor to
// race with late releases) and holds no memory between releases.
struct Graveyard {
    static constexpr size_t kInline = 256;
    Expr* inline_slots[kInline];
    Expr** heap;       // slots beyond kInline; freed when a drain ends
    size_t heap_cap;
    size_t size;
    bool draining;
};

thread_local Graveyard graveyard{};

void push(Graveyard& g, Expr* e) {
    if (g.size < Graveyard::kInline) {
        g.inline_slots[g.size++] = e;
        return;
    }
    size_t i = g.size - Graveyard::kInline;
    if (i >= g.heap_cap) {
        size_t cap = g.heap_cap ? g.heap_cap * 2 : 1024;
        auto* grown = static_cast<Expr**>(std::realloc(g.heap, cap * sizeof(Expr*)));
        if (!grown) std::abort();
        g.heap = grown;
        g.heap_cap = cap;
    }
    g.heap[i] = e;
    ++g.size;
}

Expr* pop(Graveyard& g) {
    --g.size;
    return g.size < Graveyard::kInline ? g.inline_slots[g.size] : g.heap[g.size - Graveyard::kInline];
}

}  // namespace

void release_children(ExprPtr* children, size_t count) {
    Graveyard& g = graveyard;
    for (size_t i = 0; i < count; ++i)
        if (children[i]) push(g, children[i].release());
    if (g.draining) return;
    g.draining = true;
    while (g.size > 0) delete pop(g);  // each destructor hands over its own children
    std::free(g.heap);
    g.heap = nullptr;
    g.heap_cap = 0;
    g.draining = false;
}

void release_children(std::vector<ExprPtr>& children) {
    release_children(children.data(), children.size());
}

}  // namespace ast_detail

const char* unary_op_text(UnaryOp op) { return op == UnaryOp::Neg ? "-" : "!"; }

If::~If() {
    // An else-if chain nests one If per link; take each link's rest over before the
    // link goes, so no destructor runs inside another and any length is released in
    // constant stack. A link shared with someone else is left to its other owner.
    while (else_body && else_body->size() == 1 && (*else_body)[0]->kind == StmtKind::If &&
           (*else_body)[0].use_count() == 1) {
        StmtPtr link = std::move((*else_body)[0]);
        std::optional<StmtList> rest = std::move(link->as<If>().else_body);
        link->as<If>().else_body.reset();
        else_body = std::move(rest);
    }
}

}  // namespace kestrin
