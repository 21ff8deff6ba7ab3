// The project manifest "kestrin.json": the project's name, its version and the modules
// it depends on, each a local folder or a git repository.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "package/json_reader.h"
#include "support/result.h"
#include "support/seeded_hash.h"

namespace kestrin {

inline constexpr std::string_view kManifestFileName = "kestrin.json";
inline constexpr std::string_view kModulesFolderName = "kestrin_modules";

// One dependency: a folder to copy or a repository to clone.
struct Dep {
    struct Path {
        std::string path;  // relative to the project folder unless absolute
    };
    struct Git {
        std::string git;  // handed to git unchanged
    };
    std::variant<Path, Git> source;

    // Tries the path form, then the git form, on a value that was read in full.
    static Result<Dep> deserialize(const json::Value& value);
    // An object with exactly one member "path" whose value is a string.
    static std::optional<Dep> deserialize_path(const json::Value& value);
    // An object with exactly one member "git" whose value is a string.
    static std::optional<Dep> deserialize_git(const json::Value& value);
};

// Dependencies by module name, visited in the order of the names' hashes under a key
// drawn per process: neither the file's order nor the same from run to run.
using DepMap = std::map<std::string, Dep, SeededHashOrder>;

struct Manifest {
    std::optional<std::string> name;
    std::optional<std::string> version;
    std::optional<DepMap> dependencies;

    // Reads the manifest's text: an object with the optional members "name",
    // "version" and "dependencies", or an array of exactly these three values.
    static Result<Manifest> deserialize(std::string_view text);
};

}  // namespace kestrin
