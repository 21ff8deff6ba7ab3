/*
 * Frees syntax trees iteratively: each node's children move onto an explicit stack, so every node
 * dies childless.
 */
#include "regex/syntax.h"

namespace kestrin::regex {

Node::~Node() {
    std::vector<std::unique_ptr<Node>> pending = std::move(children);
    while (!pending.empty()) {
        std::unique_ptr<Node> n = std::move(pending.back());
        pending.pop_back();
        for (auto& c : n->children) pending.push_back(std::move(c));
        n->children.clear();
    }
}

}  // namespace kestrin::regex
