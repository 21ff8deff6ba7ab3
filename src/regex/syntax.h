// The syntax tree of a parsed pattern.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "regex/char_set.h"

namespace kestrin::regex {

// Zero-width tests between two characters.
enum class Assertion : uint8_t {
    BeginText,        // \A, and ^ without (?m)
    EndText,          // \z, and $ without (?m)
    BeginLine,        // ^ with (?m): at the start or after a line feed
    EndLine,          // $ with (?m): at the end or before a line feed
    WordBoundary,     // \b: a word character on exactly one side
    NotWordBoundary,  // \B
};

enum class NodeKind : uint8_t {
    Empty,         // matches the empty text
    Literal,       // one code point
    Class,         // one code point from a set
    AnyChar,       // any code point
    AnyCharNotNL,  // any code point but line feed
    Assert,
    Capture,    // one child, recorded as a numbered group
    Concat,     // children in sequence
    Alternate,  // children as alternatives, the first preferred
    Repeat,     // one child, min to max times
};

inline constexpr int kUnbounded = -1;

struct Node {
    explicit Node(NodeKind k) : kind(k) {}
    // Frees the subtree without recursion, so a deep tree cannot exhaust the stack.
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    NodeKind kind;
    Assertion assertion = Assertion::BeginText;  // Assert
    bool greedy = true;                          // Repeat
    char32_t ch = 0;                             // Literal
    uint32_t group = 0;                          // Capture: 1 for the first group
    int min = 0;                                 // Repeat
    int max = 0;                                 // Repeat; kUnbounded for no limit
    std::shared_ptr<const CharSet> set;          // Class
    std::vector<std::unique_ptr<Node>> children;
};

using NodePtr = std::unique_ptr<Node>;

struct NamedGroup {
    std::string name;  // UTF-8
    uint32_t group;
};

// A parsed pattern: the tree, the number of capture groups and their names.
struct Syntax {
    NodePtr root;
    uint32_t group_count = 0;
    std::vector<NamedGroup> names;
    size_t max_nesting = 0;  // groups open at the same time, at the most
};

}  // namespace kestrin::regex
