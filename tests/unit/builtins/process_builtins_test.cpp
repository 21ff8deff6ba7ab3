/*
 * Tests the builtins that touch the process and its surroundings. exec hands its text to a shell
 * and returns standard output, decoded with U+FFFD for invalid bytes; stderr, the exit status and
 * background jobs do not hold it up. exit is run in a separate interpreter through run_program,
 * because it ends the whole process. env, cwd and args read state shared by the whole process, and
 * the args test restores what it changes.
 */
#include <chrono>
#include <filesystem>

#include "common/values.h"
#include "platform/child_process.h"
#include "platform/process_args.h"

namespace kestrin {
namespace {

using namespace kestrin::testing;

TEST(ExecBuiltin, ReturnsStandardOutputAsText) {
    struct Case { const char* command; const char* result; };
    // printf emits the raw byte 0xFF, which comes back as U+FFFD (EF BF BD). The quoting case
    // shows that the text goes through shell word splitting.
    const Case cases[] = {
        {"echo hi", "\"hi\n\""},
        {"exit 3", "\"\""},
        {"echo out; echo err >&2; false", "\"out\n\""},
        {"printf 'a\\377b'", "\"a\xEF\xBF\xBD" "b\""},
        {"cat", "\"\""},  // standard input is empty, not the caller's
        {"echo \"two  words\" 'and $HOME'", "\"two  words and $HOME\n\""},
        {"yes | head -n 2", "\"y\ny\n\""},
    };
    for (const Case& c : cases) EXPECT_EQ(describe(call("exec", {S(c.command)})), c.result) << c.command;
    // The 8-byte command holds a NUL, and exec gives null for it.
    EXPECT_EQ(describe(call("exec", {S(std::string("echo a\0b", 8))})), "null");
    EXPECT_EQ(describe(call("exec", {I(1)})), "unhandled");
    EXPECT_EQ(describe(call("exec")), "unhandled");
}

// A job the command leaves running in the background keeps the pipe open; exec returns
// once the shell has ended, with what was written up to then.
TEST(ExecBuiltin, DoesNotWaitForABackgroundJob) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(describe(call("exec", {S("sleep 8 & echo started")})), "\"started\n\"");
    EXPECT_EQ(describe(call("exec", {S("echo a; (sleep 8; echo late) & echo b")})), "\"a\nb\n\"");
    // Both commands start an 8-second sleep, so finishing within 6 seconds shows that exec
    // returned without waiting for it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
}

// `exit` ends the process, so it runs in a child interpreter.
TEST(ExitBuiltin, EndsTheProcessWithTheClampedCode) {
    struct Case { const char* code; int exit_code; const char* out; };
    // A Float code truncates toward zero and clamps to the int32 range. The parent then sees only
    // the low byte: 2147483647 gives 255, -2147483648 gives 0 and -1 gives 255. A non-number or a
    // missing code gives 0.
    const Case cases[] = {
        {"exit(3.9)", 3, ""},
        {"exit(1000000000000.0)", 2147483647 & 0xFF, ""},
        {"exit(-1000000000000.0)", 0, ""},  // -2147483648
        {"exit(-1)", 255, ""},
        {"exit(\"x\")", 0, ""},
        {"exit()", 0, ""},
        {"print(\"a\"); func f() { exit(4) } f(); print(\"b\")", 4, "a\n"},
    };
    for (const Case& c : cases) {
        Result<ProgramOutput> run = run_program({KESTRIN_BINARY, "-c", c.code});
        ASSERT_TRUE(run);
        EXPECT_EQ(run->exit_code, c.exit_code) << c.code;
        EXPECT_EQ(run->out, c.out) << c.code;
        EXPECT_EQ(run->err, "") << c.code;
    }
}

TEST(BeepBuiltin, ReturnsNullAfterTheTone) {
    EXPECT_EQ(describe(call("beep", {I(10), I(-1)})), "null");
    EXPECT_EQ(describe(call("beep", {I(100000), I(1)})), "null");
    auto before = std::chrono::steady_clock::now();
    // A length that is not a number falls back to a default tone of at least 200 ms.
    EXPECT_EQ(describe(call("beep", {I(440), S("long")})), "null");  // the default length
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(200));
}

TEST(EnvBuiltin, ReadsOneVariable) {
    setenv("KESTRIN_TEST_VAR", "wert", 1);
    // A value that is not valid UTF-8 reads as null.
    setenv("KESTRIN_TEST_BAD", "\xff", 1);
    setenv("KESTRIN_TEST_A", "B=C", 1);  // the entry reads KESTRIN_TEST_A=B=C
    struct Case { std::string name; const char* result; };
    const Case cases[] = {
        {"KESTRIN_TEST_VAR", "\"wert\""},
        {"KESTRIN_TEST_NOT_SET", "null"},
        {"KESTRIN_TEST_BAD", "null"},
        {"KESTRIN_TEST_A=B", "null"},
        {std::string("KESTRIN_TEST_VAR\0X", 18), "null"},
        {"", "null"},
    };
    for (const Case& c : cases) EXPECT_EQ(describe(call("env", {S(c.name)})), c.result) << c.name;
    EXPECT_EQ(describe(call("env", {I(1)})), "unhandled");
    EXPECT_EQ(describe(call("env")), "unhandled");
}

TEST(CwdAndArgsBuiltins, DescribeTheProcess) {
    EXPECT_EQ(call("cwd")->as_string(), std::filesystem::current_path().string());

    // Process args are global, so they are saved here and restored at the end for later tests.
    std::vector<std::string> saved = process_args();
    set_process_args({"kestrin", "script.ks", "a", "b c", "bad\xff"});
    // args drops the first two entries and decodes invalid bytes to U+FFFD. With only one entry it
    // gives [].
    EXPECT_EQ(describe(call("args")), "[\"a\", \"b c\", \"bad\xEF\xBF\xBD\"]");
    set_process_args({"kestrin"});
    EXPECT_EQ(describe(call("args")), "[]");
    set_process_args(saved);
}

}  // namespace
}  // namespace kestrin
