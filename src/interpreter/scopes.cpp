// Scope operations by shallow binding (see interpreter.h).
#include "interpreter/interpreter.h"

namespace kestrin {

void Interpreter::grow_cells(Symbol name) {
    cells_.resize(std::max<size_t>(symbol_count(), name + 1));
    cell_count_ = cells_.size();
}

void Interpreter::pop_scope_bindings() {
    size_t mark = scope_marks_.back();
    scope_marks_.pop_back();
    // Put back what this scope's bindings hid, newest first. A dropped value is
    // released only once its cell is whole again.
    while (saved_.size() > mark) {
        Saved& s = saved_.back();
        Cell& cell = cells_[s.name];
        swap(cell.value, s.old.value);  // the binding being dropped now sits in `s`
        cell.depth = s.old.depth;
        saved_.pop_back();
    }
    --depth_;
}

void Interpreter::assign_var(Symbol name, Value value) {
    if (name < cell_count_ && cells_[name].depth != 0) {
        cells_[name].value = std::move(value);
        return;
    }
    define_var(name, std::move(value));
}

}  // namespace kestrin
