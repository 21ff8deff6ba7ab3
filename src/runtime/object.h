// Objects: a shape shared by every object built alike, and one slot array per object.
//
// A shape holds the class name and the field names in slot order; an object holds a
// reference to its shape and its field values, in the same allocation as the object
// itself. Giving an object a field that its shape lacks moves it to the shape with
// that field added (made once and then shared by every object that takes the same
// step), so objects whose fields are assigned in their constructor still share one
// shape. Past a bound on the shape's size or its branching an object keeps further
// fields in a map of its own. Part of value.h (it needs Value complete); include that
// header instead.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ast/symbol.h"
#include "support/rc_ptr.h"

namespace kestrin {

class Shape : public RefCounted {
public:
    // A shape without fields, the start of a class's or template's shapes.
    static Rc<Shape> root(RcString class_name, Symbol class_sym);
    // A shape of the given name holding `fields` (repeats kept once, in first order).
    static Rc<Shape> with_fields(RcString class_name, Symbol class_sym, const std::vector<Symbol>& fields);

    const RcString& class_name() const { return class_name_; }
    Symbol class_sym() const { return class_sym_; }
    uint32_t size() const { return static_cast<uint32_t>(fields_.size()); }

    // The slot of `field`, or -1.
    int32_t find(Symbol field) const {
        if (!index_.empty()) {
            auto it = index_.find(field);
            return it == index_.end() ? -1 : static_cast<int32_t>(it->second);
        }
        for (size_t i = 0; i < fields_.size(); ++i)
            if (fields_[i] == field) return static_cast<int32_t>(i);
        return -1;
    }
    // This shape with `field` added in a new last slot (which `find` must not know),
    // or null when this shape takes no more fields.
    Shape* extended(Symbol field);

private:
    Shape(RcString class_name, Symbol class_sym) : class_name_(std::move(class_name)), class_sym_(class_sym) {}
    void add(Symbol field);

    RcString class_name_;
    Symbol class_sym_;
    std::vector<Symbol> fields_;
    std::unordered_map<Symbol, uint32_t> index_;  // filled only for large shapes
    std::vector<std::pair<Symbol, Rc<Shape>>> next_;
};

// Slots beyond the inline ones, and the map of fields that no shape took.
struct ObjectExtra {
    std::vector<Value> slots;
    Dict map;
};

struct ObjectObj : HeapHeader {
    static constexpr uint8_t kHeapKind = 5;

    uint16_t capacity = 0;  // inline slots, allocated with the object
    Rc<Shape> shape;
    std::unique_ptr<ObjectExtra> extra;

    // A new object of `shape` with room for `capacity` inline slots (at least the
    // shape's size, as far as it fits), all fields null.
    static ObjectObj* make(Rc<Shape> shape, uint32_t capacity);
    static void destroy(ObjectObj* o);

    Value* inline_slots() { return reinterpret_cast<Value*>(this + 1); }
    // Slot `i` of the shape.
    Value& slot(uint32_t i) { return i < capacity ? inline_slots()[i] : extra->slots[i - capacity]; }
    // The field's value, or null when the object has no such field.
    Value* find(const Name& field);
    // Inserts or replaces the field.
    void set(const Name& field, Value value);
    // The slot of `i`, cheap when the shape holds it inline (the common case).
    Value* fast_slot(const Shape* expected, uint32_t i) {
        return shape.get() == expected && i < capacity ? &inline_slots()[i] : nullptr;
    }

private:
    ObjectObj() = default;
    ~ObjectObj() = default;
};

static_assert(sizeof(ObjectObj) % alignof(Value) == 0, "slots follow the object");

}  // namespace kestrin
