#include "package/install.h"

#include <algorithm>
#include <string>

#include "package/file_copy.h"
#include "package/files.h"
#include "package/manifest.h"
#include "package/stop_signals.h"
#include "platform/child_process.h"
#include "platform/console_io.h"
#include "platform/file_system.h"
#include "platform/scoped_env.h"
#include "platform/text_file.h"

namespace kestrin {
namespace {

namespace fs = std::filesystem;

// A module name must be one ordinary folder name, so its folder lies directly inside
// "kestrin_modules" and nothing else can be removed or written in its place.
bool is_plain_folder_name(std::string_view name) {
    constexpr std::string_view kForbidden("/\\\0", 3);
    return !name.empty() && name != "." && name != ".." && name.find_first_of(kForbidden) == std::string_view::npos;
}

// Whether one of two resolved folders is the other or lies inside it.
bool nested(const fs::path& a, const fs::path& b) {
    auto [in_a, in_b] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return in_a == a.end() || in_b == b.end();
}

// Removes whatever an earlier install left at `target`; a link is removed as a link.
Result<void> remove_old_module(const fs::path& target) {
    if (!exists_here(target)) return {};
    std::error_code ec;
    fs::remove_all(target, ec);
    if (ec) return fail("eski sürüm silinemedi: " + ec.message());
    return {};
}

// Fetches a module with `fetch` into a fresh folder beside `target`, and puts it in
// place of the old module only when that succeeded: a failed or stopped clone or copy
// leaves the old module as it was and no trace of the fresh folder.
template <class Fetch>
Result<void> install_fresh(const fs::path& target, const Fetch& fetch) {
    auto fresh = FreshFolder::create(target.parent_path());
    if (!fresh) return fail("klasör oluşturulamadı: " + fresh.error());
    Result<void> done = fetch(fresh->path());
    // A stopped install keeps the old module; its caller then ends by the signal.
    bool put_in_place = done && !StopSignals::received();
    if (put_in_place) done = remove_old_module(target);
    std::error_code ec;
    if (put_in_place && done) fs::rename(fresh->path(), target, ec);
    if (ec) done = fail("yeni sürüm yerleştirilemedi: " + ec.message());
    if (!put_in_place || !done) fs::remove_all(fresh->path(), ec);
    return done;
}

// The system would read a text holding NUL as the shorter text before it, so such a
// path or address would name something other than the manifest says.
bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// The transports a dependency's address may use. git's others do what the address
// says rather than fetch from a remote: with "fd::0" git talks to a descriptor of its
// own and the install waits for ever, and "ext::" runs a command.
constexpr const char* kGitTransports = "https:http:ssh:git:file";

Result<void> install_git(const Dep::Git& dep, const fs::path& target) {
    // git would take such an address for an option.
    if (dep.git.starts_with('-')) return fail("geçersiz git adresi: '-' ile başlayamaz");
    if (holds_nul(dep.git)) return fail("geçersiz git adresi: NUL karakteri içeremez");
    return install_fresh(target, [&](const fs::path& fresh) -> Result<void> {
        ScopedEnv transports("GIT_ALLOW_PROTOCOL", kGitTransports);
        auto exit_code =
            run_program_attached({"git", "clone", "--depth", "1", dep.git, fresh.native()}, &StopSignals::relay());
        if (!exit_code) return fail("git çalıştırılamadı: " + exit_code.error());
        if (exit_code.value() != 0) return fail("git clone başarısız");
        return {};
    });
}

// A source folder nested with its target cannot be installed: removing the target
// would remove the source, and copying would copy its own copies again. Links and
// dots are resolved before the two are compared.
Result<void> check_not_nested(const fs::path& source, const fs::path& modules, const std::string& name) {
    std::error_code ec;
    fs::path real_source = fs::canonical(source, ec);
    if (ec) return fail("okunamadı " + display_path(source) + ": " + ec.message());
    fs::path real_modules = fs::canonical(modules, ec);
    if (ec) return fail("okunamadı " + display_path(modules) + ": " + ec.message());
    if (nested(real_source, real_modules / name))
        return fail("kaynak klasör hedef klasörle iç içe: " + display_path(source));
    return {};
}

Result<void> install_path(const Dep::Path& dep, const fs::path& project, const fs::path& modules,
                          const std::string& name) {
    if (holds_nul(dep.path)) return fail("geçersiz kaynak yolu: NUL karakteri içeremez");
    fs::path source = project / dep.path;
    std::error_code ec;
    if (!fs::is_directory(source, ec)) return fail("kaynak klasör yok: " + display_path(source));
    KS_CHECK(check_not_nested(source, modules, name));
    return install_fresh(modules / name, [&](const fs::path& fresh) { return copy_dir_recursive(source, fresh); });
}

Result<void> install_one(const std::string& name, const Dep& dep, const fs::path& project,
                         const fs::path& modules) {
    if (!is_plain_folder_name(name)) return fail("geçersiz bağımlılık adı: tek bir klasör adı olmalı");
    // A later install would take such a module for a leftover, and import never finds it.
    if (is_fresh_folder_name(name)) return fail("geçersiz bağımlılık adı: kurulumun kendi klasörlerine ayrılmış");
    if (const auto* git = std::get_if<Dep::Git>(&dep.source)) return install_git(*git, modules / name);
    return install_path(std::get<Dep::Path>(dep.source), project, modules, name);
}

}  // namespace

Result<void> install_dependencies(const fs::path& project) {
    fs::path manifest_path = project / kManifestFileName;
    auto text = read_text_file(manifest_path);
    if (!text) return fail("kestrin.json okunamadı (" + display_path(manifest_path) + "): " + text.error());
    auto manifest = Manifest::deserialize(text.value());
    if (!manifest) return fail("kestrin.json çözümlenemedi: " + manifest.error());
    fs::path modules = project / kModulesFolderName;
    remove_abandoned_fresh_folders(modules);
    const auto& deps = manifest->dependencies;
    if (!deps || deps->empty()) {
        write_stdout("Bağımlılık yok.\n");
        return {};
    }

    std::error_code ec;
    fs::create_directories(modules, ec);
    if (ec) return fail("kestrin_modules oluşturulamadı: " + ec.message());
    // Taken before the stop signals are caught, so that a stop while waiting for
    // another install ends this one at once.
    auto lock = InstallLock::wait_for(modules);
    if (!lock) return fail("kestrin_modules kilitlenemedi: " + lock.error());

    size_t installed = 0, failed = 0;
    {
        StopSignals stop_signals;
        for (const auto& [name, dep] : *deps) {
            auto result = install_one(name, dep, project, modules);
            // A stopped install ends by its signal once its fresh folder is gone,
            // without reporting the dependency it stopped in.
            StopSignals::end_if_received();
            if (result) {
                write_stdout("  ✓ " + name + "\n");
                ++installed;
            } else {
                write_stderr("  ✗ " + name + ": " + result.error() + "\n");
                ++failed;
            }
        }
    }
    StopSignals::end_if_received();  // one that came after the last dependency
    write_stdout("Kurulum tamamlandı: " + std::to_string(installed) + " başarılı, " + std::to_string(failed) +
                 " başarısız.\n");
    if (failed > 0) return fail(std::to_string(failed) + " bağımlılık kurulamadı");
    return {};
}

// The recursion is as deep as the source tree, which the system's limit on path
// length keeps to a few thousand levels.
Result<void> copy_dir_recursive(const fs::path& src, const fs::path& dst) {
    std::error_code ec;
    fs::create_directories(dst, ec);
    if (ec) return fail("klasör oluşturulamadı: " + ec.message());
    fs::directory_iterator entries(src, ec);
    if (ec) return fail("okunamadı " + display_path(src) + ": " + ec.message());
    for (const fs::directory_iterator end; entries != end;) {
        if (StopSignals::received()) return fail("kesildi");
        const fs::directory_entry& entry = *entries;
        fs::path name = entry.path().filename();
        if (name.native() != ".git") {
            auto type = entry.symlink_status(ec).type();
            if (ec) return fail("girdi hatası: " + ec.message());
            if (type == fs::file_type::directory) {
                KS_CHECK(copy_dir_recursive(entry.path(), dst / name));
            } else if (auto copied = copy_module_file(entry.path(), dst / name); !copied) {
                return fail("kopyalanamadı " + display_path(entry.path()) + ": " + copied.error());
            }
        }
        entries.increment(ec);
        if (ec) return fail("girdi hatası: " + ec.message());
    }
    return {};
}

}  // namespace kestrin
