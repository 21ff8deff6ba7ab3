// Scope operations by shallow binding (see interpreter.h).
#include "interpreter/interpreter.h"

namespace kestrin {

// Growing may move the cells, so no reference into them may be held across anything
// that compiles code or defines a name. A build with KESTRIN_CHECK_CELLS moves them at
// every growth (and cover_symbols at every compile, eval_args the argument stack at
// every push), which turns such a reference into a use after free that the sanitizers
// and valgrind report, not only when the storage happens to be full.
void Interpreter::grow_cells(Symbol name) {
    size_t count = std::max<size_t>(symbol_count(), name + 1);
    if (kCheckMoves) {
        std::vector<Cell> moved;
        moved.reserve(count);
        for (Cell& c : cells_) moved.push_back(std::move(c));
        cells_.swap(moved);
    }
    cells_.resize(count);
    cell_count_ = cells_.size();
}

void Interpreter::assign_var(Symbol name, Value value) {
    if (name < cell_count_ && cells_[name].depth != 0) {
        cells_[name].value = std::move(value);
        return;
    }
    define_var(name, std::move(value));
}

}  // namespace kestrin
