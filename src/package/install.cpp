#include "package/install.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "package/descriptor.h"
#include "package/file_copy.h"
#include "package/files.h"
#include "package/manifest.h"
#include "package/module_swap.h"
#include "package/stop_signals.h"
#include "package/tree_removal.h"
#include "platform/child_process.h"
#include "platform/console_io.h"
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

// The module folder of a project, open and locked for this install.
struct ModuleFolder {
    fs::path path;
    int fd;
};

// Removes the old copy of module `name` from `old` in the module folder; one that
// cannot be removed stays for the next install, which standard error tells.
void remove_old_copy(const std::string& name, const ModuleFolder& modules, const std::string& old) {
    auto removed = remove_tree_at(modules.fd, old);
    if (!removed)
        write_stderr("  ! " + name + ": eski sürüm silinemedi (yeni sürüm yerinde; kalıntı: " +
                     display_path(modules.path / old) + "): " + removed.error() + "\n");
}

// Fetches a module with `fetch` into a fresh private folder inside the module folder
// and, when that succeeded, exchanges it with the old module, then removes the old
// copy from where it now lies. `fetch` gives the folder its final mode once it is
// complete. A failed or stopped fetch leaves the old module as it was and no trace of
// the fresh folder; an old copy that cannot be removed stays as a leftover for the
// next install, which standard error tells.
template <class Fetch>
Result<void> install_fresh(const ModuleFolder& modules, const std::string& name, const Fetch& fetch) {
    auto fresh = FreshFolder::create(modules.path, modules.fd);
    if (!fresh) return fail("klasör oluşturulamadı: " + fresh.error());
    Result<void> done = fetch(*fresh);
    // A stopped install keeps the old module; its caller then ends by the signal.
    if (done && !StopSignals::received()) {
        auto swapped = swap_into_place(modules.fd, fresh->name(), name);
        if (swapped) {
            if (const auto& old = swapped.value(); old) remove_old_copy(name, modules, *old);
            return {};
        }
        done = fail("yeni sürüm yerleştirilemedi: " + swapped.error());
    }
    (void)remove_tree_at(modules.fd, fresh->name());
    return done;
}

// The system would read a text holding NUL as the shorter text before it, so such a
// path or address would name something other than the manifest says.
bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// The transports a dependency's address may use. git's others do what the address
// says rather than fetch from a remote: with "fd::0" git talks to a descriptor of its
// own and the install waits for ever, and "ext::" runs a command.
constexpr const char* kGitTransports = "https:http:ssh:git:file";

Result<void> install_git(const Dep::Git& dep, const ModuleFolder& modules, const std::string& name) {
    // git would take such an address for an option.
    if (dep.git.starts_with('-')) return fail("geçersiz git adresi: '-' ile başlayamaz");
    if (holds_nul(dep.git)) return fail("geçersiz git adresi: NUL karakteri içeremez");
    return install_fresh(modules, name, [&](const FreshFolder& fresh) -> Result<void> {
        ScopedEnv transports("GIT_ALLOW_PROTOCOL", kGitTransports);
        // A git left behind by a killed install would go on cloning into its folder.
        auto exit_code = run_program_attached({"git", "clone", "--depth", "1", dep.git, fresh.path().native()},
                                              &StopSignals::relay(), ChildLifetime::EndsWithThisProcess);
        if (!exit_code) return fail("git çalıştırılamadı: " + exit_code.error());
        if (exit_code.value() != 0) return fail("git clone başarısız");
        // The mode git would have given the folder had it made it.
        auto given = give_folder_mode(fresh.fd(), 0777, current_umask());
        if (!given) return fail("klasör oluşturulamadı: " + given.error());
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

Result<void> install_path(const Dep::Path& dep, const fs::path& project, const ModuleFolder& modules,
                          const std::string& name) {
    if (holds_nul(dep.path)) return fail("geçersiz kaynak yolu: NUL karakteri içeremez");
    fs::path source = project / dep.path;
    std::error_code ec;
    if (!fs::is_directory(source, ec)) return fail("kaynak klasör yok: " + display_path(source));
    KS_CHECK(check_not_nested(source, modules.path, name));
    return install_fresh(modules, name, [&](const FreshFolder& fresh) { return copy_folder_into(source, fresh.fd()); });
}

Result<void> install_one(const std::string& name, const Dep& dep, const fs::path& project,
                         const ModuleFolder& modules) {
    if (!is_plain_folder_name(name)) return fail("geçersiz bağımlılık adı: tek bir klasör adı olmalı");
    // A later install would take such a module for a leftover, and import never finds it.
    if (is_fresh_folder_name(name)) return fail("geçersiz bağımlılık adı: kurulumun kendi klasörlerine ayrılmış");
    if (const auto* git = std::get_if<Dep::Git>(&dep.source)) return install_git(*git, modules, name);
    return install_path(std::get<Dep::Path>(dep.source), project, modules, name);
}

// Install's lines on standard output. A reader that has gone does not stop the install:
// every module is still installed, and the failed write is reported at the end.
class Progress {
public:
    void write(std::string_view text) {
        if (!write_error_ && !write_stdout_or_fail(text)) write_error_ = errno;
    }
    // The install's result: `failed` modules that could not be installed, and output
    // that could not be written, each fail it.
    Result<void> result(size_t failed) const {
        std::string error;
        if (failed > 0) error = std::to_string(failed) + " bağımlılık kurulamadı";
        if (write_error_)
            error += (error.empty() ? "" : "; ") + std::string("standart çıktıya yazılamadı: ") +
                     std::strerror(write_error_);
        if (error.empty()) return {};
        return fail(error);
    }

private:
    int write_error_ = 0;
};

}  // namespace

Result<void> install_dependencies(const fs::path& project) {
    fs::path manifest_path = project / kManifestFileName;
    auto text = read_text_file(manifest_path);
    if (!text) return fail("kestrin.json okunamadı (" + display_path(manifest_path) + "): " + text.error());
    auto manifest = Manifest::deserialize(text.value());
    if (!manifest) return fail("kestrin.json çözümlenemedi: " + manifest.error());
    fs::path modules = project / kModulesFolderName;
    const auto& deps = manifest->dependencies;
    Progress progress;
    if (!deps || deps->empty()) {
        // Without the lock, which it does not wait for: a running install holds its folders.
        remove_abandoned_fresh_folders(modules);
        progress.write("Bağımlılık yok.\n");
        return progress.result(0);
    }

    std::error_code ec;
    fs::create_directories(modules, ec);
    if (ec) return fail("kestrin_modules oluşturulamadı: " + ec.message());
    // Taken before the stop signals are caught, so that a stop while waiting for
    // another install ends this one at once.
    auto lock = InstallLock::wait_for(modules);
    if (!lock) return fail("kestrin_modules kilitlenemedi: " + lock.error());
    // Only now: an install killed while this one waited leaves its folder meanwhile.
    remove_abandoned_fresh_folders(modules);
    const ModuleFolder folder{modules, lock->folder_fd()};

    size_t installed = 0, failed = 0;
    {
        StopSignals stop_signals;
        for (const auto& [name, dep] : *deps) {
            auto result = install_one(name, dep, project, folder);
            // A stopped install ends by its signal once its fresh folder is gone,
            // without reporting the dependency it stopped in.
            StopSignals::end_if_received();
            if (result) {
                progress.write("  ✓ " + name + "\n");
                ++installed;
            } else {
                write_stderr("  ✗ " + name + ": " + result.error() + "\n");
                ++failed;
            }
        }
    }
    StopSignals::end_if_received();  // one that came after the last dependency
    progress.write("Kurulum tamamlandı: " + std::to_string(installed) + " başarılı, " + std::to_string(failed) +
                   " başarısız.\n");
    return progress.result(failed);
}

Result<void> copy_dir_recursive(const fs::path& src, const fs::path& dst) {
    std::error_code ec;
    if (dst.has_parent_path()) fs::create_directories(dst.parent_path(), ec);
    if (ec) return fail("klasör oluşturulamadı: " + ec.message());
    Descriptor folder;
    if (mkdir(dst.c_str(), 0700) == 0 || errno == EEXIST)
        folder = open_folder_at(AT_FDCWD, dst.native());
    if (!folder.valid()) return fail("klasör oluşturulamadı: " + std::string(std::strerror(errno)));
    return copy_folder_into(src, folder.get());
}

}  // namespace kestrin
