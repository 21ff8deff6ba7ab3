/*
 * Table-driven tests check that Manifest::deserialize accepts a manifest written as an object or
 * as a three-element array, and rejects bad input with a message that ends in a line and column.
 * Each case's text goes through summary, which turns either the parsed manifest or the error into
 * one string. One parameterized test can therefore compare both outcomes. Separate tests check
 * that dependencies are not visited in file order. They also check that depth is limited for
 * values that are read, while skipped members may nest far deeper without exhausting the stack.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package/manifest.h"

namespace kestrin {
namespace {

// "name=… version=… deps={…}" with "-" for an absent field and the dependencies
// sorted by name, or the error message.
std::string summary(std::string_view text) {
    // The result is tested as a bool, dereferenced with -> and asked for error(). On failure the
    // summary is the error text unchanged, so an error case's expected string is the whole
    // message.
    auto manifest = Manifest::deserialize(text);
    if (!manifest) return manifest.error();
    // An absent optional prints "-". The null-valued cases in the Accepted table therefore
    // summarize the same as a missing field.
    auto optional_text = [](const std::optional<std::string>& s) { return s ? *s : std::string("-"); };
    // deps stays "-" only when the dependency map itself is absent. A present but empty map prints
    // "{}", so the two cases stay distinguishable.
    std::string deps = "-";
    if (manifest->dependencies) {
        std::vector<std::string> entries;
        for (const auto& [name, dep] : *manifest->dependencies) {
            // A Path source prints name:path:path. Any other source is read with std::get as Git,
            // which throws std::bad_variant_access if the variant holds some other alternative.
            if (const auto* path = std::get_if<Dep::Path>(&dep.source)) entries.push_back(name + ":path:" + path->path);
            else entries.push_back(name + ":git:" + std::get<Dep::Git>(dep.source).git);
        }
        // Sorting makes the summary independent of map iteration order, which
        // AreNotVisitedInTheFileOrder shows is not the order of the file.
        std::sort(entries.begin(), entries.end());
        deps = "{";
        // deps.size() > 1 is true once anything follows the opening brace, so a comma precedes
        // every entry but the first. For example, x:path:a and y:git:v give {x:path:a,y:git:v}.
        for (const auto& entry : entries) deps += (deps.size() > 1 ? "," : "") + entry;
        deps += "}";
    }
    return "name=" + optional_text(manifest->name) + " version=" + optional_text(manifest->version) + " deps=" + deps;
}

// One table row: the raw manifest text and the summary expected for it.
struct ManifestCase {
    std::string text;
    std::string expected;
};

// gtest uses this overload to print the parameter, so failures show the input text rather than the
// struct's raw bytes.
void PrintTo(const ManifestCase& c, std::ostream* os) { *os << c.text; }

class ManifestTable : public ::testing::TestWithParam<ManifestCase> {};

TEST_P(ManifestTable, ReadsOrRejects) {
    // The streamed input text is printed only when the comparison fails.
    EXPECT_EQ(summary(GetParam().text), GetParam().expected) << "text: " << GetParam().text;
}

// Valid manifests in both forms, with null as absent and the ways a dependency is told apart.
INSTANTIATE_TEST_SUITE_P(Accepted, ManifestTable, ::testing::Values(
    ManifestCase{"{}", "name=- version=- deps=-"},
    ManifestCase{" \t\r\n{\"dependencies\": null}\n", "name=- version=- deps=-"},
    ManifestCase{R"({"dependencies": {}})", "name=- version=- deps={}"},
    ManifestCase{"[null, null, null]", "name=- version=- deps=-"},
    ManifestCase{R"(["a", "1", {}])", "name=a version=1 deps={}"},
    ManifestCase{R"({"version": "2", "name": "n", "other": [1, {"a": [true, null, -0.5e3]}], "x": "\u00e7"})",
                 "name=n version=2 deps=-"},
    ManifestCase{R"({"n\u0061me": "\u00e7\ud83d\ude00\"\\\/\b\f\n\r\t"})",
                 "name=ç😀\"\\/\b\f\n\r\t version=- deps=-"},
    ManifestCase{R"({"dependencies": {"x": {"git": "u", "branch": "main"}}})", "name=- version=- deps={x:git:u}"},
    ManifestCase{R"({"dependencies": {"x": {"path": "a"}, "x": {"git": "u"}}})", "name=- version=- deps={x:git:u}"},
    ManifestCase{R"({"dependencies": {"x": {"path": "a", "git": "u"}, "y": {"path": 1, "git": "v"}}})",
                 "name=- version=- deps={x:path:a,y:git:v}"}));

// Shape errors, with the position of the rejected value or key.
INSTANTIATE_TEST_SUITE_P(ShapeErrors, ManifestTable, ::testing::Values(
    ManifestCase{"", "EOF while parsing a value at line 1 column 1"},
    ManifestCase{"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
    ManifestCase{"5", "invalid type: integer `5`, expected struct Manifest at line 1 column 1"},
    ManifestCase{"null", "invalid type: null, expected struct Manifest at line 1 column 1"},
    ManifestCase{R"( "a\"b\\")", "invalid type: string \"a\\\"b\\\\\", expected struct Manifest at line 1 column 2"},
    ManifestCase{"[]", "invalid length 0, expected struct Manifest with 3 elements at line 1 column 2"},
    ManifestCase{R"(["a"])", "invalid length 1, expected struct Manifest with 3 elements at line 1 column 5"},
    ManifestCase{R"({"name": "a", "name": "b"})", "duplicate field `name` at line 1 column 15"},
    ManifestCase{R"({"name": null, "other": 1, "other": 2, "name": "b"})", "duplicate field `name` at line 1 column 40"},
    ManifestCase{R"({"name": "ğ", "dependencies": {}, "dependencies": {})",
                 "duplicate field `dependencies` at line 1 column 35"},
    ManifestCase{"{\n  \"name\": 5\n}", "invalid type: integer `5`, expected a string at line 2 column 11"},
    ManifestCase{R"({"name": -7})", "invalid type: integer `-7`, expected a string at line 1 column 10"},
    ManifestCase{R"({"version": true})", "invalid type: boolean `true`, expected a string at line 1 column 13"},
    ManifestCase{R"({"version": 1e2})", "invalid type: floating point `100.0`, expected a string at line 1 column 13"},
    ManifestCase{R"({"version": 18446744073709551616})",
                 "invalid type: floating point `18446744073709551616.0`, expected a string at line 1 column 13"},
    ManifestCase{R"({"name": [})", "invalid type: sequence, expected a string at line 1 column 10"},
    ManifestCase{R"({"dependencies": []})", "invalid type: sequence, expected a map at line 1 column 18"},
    ManifestCase{R"([null, {}, null])", "invalid type: map, expected a string at line 1 column 8"},
    ManifestCase{R"({"dependencies": {"x": "1.0"}})",
                 "data did not match any variant of untagged enum Dep at line 1 column 24"},
    ManifestCase{R"({"dependencies": {"x": {"path": "a", "path": "b"}}})",
                 "data did not match any variant of untagged enum Dep at line 1 column 24"},
    ManifestCase{R"({"dependencies": {"x": {"git": 1}}})",
                 "data did not match any variant of untagged enum Dep at line 1 column 24"}));

// Syntax errors, at the character the reader could not accept or just past the end.
INSTANTIATE_TEST_SUITE_P(SyntaxErrors, ManifestTable, ::testing::Values(
    ManifestCase{"{} {}", "trailing characters at line 1 column 4"},
    ManifestCase{"[null, null, null, null]", "trailing characters at line 1 column 18"},
    ManifestCase{"[null, null, null,]", "trailing comma at line 1 column 19"},
    ManifestCase{R"({"name": "a",})", "trailing comma at line 1 column 14"},
    ManifestCase{R"({"x": [1,]})", "trailing comma at line 1 column 10"},
    ManifestCase{"[", "EOF while parsing a list at line 1 column 2"},
    ManifestCase{R"({"a": 1)", "EOF while parsing an object at line 1 column 8"},
    ManifestCase{R"({"a": 1,)", "EOF while parsing a value at line 1 column 9"},
    ManifestCase{R"({"name": "a)", "EOF while parsing a string at line 1 column 12"},
    ManifestCase{R"({"name" "a"})", "expected `:` at line 1 column 9"},
    ManifestCase{R"({name: 1})", "key must be a string at line 1 column 2"},
    ManifestCase{R"({"name": "a" "version"})", "expected `,` or `}` at line 1 column 14"},
    ManifestCase{R"(["a" "b"])", "expected `,` or `]` at line 1 column 6"},
    ManifestCase{R"({"x": [1 2]})", "expected `,` or `]` at line 1 column 10"},
    ManifestCase{R"({"name": tru})", "expected ident at line 1 column 13"},
    ManifestCase{R"({"name": nul)", "EOF while parsing a value at line 1 column 13"},
    ManifestCase{R"({"x": ?})", "expected value at line 1 column 7"},
    ManifestCase{R"({"name": -})", "invalid number at line 1 column 11"},
    ManifestCase{R"({"name": 01})", "invalid number at line 1 column 11"},
    ManifestCase{R"({"x": 1.e5})", "invalid number at line 1 column 9"},
    ManifestCase{R"({"name": 1e999})", "number out of range at line 1 column 10"},
    ManifestCase{R"({"name": "a\q"})", "invalid escape at line 1 column 13"},
    ManifestCase{R"({"name": "\u12x4"})", "invalid escape at line 1 column 15"},
    ManifestCase{R"({"name": "\uD800"})", "unexpected end of hex escape at line 1 column 17"},
    ManifestCase{R"({"name": "\uDC00"})", "lone leading surrogate in hex escape at line 1 column 11"},
    ManifestCase{R"({"name": "\uD800\u0041"})", "lone leading surrogate in hex escape at line 1 column 11"},
    ManifestCase{"{\"name\": \"a\tb\"}",
                 "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 12"}));

// Builds 20 dependencies d100 to d119. Fixed-width numbers make file order equal to name order, so
// the checks also rule out iteration sorted by name, as well as reversed order.
TEST(ManifestDependencies, AreNotVisitedInTheFileOrder) {
    std::string deps;
    std::vector<std::string> file_order;
    for (int i = 0; i < 20; ++i) {
        std::string name = "d" + std::to_string(100 + i);
        file_order.push_back(name);
        // Produces "d100": {"path": "p"}, "d101": {"path": "p"}, … with a comma only between
        // entries.
        deps += (deps.empty() ? "\"" : ", \"") + name + "\": {\"path\": \"p\"}";
    }
    auto manifest = Manifest::deserialize("{\"dependencies\": {" + deps + "}}");
    // ASSERT stops the test before manifest is dereferenced and prints the parse error.
    ASSERT_TRUE(manifest) << manifest.error();
    std::vector<std::string> visited;
    for (const auto& entry : *manifest->dependencies) visited.push_back(entry.first);
    std::vector<std::string> reversed(file_order.rbegin(), file_order.rend());
    // Equal sizes show no entry was lost, so the inequality checks below compare orderings of the
    // same names.
    EXPECT_EQ(visited.size(), file_order.size());
    EXPECT_NE(visited, file_order);
    EXPECT_NE(visited, reversed);
}

// Balanced nesting of the given depth; for example, 2 gives "[[]]".
std::string nested_arrays(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ManifestDepth, LimitCountsFromTheManifestItself) {
    // The manifest object, the dependency map and the dependency object are three levels.
    auto with_dep_nesting = [](size_t arrays) {
        // With the three levels named above, 124 arrays nest 127 levels deep and 125 arrays reach
        // 128.
        return R"({"dependencies": {"x": {"path": "a", "extra": )" + nested_arrays(arrays) + "}}}";
    };
    // Unlike the skipped top-level "other" below, this unknown member inside a dependency still
    // counts toward the limit.
    EXPECT_EQ(summary(with_dep_nesting(124)), "name=- version=- deps={x:path:a}");
    const std::string too_deep = with_dep_nesting(125);
    // find returns a zero-based index, so the first '[' is at column index+1 and the 125th at
    // index+125. The error points at the bracket that opened level 128.
    EXPECT_EQ(summary(too_deep), "recursion limit exceeded at line 1 column " +
                                     std::to_string(too_deep.find('[') + 125));
}

TEST(ManifestDepth, DeepInputNeverExhaustsTheStack) {
    // Skipped members have no depth limit; read values stop at the limit.
    EXPECT_EQ(summary(R"({"other": )" + nested_arrays(200000) + "}"), "name=- version=- deps=-");
    // Here the arrays never close. The 10-character prefix plus 200000 brackets puts the '}' at
    // column 10 + 200000 + 1 = 200011, where a value was expected.
    EXPECT_EQ(summary(R"({"other": )" + std::string(200000, '[') + "}"),
              "expected value at line 1 column 200011");
    // The prefix is 23 characters, so the first '[' is at column 24. The 126th '[' at column 149
    // opens level 128, and parsing stops there long before 200000 levels.
    EXPECT_EQ(summary(R"({"dependencies": {"x": )" + std::string(200000, '[')),
              "recursion limit exceeded at line 1 column 149");
}

}  // namespace
}  // namespace kestrin
