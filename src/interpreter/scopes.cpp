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
    // Put back what this scope's bindings hid, newest first. Values are moved out
    // before they are dropped, so a destructor never sees a half-restored cell.
    while (saved_.size() > mark) {
        Saved s = std::move(saved_.back());
        saved_.pop_back();
        Value dropped = std::move(cells_[s.name].value);
        cells_[s.name] = std::move(s.old);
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
