/*
 * Builds a Manifest from JSON text with the cursor reader, accepting either an object with the
 * members "name", "version" and "dependencies" or an array holding exactly those three in that
 * order. A known field given as null is stored as an empty optional, and an absent object member
 * leaves the field as Manifest starts it. Unknown object members are checked for syntax and passed
 * over. Each dependency value is read whole and matched against the path form, then the git form.
 * After the manifest only white space may follow.
 */
#include "package/manifest.h"

#include <array>

namespace kestrin {
namespace {

// The first three values index `seen` in read_object_form, so they must stay first and numbered
// from zero, with Other last.
enum class Field { Name, Version, Dependencies, Other };

Field field_of(std::string_view key) {
    if (key == "name") return Field::Name;
    if (key == "version") return Field::Version;
    if (key == "dependencies") return Field::Dependencies;
    return Field::Other;
}

// The string value of the member `key` when the value is an object holding that key
// exactly once, with a string.
std::optional<std::string> single_string_member(const json::Value& value, std::string_view key) {
    const auto* object = std::get_if<json::Object>(&value.data);
    if (!object) return std::nullopt;
    const json::Value* found = nullptr;
    for (const auto& [member_key, member_value] : *object) {
        if (member_key != key) continue;
        if (found) return std::nullopt;
        found = &member_value;
    }
    if (!found) return std::nullopt;
    const auto* text = std::get_if<std::string>(&found->data);
    if (!text) return std::nullopt;
    return *text;
}

Result<std::optional<std::string>> read_optional_string(json::Reader& reader) {
    KS_TRY(is_null, reader.read_null_if_next());
    if (is_null) return std::optional<std::string>{};
    // type_error reads and describes the value found, so 5 gives "invalid type: integer `5`,
    // expected a string".
    if (reader.peek() != '"') return reader.type_error("a string");
    KS_TRY(text, reader.read_string());
    return std::optional<std::string>{std::move(text)};
}

Result<DepMap> read_dep_map(json::Reader& reader) {
    KS_CHECK(reader.enter_container());
    DepMap deps;
    for (bool first = true;; first = false) {
        KS_TRY(key, reader.next_key(first));
        if (!key) break;
        KS_CHECK(reader.read_colon());
        // Skips white space first, so `start` is the value's first character and a Dep error is
        // placed there.
        reader.peek();
        size_t start = reader.offset();
        KS_TRY(value, reader.read_value());
        auto dep = Dep::deserialize(value);
        if (!dep) return reader.error_at(start, dep.error());
        // A dependency name given twice keeps its later value.
        deps.insert_or_assign(std::move(key->text), std::move(dep.value()));
    }
    reader.leave_container();
    return deps;
}

Result<std::optional<DepMap>> read_optional_dep_map(json::Reader& reader) {
    KS_TRY(is_null, reader.read_null_if_next());
    if (is_null) return std::optional<DepMap>{};
    if (reader.peek() != '{') return reader.type_error("a map");
    KS_TRY(deps, read_dep_map(reader));
    return std::optional<DepMap>{std::move(deps)};
}

Result<void> read_field(json::Reader& reader, Field field, Manifest& manifest) {
    if (field == Field::Dependencies) {
        KS_TRY(deps, read_optional_dep_map(reader));
        manifest.dependencies = std::move(deps);
        return {};
    }
    // Reached only for Name or Version; Other is skipped before read_field is called.
    KS_TRY(text, read_optional_string(reader));
    (field == Field::Name ? manifest.name : manifest.version) = std::move(text);
    return {};
}

Result<Manifest> read_object_form(json::Reader& reader) {
    KS_CHECK(reader.enter_container());
    Manifest manifest;
    std::array<bool, 3> seen{};  // by Field, for the three known members
    for (bool first = true;; first = false) {
        KS_TRY(key, reader.next_key(first));
        if (!key) break;
        const json::Key& k = *key;
        Field field = field_of(k.text);
        // Checked before the colon is read, so the error points at the second occurrence's opening
        // quote.
        if (field != Field::Other && seen[static_cast<size_t>(field)])
            return reader.error_at(k.offset, "duplicate field `" + k.text + "`");
        KS_CHECK(reader.read_colon());
        if (field == Field::Other) {
            KS_CHECK(reader.skip_value());
            continue;
        }
        seen[static_cast<size_t>(field)] = true;
        KS_CHECK(read_field(reader, field, manifest));
    }
    reader.leave_container();
    return manifest;
}

Result<Manifest> read_array_form(json::Reader& reader) {
    KS_CHECK(reader.enter_container());
    Manifest manifest;
    constexpr std::array<Field, 3> order{Field::Name, Field::Version, Field::Dependencies};
    for (size_t i = 0; i < order.size(); ++i) {
        KS_TRY(more, reader.next_element(i == 0));
        // Too few elements: ["a"] fails with "invalid length 1, expected struct Manifest with 3
        // elements" at the "]".
        if (!more)
            return reader.error_here("invalid length " + std::to_string(i) +
                                     ", expected struct Manifest with 3 elements");
        KS_CHECK(read_field(reader, order[i], manifest));
    }
    // A fourth element is refused as trailing characters at the comma before it.
    KS_CHECK(reader.close_fixed_array());
    return manifest;
}

}  // namespace

std::optional<Dep> Dep::deserialize_path(const json::Value& value) {
    auto path = single_string_member(value, "path");
    if (!path) return std::nullopt;
    return Dep{Path{std::move(*path)}};
}

std::optional<Dep> Dep::deserialize_git(const json::Value& value) {
    auto address = single_string_member(value, "git");
    if (!address) return std::nullopt;
    return Dep{Git{std::move(*address)}};
}

Result<Dep> Dep::deserialize(const json::Value& value) {
    // The path form is tried first, so an object holding both a "path" and a "git" string becomes
    // a path dependency.
    if (auto dep = deserialize_path(value)) return std::move(*dep);
    if (auto dep = deserialize_git(value)) return std::move(*dep);
    return fail("data did not match any variant of untagged enum Dep");
}

Result<Manifest> Manifest::deserialize(std::string_view text) {
    json::Reader reader(text);
    auto c = reader.peek();
    Result<Manifest> manifest = c == '{'   ? read_object_form(reader)
                                : c == '[' ? read_array_form(reader)
                                           : Result<Manifest>(reader.type_error("struct Manifest"));
    if (!manifest) return manifest;
    KS_CHECK(reader.expect_end());
    return manifest;
}

}  // namespace kestrin
