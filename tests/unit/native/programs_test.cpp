// Scripts built with the real C compiler and run: their output and exit code follow
// the runtime's rules.
#include <string>

#include "native/prelude.h"
#include "native/scan.h"
#include "native/native_test_support.h"
#include "parser/parse.h"

namespace kestrin::testing_native {
namespace {

// One script for the native back end. The fields are its text, the exact standard output, the exit
// code and the exact standard error. `code` and `err` default to 0 and empty, so a case that
// should succeed lists only its name, script and output, and is still checked for an empty stderr.
struct ProgramCase {
    // Becomes the suffix of the generated test name and is what PrintTo shows, so it must stay a
    // valid gtest name made of letters, digits and underscores.
    const char* name;
    const char* script;
    const char* out;
    int code = 0;
    const char* err = "";
};

// Each entry is one instance of NativePrograms.BuildAndRun. NativeCleanC.ProgramWithEveryConstruct
// also picks the "classes" script out of this table by name, so renaming that entry quietly
// shrinks that test's program.
const ProgramCase kPrograms[] = {
    {"functions_and_recursion",
     "func fib(n) { if n < 2 { return n }\n return fib(n - 1) + fib(n - 2) }\n"
     "fact(n) => n <= 1 ? 1 : n * fact(n - 1)\n"
     "func nothing() { let a = 1 }\n"
     "print(fib(20), fact(10), nothing())\n",
     "6765 3628800 null\n"},
    {"classes",
     "class Point {\n let x = 0\n let y = 0\n"
     " func init(x, y) { this.x = x\n this.y = y }\n"
     " func sum() { return this.x + this.y }\n"
     " func scaled(k) { return new Point(this.x * k, this.y * k) }\n}\n"
     "class Named {\n let name = \"n\"\n func constructor(n) { this.name = n }\n"
     " func hello(other) { return \"hi \" + this.name + \" \" + other }\n}\n"
     "class Bare { let v = 1 }\n"
     "let p = Point(2, 3)\nprint(p.sum(), p.scaled(10).sum(), p.x, p.missing)\n"
     "let q = new Named(\"ada\")\nprint(q.hello(\"bob\"), q.hello(), q)\n"
     "p.init(7, 8)\nprint(p.sum(), new Bare(1, 2).v)\n"
     "let half = Point(4)\nprint(half.x, half.y)\n",
     "5 50 2 null\nhi ada bob hi ada null <Named nesnesi>\n15 1\n4 null\n"},
    {"model_class",
     "model Counter {\n count = 0\n step: int\n"
     " func inc() { count = count + 1\n return count }\n"
     " func add(n) { let count = count + n\n return this.count }\n}\n"
     "let c = new Counter()\nc.inc()\nc.inc()\nprint(c.count, c.step)\nprint(c.add(5))\n",
     "2 null\n7\n"},
    {"lists_and_dicts",
     "let xs = [1, \"a\", true]\nxs.push(2.5)\nxs.append([], {})\n"
     "print(xs, len(xs), xs[-1], xs[0])\n"
     "let last = xs.pop()\nprint(last, xs.len(), [].pop())\n"
     "xs[0] = 10\nprint(xs[0], xs[2.7])\n"
     "let d = {\"k\": 1, \"j\": \"v\"}\nd[\"n\"] = null\nd[5] = \"five\"\n"
     "print(d, d.keys(), d.values(), d.len())\n"
     "print(d.has(\"k\"), d.contains(5), d.has(), d[\"zz\"], d[5])\n"
     "print({1: \"a\", 2: \"b\"})\n"
     "print(2 in [1, 2], 3 in [1, 2], \"k\" in d, 5 in d, \"b\" in \"abc\", \"x\" in \"abc\")\n",
     "[1, a, true, 2.5, [], {}] 6 {} 1\n"
     "{} 5 null\n"
     "10 10\n"
     "{\"k\": 1, \"j\": v, \"n\": null, \"5\": five} [k, j, n, 5] [1, v, null, five] 4\n"
     "true true false null five\n"
     "{\"1\": a, \"2\": b}\n"
     "true false true false true false\n"},
    {"loops",
     "for x in [1, 2] { print(x) }\n"
     "for ch in \"hé\" { print(len(ch)) }\n"
     "for k in {\"a\": 1, \"b\": 2} { print(k) }\n"
     "for n in 5 { print(\"never\") }\n"
     "print(x, len(\"hé\"))\n"
     "let i = 0\nwhile i < 3 { i = i + 1 }\n"
     "loop j in 0..3 { print(\"j\", j) }\n"
     "let total = 0\nfor (let k = 0; k < 4; k = k + 1) { total = total + k }\n"
     "for (m = 5; m < 7; m = m + 1) { print(\"m\", m) }\n"
     "let ys = [1, 2, 3]\nfor y in ys { ys.push(y) }\n"
     "print(i, total, len(ys))\n",
     "1\n2\n1\n1\n1\na\nb\n2 3\nj 0\nj 1\nj 2\nm 5\nm 6\n3 6 6\n"},
    {"string_literals",
     "print(\"a?\?=b?\?!c ?\?\?\", \"tab\\there\", \"q\\\"uote\", \"back\\\\slash\", \"line\\nend\")\n",
     "a?\?=b?\?!c ?\?\? tab\there q\"uote back\\slash line\nend\n"},
    {"values_and_operators",
     "class Box { }\n"
     "print(7 / 2, -7 / 2, -7 % 2, 7.0 / 2, 7.5 % 2)\n"
     "print(pow(2, 3), floor(2.7), ceil(2.1), abs(-4), abs(-4.5), sqrt(16))\n"
     "print(2.0, 2.5, 0.1, 1 / 3.0, -3, 10000000000000000.0)\n"
     "print(\"a\" + 1, 1 + \"a\", true + 1, null + 1)\n"
     "print(type(1), type(1.5), type(\"s\"), type(true), type(null), type([]), type({}), type(new Box()))\n"
     "print(1 == 1.0, [1] == [1], null == null, 1 == \"1\", \"a\" < \"b\", 2 > \"b\", \"b\" <= \"a\")\n"
     "print(\"Straße\".upper(), \"ABC\".lower(), \"héllo\".len())\n"
     "let xs = []\nprint(xs == xs)\n"
     "if \"\" { print(\"no\") } else { print(\"empty text is false\") }\n"
     "print(!0, !0.0, ![], !{}, !null, !new Box(), !\"x\")\n"
     "let c = 0\nprint(1 and 0, 1 or 0, c ? 1 : 2, f\"c={c}\")\n",
     "3 -3 -1 3.5 1.5\n"
     "8.0 2 3 4 4.5 4.0\n"
     "2.0 2.5 0.1 0.333333 -3 10000000000000000.0\n"
     "a1 1a 1.0 1.0\n"
     "int float string bool null list dict object\n"
     "true false true false true true false\n"
     "STRAßE abc 6\n"
     "false\n"
     "empty text is false\n"
     "true true true true true false false\n"
     "false true 2 c=0\n"},
    {"display_of_cycles_and_long_class_names",
     "class AVeryLongClassNameThatGoesOnAndOnWellPastSixtyFourBytesOfDisplayText { }\n"
     "print(new AVeryLongClassNameThatGoesOnAndOnWellPastSixtyFourBytesOfDisplayText())\n"
     "let xs = [1]\nxs.push(xs)\nlet d = {}\nd[\"self\"] = d\nd[\"xs\"] = xs\nprint(xs, d)\n",
     "<AVeryLongClassNameThatGoesOnAndOnWellPastSixtyFourBytesOfDisplayText nesnesi>\n"
     "[1, [...]] {\"self\": {...}, \"xs\": [1, [...]]}\n"},
    {"display_of_deep_nesting",
     "let x = []\nlet i = 0\nwhile i < 200000 { x = [x]\n i = i + 1 }\nlet text = \"\" + x\n"
     "print(len(text), text[0], text[199999], text[200000], text[200001])\n",
     "400002 [ [ [ ]\n"},
    {"arguments_past_sixteen_are_dropped",
     "let many = []\nmany.push(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18)\n"
     "print(len(many), many[15])\n",
     "16 16\n"},
    {"integers_wrap",
     "let big = 9223372036854775807\nlet small = -big - 1\n"
     "print(big + 1, small - 1, big * 2, -small, abs(small))\nprint(small / -1, small % -1, 7 % -1)\n",
     "-9223372036854775808 9223372036854775807 -2 -9223372036854775808 -9223372036854775808\n"
     "-9223372036854775808 0 0\n"},
    {"top_level_return_ends_the_program",
     "print(\"a\")\nif true { return 3 }\nprint(\"b\")\n", "a\n"},
    {"division_by_zero", "print(\"before\")\nprint(1 / 0)\nprint(\"after\")\n", "before\n", 1,
     "Sifira bolme hatasi\n"},
    {"float_division_by_zero", "print(1.5 / 0.0)\n", "", 1, "Sifira bolme hatasi\n"},
    {"modulo_by_zero", "print(5 % 0)\n", "", 1, "Sifira gore mod hatasi\n"},
    {"list_index_out_of_range", "let xs = [1, 2, 3]\nprint(xs[-1])\nprint(xs[3])\n", "3\n", 1,
     "Liste indeksi sinir disi\n"},
    {"list_store_out_of_range", "let xs = []\nxs[0] = 1\n", "", 1, "Liste indeksi sinir disi\n"},
    {"string_index_out_of_range", "let s = \"ab\"\nprint(s[1])\nprint(s[-3])\n", "b\n", 1,
     "String indeksi sinir disi\n"},
    {"index_of_a_number", "let n = 5\nprint(n[0])\n", "", 1, "Indekslenemez deger\n"},
    {"store_into_a_string", "let s = \"ab\"\ns[0] = \"x\"\n", "", 1, "Indekslenerek atanamaz\n"},
    {"unknown_list_method", "let xs = []\nxs.shuffle()\n", "", 1, "Bilinmeyen metot: shuffle\n"},
    {"unknown_object_method", "class A { func m() { } }\nlet a = new A()\na.m()\na.go()\n", "", 1,
     "Bilinmeyen metot: go\n"},
    {"method_on_a_number", "let n = 5\nprint(n.len())\n", "", 1, "Bilinmeyen metot: len\n"},
    // Every way out of a function or method gives its depth back: 150,000 calls in all,
    // more than the depth allowed at once.
    {"calls_give_their_depth_back",
     "func down(n) { if n == 0 { return 0 }\n return down(n - 1) }\n"
     "func quiet() { let a = 1 }\nclass C { func f() { }\n func g() { return 1 } }\nlet c = new C()\n"
     "let i = 0\nwhile i < 30 { down(5000)\n i = i + 1 }\n"
     "let k = 0\nwhile k < 150000 { quiet()\n c.f()\n c.g()\n k = k + 1 }\nprint(down(5000), k)\n",
     "0 150000\n"},
};

// gtest finds this overload by argument-dependent lookup in the same namespace as ProgramCase. It
// prints only the case name in failure messages instead of a byte dump of the struct.
void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }

// ScratchFolder makes each parameterised run start in its own fresh temporary working directory,
// so prog.ks and ./prog from one case never meet another case's files.
class NativePrograms : public ScratchFolder, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(NativePrograms, BuildAndRun) {
    const ProgramCase& c = GetParam();
    // A relative path, so the script lands in the scratch folder that the fixture made the working
    // directory.
    write_file("prog.ks", c.script);
    // The run below expects the executable at ./prog, the script's name without ".ks", in the same
    // folder.
    CommandRun built = build({"prog.ks"});
    // ASSERT ends the case here, so a failed build shows the build's stderr rather than a second
    // failure from starting a missing program.
    ASSERT_EQ(built.code, 0) << built.err;
    // If the program cannot be started at all, run_program_at gives code -1 and the launch error
    // as err, so the three checks below fail and show that error.
    CommandRun run = run_program_at("./prog");
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    // Runtime errors such as division by zero are expected as exit code 1 with their message on
    // stderr, and with the output printed before them kept.
    EXPECT_EQ(run.code, c.code);
}

// The name generator turns each case into a readable test name such as
// Scripts/NativePrograms.BuildAndRun/classes.
INSTANTIATE_TEST_SUITE_P(Scripts, NativePrograms, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.name); });

// Unbounded recursion ends with the interpreter's depth message, however large the
// frames and however small the stack, instead of a crash.
class NativeDepth : public ScratchFolder {};

// Each case builds a script whose recursion never ends. It runs the result through a shell so a
// lower stack limit can be applied first.
TEST_F(NativeDepth, DeepRecursionEndsWithTheDepthMessage) {
    std::string many_locals;
    // Gives 300 locals, v0 to v299, each computed from n. For example, with n = 0, v299 is 299 and
    // the next call is r(299). Every frame therefore holds 300 live values and the chain still
    // goes on.
    for (int k = 0; k < 300; ++k) many_locals += " let v" + std::to_string(k) + " = n + " + std::to_string(k) + "\n";
    // One recursion shape with the name shown in failures and an optional stack limit.
    struct Case {
        const char* what;
        std::string script;
        const char* stack_kib;  // a smaller stack limit to run under, or nothing
    };
    // "field initialiser" recurses without any call in the script: each A's field initialiser
    // builds another A.
    const Case cases[] = {
        {"function", "func r(n) { return r(n + 1) }\nprint(\"start\")\nr(0)\nprint(\"never\")\n", nullptr},
        {"function, small stack", "func r(n) { return r(n + 1) }\nprint(\"start\")\nr(0)\n", "1024"},
        {"method", "class A { func m(n) { this.m(n + 1) } }\nprint(\"start\")\nnew A().m(0)\n", nullptr},
        {"field initialiser", "class A { let next = new A() }\nprint(\"start\")\nnew A()\n", nullptr},
        {"large frames", "func r(n) {\n" + many_locals + " return r(v299)\n}\nprint(\"start\")\nr(0)\n", "2048"},
    };
    // Every case writes the same deep.ks and builds the same ./deep, so each iteration replaces
    // the previous program.
    for (const Case& c : cases) {
        write_file("deep.ks", c.script);
        CommandRun built = build({"deep.ks"});
        ASSERT_EQ(built.code, 0) << c.what << ": " << built.err;
        // For example "1024" gives "ulimit -s 1024; exec ./deep". The shell lowers its own stack
        // limit, and exec replaces the shell with the program, so the limit, output and exit code
        // are the program's own.
        std::string limit = c.stack_kib ? std::string("ulimit -s ") + c.stack_kib + "; " : "";
        // ulimit is a shell builtin, which is why the program is started through /bin/sh instead
        // of directly.
        auto run = run_program({"/bin/sh", "-c", limit + "exec ./deep"});
        ASSERT_TRUE(run.ok()) << run.error();
        // Only "start" may appear. In the first case "never" would show that the program went on
        // after the recursion ended.
        EXPECT_EQ(run->out, "start\n") << c.what;
        EXPECT_EQ(run->err, "Maksimum özyineleme derinliği aşıldı\n") << c.what;
        EXPECT_EQ(run->exit_code, 1) << c.what;
    }
}

// The generated C is clean under -Wall for both compilers, in strict C99 and in the
// compiler's own default dialect, which `build` uses: the prelude on its own (with the
// class-name function and the top level the writer adds) and a program using every
// template.
class NativeCleanC : public ScratchFolder {
protected:
    // Writes the C text to clean.c and only compiles it (-c), so nothing is linked. The compile
    // runs four times: gcc and clang, each once with -std=c99 and once with no -std flag.
    void expect_clean(const std::string& c_text) {
        write_file("clean.c", c_text);
        for (const char* compiler : {"gcc", "clang"}) {
            // A missing compiler fails the test rather than skipping it.
            ASSERT_TRUE(find_on_path(compiler)) << compiler << " is not installed (scripts/setup lists it)";
            for (const char* dialect : {"-std=c99", ""}) {  // "": the default
                std::vector<std::string> argv = {compiler, "-O2", "-Wall", "-Werror", "-c", "-o", "clean.o", "clean.c"};
                // An empty dialect adds no flag. Otherwise the flag goes right after the
                // compiler's name.
                if (*dialect) argv.insert(argv.begin() + 1, dialect);
                auto run = run_program(argv);
                ASSERT_TRUE(run.ok()) << run.error();
                // Shows the compiler's diagnostics together with which compiler and dialect
                // produced them.
                EXPECT_EQ(run->exit_code, 0) << compiler << " " << dialect << ":\n" << run->err;
            }
        }
    }
};

// The prelude is completed with a class-name switch that has only its default branch and an empty
// ks_main. This mirrors the layout that EmptyProgramLayout expects a generated file to have.
TEST_F(NativeCleanC, PreludeAlone) {
    expect_clean(std::string(native::prelude_text()) +
                 "static const char* ks_class_name(int cls){ switch(cls){\n  default: return \"?\"; } }\n"
                 "static int ks_main(void) { return 0; }\n");
}

// Combines the "classes" program with extra lines that cover models, every loop form,
// conditionals, membership tests and texts with trigraph-like or NUL bytes. Everything must
// compile without a warning under -Wall -Werror.
TEST_F(NativeCleanC, ProgramWithEveryConstruct) {
    std::string script;
    for (const ProgramCase& c : kPrograms) {
        // Matches by name. If no entry is called "classes", nothing is appended and the test still
        // runs on the remaining lines.
        if (std::string(c.name) == "classes") script += c.script;
    }
    script +=
        "model M { n = 0\n func up(k) { n = n + k\n return n } }\n"
        "func walk(xs) { let total = 0\n for x in xs { total = total + x }\n"
        " for (let i = 0; i < 2; i = i + 1) { total = total - 1 }\n"
        " while total > 100 { total = total / 2 }\n return total }\n"
        "let m = new M()\nprint(m.up(2), walk([1, 2, 3]), {\"a\": [1, 2.5]}, -m.n, not m)\n"
        "let s = \"x\"\ns = s + 1\nprint(s[0], len(s) >= 1 ? \"yes\" : \"no\", \"a\" in s, 1 != 2)\n"
        // Variables set and never read, values computed and dropped.
        "func unused(xs) { let never_read = 1\n for item in xs { }\n xs\n xs ? 1 : 2\n}\n"
        "let dropped = unused([])\ndropped\n"
        "for (k = 0; k < 1; k = k + 1) { }\n"
        // Texts that C would read as trigraphs or warn about.
        "print(\"a?\?=b?\?!c?\?/\")\n";
    // The explicit length of 18 keeps the embedded NUL and the "byte" after it. Without it the
    // string constructor would stop at the NUL. The NUL then has to come through c_escape_string's
    // three-digit form.
    script += std::string("print(\"nul\0byte\")\n", 18);
    auto program = parse_source(script);
    ASSERT_TRUE(program.ok()) << program.error();
    // Translates without building, so the exact text the build would write is what gets compiled
    // here.
    auto c = native::generate_c_program(*program);
    ASSERT_TRUE(c.ok()) << c.error();
    expect_clean(*c);
}

}  // namespace
}  // namespace kestrin::testing_native
