/*
 * Tests install_dependencies, which reads kestrin.json and installs each dependency, either copied
 * from a local path or cloned with git, as kestrin_modules/<name>. It also tests
 * copy_dir_recursive, which does the copying. run_install captures what one install prints,
 * snapshot records a tree so a test can prove nothing changed, and a fake git on PATH records its
 * arguments. The checks cover bad input failing before any file is touched, failed fetches keeping
 * the old module, copied modes, holes and links, and the cleanup of leftover fresh folders. Tests
 * that drop root or add a system call filter do so in a child through run_in_child, since neither
 * can be undone.
 */
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package/install.h"
#include "platform/child_process.h"
#include "common/temp_dir.h"
#include "package/child_run.h"

namespace kestrin {
namespace {

using namespace kestrin::testing;

// Outcome of one install together with what it printed to standard output and standard error.
struct InstallRun {
    Result<void> result;
    std::string out;
    std::string err;
};

// The output is read while CapturedOutput is still in scope, so out and err hold exactly what this
// one install printed.
InstallRun run_install(const fs::path& project) {
    CapturedOutput output;
    auto result = install_dependencies(project);
    return {std::move(result), output.out(), output.err()};
}

void write_manifest(const TempDir& tmp, const std::string& json) { write_file(tmp / "kestrin.json", json); }

// Splits on newlines and sorts, so a test can compare the lines reported for several dependencies
// without fixing the order they come in.
std::vector<std::string> sorted_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Every entry under `dir` with its content (files) or target (links), to show that
// nothing was touched.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    // Keys are paths relative to dir: a link maps to '-> ' and its target, a folder to '/', and a
    // file to its content. The iterator does not follow links to folders by default, so a linked
    // folder shows up as a single link entry and its content is left out.
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        std::string key = fs::relative(entry.path(), dir).string();
        if (entry.is_symlink()) entries[key] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory()) entries[key] = "/";
        else entries[key] = read_file(entry.path());
    }
    return entries;
}

// A stand-in for git on PATH that records its arguments, one a line, and fails.
fs::path install_fake_git(const TempDir& tmp) {
    // The script writes each argument on its own line to tmp/git-args and exits with 3. A test
    // that finds no git-args therefore knows git never ran, and one that does can read exactly
    // what git was given; owner_all makes the script executable.
    fs::path bin = tmp / "bin";
    write_file(bin / "git", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (tmp / "git-args").string() + "'\nexit 3\n");
    fs::permissions(bin / "git", fs::perms::owner_all);
    return bin;
}

// Sets the process umask for its lifetime and restores the previous one, which umask returns; the
// install runs in this process, so the mask applies to the files and folders it creates.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : saved_(umask(mask)) {}
    ~ScopedUmask() { umask(saved_); }

private:
    mode_t saved_;
};

// Summary line printed after an install whose single dependency succeeded.
const std::string kSummaryOneOk = "Kurulum tamamlandı: 1 başarılı, 0 başarısız.\n";

TEST(Install, FailsBeforeTouchingAnythingWhenTheProjectCannotBeRead) {
    struct Case {
        const char* what;
        const char* manifest;  // nothing: no file
        bool modules_is_file;
        std::string error;  // after the project folder
    };
    // The {} in each expected error is replaced with the project folder below. In the last case
    // kestrin_modules is a plain file, so creating the module folder fails with ENOTDIR even
    // though the source lib exists.
    const Case cases[] = {
        {"no manifest", nullptr, false, "kestrin.json okunamadı ({}/kestrin.json): No such file or directory"},
        {"not UTF-8", "{\"name\": \"\xff\"}", false, "kestrin.json okunamadı ({}/kestrin.json): file is not valid UTF-8"},
        {"invalid manifest", R"({"dependencies": 5})", false,
         "kestrin.json çözümlenemedi: invalid type: integer `5`, expected a map at line 1 column 18"},
        {"module folder blocked", R"({"dependencies": {"a": {"path": "lib"}}})", true,
         "kestrin_modules oluşturulamadı: Not a directory"},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        if (c.manifest) write_manifest(tmp, c.manifest);
        if (c.modules_is_file) write_file(tmp / "kestrin_modules", "x");
        // lib is made in every case, so a missing source cannot be the cause of any of these
        // failures.
        fs::create_directory(tmp / "lib");
        auto before = snapshot(tmp.path());
        auto run = run_install(tmp.path());
        ASSERT_FALSE(run.result) << c.what;
        std::string expected = c.error;
        if (auto at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, tmp.path().string());
        EXPECT_EQ(run.result.error(), expected) << c.what;
        EXPECT_EQ(run.out + run.err, "") << c.what;
        // The tree, the blocking file included, must be exactly as before, which shows the install
        // stopped before writing anything.
        EXPECT_EQ(snapshot(tmp.path()), before) << c.what;
    }
}

TEST(Install, WithoutDependenciesCreatesNoModuleFolder) {
    // An empty object, an empty dependency map and even a JSON array are each treated as having no
    // dependencies: the install succeeds, prints its message, and creates no kestrin_modules.
    for (const char* manifest : {"{}", R"({"dependencies": {}})", R"(["app", "1", null])"}) {
        TempDir tmp;
        write_manifest(tmp, manifest);
        auto run = run_install(tmp.path());
        ASSERT_TRUE(run.result) << manifest;
        EXPECT_EQ(run.out, "Bağımlılık yok.\n");
        EXPECT_FALSE(fs::exists(tmp / "kestrin_modules"));
    }
}

TEST(Install, CopiesAPathDependencyWithoutGitFoldersAndReplacesItOnRerun) {
    TempDir tmp;
    write_manifest(tmp, R"({"dependencies": {"lib": {"path": "src/lib"}}})");
    write_file(tmp / "src/lib/a.ks", "a");
    // The .git folder and the .git file in sub are left out of the copy, while .Git differs only
    // by case and is kept.
    write_file(tmp / "src/lib/.git/config", "c");
    write_file(tmp / "src/lib/sub/.git", "gitdir: elsewhere");
    write_file(tmp / "src/lib/sub/b.ks", "b");
    write_file(tmp / "src/lib/.Git/c", "kept");
    write_file(tmp / "outside.txt", "linked");
    // This link to a file outside the source must be copied as a regular file with its target's
    // content, not as a link.
    fs::create_symlink(tmp / "outside.txt", tmp / "src/lib/link.ks");
    // b.ks gets mode 0540; under umask 022, 0540 & ~022 is still 0540, which is what the check
    // below expects.
    fs::permissions(tmp / "src/lib/sub/b.ks", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read);

    // Fixes the umask so the copied modes do not depend on the one the tests were started with.
    ScopedUmask usual_umask(022);
    auto run = run_install(tmp.path());
    ASSERT_TRUE(run.result) << run.result.error();
    EXPECT_EQ(run.out, "  ✓ lib\n" + kSummaryOneOk);
    EXPECT_EQ(run.err, "");
    fs::path module = tmp / "kestrin_modules/lib";
    EXPECT_EQ(snapshot(module), (std::map<std::string, std::string>{
                                    {".Git", "/"}, {".Git/c", "kept"}, {"a.ks", "a"},
                                    {"link.ks", "linked"}, {"sub", "/"}, {"sub/b.ks", "b"}}));
    EXPECT_FALSE(fs::is_symlink(module / "link.ks"));
    EXPECT_EQ(fs::status(module / "sub/b.ks").permissions(),
              fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read);

    // After a.ks is removed from the source, a rerun must drop it from the module too, which shows
    // the module is replaced as a whole and not merged into.
    fs::remove(tmp / "src/lib/a.ks");
    run = run_install(tmp.path());
    ASSERT_TRUE(run.result) << run.result.error();
    EXPECT_FALSE(fs::exists(module / "a.ks"));
    EXPECT_TRUE(fs::exists(module / "sub/b.ks"));
}

TEST(Install, KeepsTheOldModuleWhenThePathSourceIsMissing) {
    TempDir tmp;
    write_manifest(tmp, R"({"dependencies": {"lib": {"path": "missing"}}})");
    // An old module is in place; since the source is missing, the install must fail for lib and
    // leave old.ks as it was.
    write_file(tmp / "kestrin_modules/lib/old.ks", "old");
    auto run = run_install(tmp.path());
    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.result.error(), "1 bağımlılık kurulamadı");
    EXPECT_EQ(run.err, "  ✗ lib: kaynak klasör yok: " + (tmp / "missing").string() + "\n");
    EXPECT_EQ(run.out, "Kurulum tamamlandı: 0 başarılı, 1 başarısız.\n");
    EXPECT_EQ(read_file(tmp / "kestrin_modules/lib/old.ks"), "old");
}

TEST(Install, CountsEveryDependencyAndRefusesAnOptionLikeGitAddress) {
    TempDir tmp;
    ScopedEnv path("PATH", install_fake_git(tmp).string());
    // good installs, gone has no source folder, and opt has a git address beginning with '-',
    // which git would read as an option; the two failures give the count 2.
    write_manifest(tmp, R"({"dependencies": {"good": {"path": "lib"}, "gone": {"path": "nope"},
                                              "opt": {"git": "--upload-pack=touch /tmp/x"}}})");
    write_file(tmp / "lib/a.ks", "a");
    write_file(tmp / "kestrin_modules/opt/keep.ks", "k");
    auto run = run_install(tmp.path());
    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.result.error(), "2 bağımlılık kurulamadı");
    EXPECT_EQ(run.out, "  ✓ good\nKurulum tamamlandı: 1 başarılı, 2 başarısız.\n");
    // The failures are compared sorted, so the test holds whatever order the two dependencies are
    // reported in.
    EXPECT_EQ(sorted_lines(run.err),
              (std::vector<std::string>{"  ✗ gone: kaynak klasör yok: " + (tmp / "nope").string(),
                                        "  ✗ opt: geçersiz git adresi: '-' ile başlayamaz"}));
    // No git-args file means the fake git never ran, so the address was refused before any process
    // started, and opt's old module stayed as it was.
    EXPECT_FALSE(fs::exists(tmp / "git-args"));
    EXPECT_EQ(read_file(tmp / "kestrin_modules/opt/keep.ks"), "k");
}

TEST(Install, RefusesNamesThatAreNotOneFolderName) {
    // A path form and a git form are both tried, so the name check must come before either kind of
    // source is used.
    for (const char* form : {R"({"path": "lib"})", R"({"git": "file:///nowhere"})"}) {
        TempDir tmp;
        ScopedEnv path("PATH", install_fake_git(tmp).string());
        // An absolute name would put the module at that path; here it names a folder of the test.
        const std::string absolute = (tmp / "victim").string();
        write_file(tmp / "victim/v.ks", "v");
        // names holds the names as the install should see them and names_json the same names as
        // written inside the JSON text; the last is built with an explicit length of 3 because a
        // plain literal would end at its NUL.
        const std::vector<std::string> names = {"..", ".", "", "a/b", "..\\x", absolute, std::string("x\0y", 3)};
        const std::string names_json[] = {"..", ".", "", "a/b", "..\\\\x", absolute, "x\\u0000y"};
        std::string deps;
        // Joins the entries with ', ' and opens each with a quote, e.g. "..": form, ".": form, and
        // so on.
        for (const auto& name : names_json) deps += (deps.empty() ? "\"" : ", \"") + name + "\": " + form;
        write_manifest(tmp, "{\"dependencies\": {" + deps + "}}");
        write_file(tmp / "lib/a.ks", "a");
        // kestrin_modules/a/b and victim are what the names 'a/b' and the absolute path would
        // reach; the snapshot shows neither was touched.
        write_file(tmp / "kestrin_modules/a/b/c.ks", "c");
        auto before = snapshot(tmp.path());

        auto run = run_install(tmp.path());
        ASSERT_FALSE(run.result) << form;
        // Seven names, all refused, give the count 7.
        EXPECT_EQ(run.result.error(), "7 bağımlılık kurulamadı");
        std::vector<std::string> expected;
        for (const auto& name : names) expected.push_back("  ✗ " + name + ": geçersiz bağımlılık adı: tek bir klasör adı olmalı");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sorted_lines(run.err), expected) << form;
        EXPECT_EQ(snapshot(tmp.path()), before) << form;
    }
}

// The system would stop reading at the NUL: "lib\0junk" would copy "lib" into ever
// deeper "x/lib.ks/lib.ks/..." folders after removing the old module.
TEST(Install, RefusesAPathOrAddressHoldingNulBeforeTouchingAnything) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"path": "lib\u0000junk"})", "geçersiz kaynak yolu: NUL karakteri içeremez"},
        {R"({"git": "file:///lib\u0000junk"})", "geçersiz git adresi: NUL karakteri içeremez"},
    };
    for (const auto& [form, error] : cases) {
        TempDir tmp;
        ScopedEnv path("PATH", install_fake_git(tmp).string());
        write_manifest(tmp, std::string(R"({"dependencies": {"x": )") + form + "}}");
        // lib/lib.ks and the old module x let the snapshot show that neither a copy nor the
        // removal of the old module happened.
        write_file(tmp / "lib/lib.ks", "new");
        write_file(tmp / "kestrin_modules/x/old.ks", "old");
        auto before = snapshot(tmp.path());
        auto run = run_install(tmp.path());
        ASSERT_FALSE(run.result) << form;
        EXPECT_EQ(run.err, std::string("  ✗ x: ") + error + "\n");
        EXPECT_EQ(snapshot(tmp.path()), before) << form;
    }
}

TEST(Install, RefusesAPathDependencyNestedWithItsTarget) {
    struct Case {
        const char* what;
        const char* path;
    };
    // '.' is the project folder, which holds kestrin_modules/x; the next two are the target and a
    // folder inside it. link is a folder link that resolves into the target, so the check must
    // look at where a path leads, not only at how it is written.
    const Case cases[] = {
        {"contains the target", "."},
        {"is the target", "kestrin_modules/x"},
        {"lies inside the target", "kestrin_modules/x/inner"},
        {"links into the target", "link"},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        write_manifest(tmp, std::string(R"({"dependencies": {"x": {"path": ")") + c.path + "\"}}}");
        write_file(tmp / "kestrin_modules/x/inner/a.ks", "a");
        // The link is made in every case, not only the last, and is part of the snapshot that must
        // stay unchanged.
        fs::create_directory_symlink(tmp / "kestrin_modules/x/inner", tmp / "link");
        auto before = snapshot(tmp.path());
        auto run = run_install(tmp.path());
        ASSERT_FALSE(run.result) << c.what;
        // The error names the source as tmp joined with the path the manifest gives.
        EXPECT_EQ(run.err, "  ✗ x: kaynak klasör hedef klasörle iç içe: " + (tmp / c.path).string() + "\n") << c.what;
        EXPECT_EQ(snapshot(tmp.path()), before) << c.what;
    }
}

TEST(Install, RemovesALinkAtTheTargetAsALink) {
    TempDir tmp;
    write_manifest(tmp, R"({"dependencies": {"lib": {"path": "lib"}}})");
    write_file(tmp / "lib/a.ks", "a");
    write_file(tmp / "elsewhere/keep.txt", "keep");
    fs::create_directories(tmp / "kestrin_modules");
    // The module's place holds a link to a folder outside. The install must remove the link itself
    // and put a real folder there, leaving keep.txt in elsewhere as it was.
    fs::create_directory_symlink(tmp / "elsewhere", tmp / "kestrin_modules/lib");
    auto run = run_install(tmp.path());
    ASSERT_TRUE(run.result) << run.result.error();
    EXPECT_EQ(read_file(tmp / "elsewhere/keep.txt"), "keep");
    EXPECT_FALSE(fs::is_symlink(tmp / "kestrin_modules/lib"));
    EXPECT_EQ(snapshot(tmp / "kestrin_modules/lib"), (std::map<std::string, std::string>{{"a.ks", "a"}}));
}

// Keeps git from the machine's and the user's settings while it lives.
struct GitWithoutSettings {
    // These make git skip the system-wide settings and read its global ones from /dev/null, so a
    // clone here behaves the same on any machine for as long as the object lives.
    ScopedEnv no_system_config{"GIT_CONFIG_NOSYSTEM", "1"};
    ScopedEnv no_global_config{"GIT_CONFIG_GLOBAL", "/dev/null"};
};

// A git repository at `repo` with one commit of the file mod.ks.
void make_git_repo(const fs::path& repo) {
    // The default branch and the committer's name and address are given on the command line, so
    // init and commit succeed without any git settings.
    write_file(repo / "mod.ks", "fn f() {}");
    const std::string r = repo.string();
    for (const auto& argv : std::vector<std::vector<std::string>>{
             {"git", "-c", "init.defaultBranch=main", "init", "-q", r},
             {"git", "-C", r, "add", "mod.ks"},
             {"git", "-C", r, "-c", "user.name=Test", "-c", "user.email=test@example.invalid", "commit", "-q", "-m", "one"}}) {
        // ASSERT_TRUE in this void helper stops only the helper on failure, not the test that
        // called it.
        auto code = run_program_attached(argv);
        ASSERT_TRUE(code && code.value() == 0) << argv[3];
    }
}

TEST(Install, ClonesAGitDependencyInPlaceOfTheOldModule) {
    TempDir tmp;
    GitWithoutSettings git_settings;
    const std::string r = (tmp / "repo").string();
    make_git_repo(r);
    write_manifest(tmp, R"({"dependencies": {"m": {"git": "file://)" + r + "\"}}}");
    write_file(tmp / "kestrin_modules/m/stale.ks", "old");

    auto run = run_install(tmp.path());
    ASSERT_TRUE(run.result) << run.result.error() << run.err;
    EXPECT_EQ(run.out, "  ✓ m\n" + kSummaryOneOk);
    EXPECT_EQ(read_file(tmp / "kestrin_modules/m/mod.ks"), "fn f() {}");
    // stale.ks was in the old module, and its absence shows the clone replaced the module rather
    // than adding to it.
    EXPECT_FALSE(fs::exists(tmp / "kestrin_modules/m/stale.ks"));
}

// git clones into a fresh folder of its own beside the module.
TEST(Install, HandsGitExactlyItsArgumentsAndReportsItsFailure) {
    TempDir tmp;
    ScopedEnv path("PATH", install_fake_git(tmp).string());
    write_manifest(tmp, R"({"dependencies": {"m": {"git": "https://example.invalid/m.git"}}})");
    write_file(tmp / "kestrin_modules/m/stale.ks", "old");
    auto run = run_install(tmp.path());
    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.err, "  ✗ m: git clone başarısız\n");
    std::vector<std::string> args;
    std::istringstream lines(read_file(tmp / "git-args"));
    for (std::string line; std::getline(lines, line);) args.push_back(line);
    // Five arguments: clone, --depth, 1, the address, and the destination, which is a fresh folder
    // inside kestrin_modules rather than m itself.
    ASSERT_EQ(args.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 4),
              (std::vector<std::string>{"clone", "--depth", "1", "https://example.invalid/m.git"}));
    EXPECT_EQ(fs::path(args[4]).parent_path(), tmp / "kestrin_modules");
    EXPECT_NE(fs::path(args[4]).filename(), "m");
}

// git, which is started so that it ends with the install, still gets standard input,
// output and error and nothing else: here a stand-in lists its descriptors, of which
// the listing itself takes the fourth.
TEST(Install, StartsGitWithOnlyTheStandardDescriptors) {
    TempDir tmp;
    write_file(tmp / "bin/git", "#!/usr/bin/python3 -I\nimport os, sys\nfds = sorted(os.listdir('/proc/self/fd'), key=int)\n"
                                "open(sys.argv[5] + '/fds', 'w').write(' '.join(fds))\n");
    fs::permissions(tmp / "bin/git", fs::perms::owner_all);
    ScopedEnv path("PATH", (tmp / "bin").string());
    write_manifest(tmp, R"({"dependencies": {"m": {"git": "https://example.invalid/m.git"}}})");
    // Deliberately without O_CLOEXEC, and above the descriptors a start may reuse.
    int opened = open("/dev/null", O_RDONLY);
    // F_DUPFD gives the lowest free descriptor at 20 or above, and the copy has no close-on-exec
    // flag; closing the original leaves only this one open.
    int leaked = fcntl(opened, F_DUPFD, 20);
    close(opened);
    ASSERT_GE(leaked, 20);
    auto run = run_install(tmp.path());
    // Closed only after the install, so it was open the whole time git ran.
    close(leaked);
    ASSERT_TRUE(run.result) << run.result.error() << run.err;
    // 0, 1 and 2, plus the 3 that listing /proc/self/fd itself opens, which shows the descriptor
    // at 20 or above was not passed on.
    EXPECT_EQ(read_file(tmp / "kestrin_modules/m/fds"), "0 1 2 3");
}

// A clone or copy that fails leaves the installed module as it was, and nothing else
// in the module folder.
TEST(Install, KeepsTheOldModuleWhenTheCloneOrCopyFails) {
    struct Case {
        const char* what;
        const char* dep;
        std::string error;  // the last line on standard error
    };
    // One tmp serves all cases, and kestrin_modules is rebuilt on each pass so every case starts
    // from the same old modules, m and other.
    TempDir tmp;
    ScopedEnv no_system_config("GIT_CONFIG_NOSYSTEM", "1");
    ScopedEnv no_global_config("GIT_CONFIG_GLOBAL", "/dev/null");
    write_file(tmp / "lib/a.ks", "new a");
    write_file(tmp / "lib/sub/b.ks", "new b");
    // folder_link points at its own parent folder, a link to a folder that the copy refuses.
    fs::create_directory_symlink(tmp / "lib/sub", tmp / "lib/sub/folder_link");
    write_file(tmp / "lib2/a.ks", "new a");
    // dangling.ks points at gone.ks, which never exists, so reading it fails.
    fs::create_symlink(tmp / "gone.ks", tmp / "lib2/dangling.ks");
    const Case cases[] = {
        {"clone of a missing repository", R"({"git": "file:///nowhere/missing-repository"})",
         "  ✗ m: git clone başarısız"},
        {"copy meets a link to a folder", R"({"path": "lib"})",
         "  ✗ m: kopyalanamadı " + (tmp / "lib/sub/folder_link").string() + ": Invalid argument"},
        {"copy meets a file it cannot read", R"({"path": "lib2"})",
         "  ✗ m: kopyalanamadı " + (tmp / "lib2/dangling.ks").string() + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        fs::remove_all(tmp / "kestrin_modules");
        write_file(tmp / "kestrin_modules/m/a.ks", "old a");
        write_file(tmp / "kestrin_modules/m/old/c.ks", "old c");
        write_file(tmp / "kestrin_modules/other/d.ks", "d");
        auto before = snapshot(tmp / "kestrin_modules");
        write_manifest(tmp, std::string(R"({"dependencies": {"m": )") + c.dep + "}}");
        auto run = run_install(tmp.path());
        ASSERT_FALSE(run.result) << c.what;
        EXPECT_EQ(run.result.error(), "1 bağımlılık kurulamadı") << c.what;
        EXPECT_EQ(run.out, "Kurulum tamamlandı: 0 başarılı, 1 başarısız.\n") << c.what;
        // A newline is put before err so that ends_with matches only a whole last line, even when
        // err holds just that one line; git may print its own lines before it.
        EXPECT_TRUE(("\n" + run.err).ends_with("\n" + c.error + "\n")) << c.what << ": " << run.err;  // after git's own
        // Both of m's old files and the other module are unchanged, and no fresh folder is left
        // behind.
        EXPECT_EQ(snapshot(tmp / "kestrin_modules"), before) << c.what;
    }
}

// Missing from the path, or there but unable to start (its interpreter is missing).
TEST(Install, ReportsGitThatCannotBeStarted) {
    // The empty string means no git file is written at all; the other text makes an executable
    // whose interpreter does not exist. Both make starting git fail with ENOENT, and the message
    // carries that text.
    for (const char* git : {"", "#!/nonexistent/interpreter\n"}) {
        TempDir tmp;
        fs::create_directory(tmp / "bin");
        if (*git) {
            write_file(tmp / "bin/git", git);
            fs::permissions(tmp / "bin/git", fs::perms::owner_all);
        }
        ScopedEnv path("PATH", (tmp / "bin").string());
        write_manifest(tmp, R"({"dependencies": {"m": {"git": "https://example.invalid/m.git"}}})");
        auto run = run_install(tmp.path());
        ASSERT_FALSE(run.result);
        EXPECT_EQ(run.err, "  ✗ m: git çalıştırılamadı: No such file or directory\n") << git;
        EXPECT_EQ(run.out, "Kurulum tamamlandı: 0 başarılı, 1 başarısız.\n");
    }
}

TEST(Install, NamesTheSourceAsTheManifestGivesIt) {
    TempDir tmp;
    write_manifest(tmp, R"({"dependencies": {"x": {"path": "./lib"}}})");
    write_file(tmp / "lib/a.ks", "a");
    // lib/loop is a link to its own folder, so the copy fails on it; the error names it under
    // ./lib as the manifest wrote it, not under a normalized path.
    fs::create_directory_symlink(tmp / "lib", tmp / "lib/loop");
    auto run = run_install(tmp.path());
    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.err, "  ✗ x: kopyalanamadı " + (tmp / "./lib/loop").string() + ": Invalid argument\n");
}

// Formats a mode as text with a leading 0, e.g. 04755 gives "04755", so mismatches are printed in
// octal.
std::string octal(unsigned mode) {
    std::ostringstream text;
    text << "0" << std::oct << mode;
    return text.str();
}

// A module's files are the installing user's plain copies: a program that whoever
// controls the source folder made set-user-ID must not become one that runs with the
// installing user's rights, and the umask applies as to any new file.
TEST(Install, CopiesFilesLessTheUmaskAndWithoutSpecialBits) {
    struct Case {
        mode_t source;
        mode_t mask;
        mode_t installed;
    };
    // Set-user-ID, set-group-ID and sticky bits are dropped and the umask is taken away: 04755
    // under 077 gives 0700, 02711 under 022 gives 0711, and 06777 under 0 gives 0777.
    const Case cases[] = {{04755, 022, 0755}, {04755, 077, 0700}, {02711, 022, 0711}, {01644, 022, 0644},
                          {06777, 0, 0777},   {0644, 077, 0600},  {0640, 027, 0640},  {0400, 022, 0400}};
    TempDir tmp;
    write_manifest(tmp, R"({"dependencies": {"m": {"path": "lib"}}})");
    const fs::path program = tmp / "lib/prog";
    write_file(program, "#!/bin/sh\n");
    // As root, install from a folder another user owns, as the one that user controls.
    constexpr uid_t kNobody = 65534;
    if (geteuid() == 0) {
        // The source folder and file are given to nobody, so a root install copies a set-user-ID
        // program from a folder another user controls.
        for (const fs::path& owned : {program.parent_path(), program}) ASSERT_EQ(chown(owned.c_str(), kNobody, kNobody), 0);
    }
    for (const Case& c : cases) {
        ASSERT_EQ(chmod(program.c_str(), c.source), 0);
        struct stat source;
        ASSERT_EQ(stat(program.c_str(), &source), 0);
        ASSERT_EQ(octal(source.st_mode & 07777), octal(c.source)) << "the system did not keep the bits";
        ScopedUmask umask_for_install(c.mask);
        auto run = run_install(tmp.path());
        ASSERT_TRUE(run.result) << run.result.error() << run.err;
        struct stat installed;
        ASSERT_EQ(stat((tmp / "kestrin_modules/m/prog").c_str(), &installed), 0);
        EXPECT_EQ(octal(installed.st_mode & 07777), octal(c.installed))
            << octal(c.source) << " under umask " << octal(c.mask);
        // The copy must belong to the installing user, not to the source's owner.
        EXPECT_EQ(installed.st_uid, geteuid());
    }
}

// Each byte of the two files is the same, read a mebibyte at a time.
bool same_content(const fs::path& a, const fs::path& b) {
    // Reads both files in 1 MiB pieces and compares the bytes each read returned; pieces of
    // different lengths mean the files differ.
    std::ifstream in_a(a, std::ios::binary), in_b(b, std::ios::binary);
    std::string piece_a(1 << 20, '\0'), piece_b(1 << 20, '\0');
    while (in_a && in_b) {
        in_a.read(piece_a.data(), static_cast<std::streamsize>(piece_a.size()));
        in_b.read(piece_b.data(), static_cast<std::streamsize>(piece_b.size()));
        if (in_a.gcount() != in_b.gcount() || piece_a.compare(0, in_a.gcount(), piece_b, 0, in_b.gcount()) != 0)
            return false;
    }
    // Only two streams that both reached end of file count as equal; a loop that ended on a read
    // error leaves eof false.
    return in_a.eof() && in_b.eof();
}

// A sparse file is copied with its holes: they are not written out as zeros, which
// would fill the disk with what a short file says, and a hole at the end stays too.
TEST(Install, KeepsTheHolesOfASparseFile) {
    TempDir tmp;
    write_manifest(tmp, R"({"dependencies": {"m": {"path": "lib"}}})");
    const fs::path source = tmp / "lib/sparse.bin";
    // The file is 64 MiB with "head" at 0 and "middle" 123 bytes past 40 MiB. The rest, including
    // about 24 MiB at the end, is holes left by ftruncate.
    constexpr off_t kSize = off_t{64} << 20;
    fs::create_directories(source.parent_path());
    int fd = open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, kSize), 0);
    const std::pair<off_t, std::string> pieces[] = {{0, "head"}, {(off_t{40} << 20) + 123, "middle"}};
    for (const auto& [offset, text] : pieces)
        ASSERT_EQ(pwrite(fd, text.data(), text.size(), offset), static_cast<ssize_t>(text.size()));
    close(fd);
    struct stat st;
    ASSERT_EQ(stat(source.c_str(), &st), 0);
    // st_blocks counts 512-byte units. If the source already takes 1 MiB or more, the file system
    // filled the holes and the test could show nothing.
    if (st.st_blocks * 512 >= (1 << 20)) GTEST_SKIP() << "the file system here keeps no holes";

    auto run = run_install(tmp.path());
    ASSERT_TRUE(run.result) << run.result.error() << run.err;
    const fs::path installed = tmp / "kestrin_modules/m/sparse.bin";
    ASSERT_EQ(stat(installed.c_str(), &st), 0);
    // The size must still be 64 MiB, so the hole at the end was kept rather than cut off.
    EXPECT_EQ(st.st_size, kSize);
    EXPECT_LT(st.st_blocks * 512, 1 << 20) << "holes written out";
    EXPECT_TRUE(same_content(source, installed));
}

// The fresh folder a module is fetched into becomes the module: once complete it gets
// the mode a folder of the user's gets (a copied one its source's bits), not the
// private one it had while it was filled.
TEST(Install, GivesAModuleFolderTheModeTheUmaskLeaves) {
    TempDir tmp;
    GitWithoutSettings git_settings;
    make_git_repo(tmp / "repo");
    // perms::all sets the repository folder to 0777, so the copied module's bits come only from
    // the umask, as the cloned one's do.
    fs::permissions(tmp / "repo", fs::perms::all);
    write_manifest(tmp, R"({"dependencies": {"copied": {"path": "repo"}, "cloned": {"git": "file://)" +
                            (tmp / "repo").string() + "\"}}}");
    // Each umask gives the same mode to both modules: 0777 less 022 is 755, less 027 is 750, and
    // less 0 is 777.
    const std::pair<mode_t, const char*> cases[] = {{022, "755"}, {027, "750"}, {0, "777"}};
    for (const auto& [mask, mode] : cases) {
        ScopedUmask umask_for_install(mask);
        // The install runs again for each umask and replaces both modules, so each pass checks
        // freshly made folders.
        auto run = run_install(tmp.path());
        ASSERT_TRUE(run.result) << run.result.error() << run.err;
        for (const char* module : {"copied", "cloned"}) {
            std::ostringstream octal;
            octal << std::oct << static_cast<unsigned>(fs::status(tmp / "kestrin_modules" / module).permissions());
            EXPECT_EQ(octal.str(), mode) << module << " under umask 0" << std::oct << mask;
        }
    }
}

// Each folder of a copied module, the module's own too, gets its source's bits less the
// umask, as a copy by hand makes it: a folder that others could not read stays so.
TEST(Install, GivesFoldersTheirSourcesBitsLessTheUmask) {
    struct Case {
        mode_t source;
        mode_t mask;
        mode_t installed;
    };
    // Source bits less the umask, with set-group-ID and sticky dropped: 0755 under 077 gives 0700,
    // 02775 under 002 gives 0775, 01777 under 022 gives 0755, and 0711 under 027 gives 0710.
    const Case cases[] = {{0700, 022, 0700}, {0755, 077, 0700}, {0750, 0, 0750},    {02775, 002, 0775},
                          {01777, 022, 0755}, {0500, 022, 0500}, {0711, 027, 0710}};
    TempDir tmp;
    write_manifest(tmp, R"({"dependencies": {"m": {"path": "lib"}}})");
    write_file(tmp / "lib/sub/deeper/a.ks", "a");
    for (const Case& c : cases) {
        for (const char* folder : {"lib/sub/deeper", "lib/sub", "lib"}) ASSERT_EQ(chmod((tmp / folder).c_str(), c.source), 0);
        ScopedUmask umask_for_install(c.mask);
        auto run = run_install(tmp.path());
        ASSERT_TRUE(run.result) << run.result.error() << run.err;
        // The empty name checks the module's own folder, kestrin_modules/m.
        for (const char* folder : {"", "sub", "sub/deeper"}) {
            struct stat installed;
            ASSERT_EQ(stat((tmp / "kestrin_modules/m" / folder).c_str(), &installed), 0);
            EXPECT_EQ(octal(installed.st_mode & 07777), octal(c.installed))
                << "'" << folder << "' from " << octal(c.source) << " under umask " << octal(c.mask);
        }
        // In the 0500 case the file sits under folders without write permission, so finding it
        // shows the folders were filled before they got their modes.
        EXPECT_EQ(read_file(tmp / "kestrin_modules/m/sub/deeper/a.ks"), "a");
    }
}

// A folder without write permission is filled before it gets its mode; that binds a
// plain user only, so as root the install runs as nobody.
TEST(Install, FillsAFolderWithoutWritePermission) {
    TempDir tmp;
    write_manifest(tmp, R"({"dependencies": {"m": {"path": "lib"}}})");
    write_file(tmp / "lib/sub/a.ks", "a");
    write_file(tmp / "kestrin_modules/m/old.ks", "old");
    // As root, the whole tree, tmp included, is given to nobody so the child running as nobody can
    // remove the old module and create its fresh folder; lchown changes a link itself rather than
    // its target.
    if (geteuid() == 0) {
        for (const auto& entry : fs::recursive_directory_iterator(tmp.path()))
            ASSERT_EQ(lchown(entry.path().c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(chown(tmp.path().c_str(), kNobody, kNobody), 0);
    }
    // Both source folders become 0500, so the copied folders must end up 0500 too and cannot be
    // written once they have that mode.
    for (const char* folder : {"lib/sub", "lib"}) ASSERT_EQ(chmod((tmp / folder).c_str(), 0500), 0);
    // Runs in a child because dropping to nobody cannot be undone. The child exits 2 if that
    // failed, 1 with the error printed if the install failed, and 0 on success.
    std::string ended = run_in_child([&] {
        if (!become_plain_user()) return 2;
        auto run = run_install(tmp.path());
        if (!run.result) std::fprintf(stderr, "%s%s\n", run.err.c_str(), run.result.error().c_str());
        return run.result ? 0 : 1;
    });
    EXPECT_EQ(ended, "0");
    EXPECT_EQ(read_file(tmp / "kestrin_modules/m/sub/a.ks"), "a");
    EXPECT_FALSE(fs::exists(tmp / "kestrin_modules/m/old.ks"));
    // The copied subfolder keeps the source's 0500.
    EXPECT_EQ(fs::status(tmp / "kestrin_modules/m/sub").permissions(), fs::perms::owner_read | fs::perms::owner_exec);
    for (const char* folder : {"lib/sub", "lib", "kestrin_modules/m/sub", "kestrin_modules/m"})
        chmod((tmp / folder).c_str(), 0700);  // for the removal of the test's folder
}

// Makes every renameat2 that asks for an exchange fail with EINVAL, as a file system
// that cannot exchange answers; for this process and its children, for good.
bool refuse_exchanges() {
    // The program loads the system call number, and anything but renameat2 jumps three steps ahead
    // to the allow. For renameat2 it loads the flags, the fifth argument; if RENAME_EXCHANGE is
    // set it falls through to return EINVAL, otherwise it jumps one step to the allow.
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[4])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, RENAME_EXCHANGE, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
    // The kernel takes a filter from a process without CAP_SYS_ADMIN only after
    // PR_SET_NO_NEW_PRIVS is set. A filter cannot be removed once in place, which is why the test
    // that uses it runs in a child.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Where two entries cannot be exchanged, the old module is renamed aside and the new
// one into its place, and the old copy is removed; a link in the module's place goes.
TEST(Install, ReplacesTheModuleWhereTheFileSystemCannotExchange) {
    TempDir tmp;
    // The three dependencies share one source and meet three kinds of place: an old module folder,
    // a link to a folder outside, and nothing.
    write_manifest(tmp, R"({"dependencies": {"folder": {"path": "lib"}, "link": {"path": "lib"}, "none": {"path": "lib"}}})");
    write_file(tmp / "lib/new.ks", "new");
    write_file(tmp / "kestrin_modules/folder/old/old.ks", "old");
    write_file(tmp / "elsewhere/keep.ks", "keep");
    fs::create_directory_symlink(tmp / "elsewhere", tmp / "kestrin_modules/link");
    std::string ended = run_in_child([&] {
        if (!refuse_exchanges()) return 2;
        // Shows that the filter holds: a plain exchange is refused.
        write_file(tmp / "probe", "");
        // The exchange must fail with EINVAL for the filter to count as working; success or any
        // other error returns 3.
        if (renameat2(AT_FDCWD, (tmp / "probe").c_str(), AT_FDCWD, (tmp / "lib").c_str(), RENAME_EXCHANGE) == 0 ||
            errno != EINVAL)
            return 3;
        auto run = run_install(tmp.path());
        if (!run.result || !run.err.empty()) std::fprintf(stderr, "%s\n", run.err.c_str());
        return run.result && run.err.empty() ? 0 : 1;
    });
    ASSERT_EQ(ended, "0") << "2: no filter, 3: exchanges still work, 1: the install failed";
    for (const char* module : {"folder", "link", "none"})
        EXPECT_EQ(snapshot(tmp / "kestrin_modules" / module), (std::map<std::string, std::string>{{"new.ks", "new"}}))
            << module;
    std::vector<std::string> left;
    // Only the three modules may remain, which shows the old module moved aside and every fresh
    // folder were removed.
    for (const auto& entry : fs::directory_iterator(tmp / "kestrin_modules")) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"folder", "link", "none"}));
    // The link was removed, not followed, so the folder it pointed to is untouched.
    EXPECT_EQ(read_file(tmp / "elsewhere/keep.ks"), "keep");
}

TEST(Install, RefusesADependencyNamedLikeItsFreshFolder) {
    TempDir tmp;
    // The first name has six characters after the prefix, the form of the install's own fresh
    // folders, and is refused; the second has seven and installs like any other.
    write_manifest(tmp, R"({"dependencies": {".kestrin-install-abc123": {"path": "lib"},
                                              ".kestrin-install-abc1234": {"path": "lib"}}})");
    write_file(tmp / "lib/a.ks", "a");
    auto run = run_install(tmp.path());
    EXPECT_EQ(run.err, "  ✗ .kestrin-install-abc123: geçersiz bağımlılık adı: kurulumun kendi klasörlerine ayrılmış\n");
    EXPECT_EQ(run.out, "  ✓ .kestrin-install-abc1234\nKurulum tamamlandı: 1 başarılı, 1 başarısız.\n");
    EXPECT_FALSE(fs::exists(tmp / "kestrin_modules/.kestrin-install-abc123"));
}

// What an install left when it was killed goes with the next one, with or without
// dependencies to install; folders that only look alike, links and the folder of an
// install still running stay.
TEST(Install, RemovesTheFreshFoldersThatEndedInstallsLeft) {
    // Cleanup must happen both when there is nothing to install and when there is.
    for (const char* manifest : {"{}", R"({"dependencies": {"lib": {"path": "lib"}}})"}) {
        TempDir tmp;
        write_manifest(tmp, manifest);
        write_file(tmp / "lib/a.ks", "a");
        fs::path modules = tmp / "kestrin_modules";
        // These two have the fresh-folder form, six letters or digits after the prefix, and hold
        // files at any depth; both must be removed.
        write_file(modules / ".kestrin-install-abc123/main.ks", "left");
        write_file(modules / ".kestrin-install-Z9z9Z9/deep/er/b.ks", "left");
        // Each of these differs from that form by five or seven characters, an underscore, or no
        // leading dot, or is a plain other folder; all are kept.
        for (const char* kept : {".kestrin-install-abc12", ".kestrin-install-abc1234", ".kestrin-install-ab_123",
                                 "kestrin-install-abc123", ".kestrin-install-running", "other"})
            write_file(modules / kept / "main.ks", "kept");
        // The next three have the form but are a file, a folder link and a locked folder. Each is
        // kept, and the link's target is not entered.
        write_file(modules / ".kestrin-install-f1le00", "kept");
        write_file(tmp / "outside/main.ks", "kept");
        fs::create_directory_symlink(tmp / "outside", modules / ".kestrin-install-l1nk00");
        write_file(modules / ".kestrin-install-held00/main.ks", "kept");
        // An exclusive flock on the folder marks it as in use, and the lock is released only after
        // the install has run.
        int held = open((modules / ".kestrin-install-held00").c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(held, 0);
        ASSERT_EQ(flock(held, LOCK_EX), 0);  // as a running install holds its folder

        auto run = run_install(tmp.path());
        close(held);
        ASSERT_TRUE(run.result) << manifest;
        EXPECT_EQ(run.err, "") << manifest;
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(modules)) left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        std::vector<std::string> expected = {".kestrin-install-ab_123", ".kestrin-install-abc12", ".kestrin-install-abc1234",
                                             ".kestrin-install-f1le00", ".kestrin-install-held00", ".kestrin-install-l1nk00",
                                             ".kestrin-install-running", "kestrin-install-abc123", "other"};
        // With a dependency, its module lib appears beside what was kept.
        if (std::string(manifest) != "{}") expected.push_back("lib");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(left, expected) << manifest;
        EXPECT_EQ(read_file(tmp / "outside/main.ks"), "kept");
    }
}

TEST(CopyDir, RefusesToFollowALinkToAFolder) {
    TempDir tmp;
    write_file(tmp / "src/sub/a.ks", "a");
    // loop is a link to a folder inside the source; copying must refuse it with EINVAL instead of
    // following it.
    fs::create_directory_symlink(tmp / "src/sub", tmp / "src/loop");
    auto copied = copy_dir_recursive(tmp / "src", tmp / "dst");
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error(), "kopyalanamadı " + (tmp / "src/loop").string() + ": Invalid argument");
}

// A link that appeared in the copy's way, to a file or a folder, or one that leads
// nowhere, is replaced by what the copy makes: nothing is written where it points.
TEST(CopyDir, ReplacesLinksInItsWayInsteadOfWritingThroughThem) {
    TempDir tmp;
    write_file(tmp / "src/zz.txt", "module");
    write_file(tmp / "src/sub/inner.ks", "inner");
    write_file(tmp / "src/fresh.ks", "fresh");
    write_file(tmp / "victim.txt", "root's");
    fs::create_directory(tmp / "victim-folder");
    fs::create_directory(tmp / "dst");
    // Three links sit where the copy will write: one to a file, one to a folder, and one to a name
    // that does not exist.
    fs::create_symlink(tmp / "victim.txt", tmp / "dst/zz.txt");
    fs::create_directory_symlink(tmp / "victim-folder", tmp / "dst/sub");
    fs::create_symlink(tmp / "made-through-link.ks", tmp / "dst/fresh.ks");
    auto copied = copy_dir_recursive(tmp / "src", tmp / "dst");
    ASSERT_TRUE(copied) << copied.error();
    // victim.txt keeps its text, victim-folder stays empty and made-through-link.ks is not
    // created, so no write went through any link.
    EXPECT_EQ(read_file(tmp / "victim.txt"), "root's");
    EXPECT_TRUE(fs::is_empty(tmp / "victim-folder"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "made-through-link.ks")));
    // In dst the three links have become a regular file, a real folder with its file, and a new
    // file.
    EXPECT_EQ(snapshot(tmp / "dst"), (std::map<std::string, std::string>{
                                         {"fresh.ks", "fresh"}, {"sub", "/"}, {"sub/inner.ks", "inner"}, {"zz.txt", "module"}}));
}

}  // namespace
}  // namespace kestrin
