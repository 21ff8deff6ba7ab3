// Scope operations by shallow binding (see interpreter.h).
#include "interpreter/interpreter.h"

namespace kestrin {

void Interpreter::grow_cells(Symbol name) {
    cells_.resize(std::max<size_t>(symbol_count(), name + 1));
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
