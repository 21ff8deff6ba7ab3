// The one runtime value of the language.
//
// A Value is 16 bytes: a kind tag and an 8-byte payload. Ints, floats, bools and null
// live inside it. Strings, lists, dicts, functions and objects live on the heap behind
// a reference count: strings and functions are immutable, so sharing them is the
// same as copying them; lists, dicts and an object's fields are shared on purpose,
// so a change through one copy is seen through every copy.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ast/ast.h"
#include "support/rc_ptr.h"
#include "support/rc_string.h"

namespace kestrin {

// The kinds with a heap part come last, so telling them apart is one comparison.
enum class ValueKind : uint8_t { Int, Float, Bool, Null, String, List, Dict, Function, Object };

class Value;
class Dict;
struct ListObj;
struct DictObj;
struct FunctionObj;
struct ObjectObj;
class Shape;

class Value {
public:
    Value() : kind_(ValueKind::Null), i_(0) {}
    Value(const Value& o) : kind_(o.kind_), i_(o.i_) { if (o.is_heap()) ++h_->refcount; }
    Value(Value&& o) noexcept : kind_(o.kind_), i_(o.i_) { o.kind_ = ValueKind::Null; }
    [[gnu::always_inline]] Value& operator=(const Value& o) {
        if (o.is_heap()) ++o.h_->refcount;
        release();
        kind_ = o.kind_;
        i_ = o.i_;
        return *this;
    }
    [[gnu::always_inline]] Value& operator=(Value&& o) noexcept {
        if (this != &o) {
            release();
            kind_ = o.kind_;
            i_ = o.i_;
            o.kind_ = ValueKind::Null;
        }
        return *this;
    }
    ~Value() { release(); }
    // Exchanges two values without touching any reference count.
    friend void swap(Value& a, Value& b) noexcept {
        std::swap(a.kind_, b.kind_);
        std::swap(a.i_, b.i_);
    }

    // Makers.
    static Value integer(int64_t v) { Value r; r.kind_ = ValueKind::Int; r.i_ = v; return r; }
    static Value floating(double v) { Value r; r.kind_ = ValueKind::Float; r.f_ = v; return r; }
    static Value boolean(bool v) { Value r; r.kind_ = ValueKind::Bool; r.b_ = v; return r; }
    static Value null() { return Value(); }
    static Value string(std::string_view text);
    static Value string(RcString text);
    static Value string(StrObj* adopted);  // takes over the reference it carries
    // The text of one character (`ch` holds its bytes). Characters of one or two bytes
    // come from a per-thread table of shared texts, so reading a text character by
    // character allocates nothing for them.
    static Value character(std::string_view ch);
    static Value list();
    static Value list(std::vector<Value> items);
    static Value dict();
    static Value dict(Dict map);
    static Value function(std::shared_ptr<const FuncDecl> decl);
    // A new object without fields; `class_sym` is the interned class name.
    static Value object(RcString class_name, Symbol class_sym);
    // A new object of `shape`, its fields null, with room for `capacity` fields inline.
    static Value object(Rc<Shape> shape, uint32_t capacity);

    // Kind tests.
    ValueKind kind() const { return kind_; }
    bool is_int() const { return kind_ == ValueKind::Int; }
    bool is_float() const { return kind_ == ValueKind::Float; }
    bool is_number() const { return kind_ == ValueKind::Int || kind_ == ValueKind::Float; }
    bool is_string() const { return kind_ == ValueKind::String; }
    bool is_bool() const { return kind_ == ValueKind::Bool; }
    bool is_null() const { return kind_ == ValueKind::Null; }
    bool is_list() const { return kind_ == ValueKind::List; }
    bool is_dict() const { return kind_ == ValueKind::Dict; }
    bool is_function() const { return kind_ == ValueKind::Function; }
    bool is_object() const { return kind_ == ValueKind::Object; }

    // Payload access; each requires the matching kind.
    int64_t as_int() const { return i_; }
    double as_float() const { return f_; }
    bool as_bool() const { return b_; }
    // An Int or a Float as a 64-bit float.
    double number() const { return kind_ == ValueKind::Int ? static_cast<double>(i_) : f_; }
    std::string_view as_string() const;
    StrObj* string_obj() const { return reinterpret_cast<StrObj*>(h_); }
    RcString rc_string() const;
    std::vector<Value>& list_items() const;
    ListObj* list_obj() const { return reinterpret_cast<ListObj*>(h_); }
    Dict& dict_map() const;
    DictObj* dict_obj() const { return reinterpret_cast<DictObj*>(h_); }
    const FuncDecl& function_decl() const;
    const std::shared_ptr<const FuncDecl>& function_ptr() const;
    const RcString& object_class() const;
    ObjectObj* object_obj() const { return reinterpret_cast<ObjectObj*>(h_); }
    // Identity of the shared container (lists, dicts, objects), for cycle detection.
    const void* heap_identity() const { return h_; }

    // For the release of a dead container's children: drops the reference `child`
    // holds, leaving it null. Strings and functions that die are freed at once; a
    // container that dies is returned, still holding its children, for the caller to
    // release.
    static HeapHeader* release_child(Value& child) {
        if (!child.is_heap()) return nullptr;
        child.kind_ = ValueKind::Null;
        return --child.h_->refcount == 0 ? free_leaf_or_keep(child.h_) : nullptr;
    }

    // Display text: how `print`, `str` and string "+" write the value.
    std::string to_display_string() const;
    void append_display(std::string& out) const;

    bool is_truthy() const;
    // "int", "float", "string", "bool", "null", "list", "dict", "function", "object"
    const char* type_name() const;

private:
    bool is_heap() const { return kind_ >= ValueKind::String; }
    [[gnu::always_inline]] void release() {
        if (is_heap() && --h_->refcount == 0) destroy_heap(h_);
    }
    static void destroy_heap(HeapHeader* h);
    // Frees a dead string or function (null), or gives back a dead container.
    static HeapHeader* free_leaf_or_keep(HeapHeader* h);
    template <class Obj>
    static Value adopt(ValueKind kind, Obj* obj);

    ValueKind kind_;
    union {
        int64_t i_;
        double f_;
        bool b_;
        HeapHeader* h_;
    };
};

static_assert(sizeof(Value) == 16, "a Value is a tag and one 8-byte payload");

const char* type_name_of(ValueKind kind);

// Equality as used by ==, != and `in`: numbers by value (Int against Float through
// the float), strings by bytes, bools, null == null; containers, functions and
// objects equal nothing, themselves included.
bool values_equal(const Value& a, const Value& b);

// The display texts of `a` and `b` joined, as "+" joins two values one of which is a
// string; a string side is used as it is, and the result takes one allocation.
Value concat_display(const Value& a, const Value& b);

// The dict key that `key` stands for: its display text, shared with it when it is a
// string already.
RcString key_text(const Value& key);

// The characters of `text`, each as a one-character string.
std::vector<Value> collect_char_values(std::string_view text);


// The shared number formats of display text.
// The decimal digits of `v`, written into `buf`.
std::string_view int_digits(int64_t v, char (&buf)[24]);
void append_int(std::string& out, int64_t v);
void append_float(std::string& out, double v);

}  // namespace kestrin

#include "runtime/dict.h"
#include "runtime/object.h"

namespace kestrin {

struct ListObj : HeapHeader {
    static constexpr uint8_t kHeapKind = 2;
    std::vector<Value> items;
};

struct DictObj : HeapHeader {
    static constexpr uint8_t kHeapKind = 3;
    Dict map;
};

struct FunctionObj : HeapHeader {
    static constexpr uint8_t kHeapKind = 4;
    std::shared_ptr<const FuncDecl> decl;  // parameters and body, shared with the tree
};

inline std::string_view Value::as_string() const { return string_obj()->view(); }
inline std::vector<Value>& Value::list_items() const { return list_obj()->items; }
inline Dict& Value::dict_map() const { return dict_obj()->map; }
inline const FuncDecl& Value::function_decl() const {
    return *reinterpret_cast<FunctionObj*>(h_)->decl;
}
inline const std::shared_ptr<const FuncDecl>& Value::function_ptr() const {
    return reinterpret_cast<FunctionObj*>(h_)->decl;
}
inline const RcString& Value::object_class() const { return object_obj()->shape->class_name(); }

// The keys of `map` as string values, in iteration order.
std::vector<Value> collect_dict_keys(const Dict& map);

}  // namespace kestrin
