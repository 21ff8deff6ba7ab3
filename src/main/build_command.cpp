#include "main/build_command.h"

#include <filesystem>
#include <optional>
#include <string_view>

#include "native/prelude.h"
#include "native/scan.h"
#include "parser/parse.h"
#include "platform/child_process.h"
#include "platform/console_io.h"
#include "platform/file_system.h"
#include "platform/text_file.h"
#include "support/result.h"
#include "support/utf8.h"

namespace kestrin {

namespace fs = std::filesystem;

namespace {

struct BuildPaths {
    std::string input;   // as typed
    std::string output;  // the executable
    std::string c_file;  // the output path with the extension "c"
};

struct CCompiler {
    std::string name;  // as shown in messages: "cc", "gcc" or "clang"
    std::string path;
};

// The input is the first argument; a later "-o X" names the output (the last one
// wins, a trailing "-o" is ignored). By default the output is the input without its
// extension, or the input with ".out" when it has none.
BuildPaths build_paths(const std::vector<std::string>& args) {
    BuildPaths paths;
    paths.input = args[0];
    fs::path input(paths.input);
    paths.output = input.has_extension() ? fs::path(input).replace_extension().string()
                                         : paths.input + ".out";
    for (size_t k = 1; k + 1 < args.size(); ++k) {
        if (args[k] == "-o") paths.output = args[++k];
    }
    paths.c_file = fs::path(paths.output).replace_extension("c").string();
    return paths;
}

bool same_file(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec)) return true;
    auto resolved = [](const std::string& p) {
        std::error_code e;
        fs::path r = fs::weakly_canonical(p, e);
        return e ? fs::absolute(p, e).lexically_normal() : r;
    };
    return resolved(a) == resolved(b);
}

// The output must name a file: "" or "dir/" would give the C file the name ".c".
Result<void> check_output_name(const std::string& output) {
    fs::path name = fs::path(output).filename();
    if (name.empty() || name == "." || name == "..")
        return fail("Çıktı yolu bir dosya adıyla bitmeli: '" + output + "'");
    return {};
}

// A C file that is there already is replaced only when a build wrote it: every
// build's C text starts with the runtime prelude. Anything else is the user's.
Result<void> check_c_file_is_ours(const std::string& c_file) {
    if (!exists_here(c_file)) return {};
    std::error_code ec;
    std::string_view prelude = native::prelude_text();
    if (fs::is_regular_file(c_file, ec)) {  // a FIFO or a device is never read
        auto start = read_file_start(c_file, prelude.size());
        if (start && *start == prelude) return {};
    }
    return fail("C dosyası zaten var ve bir build tarafından yazılmamış: " + c_file +
                " (silin ya da -o ile başka bir çıktı adı verin)");
}

// The build writes the C file and the compiler writes the output; neither may be
// the script itself, they may not be one file, and an unrelated C file stays.
Result<void> check_no_overwrite(const BuildPaths& paths) {
    KS_CHECK(check_output_name(paths.output));
    if (same_file(paths.c_file, paths.input))
        return fail("C dosyası girdi dosyasıyla aynı: " + paths.c_file);
    if (same_file(paths.output, paths.input))
        return fail("Çıktı dosyası girdi dosyasıyla aynı: " + paths.output);
    if (same_file(paths.c_file, paths.output))
        return fail("C dosyası çıktı dosyasıyla aynı: " + paths.c_file);
    return check_c_file_is_ours(paths.c_file);
}

// Lexes, parses and translates the script; the message is the whole error line.
Result<std::string> translate_script(std::string_view source) {
    SourceStage stage;
    auto program = parse_source(source, &stage);
    if (!program)
        return fail((stage == SourceStage::Lexing ? "Sözcüksel hata: " : "Sözdizimi hatası: ") +
                    program.error());
    auto c_text = native::generate_c_program(*program);
    if (!c_text)
        return fail("Native derleme hatası: " + c_text.error() +
                    "\n(İpucu: liste/sözlük/sınıf içeren programları yorumlayıcı ile çalıştırın.)");
    return c_text;
}

std::optional<CCompiler> find_c_compiler() {
    for (const char* name : {"cc", "gcc", "clang"}) {
        if (auto path = find_on_path(name)) return CCompiler{name, *path};
    }
    return std::nullopt;
}

std::string trimmed(std::string_view text) {
    const char* space = " \t\n\r\f\v";
    size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    size_t last = text.find_last_not_of(space);
    return std::string(text.substr(first, last - first + 1));
}

// A relative path that starts with '-' would be read as an option.
std::string as_operand(const std::string& path) {
    return !path.empty() && path[0] == '-' ? "./" + path : path;
}

int compile(const CCompiler& cc, const BuildPaths& paths) {
    auto run = run_program({cc.path, "-O2", "-o", as_operand(paths.output), as_operand(paths.c_file), "-lm"});
    std::string failed_line = cc.name + " derlemesi başarısız oldu. Üretilen C: " + paths.c_file + "\n";
    if (!run) {
        write_stderr("[" + cc.name + " başlatılamadı] " + run.error() + "\n" + failed_line);
        return 1;
    }
    if (run->exit_code != 0) {
        write_stderr("[" + cc.name + " çıktısı]\n" + trimmed(utf8::sanitize(run->out)) + "\n" +
                     trimmed(utf8::sanitize(run->err)) + "\n" + failed_line);
        return 1;
    }
    std::error_code unreadable;
    if (!fs::exists(paths.output, unreadable)) {
        write_stderr("Derleme başarılı ama '" + paths.output +
                     "' bulunamadı — antivirüs (ör. Kaspersky) yeni exe'yi silmiş olabilir. Üretilen C: " +
                     paths.c_file + "\n");
        return 1;
    }
    std::error_code ignored;
    fs::remove(paths.c_file, ignored);
    write_stdout("Derlendi: " + paths.output + "\n");
    return 0;
}

}  // namespace

int run_build_command(const std::vector<std::string>& args) {
    if (args.empty()) {
        write_stderr("Hata: build için bir dosya gerekli.\nÖrnek: kestrin build program.ks -o program.exe\n");
        return 2;
    }
    BuildPaths paths = build_paths(args);

    auto source = read_text_file(paths.input);
    if (!source) {
        write_stderr("Dosya okunamadı " + paths.input + ": " + source.error() + "\n");
        return 1;
    }
    if (auto safe = check_no_overwrite(paths); !safe) {
        write_stderr(safe.error() + "\n");
        return 1;
    }
    auto c_text = translate_script(*source);
    if (!c_text) {
        write_stderr(c_text.error() + "\n");
        return 1;
    }
    if (auto written = write_file(paths.c_file, *c_text); !written) {
        write_stderr("C dosyası yazılamadı: " + written.error() + "\n");
        return 1;
    }
    auto cc = find_c_compiler();
    if (!cc) {
        write_stderr("C derleyicisi bulunamadı (cc). C dosyası üretildi: " + paths.c_file + "\n");
        return 1;
    }
    return compile(*cc, paths);
}

}  // namespace kestrin
