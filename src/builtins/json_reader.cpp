#include "builtins/json_reader.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <numeric>

namespace kestrin {
namespace {

using Json = nlohmann::json;

// Builds the value while the library's parser reads the text. The parser keeps its
// own nesting on the heap and stops as soon as a callback answers false, so neither a
// deep nor a huge text can overflow the native stack.
class ValueBuilder {
public:
    bool null() { return add(Value::null()); }
    bool boolean(bool b) { return add(Value::boolean(b)); }
    bool number_integer(Json::number_integer_t n) { return add(Value::integer(n)); }
    bool number_unsigned(Json::number_unsigned_t u) {
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return add(Value::floating(static_cast<double>(u)));
        return add(Value::integer(static_cast<int64_t>(u)));
    }
    bool number_float(Json::number_float_t f, const Json::string_t&) { return add(Value::floating(f)); }
    bool string(Json::string_t& s) { return add(Value::string(s)); }
    bool binary(Json::binary_t&) { return false; }  // never produced by JSON text

    bool start_array(size_t) { return open(false); }
    bool end_array() { return add(take_list()); }
    bool start_object(size_t) { return open(true); }
    bool key(Json::string_t& k) {
        keys_.emplace_back(k);
        return true;
    }
    bool end_object() { return add(take_dict()); }

    bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    Value result() { return std::move(result_); }

private:
    // A container being read: its members so far sit at the end of `values_` (and,
    // for an object, of `keys_`), from these offsets on.
    struct Open {
        bool is_object;
        size_t first_value;
        size_t first_key;
    };

    bool open(bool is_object) {
        if (open_.size() == kJsonMaxDepth) return false;
        open_.push_back({is_object, values_.size(), keys_.size()});
        return true;
    }

    bool add(Value v) {
        if (open_.empty()) result_ = std::move(v);
        else values_.push_back(std::move(v));
        return true;
    }

    Value take_list() {
        Open top = open_.back();
        open_.pop_back();
        std::vector<Value> items(std::make_move_iterator(values_.begin() + offset(top.first_value)),
                                 std::make_move_iterator(values_.end()));
        values_.resize(top.first_value);
        return Value::list(std::move(items));
    }

    // The members in ascending key order; of a repeated key only the last one.
    Value take_dict() {
        Open top = open_.back();
        open_.pop_back();
        size_t count = keys_.size() - top.first_key;
        std::vector<size_t> order(count);
        std::iota(order.begin(), order.end(), size_t{0});
        auto key_of = [&](size_t i) -> std::string_view { return keys_[top.first_key + i].view(); };
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key_of(a) < key_of(b); });
        Dict map;
        map.reserve(count);
        for (size_t n = 0; n < count; ++n) {
            bool replaced_later = n + 1 < count && key_of(order[n + 1]) == key_of(order[n]);
            if (!replaced_later)
                map.set(keys_[top.first_key + order[n]], std::move(values_[top.first_value + order[n]]));
        }
        keys_.resize(top.first_key);
        values_.resize(top.first_value);
        return Value::dict(std::move(map));
    }

    static std::ptrdiff_t offset(size_t i) { return static_cast<std::ptrdiff_t>(i); }

    std::vector<Open> open_;
    std::vector<Value> values_;
    std::vector<RcString> keys_;
    Value result_;
};

bool starts_with_byte_order_mark(std::string_view text) { return text.starts_with("\xEF\xBB\xBF"); }

}  // namespace

std::optional<Value> read_json(std::string_view text) {
    // The library would skip a leading byte-order mark; JSON text allows only
    // whitespace before the value.
    if (starts_with_byte_order_mark(text)) return std::nullopt;
    ValueBuilder builder;
    bool ok = Json::sax_parse(text.data(), text.data() + text.size(), &builder, nlohmann::json::input_format_t::json,
                              /*strict=*/true, /*ignore_comments=*/false);
    if (!ok) return std::nullopt;
    return builder.result();
}

}  // namespace kestrin
