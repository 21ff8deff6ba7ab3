#include "runtime/value.h"

#include <array>
#include <charconv>
#include <memory>
#include <cmath>
#include <unordered_set>

#include "support/float_text.h"
#include "support/utf8.h"

namespace kestrin {

// ---------------------------------------------------------------------------
// Makers

Value Value::string(std::string_view text) { return string(StrObj::make(text)); }

Value Value::string(RcString text) { return string(text.release_ptr()); }

Value Value::string(StrObj* adopted) {
    Value r;
    r.kind_ = ValueKind::String;
    r.h_ = adopted;
    return r;
}

Value Value::character(std::string_view ch) {
    // Slots 0-255 for single bytes, then one per two-byte sequence by its 11 payload bits.
    constexpr size_t kSlots = 256 + 2048;
    size_t slot;
    auto byte = [&](size_t i) { return static_cast<unsigned char>(ch[i]); };
    if (ch.size() == 1) slot = byte(0);
    else if (ch.size() == 2 && (byte(0) & 0xE0) == 0xC0 && (byte(1) & 0xC0) == 0x80)
        slot = 256 + (static_cast<size_t>(byte(0) & 0x1F) << 6 | (byte(1) & 0x3F));
    else return string(ch);
    thread_local std::unique_ptr<std::array<Value, kSlots>> shared;
    if (!shared) shared = std::make_unique<std::array<Value, kSlots>>();
    Value& v = (*shared)[slot];
    if (v.is_null()) v = string(ch);
    return v;
}

RcString Value::rc_string() const {
    ++h_->refcount;
    return RcString::adopt(string_obj());
}

Value Value::list() { return list(std::vector<Value>{}); }

// A value of `kind` owning the new heap object `obj` (its count starts at 1).
template <class Obj>
Value Value::adopt(ValueKind kind, Obj* obj) {
    obj->kind = Obj::kHeapKind;
    Value r;
    r.kind_ = kind;
    r.h_ = obj;
    return r;
}

Value Value::list(std::vector<Value> items) {
    auto* obj = new ListObj();
    obj->items = std::move(items);
    return adopt(ValueKind::List, obj);
}

Value Value::dict() { return dict(Dict{}); }

Value Value::dict(Dict map) {
    auto* obj = new DictObj();
    obj->map = std::move(map);
    return adopt(ValueKind::Dict, obj);
}

Value Value::function(std::shared_ptr<const FuncDecl> decl) {
    auto* obj = new FunctionObj();
    obj->decl = std::move(decl);
    return adopt(ValueKind::Function, obj);
}

Value Value::object(RcString class_name, Symbol class_sym) {
    return object(Shape::root(std::move(class_name), class_sym), 0);
}

Value Value::object(Rc<Shape> shape, uint32_t capacity) {
    return adopt(ValueKind::Object, ObjectObj::make(std::move(shape), capacity));
}

// ---------------------------------------------------------------------------
// Release
//
// Containers can nest to any depth (a list built by «l = [l]» in a loop) and hold any
// number of children, and they are released when memory has run out too, so the
// release is a loop that allocates nothing. A dead container gives up its children
// one at a time, from the last. When one of them dies with it and holds children of
// its own, that one is released first while the parent waits: the parent keeps the
// link to the container that waited before it in the slot the child left, so the
// chain of waiting containers needs no memory of its own.

namespace {

// A link to a waiting container, kept in a slot of a container that is being freed.
Value link_value(HeapHeader* waiting) { return Value::integer(reinterpret_cast<intptr_t>(waiting)); }
HeapHeader* link_of(const Value& v) { return reinterpret_cast<HeapHeader*>(v.as_int()); }

// Gives up the children of `items` from the last on until one dies that is a
// container; that one is returned, its slot holding `waiting` and ending `items`.
// Null when none does: then every element is null.
HeapHeader* dead_child_of(std::vector<Value>& items, HeapHeader* waiting) {
    for (size_t i = items.size(); i > 0; --i) {
        if (HeapHeader* dead = Value::release_child(items[i - 1])) {
            items[i - 1] = link_value(waiting);
            if (i < items.size()) items.erase(items.begin() + static_cast<ptrdiff_t>(i), items.end());
            return dead;
        }
    }
    return nullptr;
}

HeapHeader* dead_child_of(Dict& map, HeapHeader* waiting) {
    std::vector<Dict::Entry>& entries = map.entries();
    for (size_t i = entries.size(); i > 0; --i) {
        if (HeapHeader* dead = Value::release_child(entries[i - 1].value)) {
            entries[i - 1].value = link_value(waiting);
            if (i < entries.size()) entries.erase(entries.begin() + static_cast<ptrdiff_t>(i), entries.end());
            return dead;
        }
    }
    return nullptr;
}

// An object gives up its map, then its extra slots, then its inline slots, each
// emptied once given up; its capacity counts the inline slots not yet given up.
HeapHeader* dead_child_of(ObjectObj* o, HeapHeader* waiting) {
    if (o->extra) {
        if (HeapHeader* dead = dead_child_of(o->extra->map, waiting)) return dead;
        o->extra->map.entries().clear();
        if (HeapHeader* dead = dead_child_of(o->extra->slots, waiting)) return dead;
        o->extra->slots.clear();
    }
    Value* slots = o->inline_slots();
    for (uint32_t i = o->capacity; i > 0; --i) {
        if (HeapHeader* dead = Value::release_child(slots[i - 1])) {
            slots[i - 1] = link_value(waiting);
            o->capacity = static_cast<uint16_t>(i);
            return dead;
        }
    }
    o->capacity = 0;
    return nullptr;
}

HeapHeader* dead_child_of(HeapHeader* h, HeapHeader* waiting) {
    switch (h->kind) {
        case ListObj::kHeapKind: return dead_child_of(static_cast<ListObj*>(h)->items, waiting);
        case DictObj::kHeapKind: return dead_child_of(static_cast<DictObj*>(h)->map, waiting);
        default: return dead_child_of(static_cast<ObjectObj*>(h), waiting);
    }
}

// The link kept in the last element of `items`, which goes with it.
HeapHeader* pop_link(std::vector<Value>& items) {
    HeapHeader* link = link_of(items.back());
    items.pop_back();
    return link;
}

HeapHeader* pop_link(std::vector<Dict::Entry>& entries) {
    HeapHeader* link = link_of(entries.back().value);
    entries.pop_back();
    return link;
}

// The link that `h` kept when its last dead child was returned: the slot it sits in
// is the last one that `h` still holds.
HeapHeader* take_link(HeapHeader* h) {
    switch (h->kind) {
        case ListObj::kHeapKind: return pop_link(static_cast<ListObj*>(h)->items);
        case DictObj::kHeapKind: return pop_link(static_cast<DictObj*>(h)->map.entries());
        default: break;
    }
    auto* o = static_cast<ObjectObj*>(h);
    if (o->extra && !o->extra->map.empty()) return pop_link(o->extra->map.entries());
    if (o->extra && !o->extra->slots.empty()) return pop_link(o->extra->slots);
    Value& slot = o->inline_slots()[--o->capacity];
    HeapHeader* link = link_of(slot);
    slot = Value();
    return link;
}

// Frees a container that holds nothing any more.
void free_container(HeapHeader* h) {
    switch (h->kind) {
        case ListObj::kHeapKind: delete static_cast<ListObj*>(h); break;
        case DictObj::kHeapKind: delete static_cast<DictObj*>(h); break;
        case ObjectObj::kHeapKind: ObjectObj::destroy(static_cast<ObjectObj*>(h)); break;
    }
}

void release_container(HeapHeader* h) {
    HeapHeader* waiting = nullptr;  // the newest container waiting for its dead child
    for (;;) {
        if (HeapHeader* child = dead_child_of(h, waiting)) {
            waiting = h;
            h = child;
            continue;
        }
        free_container(h);
        if (!waiting) return;
        h = waiting;
        waiting = take_link(h);
    }
}

}  // namespace

HeapHeader* Value::free_leaf_or_keep(HeapHeader* h) {
    switch (h->kind) {
        case StrObj::kHeapKind: StrObj::destroy(static_cast<StrObj*>(h)); return nullptr;
        case FunctionObj::kHeapKind: delete static_cast<FunctionObj*>(h); return nullptr;
        default: return h;
    }
}

void Value::destroy_heap(HeapHeader* h) {
    if (HeapHeader* container = free_leaf_or_keep(h)) release_container(container);
}

// ---------------------------------------------------------------------------
// Numbers as text

std::string_view int_digits(int64_t v, char (&buf)[24]) {
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return {buf, static_cast<size_t>(r.ptr - buf)};
}

void append_int(std::string& out, int64_t v) {
    char buf[24];
    out += int_digits(v, buf);
}

void append_float(std::string& out, double v) {
    if (std::isnan(v)) { out += "NaN"; return; }
    if (std::isinf(v)) { out += v < 0 ? "-inf" : "inf"; return; }
    char buf[400];
    if (v == std::trunc(v)) {
        // Integral: every digit of the exact value, then ".0".
        auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 0);
        out.append(buf, r.ptr);
        out += ".0";
        return;
    }
    // Otherwise the shortest digits that read back as the same float, written
    // positionally.
    append_positional(out, shortest_digits(v));
}

// ---------------------------------------------------------------------------
// Display text

namespace {

// One container being written: the value and the next element or entry to write.
struct DisplayFrame {
    const Value* container;
    size_t next;
};

bool is_container(const Value& v) { return v.is_list() || v.is_dict(); }

}  // namespace

void Value::append_display(std::string& out) const {
    switch (kind_) {
        case ValueKind::Int: append_int(out, i_); return;
        case ValueKind::Float: append_float(out, f_); return;
        case ValueKind::String: out += as_string(); return;
        case ValueKind::Bool: out += b_ ? "true" : "false"; return;
        case ValueKind::Null: out += "null"; return;
        case ValueKind::Function: out += "<function>"; return;
        case ValueKind::Object:
            out += '<';
            out += object_class().view();
            out += " object>";
            return;
        case ValueKind::List:
        case ValueKind::Dict: break;
    }
    // Containers are written with an explicit stack, so nesting depth costs heap, not
    // native stack; a container met again inside itself is written as [...] or {...}.
    std::vector<DisplayFrame> stack;
    std::unordered_set<const void*> open;
    auto enter = [&](const Value& v) {
        if (open.count(v.heap_identity())) {
            out += v.is_list() ? "[...]" : "{...}";
            return;
        }
        open.insert(v.heap_identity());
        out += v.is_list() ? '[' : '{';
        stack.push_back({&v, 0});
    };
    enter(*this);
    while (!stack.empty()) {
        DisplayFrame& top = stack.back();
        const Value& c = *top.container;
        size_t count = c.is_list() ? c.list_items().size() : c.dict_map().size();
        if (top.next >= count) {
            out += c.is_list() ? ']' : '}';
            open.erase(c.heap_identity());
            stack.pop_back();
            continue;
        }
        size_t i = top.next++;
        if (i > 0) out += ", ";
        const Value* element;
        if (c.is_list()) {
            element = &c.list_items()[i];
        } else {
            const Dict::Entry& e = c.dict_map().entries()[i];
            out += '"';
            out += e.key.view();
            out += "\": ";
            element = &e.value;
        }
        if (is_container(*element)) enter(*element);  // may grow `stack`; `top` is not used after
        else element->append_display(out);
    }
}

std::string Value::to_display_string() const {
    if (kind_ == ValueKind::String) return std::string(as_string());
    std::string out;
    append_display(out);
    return out;
}

namespace {

// The display text of one side of a concatenation: a string as it is, an integer
// written into `digits`, anything else into `text`.
std::string_view side_text(const Value& v, char (&digits)[24], std::string& text) {
    if (v.is_string()) return v.as_string();
    if (v.is_int()) return int_digits(v.as_int(), digits);
    v.append_display(text);
    return text;
}

}  // namespace

Value concat_display(const Value& a, const Value& b) {
    char a_digits[24], b_digits[24];
    std::string a_text, b_text;
    return Value::string(StrObj::make_joined(side_text(a, a_digits, a_text), side_text(b, b_digits, b_text)));
}

RcString key_text(const Value& key) {
    return key.is_string() ? key.rc_string() : RcString(key.to_display_string());
}

// ---------------------------------------------------------------------------
// Truthiness, type names, equality

bool Value::is_truthy() const {
    switch (kind_) {
        case ValueKind::Int: return i_ != 0;
        case ValueKind::Float: return f_ != 0.0;  // NaN is truthy
        case ValueKind::String: return string_obj()->size() != 0;
        case ValueKind::Bool: return b_;
        case ValueKind::Null: return false;
        case ValueKind::List: return !list_items().empty();
        case ValueKind::Dict: return !dict_map().empty();
        case ValueKind::Function:
        case ValueKind::Object: return true;
    }
    return false;
}

const char* type_name_of(ValueKind kind) {
    static const char* const names[] = {"int",  "float", "bool",     "null",  "string",
                                        "list", "dict",  "function", "object"};
    return names[static_cast<int>(kind)];
}

const char* Value::type_name() const { return type_name_of(kind_); }

bool values_equal(const Value& a, const Value& b) {
    switch (a.kind()) {
        case ValueKind::Int:
            if (b.is_int()) return a.as_int() == b.as_int();
            if (b.is_float()) return static_cast<double>(a.as_int()) == b.as_float();
            return false;
        case ValueKind::Float:
            if (b.is_number()) return a.as_float() == b.number();
            return false;
        case ValueKind::String: return b.is_string() && a.as_string() == b.as_string();
        case ValueKind::Bool: return b.is_bool() && a.as_bool() == b.as_bool();
        case ValueKind::Null: return b.is_null();
        default: return false;
    }
}

// ---------------------------------------------------------------------------
// Collectors

std::vector<Value> collect_char_values(std::string_view text) {
    std::vector<Value> out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        size_t start = pos;
        utf8::decode_next(text, pos);
        out.push_back(Value::character(text.substr(start, pos - start)));
    }
    return out;
}

std::vector<Value> collect_dict_keys(const Dict& map) {
    std::vector<Value> out;
    out.reserve(map.size());
    for (const Dict::Entry& e : map.entries()) out.push_back(Value::string(e.key));
    return out;
}

}  // namespace kestrin
