// Methods of strings, lists and dicts; objects' methods are in calls.cpp.
#include "interpreter/interpreter.h"
#include "support/unicode_case.h"

namespace kestrin {
namespace {

struct MethodNames {
    Symbol len = intern("len"), upper = intern("upper"), lower = intern("lower");
    Symbol pop = intern("pop"), push = intern("push"), append = intern("append");
    Symbol has = intern("has"), contains = intern("contains");
    Symbol keys = intern("keys"), values = intern("values");
};

const MethodNames& names() {
    static const MethodNames n;
    return n;
}

bool string_method(const Value& s, Symbol m, Value& out) {
    const MethodNames& n = names();
    if (m == n.len) out = Value::integer(static_cast<int64_t>(s.string_obj()->char_count()));
    else if (m == n.upper) out = Value::string(to_upper(s.as_string()));
    else if (m == n.lower) out = Value::string(to_lower(s.as_string()));
    else return false;
    return true;
}

bool list_method(const Value& list, Symbol m, std::span<Value> args, Value& out) {
    const MethodNames& n = names();
    std::vector<Value>& items = list.list_items();
    if (m == n.len) {
        out = Value::integer(static_cast<int64_t>(items.size()));
    } else if (m == n.pop) {
        if (items.empty()) {
            out = Value();
        } else {
            out = std::move(items.back());
            items.pop_back();
        }
    } else if (m == n.push || m == n.append) {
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
        case ValueKind::Object: return call_object_method(receiver, method, args, out, nullptr);
        default: return fail("Bu değerde '" + method.text + "' metodu çağrılamaz");
    }
}

}  // namespace kestrin
