// Methods of strings, lists, dicts and objects.
#include "interpreter/interpreter.h"
#include "support/unicode_case.h"

namespace kestrin {
namespace {

// Each method name is interned once, so dispatch compares Symbols, not strings. "push" and
// "append" are one list method, "has" and "contains" one dict method.
struct MethodNames {
    Symbol len = intern("len"), upper = intern("upper"), lower = intern("lower");
    Symbol pop = intern("pop"), push = intern("push"), append = intern("append");
    Symbol has = intern("has"), contains = intern("contains");
    Symbol keys = intern("keys"), values = intern("values");
    Symbol this_ = intern("this");
};

// A function-local static built on the first call and shared by every later dispatch, so the names
// are interned only once.
const MethodNames& names() {
    static const MethodNames n;
    return n;
}

// Returns false for a name it does not know and leaves `out` unset, so the caller can report it.
// "len" uses char_count rather than the byte length of the text.
bool string_method(const Value& s, Symbol m, Value& out) {
    const MethodNames& n = names();
    if (m == n.len) out = Value::integer(static_cast<int64_t>(s.string_obj()->char_count()));
    else if (m == n.upper) out = Value::string(to_upper(s.as_string()));
    else if (m == n.lower) out = Value::string(to_lower(s.as_string()));
    else return false;
    return true;
}

// `items` is a mutable reference reached through the const receiver, so "pop" and "push" change
// the stored list in place.
bool list_method(const Value& list, Symbol m, std::span<Value> args, Value& out) {
    const MethodNames& n = names();
    std::vector<Value>& items = list.list_items();
    if (m == n.len) {
        out = Value::integer(static_cast<int64_t>(items.size()));
    } else if (m == n.pop) {
        // Popping an empty list gives the default Value, not an error.
        if (items.empty()) {
            out = Value();
        } else {
            // Moving the last element out avoids a copy, and pop_back then drops the moved-from
            // slot, so it is never seen.
            out = std::move(items.back());
            items.pop_back();
        }
    } else if (m == n.push || m == n.append) {
        // Arguments are appended in order, so xs.push(1, 2) adds 1 then 2. With no arguments
        // nothing changes, and the call yields the default Value.
        for (Value& a : args) items.push_back(a);
        out = Value();
    } else {
        return false;
    }
    return true;
}

bool dict_method(const Value& dict, Symbol m, std::span<Value> args, Value& out) {
    const MethodNames& n = names();
    const Dict& map = dict.dict_map();
    if (m == n.len) {
        out = Value::integer(static_cast<int64_t>(map.size()));
    } else if (m == n.has || m == n.contains) {
        // Keys are text, so the first argument's display string is the key looked up. A missing
        // argument is not an error, and extra arguments are ignored.
        std::string key = args.empty() ? std::string() : args[0].to_display_string();
        out = Value::boolean(map.contains(key));
    } else if (m == n.keys) {
        out = Value::list(collect_dict_keys(map));
    } else if (m == n.values) {
        std::vector<Value> values;
        values.reserve(map.size());
        for (const Dict::Entry& e : map.entries()) values.push_back(e.value);
        out = Value::list(std::move(values));
    } else {
        return false;
    }
    return true;
}

}  // namespace

// Dispatches on the receiver's kind. Strings, lists and dicts try their built-in table and report
// an unknown name with the method text. Objects look in their class, and any other kind fails.
bool Interpreter::call_method(const Value& receiver, const Name& method, std::span<Value> args, Value& out) {
    switch (receiver.kind()) {
        case ValueKind::String:
            if (string_method(receiver, method.sym, out)) return true;
            return fail("String için bilinmeyen metot: " + method.text);
        case ValueKind::List:
            if (list_method(receiver, method.sym, args, out)) return true;
            return fail("Liste için bilinmeyen metot: " + method.text);
        case ValueKind::Dict:
            if (dict_method(receiver, method.sym, args, out)) return true;
            return fail("Sözlük için bilinmeyen metot: " + method.text);
        case ValueKind::Object: return call_object_method(receiver, method, args, out);
        default: return fail("Bu değerde '" + method.text + "' metodu çağrılamaz");
    }
}

bool Interpreter::call_object_method(const Value& receiver, const Name& method, std::span<Value> args,
                                     Value& out) {
    Symbol class_sym = receiver.object_obj()->class_sym;
    Rc<ClassDef> cls = class_ref(class_sym);  // survives a redeclaration
    if (!cls) return fail("Bilinmeyen sınıf: " + receiver.object_class().str());
    const FuncDecl* m = cls->find_method(method.sym);
    if (!m) return fail("'" + receiver.object_class().str() + "' sınıfında '" + method.text + "' metodu yok");
    return run_method_body(*cls, *m, receiver, args, out);
}

// Runs a method in a fresh scope holding "this" and the parameters. For a model class each field
// is first copied into a local variable, so the body uses fields as plain names.
bool Interpreter::run_method_body(const ClassDef& cls, const FuncDecl& method, const Value& receiver,
                                  std::span<Value> args, Value& out) {
    if (!enter_call()) return false;
    CallDepthGuard depth(*this);
    Value self = receiver;
    ScopeGuard scope(*this);
    define_var(names().this_, self);
    if (cls.is_model) {
        for (const Name* field : cls.field_names) {
            const Value* v = self.object_fields().find(field->text, field->hash);
            // A field the object lacks starts as the default Value.
            define_var(field->sym, v ? *v : Value());
        }
    }
    bind_params(method.params, args);
    if (!run_body(method.body, out)) return false;  // a failed model method writes nothing back
    if (cls.is_model) {
        for (const Name* field : cls.field_names) {
            // Reads each field variable after the body has run, so any reassignment made there is
            // what gets stored back on the object.
            const Value* v = lookup_var(field->sym);
            self.object_fields().set(field->text, field->hash, v ? *v : Value());
        }
    }
    return true;
}

}  // namespace kestrin
