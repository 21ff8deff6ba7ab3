#include <algorithm>
#include <new>

#include "runtime/value.h"

namespace kestrin {
namespace {

// A shape stops taking fields at this size, and stops branching at this many
// different next fields: objects built in many different ways keep the rest of their
// fields in their own map instead of making ever more shapes.
constexpr size_t kMaxShapeFields = 64;
constexpr size_t kMaxShapeBranches = 8;
// Shapes larger than this find fields through a hash index instead of a scan.
constexpr size_t kScanLimit = 16;

constexpr uint32_t kMaxInlineSlots = UINT16_MAX;

}  // namespace

Rc<Shape> Shape::root(RcString class_name, Symbol class_sym) {
    return Rc<Shape>(new Shape(std::move(class_name), class_sym));
}

Rc<Shape> Shape::with_fields(RcString class_name, Symbol class_sym, const std::vector<Symbol>& fields) {
    Rc<Shape> s = root(std::move(class_name), class_sym);
    for (Symbol f : fields)
        if (s->find(f) < 0) s->add(f);
    return s;
}

void Shape::add(Symbol field) {
    fields_.push_back(field);
    if (fields_.size() == kScanLimit + 1)
        for (size_t i = 0; i < fields_.size(); ++i) index_.emplace(fields_[i], static_cast<uint32_t>(i));
    else if (!index_.empty())
        index_.emplace(field, static_cast<uint32_t>(fields_.size() - 1));
}

Shape* Shape::extended(Symbol field) {
    for (auto& [sym, shape] : next_)
        if (sym == field) return shape.get();
    if (fields_.size() >= kMaxShapeFields || next_.size() >= kMaxShapeBranches) return nullptr;
    Rc<Shape> s(new Shape(class_name_, class_sym_));
    s->fields_ = fields_;
    s->index_ = index_;
    s->add(field);
    next_.emplace_back(field, s);
    return s.get();
}

ObjectObj* ObjectObj::make(Rc<Shape> shape, uint32_t capacity) {
    uint32_t fields = shape->size();
    uint32_t inline_count = std::min(std::max(capacity, fields), kMaxInlineSlots);
    // Everything that can fail comes first, so a failure leaves nothing half made.
    std::unique_ptr<ObjectExtra> extra;
    if (fields > inline_count) {
        extra = std::make_unique<ObjectExtra>();
        extra->slots.resize(fields - inline_count);
    }
    void* mem = ::operator new(sizeof(ObjectObj) + inline_count * sizeof(Value));
    ObjectObj* o = new (mem) ObjectObj();
    o->kind = kHeapKind;
    o->capacity = static_cast<uint16_t>(inline_count);
    o->shape = std::move(shape);
    o->extra = std::move(extra);
    std::uninitialized_default_construct_n(o->inline_slots(), inline_count);
    return o;
}

void ObjectObj::destroy(ObjectObj* o) {
    std::destroy_n(o->inline_slots(), o->capacity);
    o->~ObjectObj();
    ::operator delete(o);
}

Value* ObjectObj::find(const Name& field) {
    int32_t i = shape->find(field.sym);
    if (i >= 0) return &slot(static_cast<uint32_t>(i));
    return extra ? extra->map.find(field.text, field.hash) : nullptr;
}

void ObjectObj::set(const Name& field, Value value) {
    if (Value* v = find(field)) {
        *v = std::move(value);
        return;
    }
    bool in_map = extra && !extra->map.empty();  // once fields go to the map, all new ones do
    Shape* next = in_map ? nullptr : shape->extended(field.sym);
    if (!next) {
        if (!extra) extra = std::make_unique<ObjectExtra>();
        extra->map.set(field.text, field.hash, std::move(value));
        return;
    }
    uint32_t at = shape->size();
    shape = Rc<Shape>(next);
    if (at < capacity) {
        inline_slots()[at] = std::move(value);
        return;
    }
    if (!extra) extra = std::make_unique<ObjectExtra>();
    extra->slots.push_back(std::move(value));
}

}  // namespace kestrin
