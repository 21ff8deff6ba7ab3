#include "package/manifest.h"

#include <array>

namespace kestrin {
namespace {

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
    auto is_null = reader.read_null_if_next();
    if (!is_null) return is_null.take_error();
    if (is_null.value()) return std::optional<std::string>{};
    if (reader.peek() != '"') return reader.type_error("a string");
    auto text = reader.read_string();
    if (!text) return text.take_error();
    return std::optional<std::string>{std::move(text.value())};
}

Result<DepMap> read_dep_map(json::Reader& reader) {
    auto entered = reader.enter_container();
    if (!entered) return entered.take_error();
    DepMap deps;
    for (bool first = true;; first = false) {
        auto key = reader.next_key(first);
        if (!key) return key.take_error();
        if (!key.value()) break;
        auto colon = reader.read_colon();
        if (!colon) return colon.take_error();
        reader.peek();
        size_t start = reader.offset();
        auto value = reader.read_value();
        if (!value) return value.take_error();
        auto dep = Dep::deserialize(value.value());
        if (!dep) return reader.error_at(start, dep.error());
        deps.insert_or_assign(std::move(key.value()->text), std::move(dep.value()));
    }
    reader.leave_container();
    return deps;
}

Result<std::optional<DepMap>> read_optional_dep_map(json::Reader& reader) {
    auto is_null = reader.read_null_if_next();
    if (!is_null) return is_null.take_error();
    if (is_null.value()) return std::optional<DepMap>{};
    if (reader.peek() != '{') return reader.type_error("a map");
    auto deps = read_dep_map(reader);
    if (!deps) return deps.take_error();
    return std::optional<DepMap>{std::move(deps.value())};
}

Result<void> read_field(json::Reader& reader, Field field, Manifest& manifest) {
    if (field == Field::Dependencies) {
        auto deps = read_optional_dep_map(reader);
        if (!deps) return deps.take_error();
        manifest.dependencies = std::move(deps.value());
        return {};
    }
    auto text = read_optional_string(reader);
    if (!text) return text.take_error();
    (field == Field::Name ? manifest.name : manifest.version) = std::move(text.value());
    return {};
}

Result<Manifest> read_object_form(json::Reader& reader) {
    auto entered = reader.enter_container();
    if (!entered) return entered.take_error();
    Manifest manifest;
    std::array<bool, 3> seen{};  // by Field, for the three known members
    for (bool first = true;; first = false) {
        auto key = reader.next_key(first);
        if (!key) return key.take_error();
        if (!key.value()) break;
        const json::Key& k = *key.value();
        Field field = field_of(k.text);
        if (field != Field::Other && seen[static_cast<size_t>(field)])
            return reader.error_at(k.offset, "duplicate field `" + k.text + "`");
        auto colon = reader.read_colon();
        if (!colon) return colon.take_error();
        if (field == Field::Other) {
            auto skipped = reader.skip_value();
            if (!skipped) return skipped.take_error();
            continue;
        }
        seen[static_cast<size_t>(field)] = true;
        auto read = read_field(reader, field, manifest);
        if (!read) return read.take_error();
    }
    reader.leave_container();
    return manifest;
}

Result<Manifest> read_array_form(json::Reader& reader) {
    auto entered = reader.enter_container();
    if (!entered) return entered.take_error();
    Manifest manifest;
    constexpr std::array<Field, 3> order{Field::Name, Field::Version, Field::Dependencies};
    for (size_t i = 0; i < order.size(); ++i) {
        auto more = reader.next_element(i == 0);
        if (!more) return more.take_error();
        if (!more.value())
            return reader.error_here("invalid length " + std::to_string(i) +
                                     ", expected struct Manifest with 3 elements");
        auto read = read_field(reader, order[i], manifest);
        if (!read) return read.take_error();
    }
    auto closed = reader.close_fixed_array();
    if (!closed) return closed.take_error();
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
    auto end = reader.expect_end();
    if (!end) return end.take_error();
    return manifest;
}

}  // namespace kestrin
