// Long but flat programs: else-if chains and operator chains of any length run in
// constant native stack, in the interpreter and through `build`.
#include <gtest/gtest.h>

#include <string>

#include "main/run_source.h"
#include "native/scan.h"
#include "parser/parse.h"

namespace kestrin {
namespace {

std::string repeat(std::string_view s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// The program's standard output, or "Error: ..." when it fails.
std::string run(const std::string& code) {
    ::testing::internal::CaptureStdout();
    Result<void> r = run_source(code, ".");
    std::string out = ::testing::internal::GetCapturedStdout();
    return r ? out : "Error: " + r.error();
}

std::string else_if_chain(size_t links, size_t hit) {
    std::string code = "let x = " + std::to_string(hit) + "\nif x == 0 { print(0) }\n";
    for (size_t i = 1; i < links; ++i)
        code += (i % 2 ? "elif x == " : "else if x == ") + std::to_string(i) + " { print(\"link \" + str(x)) }\n";
    return code + "else { print(\"none\") }\n";
}

TEST(FlatCode, LongElseIfChainsRun) {
    EXPECT_EQ(run(else_if_chain(20000, 19999)), "link 19999\n");
    EXPECT_EQ(run(else_if_chain(20000, 20000)), "none\n");
    EXPECT_EQ(run(else_if_chain(20000, 3)), "link 3\n");
}

TEST(FlatCode, LongOperatorChainsRun) {
    EXPECT_EQ(run("print(0" + repeat(" + 1", 100000) + ")"), "100000\n");
    EXPECT_EQ(run("let x = 1\nprint(true" + repeat(" && x > 0", 100000) + ")"), "true\n");
    EXPECT_EQ(run("print(false" + repeat(" || false", 100000) + " || 7)"), "true\n");
    EXPECT_EQ(run("print(\"\"" + repeat(" + \"ab\"", 50000) + " == \"" + repeat("ab", 50000) + "\")"), "true\n");
    // Evaluation order and short-circuits hold along the chain.
    EXPECT_EQ(run("func f(v) { print(v) return v }\nprint(f(1) + f(2) * f(3) - f(4))"), "1\n2\n3\n4\n3\n");
    EXPECT_EQ(run("func f(v) { print(v) return v }\nprint(f(0) && f(1) || f(2) && f(3))"), "0\n2\n3\ntrue\n");
    // A call in the right operand of a chain inside a return does not disturb the sum.
    EXPECT_EQ(run("func g() { return \"g\" }\nfunc f() { return \"a\" + \"b\" + g() }\nprint(f())"), "abg\n");
}

TEST(FlatCode, BuildTranslatesLongChainsAndCapsStatementNesting) {
    auto chain = parse_source("print(0" + repeat(" + 1", 100000) + ")");
    ASSERT_TRUE(chain.ok());
    auto c_text = native::generate_c_program(chain.value());
    ASSERT_TRUE(c_text.ok()) << c_text.error();
    EXPECT_NE(c_text.value().find(repeat("ks_add(", 100000) + "ks_int(0), ks_int(1))"), std::string::npos);

    // Each else-if link is written one level deeper; past a thousand levels the back
    // end refuses instead of writing a text that grows with the square of the chain.
    auto deep = parse_source(else_if_chain(2000, 1));
    ASSERT_TRUE(deep.ok());
    auto refused = native::generate_c_program(deep.value());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Maksimum özyineleme derinliği aşıldı");
}

}  // namespace
}  // namespace kestrin
