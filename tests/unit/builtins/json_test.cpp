/*
 * Tests the JSON writer in its compact and indented layouts, the strict JSON reader, and the
 * json_str, json_pretty and json_parse builtins. The writer's tests fix the float text, string
 * escapes, keys in byte order, null for values with no JSON form and for self references, and
 * output for very deep nesting. The reader's tests fix the grammar, which numbers come back as
 * integers and which as floats, the 128-level nesting limit, and the last-wins rule for duplicate
 * keys. read_result turns each reader outcome into one comparable string.
 */
#include <cmath>
#include <limits>

#include "builtins/json_reader.h"
#include "builtins/json_writer.h"
#include "common/values.h"

namespace kestrin {
namespace {

using namespace kestrin::testing;

std::string compact(const Value& v) { return write_json(v, JsonLayout::Compact); }
std::string indented(const Value& v) { return write_json(v, JsonLayout::Indented); }

// A dict with the given keys, inserted in this order, each mapped to its position.
Value dict_of(std::initializer_list<std::string_view> keys) {
    Dict map;
    int64_t i = 0;
    for (std::string_view k : keys) map.set(k, Value::integer(i++));
    return Value::dict(std::move(map));
}

// The description of what the reader makes of `text`, "invalid" when it refuses it.
std::string read_result(std::string_view text) {
    // The reader gives an empty optional for text it refuses.
    std::optional<Value> v = read_json(text);
    return v ? describe(v) : "invalid";
}

TEST(JsonWriter, NumberFormats) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { double value; const char* text; };
    // A float always shows a fraction or an exponent. Plain decimals are used up to 1e15, and from
    // 1e16 the exponent form with "+" takes over. Small values are plain down to 1e-5 and use
    // "e-6" from 1e-6 on. NaN and both infinities become null, and -0.0 keeps its sign.
    const Case cases[] = {
        {2.0, "2.0"},           {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e15, "1000000000000000.0"},
        {123456789.125, "123456789.125"},
        {1e16, "1e+16"},        {1.2345e16, "1.2345e+16"},
        {1.5e300, "1.5e+300"},  {-1.5e300, "-1.5e+300"},
        {1e-5, "0.00001"},      {-0.00012, "-0.00012"},
        {1e-6, "1e-6"},         {2.5e-7, "2.5e-7"},
        {5e-324, "5e-324"},     {1.7976931348623157e308, "1.7976931348623157e+308"},
        {0.0, "0.0"},           {-0.0, "-0.0"},
        {std::nan(""), "null"}, {inf, "null"}, {-inf, "null"},
    };
    for (const Case& c : cases) EXPECT_EQ(compact(Value::floating(c.value)), c.text) << c.value;
    EXPECT_EQ(compact(I(5)), "5");
    // The int64 minimum is printed in full rather than as a negated positive number.
    EXPECT_EQ(compact(I(std::numeric_limits<int64_t>::min())), "-9223372036854775808");
}

TEST(JsonWriter, StringEscapes) {
    struct Case { std::string text; const char* json; };
    const Case cases[] = {
        {"tab\tquote\"é", R"("tab\tquote\"é")"},
        {"back\\slash/", R"("back\\slash/")"},
        {"\b\f\n\r", R"("\b\f\n\r")"},
        {"\x1b\x1f", R"("\u001b\u001f")"},
        {std::string("nul\0end", 7), R"("nul\u0000end")"},
        {"\x7f\xF0\x9F\x98\x80", "\"\x7f\xF0\x9F\x98\x80\""},  // DEL and non-ASCII stay raw
    };
    for (const Case& c : cases) EXPECT_EQ(compact(S(c.text)), c.json);
    // Keys are escaped the same way as string values.
    EXPECT_EQ(compact(dict_of({"a\"b"})), R"({"a\"b":0})");
}

TEST(JsonWriter, KeysComeOutInByteOrder) {
    // The order is by byte value: "B" and "Z" come before "_", lower case comes after, and "é",
    // whose first byte is above 0x7F, comes last. The values show the insertion order that was
    // overridden.
    EXPECT_EQ(compact(dict_of({"b", "a", "_", "é", "Z", "aa", "B"})),
              R"({"B":6,"Z":4,"_":2,"a":1,"aa":5,"b":0,"é":3})");
    Value outer = dict_of({"y", "x"});
    outer.dict_map().set("inner", dict_of({"2", "10"}));
    // "10" sorts before "2" because the comparison is by bytes, not by numeric value.
    EXPECT_EQ(compact(outer), R"({"inner":{"10":1,"2":0},"x":1,"y":0})");
}

TEST(JsonWriter, IndentedLayout) {
    Value sample = Value::list({I(1), Value::list({I(2), I(3)}), Value::dict()});
    // Each level adds two spaces and each comma ends its line. Empty containers stay on one line
    // as "[]" and "{}".
    EXPECT_EQ(indented(sample), "[\n  1,\n  [\n    2,\n    3\n  ],\n  {}\n]");
    EXPECT_EQ(indented(Value::list({Value::list()})), "[\n  []\n]");
    Value record = dict_of({"name"});
    record.dict_map().set("tags", Value::list({S("a")}));
    // Indented objects put a space after the colon, unlike the compact form.
    EXPECT_EQ(indented(record), "{\n  \"name\": 0,\n  \"tags\": [\n    \"a\"\n  ]\n}");
    EXPECT_EQ(indented(Value::list()), "[]");
    // A scalar is written the same way in either layout.
    EXPECT_EQ(indented(Value::floating(1e16)), "1e+16");
}

TEST(JsonWriter, KindsWithoutJsonFormAreNull) {
    EXPECT_EQ(compact(Value::null()), "null");
    // Functions and objects have no JSON form and are written as null.
    EXPECT_EQ(compact(Value::function(std::make_shared<FuncDecl>())), "null");
    EXPECT_EQ(compact(Value::object(RcString("Point"), 0)), "null");
    EXPECT_EQ(compact(Value::list({Value::boolean(true), Value::boolean(false)})), "[true,false]");
}

TEST(JsonWriter, SelfReferenceIsNullButSharingIsNot) {
    Value shared = Value::list({I(1)});
    // Using the same list twice is not a cycle, so both copies are written in full.
    EXPECT_EQ(compact(Value::list({shared, shared})), "[[1],[1]]");

    Value list = Value::list({I(1)});
    list.list_items().push_back(list);
    Value dict = Value::dict();
    dict.dict_map().set("me", dict);
    dict.dict_map().set("list", list);
    // Only the element that leads back to a container already being written becomes null. Inside
    // the dict, the list's own self reference is still null.
    EXPECT_EQ(compact(list), "[1,null]");
    EXPECT_EQ(compact(dict), R"({"list":[1,null],"me":null})");
    EXPECT_EQ(indented(list), "[\n  1,\n  null\n]");
    list.list_items().clear();  // break the cycles so the values can be freed
    dict.dict_map() = Dict();
}

TEST(JsonWriter, DeepNestingNeedsNoNativeStack) {
    // Starting from one empty list and wrapping it depth - 1 times gives exactly depth levels.
    const size_t depth = 1000000;
    Value v = Value::list();
    for (size_t i = 1; i < depth; ++i) v = Value::list({v});
    // The expected text is the million opening brackets followed by the million closing ones.
    EXPECT_EQ(compact(v), std::string(depth, '[') + std::string(depth, ']'));
    Value shallower = Value::list();
    for (int i = 0; i < 2000; ++i) shallower = Value::list({shallower});
    std::string text = indented(shallower);
    // Starting with the empty list and adding 2000 wrappers gives 2001 levels. So the innermost
    // "[]" is indented 4000 spaces, and the closing bracket just outside it 3998 spaces.
    EXPECT_NE(text.find(std::string(2 * 2000, ' ') + "[]\n" + std::string(2 * 1999, ' ') + "]\n"), std::string::npos);
    EXPECT_TRUE(text.starts_with("[\n  [\n    [\n"));
    EXPECT_TRUE(text.ends_with("\n  ]\n]"));
}

TEST(JsonReader, Numbers) {
    struct Case { const char* text; const char* result; };
    // "-0" reads as integer 0, while "-0.0" stays a negative float. An exponent makes a float even
    // for a whole value such as 1e2. Underflow gives 0.0, but overflow is refused. Integers
    // outside int64 become floats: 2^64 - 1 rounds to 18446744073709551616.0, and -2^63 is the
    // last negative value kept as an integer.
    const Case cases[] = {
        {"12", "12"},
        {"-0", "0"},
        {"12.0", "12.0"},
        {"1e2", "100.0"},
        {"-0.0", "-0.0"},
        {"1e-400", "0.0"},
        {"9223372036854775807", "9223372036854775807"},
        {"9223372036854775808", "9223372036854775808.0"},
        {"18446744073709551615", "18446744073709551616.0"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"-9223372036854775809", "-9223372036854775808.0"},
        {"1e400", "invalid"},
        {"-1e400", "invalid"},
        {"01", "invalid"},
        {"1.", "invalid"},
        {".5", "invalid"},
        {"+1", "invalid"},
        {"0x10", "invalid"},
        {"NaN", "invalid"},
        {"Infinity", "invalid"},
    };
    for (const Case& c : cases) EXPECT_EQ(read_result(c.text), c.result) << c.text;
}

TEST(JsonReader, SyntaxIsStrict) {
    // Only the space, tab, carriage return and line feed count as whitespace. Trailing content of
    // any kind, comments, single quotes and unquoted keys are all refused.
    const std::string invalid[] = {
        "", "   ", "[1, 2, ]", "[1 2]", R"({"a":1,})", "[1,2] x", "1 2", "[", "]", "tru",
        "// c\n1", "/* c */ 1", "'a'", "{a:1}", R"({"a" 1})", "\"abc",
        "\"a\tb\"",            // raw control character in a string
        std::string("\"a\0b\"", 5),
        std::string("[1]\0x", 5),      // a NUL byte does not end the text
        std::string("1\0", 2), std::string("\0", 1),
        R"("\ud800")",         // lone surrogate
        R"("\x41")",           // not a JSON escape
        "\xEF\xBB\xBF[]",      // byte-order mark
        "\v1", "\xC2\xA0" "1", // whitespace JSON does not know
    };
    for (const std::string& text : invalid) EXPECT_EQ(read_result(text), "invalid") << text;

    // Trailing whitespace, including a line feed, is accepted.
    EXPECT_EQ(read_result("[1,2]  \n"), "[1, 2]");
    EXPECT_EQ(read_result(" \t\r\n{}\n"), "{}");
    EXPECT_EQ(read_result(R"("\u00e9\n\/\ud83d\ude00")"), "\"é\n/\xF0\x9F\x98\x80\"");
    EXPECT_EQ(read_result("[true, false, null]"), "[true, false, null]");
}

TEST(JsonReader, NestingIsLimitedTo128Levels) {
    auto arrays = [](size_t n) { return std::string(n, '[') + std::string(n, ']'); };
    auto objects = [](size_t n) {
        std::string text;
        for (size_t i = 0; i < n; ++i) text += R"({"k":)";
        return text + "0" + std::string(n, '}');
    };
    // The 128th level of either arrays or objects is accepted, and the 129th is refused.
    EXPECT_NE(read_result(arrays(128)), "invalid");
    EXPECT_EQ(read_result(arrays(129)), "invalid");
    EXPECT_NE(read_result(objects(128)), "invalid");
    EXPECT_EQ(read_result(objects(129)), "invalid");
    // A list around 127 objects makes 128 levels, and its result equals a list holding the
    // separately read value.
    EXPECT_EQ(read_result("[" + objects(127) + "]"), describe(Value::list({read_json(objects(127)).value()})));
    EXPECT_EQ(read_result("[" + objects(128) + "]"), "invalid");
    // Ten million unclosed brackets, and ten million matched pairs, both end as refusals.
    EXPECT_EQ(read_result(std::string(10000000, '[')), "invalid");
    EXPECT_EQ(read_result(arrays(10000000)), "invalid");
}

TEST(JsonReader, HugeNumbersEndQuickly) {
    // A million-digit integer is beyond any double and is refused, just as 1e400 is.
    EXPECT_EQ(read_result(std::string(1000000, '7')), "invalid");  // beyond any float
    // A fraction with a million leading zeros underflows to 0.0, just as 1e-400 does.
    EXPECT_EQ(read_result("0." + std::string(1000000, '0') + "1"), "0.0");
}

TEST(JsonReader, ObjectKeysAreSortedAndTheLastDuplicateWins) {
    // The reader sorts keys by byte, so "B" comes before "a".
    EXPECT_EQ(read_result(R"({"b":1,"a":2,"B":3})"), R"({"B": 3, "a": 2, "b": 1})");
    EXPECT_EQ(read_result(R"({"a":1,"a":2})"), R"({"a": 2})");
    // A repeated key takes the later value, even when its type is different, and the other keys
    // are not affected.
    EXPECT_EQ(read_result(R"({"a":[1],"b":0,"a":{"x":1},"c":[]})"), R"({"a": {"x": 1}, "b": 0, "c": []})");
    // Duplicates are resolved separately for each object.
    EXPECT_EQ(read_result(R"([{"a":1},{"a":2,"a":3}])"), R"([{"a": 1}, {"a": 3}])");
}

TEST(JsonReader, RoundTripKeepsIntsAndFloats) {
    const char* text = R"({"f":[2.0,1e+16,1e-6,0.1],"i":[0,-5,9223372036854775807],"s":"q\"\\\n\u0001"})";
    std::optional<Value> v = read_json(text);
    ASSERT_TRUE(v);
    EXPECT_EQ(compact(*v), text);
    // 2.0 stays a float after a round trip. NaN is written as null and so reads back as null.
    EXPECT_EQ(describe(read_json(compact(Value::floating(2.0)))), "2.0");
    EXPECT_EQ(describe(read_json(compact(Value::floating(std::nan(""))))), "null");
}

TEST(JsonBuiltins, ResultsAndNotHandled) {
    struct Case { std::optional<Value> result; const char* expected; };
    // json_str writes the compact form and json_pretty the indented form. json_parse gives null
    // for text it refuses. An extra argument does not change the result. A call with no argument,
    // or a non-string passed to json_parse, is unhandled.
    const Case cases[] = {
        {call("json_str", {Value::floating(1e16), I(7)}), "\"1e+16\""},
        {call("json_pretty", {Value::list({I(1)})}), "\"[\n  1\n]\""},
        {call("json_parse", {S("[1, 2.5]")}), "[1, 2.5]"},
        {call("json_parse", {S("[1,")}), "null"},
        {call("json_parse", {S("\"x\""), I(1)}), "\"x\""},
        {call("json_str"), "unhandled"},
        {call("json_pretty"), "unhandled"},
        {call("json_parse"), "unhandled"},
        {call("json_parse", {I(5)}), "unhandled"},
    };
    for (const Case& c : cases) EXPECT_EQ(describe(c.result), c.expected);
}

}  // namespace
}  // namespace kestrin
