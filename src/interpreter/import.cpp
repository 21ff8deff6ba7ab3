// `import`: running another script file inside the running interpreter, once.
#include <system_error>

#include "interpreter/interpreter.h"
#include "package/files.h"
#include "parser/parse.h"
#include "platform/file_system.h"
#include "platform/text_file.h"
#include "support/stack_limit.h"

namespace kestrin {
namespace fs = std::filesystem;
namespace {

bool is_folder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// Looks for an installed module `name` in "kestrin_modules" of `base` and then of each
// ancestor taken from the path text alone, so a relative base never leads above the
// current directory.
std::optional<fs::path> find_module(const fs::path& base, const std::string& name) {
    // A folder named like that is an install's unfinished fetch, never a module.
    const bool folder_can_be_module = !is_fresh_folder_name(name);
    fs::path dir = base;
    for (;;) {
        fs::path modules = dir / "kestrin_modules";
        if (is_folder(modules)) {
            if (path_exists(modules / (name + ".ks"))) return modules / (name + ".ks");
            if (folder_can_be_module)
                for (const fs::path& candidate : {modules / name / "main.ks", modules / name / (name + ".ks")})
                    if (path_exists(candidate)) return candidate;
        }
        fs::path parent = dir.parent_path();
        if (dir.empty() || parent == dir) return std::nullopt;
        dir = parent;
    }
}

std::string import_key(const fs::path& resolved) {
    std::error_code ec;
    fs::path canonical = fs::canonical(resolved, ec);
    return ec ? resolved.string() : canonical.string();
}

// Puts the base directory back on every way out of an import.
class BaseDirRestore {
public:
    explicit BaseDirRestore(fs::path& base) : base_(base), saved_(base) {}
    ~BaseDirRestore() { base_ = std::move(saved_); }

private:
    fs::path& base_;
    fs::path saved_;
};

}  // namespace

bool Interpreter::import_path(const std::string& path) {
    if (native_stack_low()) return fail(kDepthExceeded);
    // No file name holds a NUL; the system would read the path only up to it.
    bool holds_nul = path.find('\0') != std::string::npos;
    fs::path resolved = base_dir / path;
    if (holds_nul || !path_exists(resolved)) {
        std::optional<fs::path> module;
        if (!holds_nul && path.find('/') == std::string::npos && path.find('\\') == std::string::npos)
            module = find_module(base_dir, path);
        if (!module) return fail("import: '" + path + "' bulunamadı (dosya veya kestrin_modules paketi)");
        resolved = *module;
    }
    // The key goes in before the file is read, so a file in an import cycle, or one
    // that fails to load, runs at most once.
    if (!imported_.insert(import_key(resolved)).second) return true;

    Result<std::string> text = read_text_file(resolved);
    if (!text) return fail("import: '" + path + "' okunamadı: " + text.error());
    SourceStage stage;
    Result<StmtList> program = parse_source(*text, &stage);
    if (!program)
        return fail(stage == SourceStage::Lexing ? program.error()
                                                 : "import '" + path + "': " + program.error());

    BaseDirRestore restore(base_dir);
    if (resolved.has_parent_path()) base_dir = resolved.parent_path();
    return exec_body(*program);
}

}  // namespace kestrin
