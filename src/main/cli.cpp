#include "main/cli.h"

#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "main/build_command.h"
#include "main/run_source.h"
#include "package/init.h"
#include "package/install.h"
#include "platform/console_io.h"
#include "platform/process_args.h"
#include "platform/terminal.h"
#include "platform/text_file.h"

namespace kestrin {
namespace {

// One line of the usage text: four blanks, the command, blanks up to column 31, the
// description.
std::string usage_row(std::string_view command, std::string_view description) {
    std::string row = "    ";
    row += command;
    row.append(row.size() < 30 ? 30 - row.size() : 1, ' ');
    row += description;
    row += '\n';
    return row;
}

std::string usage_text() {
    std::string t = std::string("Kestrin ") + kVersion + " - Fernhollow Studios\n\nKULLANIM:\n";
    t += usage_row("kestrin <dosya.ks>", "Bir Kestrin dosyasını çalıştırır");
    t += usage_row("kestrin -c \"<kod>\"", "Verilen kodu doğrudan çalıştırır");
    t += usage_row("kestrin", "Etkileşimli kabuğu (REPL) başlatır");
    t += "\n";
    t += "    kestrin build <dosya.ks> [-o çıktı]\n";
    t += std::string(30, ' ') + "Programı native exe'ye derler (cc)\n";
    t += usage_row("kestrin init", "Yeni kestrin.json manifestosu oluşturur");
    t += usage_row("kestrin install", "kestrin.json bağımlılıklarını kurar");
    t += "\nSEÇENEKLER:\n";
    t += usage_row("-c <kod>", "Tek satırlık kod çalıştır");
    t += usage_row("-o <yol>", "build için çıktı dosyası");
    t += usage_row("-V, --version", "Sürümü göster");
    t += usage_row("-h, --help", "Bu yardımı göster");
    return t;
}

// Ends a failed run with its message. A game screen still showing is given back
// first: the exit step would otherwise take the message away with it.
int fail_run(const std::string& message) {
    restore_terminal();
    write_stderr(message);
    return 1;
}

int run_code_argument(const std::vector<std::string>& args) {
    if (args.size() < 3) {
        write_stderr("Hata: -c için bir kod dizesi gerekli.\nÖrnek: kestrin -c 'print(1 + 2);'\n");
        return 2;
    }
    Result<void> r = run_source(args[2], ".");
    if (r) return 0;
    return fail_run("Error: " + r.error() + "\n");
}

int run_script_file(const std::string& path) {
    Result<std::string> text = read_text_file(path);
    if (!text) {
        write_stderr("Cannot read file " + path + ": " + text.error() + "\n");
        return 1;
    }
    std::filesystem::path base = std::filesystem::path(path).parent_path();
    if (base.empty()) base = ".";
    Result<void> r = run_source(*text, base);
    if (r) return 0;
    return fail_run("Error in " + path + ": " + r.error() + "\n");
}

// `init` and `install` print their own progress; a failure ends with exit code 1.
int run_package_job(Result<void> result, const char* prefix) {
    if (result) return 0;
    write_stderr(prefix + result.error() + "\n");
    return 1;
}

// The jobs the first argument picks.
enum class Job { Shell, Version, Help, Code, Init, Install, Build, Script };

Job job_of(int argc, char** argv) {
    if (argc < 2) return Job::Shell;
    std::string_view first = argv[1];
    if (first == "-V" || first == "--version" || first == "version") return Job::Version;
    if (first == "-h" || first == "--help" || first == "help") return Job::Help;
    if (first == "-c") return Job::Code;
    if (first == "init") return Job::Init;
    if (first == "install") return Job::Install;
    if (first == "build") return Job::Build;
    return Job::Script;
}

int run_job(Job job, const std::vector<std::string>& args) {
    switch (job) {
        case Job::Shell: return run_shell();
        case Job::Version: write_stdout(std::string("Kestrin ") + kVersion + "\n"); return 0;
        case Job::Help: write_stdout(usage_text()); return 0;
        case Job::Code: return run_code_argument(args);
        case Job::Init: return run_package_job(init_project(project_dir()), "init hatası: ");
        case Job::Install: return run_package_job(install_dependencies(project_dir()), "Kurulum hatası: ");
        case Job::Build: return run_build_command(std::vector<std::string>(args.begin() + 2, args.end()));
        case Job::Script: return run_script_file(args[1]);
    }
    return 1;
}

// The end of a job that ran out of memory where nothing could report it: even the
// message may find no memory, so it is written in parts, allocating nothing.
int fail_job_out_of_memory(Job job, char** argv) {
    restore_terminal();
    switch (job) {
        case Job::Init: write_stderr("init hatası: "); break;
        case Job::Install: write_stderr("Kurulum hatası: "); break;
        case Job::Script:
            write_stderr("Error in ");
            write_stderr(argv[1]);
            write_stderr(": ");
            break;
        default: write_stderr("Error: "); break;
    }
    write_stderr("out of memory\n");
    return 1;
}

}  // namespace

int run_command_line(int argc, char** argv) {
    Job job = job_of(argc, argv);
    try {
        std::vector<std::string> args(argv, argv + argc);
        set_process_args(args);
        return run_job(job, args);
    } catch (const std::bad_alloc&) {
        return fail_job_out_of_memory(job, argv);
    }
}

int fail_out_of_memory(int argc, char** argv) { return fail_job_out_of_memory(job_of(argc, argv), argv); }

}  // namespace kestrin
