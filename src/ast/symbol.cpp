/*
 * Interns strings into one process-wide table that gives each distinct text a dense id in order of
 * first sight (0, 1, 2, ...). Lookup and insertion run under one mutex.
 */
#include "ast/symbol.h"

#include <deque>
#include <mutex>
#include <unordered_map>

namespace kestrin {
namespace {

struct SymbolTable {
    std::mutex lock;
    std::deque<std::string> texts;  // a deque keeps references stable as it grows
    std::unordered_map<std::string_view, Symbol> ids;
};

SymbolTable& table() {
    static SymbolTable* t = new SymbolTable();  // never destroyed: ids outlive everything
    return *t;
}

}  // namespace

Symbol intern(std::string_view text) {
    SymbolTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.ids.find(text);
    if (it != t.ids.end()) return it->second;
    Symbol id = static_cast<Symbol>(t.texts.size());
    t.texts.emplace_back(text);
    // The map key must view the stored copy in the deque, not the caller's text, which need not
    // outlive the call.
    t.ids.emplace(t.texts.back(), id);
    return id;
}

const std::string& symbol_text(Symbol sym) {
    SymbolTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    return t.texts[sym];
}

uint32_t symbol_count() {
    SymbolTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    return static_cast<uint32_t>(t.texts.size());
}

}  // namespace kestrin
