// `kestrin build`: file names, messages, exit codes and which files are left behind.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "native/native_test_support.h"
#include "native/prelude.h"

namespace kestrin::testing_native {
namespace {

using kestrin::testing::ScopedEnv;

// Appended after each native build error about an unsupported feature; the text, newline included,
// must match exactly.
constexpr const char* kHint = "(İpucu: liste/sözlük/sınıf içeren programları yorumlayıcı ile çalıştırın.)\n";

class BuildCommand : public ScratchFolder {
protected:
    // A folder holding one executable `name` with `body`, to stand in for a compiler.
    std::string fake_compiler(const std::string& name, const std::string& body) {
        // Returns the folder, not the script, so a test can make it the whole PATH with ScopedEnv.
        // The build then finds only this script under the compiler name and no real compiler.
        std::string folder = (dir() / "fakebin").string();
        std::string path = folder + "/" + name;
        write_file(path, body);
        // Mode 0755 makes the script executable, so the build can start it like a real compiler.
        chmod(path.c_str(), 0755);
        return folder;
    }
};

// Without an input the build stops with exit code 2 and a usage example on standard error, unlike
// the code 1 of every other failure below.
TEST_F(BuildCommand, MissingInputPath) {
    CommandRun run = build({});
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Hata: build için bir dosya gerekli.\nÖrnek: kestrin build program.ks -o program.exe\n");
}

// Every case must fail with code 1 and leave the folder listing exactly equal to inputs, so no C
// file, executable or other leftover may appear, and ok.c must keep its bytes. other.c holds only
// the first 100 characters of the prelude, which is not enough for it to count as a file a build
// wrote.
TEST_F(BuildCommand, FailuresBeforeAnyFileIsWritten) {
    write_file("bad.ks", "print(\"\xff\")\n");
    write_file("lex.ks", "let x = 1 @ 2\n");
    write_file("syntax.ks", "}\n");
    write_file("import.ks", "import \"lib\"\n");
    write_file("nested.ks", "if true { func f() { } }\n");
    write_file("ok.ks", "print(1)\n");
    // C files that no build wrote: a build must neither replace nor delete them.
    const std::string own_c = "int main(void) { return 0; }\n";
    write_file("ok.c", own_c);
    write_file("other.c", std::string(native::prelude_text().substr(0, 100)));
    ASSERT_EQ(mkfifo("pipe.c", 0600), 0);  // would block a reader
    const std::vector<std::string> inputs = {"bad.ks",   "import.ks", "lex.ks", "nested.ks", "ok.c",
                                             "ok.ks",    "other.c",   "pipe.c", "syntax.ks"};
    const std::string not_ours = "C dosyası zaten var ve bir build tarafından yazılmamış: ";
    const std::string hint = " (silin ya da -o ile başka bir çıktı adı verin)\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;  // whole text, or a prefix when it ends in "*"
    };
    // The default output drops .ks, so ok.ks would write ok.c, which already exists and is
    // refused. "-o other" and "-o pipe" aim at other.c and pipe.c the same way. An output that
    // does not end in a file name is refused before anything is written.
    const Case cases[] = {
        {{"nope.ks"}, "Dosya okunamadı nope.ks: No such file or directory\n"},
        // Options before the input are not recognised: "-o" is the input path.
        {{"-o", "app", "syntax.ks"}, "Dosya okunamadı -o: No such file or directory\n"},
        {{"bad.ks"}, "Dosya okunamadı bad.ks: file is not valid UTF-8\n"},
        {{"lex.ks"}, "Sözcüksel hata: *"},
        {{"syntax.ks"}, "Sözdizimi hatası: Beklenmeyen belirteç: RBrace\n"},
        {{"import.ks"},
         std::string("Native derleme hatası: import native derlemede henüz desteklenmiyor (yorumlayıcı ile çalıştırın)\n") +
             kHint},
        {{"nested.ks"}, std::string("Native derleme hatası: iç içe fonksiyon native derlemede desteklenmiyor\n") + kHint},
        {{"syntax.ks", "-o", "missing/app"}, "Sözdizimi hatası: *"},
        {{"ok.ks"}, not_ours + "ok.c" + hint},
        {{"ok.ks", "-o", "other"}, not_ours + "other.c" + hint},
        {{"ok.ks", "-o", "pipe"}, not_ours + "pipe.c" + hint},
        {{"ok.ks", "-o", ""}, "Çıktı yolu bir dosya adıyla bitmeli: ''\n"},
        {{"ok.ks", "-o", "sub/"}, "Çıktı yolu bir dosya adıyla bitmeli: 'sub/'\n"},
        {{"ok.ks", "-o", "."}, "Çıktı yolu bir dosya adıyla bitmeli: '.'\n"},
    };
    for (const Case& c : cases) {
        CommandRun run = build(c.args);
        EXPECT_EQ(run.code, 1) << c.args[0];
        EXPECT_EQ(run.out, "");
        // An expectation ending in "*" is only a prefix. rfind with start 0 can match only at
        // position 0, so it works as a starts-with test.
        if (c.err.back() == '*') {
            EXPECT_EQ(run.err.rfind(c.err.substr(0, c.err.size() - 1), 0), 0u) << run.err;
        } else {
            EXPECT_EQ(run.err, c.err);
        }
        // The listing is checked after every case, so a file left behind by one case fails that
        // case and every later one.
        EXPECT_EQ(entries(), inputs) << c.args[0];
    }
    EXPECT_EQ(read_file("ok.c"), own_c);
}

// The C file goes next to the output, here missing/app.c, so writing it fails with the system's
// message. In the syntax.ks case above, the same output is never reached because parsing fails
// first.
TEST_F(BuildCommand, UnwritableCFile) {
    write_file("prog.ks", "print(1)\n");
    CommandRun run = build({"prog.ks", "-o", "missing/app"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "C dosyası yazılamadı: No such file or directory\n");
}

// Every name the build would write is checked against the input and the others before anything is
// written. x.c as input would give the C file x.c, "./prog.ks" is caught as the same file as
// prog.ks, and an output ending in .c would share its name with the C file.
TEST_F(BuildCommand, NeverOverwritesItsOwnInput) {
    const std::string script = "print(1)\n";
    write_file("prog.ks", script);
    write_file("x.c", script);
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"x.c"}, "C dosyası girdi dosyasıyla aynı: x.c\n"},
        {{"prog.ks", "-o", "prog.ks"}, "Çıktı dosyası girdi dosyasıyla aynı: prog.ks\n"},
        {{"prog.ks", "-o", "./prog.ks"}, "Çıktı dosyası girdi dosyasıyla aynı: ./prog.ks\n"},
        {{"prog.ks", "-o", "x.c"}, "C dosyası çıktı dosyasıyla aynı: x.c\n"},
        {{"prog.ks", "-o", "new.c"}, "C dosyası çıktı dosyasıyla aynı: new.c\n"},
    };
    for (const auto& [args, err] : cases) {
        CommandRun run = build(args);
        EXPECT_EQ(run.code, 1) << err;
        EXPECT_EQ(run.err, err);
        EXPECT_EQ(entries(), (std::vector<std::string>{"prog.ks", "x.c"}));
        EXPECT_EQ(read_file("prog.ks"), script);
        EXPECT_EQ(read_file("x.c"), script);
    }
}

// Each case is built, run and removed, so the next one starts from the same folder. The default
// output drops .ks, a name without an extension gets .out, and the last -o wins. A trailing -o
// without a value is ignored, an extra argument is skipped, and a name starting with a dash is
// taken as it is.
TEST_F(BuildCommand, OutputNames) {
    std::filesystem::create_directories("sub");
    write_file("prog.ks", "\xEF\xBB\xBFprint(\"ok\")\n");  // a byte-order mark is dropped
    write_file("noext", "print(\"ok\")\n");
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"prog.ks"}, "prog"},
        {{"noext"}, "noext.out"},
        {{"prog.ks", "-o", "a", "-o", "b"}, "b"},
        {{"prog.ks", "-o"}, "prog"},
        {{"prog.ks", "extra", "-o", "app.exe"}, "app.exe"},
        {{"prog.ks", "-o", "sub/app"}, "sub/app"},
        {{"prog.ks", "-o", "-dash"}, "-dash"},
    };
    for (const auto& [args, output] : cases) {
        CommandRun run = build(args);
        ASSERT_EQ(run.code, 0) << output << ": " << run.err;
        EXPECT_EQ(run.out, "Derlendi: " + output + "\n");
        EXPECT_EQ(run.err, "");
        // The "./" prefix runs the new file itself rather than a program of that name found on
        // PATH.
        EXPECT_EQ(run_program_at("./" + output).out, "ok\n") << output;
        // The C file is deleted after a successful build.
        EXPECT_FALSE(exists(std::filesystem::path(output).replace_extension("c").string())) << output;
        std::filesystem::remove(output);
    }
}

// A call of an unknown function passes the build's own checks and reaches the C compiler, whose
// error names the generated function fn_undefined_function. The build then reports failure, keeps
// prog.c and writes no executable.
TEST_F(BuildCommand, CompilerFailureKeepsTheCFile) {
    write_file("prog.ks", "print(undefined_function())\n");
    CommandRun run = build({"prog.ks"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "");
    // The expected header names the compiler in the order the build picks one: cc, then gcc, then
    // clang.
    auto cc = find_on_path("cc") ? "cc" : find_on_path("gcc") ? "gcc" : "clang";
    EXPECT_EQ(run.err.rfind(std::string("[") + cc + " çıktısı]\n", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("fn_undefined_function"), std::string::npos) << run.err;
    std::string last = std::string(cc) + " derlemesi başarısız oldu. Üretilen C: prog.c\n";
    EXPECT_EQ(run.err.substr(run.err.size() - last.size()), last);
    EXPECT_TRUE(exists("prog.c"));
    EXPECT_FALSE(exists("prog"));
}

// Only the fake gcc is on PATH, so it is the one used. Its padded lines on both streams appear
// trimmed, standard output first, with the blank line dropped. Its exit status 3 counts as a
// failure that keeps app.c.
TEST_F(BuildCommand, CompilerOutputIsShownTrimmedWithTheNameOfTheCompilerUsed) {
    write_file("prog.ks", "print(1)\n");
    ScopedEnv path("PATH", fake_compiler("gcc", "#!/bin/sh\necho '  to stdout '\necho ' to stderr\n' >&2\nexit 3\n"));
    CommandRun run = build({"prog.ks", "-o", "app"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "[gcc çıktısı]\nto stdout\nto stderr\ngcc derlemesi başarısız oldu. Üretilen C: app.c\n");
    EXPECT_TRUE(exists("app.c"));
}

// The script is executable but not a runnable program, so starting it fails. The system's reason
// follows the bracketed header, and the build still ends with the usual failure line and keeps
// prog.c.
TEST_F(BuildCommand, CompilerThatCannotStart) {
    write_file("prog.ks", "print(1)\n");
    ScopedEnv path("PATH", fake_compiler("cc", "\x7f" "ELF not really a program"));
    CommandRun run = build({"prog.ks"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "[cc başlatılamadı] Exec format error\ncc derlemesi başarısız oldu. Üretilen C: prog.c\n");
    EXPECT_TRUE(exists("prog.c"));
}

// A compiler that reports success without writing the output still fails the build with code 1,
// and the C file is kept.
TEST_F(BuildCommand, SuccessWithoutTheOutput) {
    write_file("prog.ks", "print(1)\n");
    ScopedEnv path("PATH", fake_compiler("clang", "#!/bin/sh\nexit 0\n"));
    CommandRun run = build({"prog.ks"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err,
              "Derleme başarılı ama 'prog' bulunamadı — antivirüs (ör. Kaspersky) yeni exe'yi silmiş olabilir. "
              "Üretilen C: prog.c\n");
    EXPECT_TRUE(exists("prog.c"));
}

TEST_F(BuildCommand, OutputThatCannotBeLookedUpCountsAsMissing) {
    write_file("prog.ks", "print(1)\n");
    ScopedEnv path("PATH", fake_compiler("cc", "#!/bin/sh\nexit 0\n"));
    // The name is too long for the system, its C file (a shorter extension) is not.
    const std::string output = std::string(250, 'a') + ".toolong";
    // The output name is 258 characters against 252 for its C file. The C file is written and
    // compiled, but looking up the output fails, which the build reports the same way as a missing
    // output.
    CommandRun run = build({"prog.ks", "-o", output});
    EXPECT_EQ(run.code, 1);
    const std::string c_file = std::string(250, 'a') + ".c";
    EXPECT_EQ(run.err, "Derleme başarılı ama '" + output +
                           "' bulunamadı — antivirüs (ör. Kaspersky) yeni exe'yi silmiş olabilir. Üretilen C: " +
                           c_file + "\n");
    EXPECT_TRUE(exists(c_file));
}

// With PATH set to an empty folder no compiler is found; the message names cc and prog.c is kept.
// Once the scope ends and PATH is restored, the next build treats that prog.c as its own, unlike
// ok.c earlier: it replaces it and removes it after success. The program printing 2 shows the C
// file was written anew.
TEST_F(BuildCommand, NoCompilerOnPathLeavesTheCFileForTheNextBuild) {
    write_file("prog.ks", "print(1)\n");
    std::filesystem::create_directories("empty");
    {
        ScopedEnv path("PATH", (dir() / "empty").string());
        CommandRun run = build({"prog.ks"});
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.err, "C derleyicisi bulunamadı (cc). C dosyası üretildi: prog.c\n");
        EXPECT_TRUE(exists("prog.c"));
    }
    // The C file left behind is the build's own: the next build replaces and removes it.
    write_file("prog.ks", "print(2)\n");
    CommandRun run = build({"prog.ks"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_FALSE(exists("prog.c"));
    EXPECT_EQ(run_program_at("./prog").out, "2\n");
}

}  // namespace
}  // namespace kestrin::testing_native
