// Parser: the precedence table, every statement and declaration
// form with its messages, f-string splitting, the cursor, and the depth limits.
// Trees are compared through their S-expression dump (ast/ast_dump.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ast/ast_dump.h"
#include "lexer/lexer.h"
#include "parser/parse.h"
#include "parser/parser.h"

namespace kestrin {
namespace {

// Parses a whole program and renders it as one string, so each table row compares either a tree
// dump or an error message in a single EXPECT_EQ. A successful empty program dumps as the empty
// string, as the first Statements row shows.
std::string parse(std::string_view src) {
    auto r = parse_source(src);
    // The "ERR: " prefix lets a row state an expected failure in the same column as an expected
    // tree, and keeps a message from being read as a dump.
    if (!r.ok()) return "ERR: " + r.error();
    return dump_program(r.value());
}

// Same as parse, but through the expression entry point. Rows such as "a.5" and "f(1)(2)" show it
// must consume the whole input as one expression and reports leftovers as "Expected Eof, got ...".
std::string parse_expr(std::string_view src) {
    auto r = parse_expression_source(src);
    if (!r.ok()) return "ERR: " + r.error();
    // The expression result holds a pointer to the root, so it is dereferenced before dumping.
    return dump_expr(*r.value());
}

// One table row: the source text and the exact dump or "ERR: " message it must produce. Plain C
// strings let rows be brace-initialised inside the Values lists.
struct Case {
    const char* src;
    // Either a dump (several statements are space-separated), the empty string for an empty
    // program, or "ERR: " followed by the parser's or lexer's message.
    const char* expected;
};

// gtest calls PrintTo to show a parameter in failure output; printing just the source keeps that
// readable instead of a raw byte dump of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.src; }

// Both fixtures are empty; they exist so that one routes rows through parse_expr and the other
// through parse. ProgramTable is instantiated twice, as Statements and Declarations.
class ExpressionTable : public ::testing::TestWithParam<Case> {};
// The streamed src repeats the input beside the mismatch, since a parameter index alone does not
// say which row failed.
TEST_P(ExpressionTable, Parses) { EXPECT_EQ(parse_expr(GetParam().src), GetParam().expected) << GetParam().src; }

class ProgramTable : public ::testing::TestWithParam<Case> {};
// Program rows go through parse, so "f(1)(2)" here splits into two statements, "(call f 1) 2",
// while the expression table rejects the same text with "Expected Eof, got LParen".
TEST_P(ProgramTable, Parses) { EXPECT_EQ(parse(GetParam().src), GetParam().expected) << GetParam().src; }

// Read from the dumps: = and ?: group to the right, so "a = b = 3" puts the second assignment
// inside the first, while -, *, /, %, comparisons, ==, && and || group to the left. The words or
// and and bind like || and &&, and not binds tighter than ==. Only names, members and indexes
// (parentheses allowed) are assignment targets, checked after the value parses, as "a + b = )"
// shows. F-strings join pieces left to right with +, seeding "" when an expression comes first:
// f'{x}b' is (+ (+ "" x) "b").
INSTANTIATE_TEST_SUITE_P(
    Precedence, ExpressionTable,
    ::testing::Values(
        Case{"1 - 2 - 3", "(- (- 1 2) 3)"},
        Case{"1 + 2 * 3", "(+ 1 (* 2 3))"},
        Case{"1 * 2 + 3", "(+ (* 1 2) 3)"},
        Case{"a / b % c * d", "(* (% (/ a b) c) d)"},
        Case{"a = b = 3", "(= a (= b 3))"},
        Case{"a + b = 3", "ERR: Geçersiz atama hedefi"},
        Case{"f() = 3", "ERR: Geçersiz atama hedefi"},
        Case{"1 = 2", "ERR: Geçersiz atama hedefi"},
        Case{"a + b = )", "ERR: Beklenmeyen belirteç: RParen"},  // the value fails first
        Case{"(x) = 1", "(= x 1)"},
        Case{"o.f = v", "(=. o f v)"},
        Case{"o[i] = v", "(=[] o i v)"},
        Case{"o.a[1].b = 2", "(=. ([] (. o a) 1) b 2)"},
        Case{"this.x = 1", "(=. this x 1)"},
        Case{"a && b || c", "(|| (&& a b) c)"},
        Case{"a or b and c", "(|| a (&& b c))"},
        Case{"a || b || c", "(|| (|| a b) c)"},
        Case{"x in xs == true", "(== (in x xs) true)"},
        Case{"a < b < c", "(< (< a b) c)"},
        Case{"a <= b >= c > d", "(> (>= (<= a b) c) d)"},
        Case{"a == b != c", "(!= (== a b) c)"},
        Case{"a == b && c != d", "(&& (== a b) (!= c d))"},
        Case{"a < b == c < d", "(== (< a b) (< c d))"},
        Case{"a + b < c - d", "(< (+ a b) (- c d))"},
        Case{"not a == b", "(== (! a) b)"},
        Case{"!a && b", "(&& (! a) b)"},
        Case{"--a", "(- (- a))"},
        Case{"-f(x)", "(- (call f x))"},
        Case{"-a.b", "(- (. a b))"},
        Case{"-1 * 2", "(* (- 1) 2)"},
        Case{"- -1", "(- (- 1))"},
        Case{"!!x", "(! (! x))"},
        Case{"a || b ? c : d", "(? (|| a b) c d)"},
        Case{"a ? b : c ? d : e", "(? a b (? c d e))"},
        Case{"a ? b ? c : d : e", "(? a (? b c d) e)"},
        Case{"x = c ? 1 : 2", "(= x (? c 1 2))"},
        Case{"c ? x = 1 : y = 2", "(? c (= x 1) (= y 2))"},
        Case{"a ? b", "ERR: Expected Colon, got Eof"},
        Case{"a ? b ; c", "ERR: Expected Colon, got Semicolon"},
        Case{"a += 1", "ERR: Beklenmeyen belirteç: Assign"},
        Case{"a ** b", "ERR: Beklenmeyen belirteç: Star"},
        // Literals and primaries.
        Case{"42", "42"},
        Case{"2.5", "2.5"},
        Case{"'hi'", "\"hi\""},
        Case{"true", "true"},
        Case{"false", "false"},
        Case{"null", "null"},
        Case{"this", "this"},
        Case{"x", "x"},
        Case{"(1 + 2) * 3", "(* (+ 1 2) 3)"},
        Case{"((x))", "x"},
        Case{"[]", "(list)"},
        Case{"[1, 2,]", "(list 1 2)"},
        Case{"[1, [2, 3]]", "(list 1 (list 2 3))"},
        Case{"[,]", "ERR: Beklenmeyen belirteç: Comma"},
        Case{"[1 2]", "ERR: Expected Comma, got Int(2)"},
        Case{"[1,", "ERR: Beklenmeyen belirteç: Eof"},
        Case{"{}", "(dict)"},
        Case{"{'a': 1,}", "(dict (\"a\" 1))"},
        Case{"{name: 1, 2: [3]}", "(dict (name 1) (2 (list 3)))"},
        Case{"{a 1}", "ERR: Expected Colon, got Int(1)"},
        Case{"{a: 1 b: 2}", "ERR: Expected Comma, got Identifier(\"b\")"},
        Case{"{a: 1", "ERR: Expected Comma, got Eof"},
        Case{"new Point(1, 2)", "(new Point 1 2)"},
        Case{"new A().m()", "(mcall (new A) m)"},
        Case{"new Point", "ERR: Expected LParen, got Eof"},
        Case{"new Point;", "ERR: Expected LParen, got Semicolon"},
        Case{"new 5()", "ERR: Expected class name after 'new'"},
        Case{")", "ERR: Beklenmeyen belirteç: RParen"},
        Case{"", "ERR: Beklenmeyen belirteç: Eof"},
        Case{"else", "ERR: Beklenmeyen belirteç: Else"},
        Case{"(1", "ERR: Expected RParen, got Eof"},
        Case{"(1 2)", "ERR: Expected RParen, got Int(2)"},
        // Postfix.
        Case{"f(1, 2)", "(call f 1 2)"},
        Case{"f(1, 2,)", "(call f 1 2)"},
        Case{"f()", "(call f)"},
        Case{"f(,)", "ERR: Beklenmeyen belirteç: Comma"},
        Case{"f(1 2)", "ERR: Expected Comma, got Int(2)"},
        Case{"f(1", "ERR: Expected Comma, got Eof"},
        Case{"(f)(1)", "(call f 1)"},
        Case{"this(1)", "(call this 1)"},
        Case{"obj.m(1)", "(mcall obj m 1)"},
        Case{"obj.m", "(. obj m)"},
        Case{"a.b[0].c(1)", "(mcall ([] (. a b) 0) c 1)"},
        Case{"a.[0]", "([] a 0)"},
        Case{"a.", "a"},
        Case{"a.(1)", "(call a 1)"},
        Case{"a.5", "ERR: Expected Eof, got Int(5)"},
        Case{"a[1][2]", "([] ([] a 1) 2)"},
        Case{"a[1", "ERR: Expected RBracket, got Eof"},
        Case{"\"s\".upper()", "(mcall \"s\" upper)"},
        Case{"[1][0]", "([] (list 1) 0)"},
        Case{"Tpl!(1, 2)", "(tcall Tpl 1 2)"},
        Case{"Tpl!()", "(tcall Tpl)"},
        Case{"Tpl!*rows", "(tspread Tpl rows)"},
        Case{"Tpl!*a.b", "(tspread Tpl (. a b))"},
        Case{"Tpl!*a.b + 1", "(+ (tspread Tpl (. a b)) 1)"},
        Case{"Tpl!*T2!*x", "(tspread Tpl (tspread T2 x))"},
        Case{"Tpl!(x).field", "(. (tcall Tpl x) field)"},
        Case{"Tpl!x", "ERR: Expected LParen, got Identifier(\"x\")"},
        Case{"Tpl!*-x", "ERR: Beklenmeyen belirteç: Minus"},
        Case{"a != b", "(!= a b)"},
        Case{"f(1)!(2)", "ERR: Expected Eof, got Not"},
        Case{"x.y!(1)", "ERR: Expected Eof, got Not"},
        Case{"f(1)(2)", "ERR: Expected Eof, got LParen"},
        Case{"a.b()()", "ERR: Expected Eof, got LParen"},
        // F-strings.
        Case{"f'{x}'", "(+ \"\" x)"},
        Case{"f'a{x}'", "(+ \"a\" x)"},
        Case{"f'{x}b'", "(+ (+ \"\" x) \"b\")"},
        Case{"f'{x}{y}'", "(+ (+ \"\" x) y)"},
        Case{"f'a{x}b{y}'", "(+ (+ (+ \"a\" x) \"b\") y)"},
        Case{"f'a{x}b{y}c'", "(+ (+ (+ (+ \"a\" x) \"b\") y) \"c\")"},
        Case{"f'abc'", "\"abc\""},
        Case{"f''", "\"\""},
        Case{"f'}'", "\"}\""},
        Case{"f'a}b{x}'", "(+ \"a}b\" x)"},
        Case{"f'{a + b * 2}'", "(+ \"\" (+ a (* b 2)))"},
        Case{"f'{a b}'", "(+ \"\" a)"},
        Case{"f'{ x }'", "(+ \"\" x)"},
        Case{"f'{obj.m(1, \"q\")}'", "(+ \"\" (mcall obj m 1 \"q\"))"},
        Case{"f'{f\"in\"}'", "(+ \"\" \"in\")"},
        Case{"f'{{1: 2'", "ERR: f-string: kapanmamış '{'"},
        Case{"f'{'", "ERR: f-string: kapanmamış '{'"},
        Case{"f'a{b'", "ERR: f-string: kapanmamış '{'"},
        Case{"f'{x}{'", "ERR: f-string: kapanmamış '{'"},
        Case{"f'{}'", "ERR: Beklenmeyen belirteç: Eof"},
        Case{"f'{)}'", "ERR: Beklenmeyen belirteç: RParen"},
        Case{"f'{a # b}'", "ERR: Beklenmeyen karakter '#' (satır 1, sütun 3)"},
        Case{"f'{a & b}'", "ERR: Beklenmeyen karakter '&' (satır 1, sütun 3). Mantıksal VE için '&&' kullanın."},
        Case{"f'{\xef\xbb\xbfx}'", "(+ \"\" x)"},  // the nested lexer drops one mark
        Case{"f'\\{x}'", "(+ \"\" x)"},            // no escape for braces
        Case{"f'ağaç {sayı}!'", "(+ (+ \"ağaç \" sayı) \"!\")"},
        Case{"f'{x}' + 1", "(+ (+ \"\" x) 1)"},
        Case{"-f'{x}'", "(- (+ \"\" x))"}));

// Statements end at a newline, a semicolon or the next statement's start, but a bare or doubled
// semicolon is an error. elif and else if both nest the next if inside the else branch. Every body
// must open with {, and because `{ }` after if or elif is read as a dict condition, that leaves no
// block. loop i in a..b becomes the same For node as a C-style loop with let, < and + 1, and a
// bare loop becomes while true. loop and model are still usable as plain names.
INSTANTIATE_TEST_SUITE_P(
    Statements, ProgramTable,
    ::testing::Values(
        Case{"", ""},
        Case{"// only a comment\n/* and another */", ""},
        Case{"x = 1; y = 2", "(= x 1) (= y 2)"},
        Case{"f(x)\ng(y)", "(call f x) (call g y)"},
        Case{"f(x);", "(call f x)"},
        Case{";", "ERR: Beklenmeyen belirteç: Semicolon"},
        Case{"x;;", "ERR: Beklenmeyen belirteç: Semicolon"},
        Case{"f(1)(2)", "(call f 1) 2"},
        // if / elif / else
        Case{"if x { a() } elif y { b() } else { c() }",
             "(if x (then (call a)) (else (if y (then (call b)) (else (call c)))))"},
        Case{"if x { a() } else if y { b() } else { c() }",
             "(if x (then (call a)) (else (if y (then (call b)) (else (call c)))))"},
        Case{"if (a > 1) { }", "(if (> a 1) (then))"},
        Case{"if x { } else { }", "(if x (then) (else))"},
        Case{"if x { };", "ERR: Beklenmeyen belirteç: Semicolon"},
        Case{"if x { a()", "ERR: Expected RBrace, got Eof"},
        Case{"if x a()", "ERR: Expected LBrace, got Identifier(\"a\")"},
        Case{"if x { } else a", "ERR: Expected LBrace, got Identifier(\"a\")"},
        Case{"if x { } elif y { }", "(if x (then) (else (if y (then))))"},
        Case{"if x { } elif { }", "ERR: Expected LBrace, got Eof"},  // `{ }` is the condition (a dict)
        Case{"if { }", "ERR: Expected LBrace, got Eof"},  // `{ }` is the condition
        Case{"else { }", "ERR: Beklenmeyen belirteç: Else"},
        // while
        Case{"while i < 3 { i = i + 1 }", "(while (< i 3) (= i (+ i 1)))"},
        Case{"while x", "ERR: Expected LBrace, got Eof"},
        // for-in and C-style for
        Case{"for i in xs { print(i) }", "(for-in i xs (call print i))"},
        Case{"for (x in xs) { }", "ERR: Expected Semicolon, got RParen"},
        Case{"for (let i = 0; i < 3; i = i + 1) { }", "(for (let i 0) (< i 3) (= i (+ i 1)))"},
        Case{"for (let i = 0 i < 3; i = i + 1) { }", "(for (let i 0) (< i 3) (= i (+ i 1)))"},
        Case{"for (;;) { }", "(for _ _ _)"},
        Case{"for (; i < 3;) { x() }", "(for _ (< i 3) _ (call x))"},
        Case{"for (i = 0; i < 3; i = i + 1) { }", "(for (= i 0) (< i 3) (= i (+ i 1)))"},
        Case{"for (mut i = 0; ;) { }", "ERR: Expected Semicolon, got Identifier(\"i\")"},
        Case{"for (i = 0 i < 3;) { }", "ERR: Expected Semicolon, got Identifier(\"i\")"},
        Case{"for (;; i = i + 1 { }", "ERR: Expected RParen, got LBrace"},
        Case{"for i { }", "ERR: Expected LParen, got Identifier(\"i\")"},
        Case{"for (;;) x", "ERR: Expected LBrace, got Identifier(\"x\")"},
        // loop
        Case{"loop i in 0..3 { }", "(for (let i 0) (< i 3) (= i (+ i 1)))"},
        Case{"loop i in a..n + 1 { f(i) }", "(for (let i a) (< i (+ n 1)) (= i (+ i 1)) (call f i))"},
        Case{"loop { break_out() }", "(while true (call break_out))"},
        Case{"loop = 1", "(= loop 1)"},
        Case{"loop.x", "(. loop x)"},
        Case{"loop i in 0 { }", "ERR: Expected Range, got LBrace"},
        Case{"loop i in 0..3", "ERR: Expected LBrace, got Eof"},
        // try / catch
        Case{"try { f() } catch { g(error) }", "(try ((call f)) (catch error (call g error)))"},
        Case{"try { } catch (err) { }", "(try () (catch err))"},
        Case{"try { } catch err { }", "(try () (catch err))"},
        Case{"try { } catch () { }", "(try () (catch error))"},
        Case{"try { } catch (1) { }", "ERR: Expected RParen, got Int(1)"},
        Case{"try { }", "ERR: Expected Catch, got Eof"},
        Case{"try { } catch", "ERR: Expected LBrace, got Eof"},
        // return
        Case{"return;", "(return)"},
        Case{"return 1;", "(return 1)"},
        Case{"return 1\nx()", "(return 1) (call x)"},
        Case{"return null;", "(return null)"},
        Case{"func f() { return }", "ERR: Beklenmeyen belirteç: RBrace"},
        Case{"return", "ERR: Beklenmeyen belirteç: Eof"},
        // import
        Case{"import \"utils.ks\";", "(import \"utils.ks\")"},
        Case{"import 'lib/a.ks' x()", "(import \"lib/a.ks\") (call x)"},
        Case{"import utils", "ERR: import sonrası dosya yolu (string) bekleniyor"},
        Case{"import f\"a.ks\"", "ERR: import sonrası dosya yolu (string) bekleniyor"},
        Case{"import", "ERR: import sonrası dosya yolu (string) bekleniyor"},
        // print statement
        Case{">> \"hi\"", "(call print \"hi\")"},
        Case{"print(\"hi\")", "(call print \"hi\")"},
        Case{">> 1 + 2; >> x", "(call print (+ 1 2)) (call print x)"},
        Case{">>", "ERR: Beklenmeyen belirteç: Eof"},
        // stray tokens at statement level
        Case{"}", "ERR: Beklenmeyen belirteç: RBrace"},
        Case{"catch", "ERR: Beklenmeyen belirteç: Catch"},
        Case{"in", "ERR: Beklenmeyen belirteç: In"},
        Case{"{a: 1}", "(dict (a 1))"},
        Case{"new A()", "(new A)"}));

// mut and var give the same let node, and a type written before the name wins over one after the
// colon. A call on an identifier followed by => or { (after an optional -> type) becomes a
// shorthand function; without either it stays a call. Class bodies show only let and func members
// in the dump ("class A { x = 1 }" keeps no field). Model bodies take bare fields and block-bodied
// methods. Kestrin templates take name: value pairs separated by commas, semicolons or nothing.
INSTANTIATE_TEST_SUITE_P(
    Declarations, ProgramTable,
    ::testing::Values(
        // let / mut / var
        Case{"let x", "(let x)"},
        Case{"let x;", "(let x)"},
        Case{"let x = 1", "(let x 1)"},
        Case{"let x: int = 1", "(let x:int 1)"},
        Case{"let int x = 1", "(let x:int 1)"},
        Case{"let int x: float = 2", "(let x:int 2)"},
        Case{"let x: = 1", "(let x 1)"},
        Case{"let = 5", "(let \"\" 5)"},
        Case{"let", "(let \"\")"},
        Case{"let 5", "(let \"\") 5"},
        Case{"mut x = 1", "(let x 1)"},
        Case{"var x = 1", "(let x 1)"},
        Case{"mut = 1", "(= mut 1)"},
        Case{"var", "var"},
        Case{"let x = 1 let y = 2", "(let x 1) (let y 2)"},
        Case{"let x = ", "ERR: Beklenmeyen belirteç: Eof"},
        // func
        Case{"func f(int a, b) { }", "(func f (a:int b))"},
        Case{"func f() { return 1; }", "(func f () (return 1))"},
        Case{"func f(a,) { }", "(func f (a))"},
        Case{"func f(,) { }", "(func f (\"\"))"},
        Case{"func f(1) { }", "ERR: Expected Comma, got Int(1)"},
        Case{"func f() -> int { }", "ERR: Expected LBrace, got ThinArrow"},
        Case{"func (x) { }", "ERR: Expected function name"},
        Case{"func", "ERR: Expected function name"},
        Case{"func f { }", "ERR: Expected LParen, got LBrace"},
        Case{"func f(a b c) { }", "ERR: Expected Comma, got Identifier(\"c\")"},
        Case{"func f(a", "ERR: Expected Comma, got Eof"},
        Case{"func f() {", "ERR: Expected RBrace, got Eof"},
        Case{"func f() { func g() { } }", "(func f () (func g ()))"},
        // shorthand
        Case{"double(x) => x * 2", "(func double (x) (return (* x 2)))"},
        Case{"sq(x) => x * x;", "(func sq (x) (return (* x x)))"},
        Case{"area(w: int, h: int) -> int => w * h", "(func area (w:int h:int) (return (* w h)))"},
        Case{"greet(name) { print(name) }", "(func greet (name) (call print name))"},
        Case{"f() -> int { return 1; }", "(func f () (return 1))"},
        Case{"f(x) -> { }", "(func f (x))"},
        Case{"f((a)) => 1", "ERR: Parametre adı bekleniyor"},
        Case{"f(1) => 2", "ERR: Parametre adı bekleniyor"},
        Case{"f(a; b) => 2", "ERR: Expected Comma, got Semicolon"},
        Case{"f(a: [int]) => 2", "ERR: Expected Comma, got LBracket"},
        Case{"f(a: int) -> [int] { }", "ERR: Expected LBrace, got LBracket"},
        Case{"f(a, b,) => a", "(func f (a b) (return a))"},
        Case{"f(g(1)) { }", "ERR: Expected Comma, got LParen"},
        Case{"f(x)", "(call f x)"},
        Case{"f(x);", "(call f x)"},
        Case{"f(x)\ny = 1", "(call f x) (= y 1)"},
        Case{"f(x) + 1", "(+ (call f x) 1)"},
        Case{"f(x", "ERR: Expected Comma, got Eof"},
        Case{"f(x) =>", "ERR: Beklenmeyen belirteç: Eof"},
        // class
        Case{"class A { let x = 1; func get() { return this.x; } }",
             "(class A (fields (let x 1)) (methods (func get () (return (. this x)))))"},
        Case{"class A { x = 1 }", "(class A (fields) (methods))"},
        Case{"class A {", "ERR: Expected RBrace, got Eof"},
        Case{"class A { let x = 1", "ERR: Expected RBrace, got Eof"},
        Case{"class { }", "ERR: Expected class name"},
        Case{"class A", "ERR: Expected LBrace, got Eof"},
        Case{"class A { get() { let y = 1; return y; } }", "ERR: Beklenmeyen belirteç: RBrace"},
        Case{"class A { mut y = 1 var z let w func m() {} }",
             "(class A (fields (let w)) (methods (func m ())))"},
        Case{"class A { func init(a) { this.a = a } let a }",
             "(class A (fields (let a)) (methods (func init (a) (=. this a a))))"},
        // model
        Case{"model P { x = 1; y: int; area() -> int { return x * y; } }",
             "(model P (fields (let x 1) (let y:int)) (methods (func area () (return (* x y)))))"},
        Case{"model P { count = 0 name: str = \"x\"; items; let total = 1 var flag = true mut m }",
             "(model P (fields (let count 0) (let name:str \"x\") (let items) (let total 1) (let flag true) (let m)) (methods))"},
        Case{"model P { func m() { } }", "(model P (fields) (methods (func m ())))"},
        Case{"model P { ; , m(a: int, b) { } }", "(model P (fields) (methods (func m (a:int b))))"},
        Case{"model P { double(x) => x * 2 }", "ERR: Expected LBrace, got FatArrow"},
        Case{"model P { let 5 }", "ERR: Özellik adı bekleniyor"},
        Case{"model P { mut(x) }", "ERR: Özellik adı bekleniyor"},
        Case{"model P {", "ERR: Expected RBrace, got Eof"},
        Case{"model P { x = }", "ERR: Beklenmeyen belirteç: RBrace"},
        Case{"model P { m( { }", "ERR: Parametre adı bekleniyor"},
        Case{"model = 1", "(= model 1)"},
        Case{"model.x", "(. model x)"},
        Case{"model P", "model P"},
        // kestrin templates
        Case{"kestrin Point(x, y) { px: x, py: y; pz: 0 }", "(kestrin Point (x y) (px x) (py y) (pz 0))"},
        Case{"kestrin T() { }", "(kestrin T ())"},
        Case{"kestrin T(a: int) { ;, a: 1 a: 2 ;; }", "(kestrin T (a:int) (a 1) (a 2))"},
        Case{"kestrin Point() { 5 }", "ERR: kestrin alan adı bekleniyor, bulunan: Int(5)"},
        Case{"kestrin Point() { \"s\": 1 }", "ERR: kestrin alan adı bekleniyor, bulunan: String(\"s\")"},
        Case{"kestrin 3", "ERR: kestrin adı bekleniyor"},
        Case{"kestrin T { }", "ERR: Expected LParen, got LBrace"},
        Case{"kestrin T() { a 1 }", "ERR: Expected Colon, got Int(1)"},
        Case{"kestrin T() { a: 1", "ERR: Expected RBrace, got Eof"},
        Case{"kestrin T(1) { }", "ERR: Parametre adı bekleniyor"}));

// The test inspects the node rather than the dump: an init that is a plain assignment is kept as a
// statement of kind ExprStmt, not dropped or turned into a let.
TEST(Parser, CStyleExpressionInitIsStored) {
    auto r = parse_source("for (i = 0; i < 3; i = i + 1) { }");
    ASSERT_TRUE(r.ok());
    // value() is the statement list; element 0 is the for statement built from the source above.
    const auto& f = r.value()[0]->as<For>();
    // ASSERT_TRUE first, because the next line dereferences init.
    ASSERT_TRUE(f.init);
    EXPECT_EQ(f.init->kind, StmtKind::ExprStmt);
}

// "return;" and "return null;" must stay distinct in the tree: the first leaves value null, the
// second stores a NullLit expression.
TEST(Parser, ReturnAbsentVersusNull) {
    auto a = parse_source("return;");
    auto b = parse_source("return null;");
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(a.value()[0]->as<Return>().value, nullptr);
    // ASSERT_NE guards the dereference on the next line.
    ASSERT_NE(b.value()[0]->as<Return>().value, nullptr);
    EXPECT_EQ(b.value()[0]->as<Return>().value->kind, ExprKind::NullLit);
}

// Each pair must dump identically, so the >> statement, mut and elif leave no trace of their
// spelling in the tree.
TEST(Parser, PrintStatementEqualsPrintCall) {
    EXPECT_EQ(parse(">> \"hi\""), parse("print(\"hi\")"));
    EXPECT_EQ(parse("mut x = 1"), parse("let x = 1"));
    EXPECT_EQ(parse("if a { } elif b { }"), parse("if a { } else if b { }"));
}

// Interning gives every mention of one name the same symbol. The assignment target, the read of
// abc on the right, and intern("abc") itself must all agree, so names compare by sym.
TEST(Parser, NamesAreInterned) {
    auto r = parse_source("abc = abc");
    ASSERT_TRUE(r.ok());
    // The assignment sits inside an ExprStmt; its value side is an Ident node carrying its own
    // copy of the name.
    const auto& a = r.value()[0]->as<ExprStmt>().expr->as<Assign>();
    EXPECT_EQ(a.name.text, "abc");
    EXPECT_EQ(a.name.sym, intern("abc"));
    EXPECT_EQ(a.value->as<Ident>().name.sym, a.name.sym);
}

TEST(Parser, Bom) {
    EXPECT_EQ(parse("\xef\xbb\xbfx = 1"), "(= x 1)");
    EXPECT_EQ(parse("\xef\xbb\xbf\xef\xbb\xbfx"), "ERR: Beklenmeyen karakter '\xef\xbb\xbf' (satır 1, sütun 1)");
}

TEST(Parser, LexerErrorsPassThrough) {
    EXPECT_EQ(parse("x = 1\ny = 2 | 3"),
              "ERR: Beklenmeyen karakter '|' (satır 2, sütun 7). Mantıksal VEYA için '||' kullanın.");
}

// expect names the found token's kind with its payload: quoted text for strings and identifiers,
// the raw body for an f-string, the number for Int and Float, the value for Bool, and only the
// kind for Null.
TEST(Parser, ErrorMessagesNameTokenPayloads) {
    EXPECT_EQ(parse("if x 5"), "ERR: Expected LBrace, got Int(5)");
    EXPECT_EQ(parse("if x \"hi\""), "ERR: Expected LBrace, got String(\"hi\")");
    EXPECT_EQ(parse("if x 0.5"), "ERR: Expected LBrace, got Float(0.5)");
    EXPECT_EQ(parse("if x false"), "ERR: Expected LBrace, got Bool(false)");
    EXPECT_EQ(parse("if x y"), "ERR: Expected LBrace, got Identifier(\"y\")");
    EXPECT_EQ(parse("if x f'{y}'"), "ERR: Expected LBrace, got FString(\"{y}\")");
    EXPECT_EQ(parse("if x null"), "ERR: Expected LBrace, got Null");
}

// Heights: 1 for leaves, 1 + the tallest child otherwise.
TEST(Parser, Heights) {
    // Worked heights: x and each literal are 1, call g is 2, call f is 3, * is 4 and + is 5. The
    // left operand 1 of + stays a leaf.
    auto r = parse_expression_source("1 + 2 * f(3, g(x))");
    ASSERT_TRUE(r.ok());
    const Expr& e = *r.value();
    EXPECT_EQ(e.height, 5u);  // + -> * -> call f -> call g -> x
    EXPECT_EQ(e.as<Binary>().left->height, 1u);
    // loop i in 0..n desugars cond to (< i n), height 2, and update to (= i (+ i 1)): the inner +
    // is 2, so the assignment is 3.
    auto s = parse_source("loop i in 0..n { }");
    ASSERT_TRUE(s.ok());
    const auto& f = s.value()[0]->as<For>();
    EXPECT_EQ(f.cond->height, 2u);
    EXPECT_EQ(f.update->height, 3u);
    // A left-leaning chain continues at its left operand's height.
    auto t = parse_expression_source("f'a{x}b'");
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(t.value()->height, 2u);
    // The tree is (- (- a (- b c)) d): the parenthesised (b - c) is 2 and, as a right operand,
    // lifts its parent to 3. The outer - then stays at 3 along the left chain.
    auto u = parse_expression_source("a - (b - c) - d");
    ASSERT_TRUE(u.ok());
    EXPECT_EQ(u.value()->height, 3u);
}

// ---------------------------------------------------------------------------
// Cursor

std::vector<Token> tokens_of(std::string_view src) {
    // Tokenises src so the cursor tests can build a Parser directly. EXPECT_TRUE is used because
    // gtest's ASSERT macros only work in functions returning void.
    Lexer lexer(src);
    auto r = lexer.tokenize();
    EXPECT_TRUE(r.ok());
    return std::move(r).value();
}

// With only an Eof token, every peek offset, even 1000, yields Eof, and expect(Eof) succeeds on
// each call.
TEST(Cursor, OnlyEof) {
    Parser p(tokens_of(""));
    EXPECT_EQ(p.peek().kind, TokenKind::Eof);
    EXPECT_EQ(p.peek_at(1).kind, TokenKind::Eof);
    EXPECT_EQ(p.peek_at(1000).kind, TokenKind::Eof);
    // Three expects in a row; the check after the loop shows only the first moved the cursor.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(p.expect(TokenKind::Eof).ok());
    EXPECT_EQ(p.pos, 1u);  // the first expect moved past the Eof, the others did not move
    // advance at the last token leaves pos at 1, so the cursor stays on the Eof.
    p.advance();
    EXPECT_EQ(p.pos, 1u);
    EXPECT_EQ(p.peek().kind, TokenKind::Eof);
}

// check compares the kind only, so both identifiers match whatever their text.
TEST(Cursor, CheckIgnoresPayload) {
    Parser p(tokens_of("foo bar"));
    EXPECT_TRUE(p.check(TokenKind::Identifier));
    p.advance();
    EXPECT_TRUE(p.check(TokenKind::Identifier));
    EXPECT_EQ(p.peek().text, "bar");
    // peek_at(1) looks one token past the current one; after bar, that is the trailing Eof.
    EXPECT_EQ(p.peek_at(1).kind, TokenKind::Eof);
}

// A failed expect returns the formatted message without consuming, so the caller still faces the
// unexpected token at pos 0.
TEST(Cursor, ExpectMessage) {
    Parser p(tokens_of("1"));
    auto r = p.expect(TokenKind::RBrace);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Expected RBrace, got Int(1)");
    EXPECT_EQ(p.pos, 0u);
}

// skip_semicolon consumes one semicolon if present and otherwise does nothing: the first call
// moves pos from 0 to 1, and the second, facing x, leaves it at 1.
TEST(Cursor, SkipSemicolon) {
    Parser p(tokens_of("; x"));
    p.skip_semicolon();
    EXPECT_EQ(p.pos, 1u);
    p.skip_semicolon();
    EXPECT_EQ(p.pos, 1u);
}

// A Parser given no tokens still peeks an Eof, so parse_program finishes at once with an empty
// statement list.
TEST(Cursor, EmptyVectorGetsEof) {
    Parser p(std::vector<Token>{});
    EXPECT_EQ(p.peek().kind, TokenKind::Eof);
    auto r = p.parse_program();
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.value().empty());
}

// ---------------------------------------------------------------------------
// Depth limits: very deep input fails with the message, never with a crash.

constexpr const char* kDepth = "ERR: Maksimum özyineleme derinliği aşıldı";

// Builds the long inputs for the depth tests. Reserving s.size() * n bytes up front lets the n
// appends fill the string without regrowing it.
std::string repeat(std::string_view s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// Each opener repeated 100000 times before a final 1 nests far past the limits and must yield
// exactly the depth message. Most of these inputs are left unclosed, so the limit has to trip
// before any missing-bracket error. The openers cover brackets, prefix operators, right-grouping
// assignment and conditionals, template spread, calls, constructors, dict values and block
// statements.
TEST(DepthLimit, HundredThousandOpeners) {
    const size_t n = 100000;
    for (const char* opener : {"(", "{", "[", "-", "!", "not ", "a = ", "a ? b : ", "a ? ", "T!*", "f(", "new A(",
                               "{a: ", "if a {", "while a {", "func f() {", "try {", "loop {", "for (;;) {",
                               "model M { m() {", "(-[", "x[", "o.m("}) {
        // Streaming the opener names the failing case, since all openers share one test.
        EXPECT_EQ(parse(repeat(opener, n) + "1"), kDepth) << opener;
    }
    // Balanced inputs fail the same way, so the message does not depend on a missing closer.
    EXPECT_EQ(parse(repeat("(", n) + "1" + repeat(")", n)), kDepth);
    EXPECT_EQ(parse(repeat("[", n) + repeat("]", n)), kDepth);
    // Nesting inside a kestrin field value and inside an f-string's inner expression counts toward
    // the same limit.
    EXPECT_EQ(parse("kestrin K() { a: " + repeat("(", n)), kDepth);
    EXPECT_EQ(parse("f\"{" + repeat("(", n) + "x}\""), kDepth);
}

// Each link of a member, index or call chain adds one to the height, unlike a binary chain, so
// 100000 links exceed the height cap.
TEST(DepthLimit, PostfixChainsHitTheHeightCap) {
    // Every link of a member, index or call chain is evaluated inside the next one.
    const size_t n = 100000;
    EXPECT_EQ(parse("a" + repeat(".b", n)), kDepth);
    EXPECT_EQ(parse("a" + repeat("[0]", n)), kDepth);
    EXPECT_EQ(parse("a" + repeat(".m()", n)), kDepth);
}

TEST(DepthLimit, OperatorChainsAndElseIfChainsAreFlat) {
    // For the six operators checked, 100000 links avoid the depth message. EXPECT_NE checks only
    // that this message is absent, not that the parse succeeded.
    const size_t n = 100000;
    for (const char* link : {" + 1", " * 1", " || a", " && a", " == a", " < a"})
        EXPECT_NE(parse("a" + repeat(link, n)), kDepth) << link;
    // A long f-string, and elif or else if chains, also stay clear of the depth message.
    EXPECT_NE(parse("f\"" + repeat("a{x}", n) + "\""), kDepth);
    EXPECT_NE(parse("if a {} " + repeat("elif a {} ", n)), kDepth);
    EXPECT_NE(parse("if a {} " + repeat("else if a {} ", n)), kDepth);
    // Nesting inside a chain still counts.
    EXPECT_EQ(parse("a" + repeat(" + (a", n) + repeat(")", n)), kDepth);
}

// 900 levels of each kind stay within both limits. Grouping leaves no node, so 900 parentheses
// around 1 dump as just 1.
TEST(DepthLimit, ModerateNestingIsAccepted) {
    EXPECT_EQ(parse(repeat("(", 900) + "1" + repeat(")", 900)), "1");
    EXPECT_TRUE(parse_source(repeat("[", 900) + repeat("]", 900)).ok());
    EXPECT_TRUE(parse_source(repeat("-", 900) + "1").ok());
    EXPECT_TRUE(parse_source(repeat("if a {", 900) + repeat("}", 900)).ok());
    EXPECT_TRUE(parse_source("if a {} " + repeat("elif a {} ", 900)).ok());
    EXPECT_TRUE(parse_source("x = " + repeat("a = ", 900) + "1").ok());
    // Long flat chains count as no nesting at all, and are released.
    auto r = parse_source("1" + repeat(" + 1", 200000));
    ASSERT_TRUE(r.ok());
    // 200000 links of + 1 give height 2. Destroying r at the end of the test releases the chain,
    // and finishing without a crash is part of the check.
    EXPECT_EQ(r.value()[0]->as<ExprStmt>().expr->height, 2u);
    // Mixing && and || along one chain still counts as flat.
    EXPECT_TRUE(parse_source("a" + repeat(" && a || a", 100000)).ok());
    // 100000 pairs of elif and else if, ending in else, nest 200000 ifs in else branches, and the
    // parse is accepted.
    EXPECT_TRUE(parse_source("if a {} " + repeat("elif a {} else if a {} ", 100000) + "else {}").ok());
    // Many statements and long flat lists are fine.
    EXPECT_TRUE(parse_source(repeat("x = 1; ", 100000)).ok());
    // A 100000-element list with a trailing comma is one bracket deep.
    EXPECT_TRUE(parse_source("[" + repeat("1, ", 100000) + "]").ok());
    // 4000 expression pieces in one f-string form a left chain of + nodes, one per piece.
    EXPECT_TRUE(parse_source("f\"" + repeat("{x}", 4000) + "\"").ok());
}

// The pairs differ by one level, pinning the exact bounds: 997 nested if blocks around print(1)
// parse and 998 fail. After let x =, 998 brackets parse and 999 fail.
TEST(DepthLimit, TheBoundIsExactWhereTheGuideStatesIt) {
    // 997 nested blocks around a call; 998 brackets of any kind in a `let`.
    EXPECT_TRUE(parse_source(repeat("if true { ", 997) + "print(1)" + repeat(" }", 997)).ok());
    EXPECT_EQ(parse(repeat("if true { ", 998) + "print(1)" + repeat(" }", 998)), kDepth);
    // The dict opener {"k": and the call abs( count one level each, like ( and [; each kind is
    // checked at 998 and 999.
    for (auto [open, close] : {std::pair{"(", ")"}, {"[", "]"}, {"{\"k\": ", "}"}, {"abs(", ")"}}) {
        EXPECT_TRUE(parse_source("let x = " + repeat(open, 998) + "1" + repeat(close, 998)).ok()) << open;
        EXPECT_EQ(parse("let x = " + repeat(open, 999) + "1" + repeat(close, 999)), kDepth) << open;
    }
}

// Parses the largest trees the limits allow twice; the second round runs after the first round's
// trees have been released.
TEST(DepthLimit, DeepAcceptedTreesRelease) {
    // The deepest trees the limits allow, in the shapes that nest most.
    for (int round = 0; round < 2; ++round) {
        // This + chain stays at height 2 whatever its length, so it tests the length of a flat
        // chain rather than its height.
        auto a = parse_source("1" + repeat(" + 1", kMaxExprHeight - 2));
        ASSERT_TRUE(a.ok()) << a.error();
        // Each .b adds one to the height: a leaf a of height 1 plus kMaxExprHeight - 2 links gives
        // kMaxExprHeight - 1.
        auto b = parse_source("a" + repeat(".b", kMaxExprHeight - 2));
        ASSERT_TRUE(b.ok()) << b.error();
        // If blocks kMaxParseDepth - 5 deep, with an assignment at the bottom whose + chain has
        // kMaxExprHeight - 5 links, combine deep statement nesting with a long expression in one
        // program.
        auto c = parse_source(repeat("if a { ", kMaxParseDepth - 5) + "x = 1" + repeat(" + 1", kMaxExprHeight - 5) +
                              repeat(" }", kMaxParseDepth - 5));
        ASSERT_TRUE(c.ok()) << c.error();
    }
}

}  // namespace
}  // namespace kestrin
