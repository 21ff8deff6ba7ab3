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

    bool start_array(size_t) { return open(); }
    bool end_array() { return add(take_list()); }
    bool start_object(size_t) { return open(); }
    bool key(Json::string_t& k) {
        open_[depth_ - 1].keys.emplace_back(k);
        return true;
    }
    bool end_object() { return add(take_dict()); }

    bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    Value result() { return std::move(result_); }

private:
    // A container being read, with its members so far (keys only for an object). The slots of `open_` are kept
    // when a container ends, so the next one at that depth reuses their storage.
    struct Open {
        std::vector<Value> values;
        std::vector<RcString> keys;
    };

    bool open() {
        if (depth_ == kJsonMaxDepth) return false;
        if (depth_ == open_.size()) open_.emplace_back();
        Open& slot = open_[depth_++];
        slot.values.clear();
        slot.keys.clear();
        return true;
    }

    bool add(Value v) {
        if (depth_ == 0) result_ = std::move(v);
        else open_[depth_ - 1].values.push_back(std::move(v));
        return true;
    }

    Value take_list() { return Value::list(std::move(open_[--depth_].values)); }

    // The members in ascending key order; of a repeated key only the last one.
    Value take_dict() {
        Open& top = open_[--depth_];
        size_t count = top.keys.size();
        order_.resize(count);
        std::iota(order_.begin(), order_.end(), size_t{0});
        auto key_of = [&](size_t i) { return top.keys[i].view(); };
        std::stable_sort(order_.begin(), order_.end(), [&](size_t a, size_t b) { return key_of(a) < key_of(b); });
        Dict map;
        map.reserve(count);
        for (size_t n = 0; n < count; ++n) {
            bool replaced_later = n + 1 < count && key_of(order_[n + 1]) == key_of(order_[n]);
            if (!replaced_later) map.set(top.keys[order_[n]], std::move(top.values[order_[n]]));
        }
        return Value::dict(std::move(map));
    }

    std::vector<Open> open_;
    size_t depth_ = 0;
    std::vector<size_t> order_;  // scratch for sorting an object's keys
    Value result_;
};

bool starts_with_byte_order_mark(std::string_view text) { return text.starts_with("\xEF\xBB\xBF"); }

}  // namespace

std::optional<Value> read_json(std::string_view text) {
    // The library would skip a leading byte-order mark; JSON text allows only
    // whitespace before the value.
    if (starts_with_byte_order_mark(text)) return std::nullopt;
    // The library also takes a NUL byte for the end of the text, so "[1]\0x" would
    // read as [1]. No JSON text holds a raw NUL byte anywhere.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    ValueBuilder builder;
    bool ok = Json::sax_parse(text.data(), text.data() + text.size(), &builder, nlohmann::json::input_format_t::json,
                              /*strict=*/true, /*ignore_comments=*/false);
    if (!ok) return std::nullopt;
    return builder.result();
}

}  // namespace kestrin
