// A strict JSON reader (RFC 8259, no extensions) for the project manifest. It works as
// a cursor, so the manifest's reader can apply its own shape rules member by member
// and stop at the first problem.
//
// Every error is a fixed description followed by " at line {} column {}". Lines and
// columns count from 1, columns in characters. The position is where the reader
// stopped: the character it could not accept; the start of a value, key or escape it
// rejects as a whole; or just past the last character when the text ends too early.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/result.h"

namespace kestrin::json {

// A number as read: non-negative and negative integers that fit 64 bits keep their
// exact value, everything else is a float.
using Number = std::variant<uint64_t, int64_t, double>;

struct Value;
struct Member;
using Array = std::vector<Value>;
// Members in the order of the text; a repeated key stays repeated.
using Object = std::vector<Member>;

struct Value {
    std::variant<std::nullptr_t, bool, Number, std::string, Array, Object> data;
};

struct Member {
    std::string key;
    Value value;
};

// Arrays and objects open at the same time, counting the outermost; a container that
// would open this level is refused with "recursion limit exceeded".
inline constexpr int kMaxDepth = 128;

// A key as read, with the offset of its opening quote for messages about it.
struct Key {
    std::string text;
    size_t offset = 0;
};

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    // Skips white space and returns the next character, without taking it; nothing
    // at the end of the text.
    std::optional<char> peek();
    size_t offset() const { return pos_; }

    Error error_at(size_t offset, std::string_view description) const;
    Error error_here(std::string_view description) const { return error_at(pos_, description); }
    // "invalid type: {}, expected {}" for the value at the cursor, placed at its start.
    // Describing the value means reading it, so a syntax error in it comes first.
    Error type_error(std::string_view expected);

    // Takes the "[" or "{" at the cursor, counting the nesting level.
    Result<void> enter_container();
    // Takes the closing "]" or "}" that next_element or next_key stopped at.
    void leave_container();

    // Inside an array: true when the cursor stands at its next element, false when
    // it stands at the closing "]". `first` tells whether no element was read yet.
    Result<bool> next_element(bool first);
    // Inside an object: the next key, or nothing at the closing "}".
    Result<std::optional<Key>> next_key(bool first);
    // Takes the ":" after a key.
    Result<void> read_colon();
    // After the last element a fixed-length array expects: takes the closing "]".
    Result<void> close_fixed_array();

    // Takes "null" when it is next; false when another value is next.
    Result<bool> read_null_if_next();
    Result<std::string> read_string();
    // Reads the value at the cursor in full, containers counting towards the limit.
    Result<Value> read_value();
    // Checks the syntax of the value at the cursor and passes over it, however deeply
    // it nests; its numbers are not converted.
    Result<void> skip_value();
    // After the outermost value only white space may follow.
    Result<void> expect_end();

private:
    std::optional<char> current() const;
    Result<void> read_literal(std::string_view word);
    Result<uint32_t> read_hex4();
    Result<void> read_escape(std::string& out);
    Result<std::string_view> scan_number();
    Result<Number> read_number();
    Result<void> skip_scalar();
    Result<std::string> describe_value();

    std::string_view text_;
    size_t pos_ = 0;
    int depth_ = 0;
};

}  // namespace kestrin::json
