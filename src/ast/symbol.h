// Interned identifiers. The parser gives every name in the tree a small integer id,
// so the interpreter can find a variable's binding by index instead of hashing text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/seeded_hash.h"

namespace kestrin {

using Symbol = uint32_t;

// The id of `text`, allocating a new one on first sight. Ids are dense, starting at 0,
// and stay valid for the life of the process.
Symbol intern(std::string_view text);

// The text of an id returned by `intern`.
const std::string& symbol_text(Symbol sym);

// One more than the largest id handed out so far.
uint32_t symbol_count();

// A name as it appears in the tree: the source text, its interned id, and the hash of
// the text under which dicts and object fields file it.
struct Name {
    std::string text;
    Symbol sym = 0;
    uint64_t hash = 0;

    Name() : hash(seeded_hash({})) {}
    explicit Name(std::string t) : text(std::move(t)), sym(intern(text)), hash(seeded_hash(text)) {}
};

}  // namespace kestrin
