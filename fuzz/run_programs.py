#!/usr/bin/env python3
"""Runs random Kestrin programs through the interpreter and keeps the ones that break it.

Programs come from two sources: a generator that writes them from the grammar (names
drawn from a small pool, so that variables, functions, classes and templates collide,
shadow and get redeclared), and token-level mutations of the scripts in tests/scripts.
Each program runs in a fresh folder with a time and a memory limit. A finding is a death
by a signal, a sanitizer or valgrind report, "terminate called", an unexpected exit code
or anything on standard error besides the interpreter's own one-line error. Findings are
de-duplicated by the top frames of their report, reduced to a small program by removing
tokens, and saved under build-fuzz-programs/findings/.

  fuzz/run_programs.py --exe build-fuzz-asan/kestrin --minutes 25 --workers 3
  fuzz/run_programs.py --exe build-fuzz-check/kestrin --valgrind --minutes 15 --workers 2
  fuzz/run_programs.py --exe build-fuzz-asan/kestrin --check some.ks other.ks
"""

import argparse
import hashlib
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
OUT_DIR = ROOT / "build-fuzz-programs"
PROGRAM_NAME = "prog.ks"

# Builtins that reach the network, the window, the terminal's raw mode, child processes
# or the clock's waits, and the module that stands for HTTP. No program that names one
# of them is run.
EXCLUDED_NAMES = {
    "exec", "serve", "tcp_connect", "tcp_send", "tcp_recv", "tcp_close", "http_get",
    "http_post", "http", "window_open", "window_update", "window_close", "window_is_open",
    "window_key", "window_mouse", "window_mouse_down", "pixel", "rect", "fill", "game_init",
    "game_end", "key", "input", "sleep", "beep", "import",
}
EXCLUDED_PREFIXES = ("tcp_", "http_", "window_", "game_")
FILE_NAMES = {
    "read_file", "write_file", "append_file", "file_exists", "delete_file", "list_dir",
    "make_dir", "file", "db_open",
}

# ---------------------------------------------------------------------------------------
# Tokens


TOKEN_RE = re.compile(
    r"""
    (?P<space>\s+)
  | (?P<comment>//[^\n]*|/\*(?:.|\n)*?(?:\*/|\Z))
  | (?P<string>f?"(?:[^"\\]|\\.|\\\n)*"?|f?'(?:[^'\\]|\\.|\\\n)*'?)
  | (?P<number>0[xX][0-9a-fA-F]*|[0-9]+(?:\.[0-9]+)?)
  | (?P<word>[A-Za-z_][A-Za-z0-9_]*)
  | (?P<op>->|\.\.|=>|==|!=|<=|>=|>>|&&|\|\||[-+*/%=<>!?.,;:(){}\[\]&|])
  | (?P<other>.)
    """,
    re.VERBOSE | re.DOTALL,
)


def tokenize(text):
    """The tokens of a program, comments and blanks dropped, each as its source text."""
    return [m.group() for m in TOKEN_RE.finditer(text)
            if m.lastgroup not in ("space", "comment")]


def join_tokens(tokens):
    return " ".join(tokens) + "\n"


def pretty_tokens(tokens):
    """The tokens with blanks only where a reader expects them (the reduced programs are
    shown this way when they still fail the same way)."""
    out = ""
    prev = ""
    for tok in tokens:
        tight = (tok in (")", "]", ",", ";", ".", ":") or prev in ("(", "[", ".", "!", "!*") or
                 (tok in ("(", "[", "!") and (prev[:1].isalnum() or prev[:1] == "_" or
                                              prev in (")", "]"))) or
                 (tok == "*" and prev == "!"))
        out += tok if (tight or not out) else " " + tok
        prev = tok
    return out + "\n"


def is_string_token(tok):
    return tok[:1] in ("'", '"') or tok[:2] in ("f'", 'f"')


def string_body(tok):
    return tok[2:-1] if tok[0] == "f" else tok[1:-1]


def is_excluded_word(tok):
    return tok in EXCLUDED_NAMES or tok.startswith(EXCLUDED_PREFIXES)


def safe_to_run(tokens):
    """Whether a program stays away from the excluded builtins and, when it touches files,
    names no path outside its own folder."""
    words = set()
    for tok in tokens:
        if is_string_token(tok):
            # An f-string's braces hold code: its names count too.
            if tok[0] == "f":
                words.update(re.findall(r"[A-Za-z_][A-Za-z0-9_]*", tok[2:]))
        else:
            words.add(tok)
    if any(is_excluded_word(w) for w in words):
        return False
    if words & FILE_NAMES:
        for tok in tokens:
            if is_string_token(tok):
                body = string_body(tok)
                if body.startswith(("/", "~")) or ".." in body or "file:" in body or "./" in body:
                    return False
    return True


def load_scripts():
    """The test scripts that are safe to mutate, as token lists."""
    scripts = []
    for path in sorted((ROOT / "tests" / "scripts").rglob("*.ks")):
        try:
            tokens = tokenize(path.read_text(encoding="utf-8"))
        except (UnicodeDecodeError, OSError):
            continue
        if tokens and safe_to_run(tokens):
            scripts.append((path.relative_to(ROOT), tokens))
    return scripts


# ---------------------------------------------------------------------------------------
# The program generator

VARS = ["a", "b", "c", "n", "s", "xs", "d", "x", "i", "k", "p", "o", "v0", "v1", "q0"]
FUNCS = ["f", "g", "h", "f1", "f2", "a", "len", "str", "sum", "contains", "P"]
CLASSES = ["P", "Q", "Box", "f", "M", "str", "T"]
TEMPLATES = ["T", "P", "R", "f"]
FIELDS = ["x", "y", "n", "val", "items", "len"]
METHODS = ["get", "set", "add", "len", "push", "init", "f", "show", "keys"]
PARAMS = ["a", "b", "x", "n", "s", "p", "k"]

INTS = ["0", "1", "2", "3", "-1", "7", "10", "255", "1000", "65536", "0x1F",
        "9007199254740993", "9223372036854775807", "2147483648", "4294967296"]
FLOATS = ["0.0", "1.5", "2.5", "0.1", "100.0", "3.14159", "1000000.0"]
STRINGS = ['""', '"a"', '"ab"', '"x y"', '"é"', '"İ"', '"straße"', '"çağ"', '"0"',
           '"k1"', '"\\n"', '"a,b,,c"', '"hello world"', "'q'", '"\\\\d+"', '"(a|b)*c"',
           '"{}"', '"[1, 2]"', '"{\\"n\\": 1}"', '"true"', '"  pad  "', '"ñ"', '"😀"']
PATHS = ['"f.txt"', '"d/g.txt"', '"d"', '"."', '""', '"t.db"', '":memory:"']
SQL = ['"CREATE TABLE t (n)"', '"INSERT INTO t VALUES (1)"', '"SELECT * FROM t"',
       '"SELEC"', '""', '"SELECT 1 AS one"', '"UPDATE t SET n = n + 1"',
       '"CREATE VIRTUAL TABLE v USING fts5(a)"', '"SELECT json_extract(\'[1,2]\', \'$[1]\') AS j"']
REGEXES = ['"a+"', '"\\\\w+"', '"(?i)ab"', '"^x"', '"("', '"(?P<n>\\\\d)"', '"[a-"',
           '"\\\\b"', '"a*"', '"(a)(b)?"', '"."']

BINARY_OPS = ["+", "-", "*", "/", "%", "==", "!=", "<", "<=", ">", ">=", "&&", "||",
              "and", "or", "in"]

# Builtins the generator calls, with how many arguments they usually take; any count
# and any kind of argument is tried now and then.
BUILTINS = {
    "print": (0, 3), "len": (1, 1), "int": (1, 1), "float": (1, 1), "str": (1, 1),
    "repr": (1, 1), "string": (1, 1), "bool": (1, 1), "type": (1, 1), "abs": (1, 1),
    "pow": (2, 2), "sqrt": (1, 1), "sin": (1, 1), "cos": (1, 1), "tan": (1, 1),
    "log": (1, 1), "log10": (1, 1), "exp": (1, 1), "ceil": (1, 1), "floor": (1, 1),
    "round": (1, 1), "min": (1, 3), "max": (1, 3), "sum": (1, 1), "range": (1, 3),
    "trim": (1, 1), "join": (2, 2), "upper": (1, 1), "lower": (1, 1), "split": (2, 2),
    "reversed": (1, 1), "contains": (2, 2), "list": (0, 3), "dict": (0, 1),
    "sorted": (1, 1), "rand": (0, 0), "random": (0, 0), "randint": (2, 2),
    "choice": (1, 1), "shuffle": (1, 1), "now": (0, 0), "timestamp": (0, 0),
    "ticks": (0, 0), "date": (0, 0), "date_format": (1, 1), "env": (1, 1), "cwd": (0, 0),
    "args": (0, 0), "json_str": (1, 1), "json_pretty": (1, 1), "json_parse": (1, 1),
    "regex_match": (2, 2), "regex_find": (2, 2), "regex_find_all": (2, 2),
    "regex_replace": (3, 3), "color": (2, 2), "screen_size": (0, 0), "at": (3, 3),
    "read_file": (1, 1), "write_file": (2, 2), "append_file": (2, 2),
    "file_exists": (1, 1), "delete_file": (1, 1), "list_dir": (1, 1), "make_dir": (1, 1),
    "db_open": (1, 1), "db_exec": (1, 1), "db_query": (1, 1),
}
MODULE_FUNCS = {
    "string": ["join", "trim", "upper", "lower", "split", "length", "replace", "reverse"],
    "list": ["sort", "reverse", "append", "remove", "index", "count"],
    "math": ["floor", "ceil", "sin", "cos", "tan", "log", "exp"],
    "json": ["parse", "stringify"],
    "file": ["read", "write", "append", "exists", "delete"],
}
VALUE_METHODS = ["len", "upper", "lower", "push", "append", "pop", "keys", "values", "has",
                 "contains"]


class Generator:
    """Writes one random program. Loops are bounded by counters no other code names, so
    programs end quickly unless calls recurse through them."""

    def __init__(self, rng):
        self.rng = rng
        self.counter = 0
        self.in_function = 0
        self.in_method = False
        self.in_fstring = False
        self.declared_funcs = []

    def chance(self, p):
        return self.rng.random() < p

    def pick(self, seq):
        return self.rng.choice(seq)

    def weighted(self, choices):
        """One of the (weight, value) pairs' values, drawn by weight."""
        return self.rng.choices([v for _, v in choices], weights=[w for w, _ in choices])[0]

    def fresh(self, prefix):
        self.counter += 1
        return f"{prefix}{self.counter}"

    # Expressions ------------------------------------------------------------------

    def literal(self):
        r = self.rng.random()
        if r < 0.35:
            return self.pick(INTS)
        if r < 0.45:
            return self.pick(FLOATS)
        if r < 0.8:
            s = self.pick(STRINGS)
            if self.in_fstring:  # the f-string's own quote ends it; its braces end the code
                s = "'" + string_body(s).replace("'", "").replace("{", "").replace("}", "") + "'"
            return s
        return self.pick(["true", "false", "null"])

    def expr(self, depth=3):
        if depth <= 0 or self.chance(0.25):
            if self.chance(0.5):
                return self.pick(VARS) if not (self.in_method and self.chance(0.2)) else "this"
            return self.literal()
        choices = [
            (10, self.binary), (4, self.unary), (3, self.ternary), (6, self.call),
            (7, self.builtin_call), (5, self.method_call), (4, self.index), (3, self.field),
            (4, self.list_lit), (3, self.dict_lit), (2, self.new_obj), (2, self.template_use),
            (2, self.fstring), (2, self.concat_chain), (1, self.assign_expr),
            (1, self.module_call), (2, self.paren),
        ]
        return self.weighted(choices)(depth - 1)

    def args(self, depth, lo=0, hi=3):
        return ", ".join(self.expr(depth) for _ in range(self.rng.randint(lo, hi)))

    def binary(self, depth):
        return f"{self.expr(depth)} {self.pick(BINARY_OPS)} {self.expr(depth)}"

    def unary(self, depth):
        return f"{self.pick(['-', '!', 'not '])}{self.expr(depth)}"

    def ternary(self, depth):
        return f"({self.expr(depth)} ? {self.expr(depth)} : {self.expr(depth)})"

    def paren(self, depth):
        return f"({self.expr(depth)})"

    def call(self, depth):
        name = self.pick(self.declared_funcs + FUNCS) if self.declared_funcs else self.pick(FUNCS)
        return f"{name}({self.args(depth)})"

    def builtin_call(self, depth):
        name = self.pick(list(BUILTINS))
        lo, hi = BUILTINS[name]
        if self.chance(0.15):
            lo, hi = 0, 4
        pieces = [self.typed_arg(name, i, depth) for i in range(self.rng.randint(lo, hi))]
        return f"{name}({', '.join(pieces)})"

    def typed_arg(self, name, index, depth):
        """An argument of the kind the builtin expects most of the time."""
        if self.chance(0.25):
            return self.expr(depth)
        if name in ("read_file", "write_file", "append_file", "file_exists", "delete_file",
                    "list_dir", "make_dir", "db_open") and index == 0:
            return self.pick(PATHS) if not self.in_fstring else "'f.txt'"
        if name in ("db_exec", "db_query") and not self.in_fstring:
            return self.pick(SQL)
        if name.startswith("regex_") and index == 0 and not self.in_fstring:
            return self.pick(REGEXES)
        if name in ("range", "randint", "pow") or name in ("abs", "sqrt", "round", "ceil"):
            return self.pick(INTS[:8] + FLOATS[:3])
        if name in ("join", "sorted", "sum", "choice", "shuffle", "reversed", "min", "max") \
                and index == 0:
            return self.list_lit(depth)
        return self.expr(depth)

    def module_call(self, depth):
        module = self.pick(list(MODULE_FUNCS))
        fn = self.pick(MODULE_FUNCS[module])
        if module == "file" and not self.in_fstring:
            return f"file.{fn}({self.pick(PATHS)}, {self.expr(depth)})"
        return f"{module}.{fn}({self.args(depth, 0, 3)})"

    def method_call(self, depth):
        method = self.pick(VALUE_METHODS + METHODS)
        return f"{self.postfix_base(depth)}.{method}({self.args(depth, 0, 2)})"

    def postfix_base(self, depth):
        if self.chance(0.6):
            return self.pick(VARS + ["this"] if self.in_method else VARS)
        return self.pick([self.list_lit, self.paren, self.call, self.new_obj])(depth)

    def index(self, depth):
        return f"{self.postfix_base(depth)}[{self.expr(depth)}]"

    def field(self, depth):
        return f"{self.postfix_base(depth)}.{self.pick(FIELDS)}"

    def list_lit(self, depth):
        return f"[{self.args(depth, 0, 4)}]"

    def dict_lit(self, depth):
        if self.in_fstring:  # a `}` inside would end the f-string's code
            return self.list_lit(depth)
        entries = []
        for _ in range(self.rng.randint(0, 3)):
            key = self.pick(['"k"', '"a"', '"n"', "1", self.expr(depth)])
            entries.append(f"{key}: {self.expr(depth)}")
        return "{" + ", ".join(entries) + "}"

    def new_obj(self, depth):
        name = self.pick(CLASSES)
        if self.chance(0.5):
            return f"new {name}({self.args(depth, 0, 2)})"
        return f"{name}({self.args(depth, 0, 2)})"

    def template_use(self, depth):
        name = self.pick(TEMPLATES)
        if self.chance(0.3):
            return f"{name}!*{self.list_lit(depth)}" if self.chance(0.7) else f"{name}!*{self.pick(VARS)}"
        return f"{name}!({self.args(depth, 0, 3)})"

    def fstring(self, depth):
        if self.in_fstring:
            return self.literal()
        self.in_fstring = True
        try:
            parts = []
            for _ in range(self.rng.randint(1, 3)):
                if self.chance(0.4):
                    parts.append(self.pick(["x=", " ", "é", "ab", ": "]))
                parts.append("{" + self.expr(depth) + "}")
        finally:
            self.in_fstring = False
        return 'f"' + "".join(parts) + '"'

    def concat_chain(self, depth):
        pieces = [self.expr(depth) for _ in range(self.rng.randint(2, 4))]
        return " + ".join(pieces)

    def assign_expr(self, depth):
        return f"({self.pick(VARS)} = {self.expr(depth)})"

    # Statements -------------------------------------------------------------------

    def block(self, depth, count=None):
        count = self.rng.randint(1, 4) if count is None else count
        return self.sequence(self.stmt(depth) for _ in range(count))

    @staticmethod
    def sequence(statements):
        """Statements one after the other. Line breaks mean nothing to the parser, so an
        expression statement followed by one that starts with `[`, `(`, `-` or `!` would
        continue it: such a pair is parted by a `;`."""
        out = []
        for text in statements:
            if out and text.lstrip()[:1] in ("[", "(", "-", "!", "{") and \
                    not out[-1].rstrip().endswith(";") and Generator.is_simple(out[-1]):
                out[-1] = out[-1].rstrip() + ";"
            out.append(text)
        return " ".join(out)

    @staticmethod
    def is_simple(text):
        """Whether a statement ends in an expression (so a `;` may follow it)."""
        first = text.split(None, 1)[0] if text.strip() else ""
        if first in ("if", "while", "loop", "for", "try", "func", "class", "model", "kestrin"):
            return False
        if first == "let" and " while " in text and text.startswith("let w_"):
            return False
        # A shorthand function with a braced body.
        return not re.match(r"^[A-Za-z_]\w*\([^()]*\)( -> int)? \{", text)

    def stmt(self, depth=3):
        choices = [
            (8, self.let_stmt), (7, self.assign_stmt), (3, self.index_assign),
            (3, self.field_assign), (6, self.expr_stmt), (5, self.print_stmt),
            (3, self.append_stmt), (2, self.inplace_update), (1, self.new_names),
        ]
        if depth > 0:
            choices += [
                (4, self.if_stmt), (2, self.while_stmt), (2, self.loop_stmt),
                (2, self.for_stmt), (3, self.for_in_stmt), (3, self.try_stmt),
                (3, self.func_decl), (2, self.class_decl), (1, self.model_decl),
                (1, self.template_decl), (2, self.shared_site),
            ]
        if self.in_function:
            choices.append((3, self.return_stmt))
            if depth > 0:
                choices.append((1, self.loop_forever))
        return self.weighted(choices)(depth)

    def end(self):
        return self.pick([" ", "; ", "\n"])

    def let_stmt(self, depth):
        name = self.pick(VARS)
        keyword = self.pick(["let", "let", "let", "mut", "var"])
        typed = self.pick(["", "", f"{self.pick(['int', 'string'])} ", ])
        after = self.pick(["", "", ": int"])
        if self.chance(0.1):
            return f"{keyword} {typed}{name}{after};"
        return f"{keyword} {typed}{name}{after} = {self.expr(depth)}{self.end()}"

    def assign_stmt(self, depth):
        # A method may rebind `this`, or the caller's variable that holds the receiver.
        target = "this" if self.in_method and self.chance(0.2) else self.pick(VARS)
        return f"{target} = {self.expr(depth)}{self.end()}"

    def append_stmt(self, depth):
        name = self.pick(["s", "a", "xs", "b"])
        return f"{name} = {name} + {self.expr(1)} + {self.expr(1)}{self.end()}"

    def inplace_update(self, depth):
        """An update of a container element or a string that the interpreter may do in
        place, sometimes with another holder of the same value."""
        target = self.pick(["xs[0]", "xs[-1]", 'd["k"]', "d[k]", "v0[0]", "this.n", "p.x"])
        if self.chance(0.3):
            return f"let t0 = s s = s + {self.expr(1)} t0 = t0 + {self.expr(1)}{self.end()}"
        return f"{target} = {target} + {self.expr(1)}{self.end()}"

    def new_names(self, depth):
        """Names never seen before: the variable cells grow, also in the middle of a call."""
        return " ".join(f"let {self.fresh('q_')} = {self.expr(1)}"
                        for _ in range(self.rng.randint(1, 6))) + self.end()

    def shared_site(self, depth):
        """One call site that meets objects of several classes, templates and kinds."""
        items = ", ".join(self.pick([f"new {self.pick(CLASSES)}({self.args(1, 0, 1)})",
                                     f"{self.pick(TEMPLATES)}!({self.args(1, 0, 1)})",
                                     f"{self.pick(CLASSES)}()", self.pick(VARS), '"str"',
                                     "[1]", '{"k": 2}'])
                          for _ in range(self.rng.randint(2, 4)))
        use = self.pick([f"o.{self.pick(METHODS + VALUE_METHODS)}({self.args(1, 0, 2)})",
                         f"o.{self.pick(FIELDS)}", f"o.{self.pick(FIELDS)} = {self.expr(1)}",
                         f"{self.pick(FUNCS)}(o)", "o[0]"])
        return (f"for o in [{items}] {{ try {{ print({use}) }} catch (e) {{ print(e) }} }} ")

    def index_assign(self, depth):
        return f"{self.pick(VARS)}[{self.expr(1)}] = {self.expr(depth)}{self.end()}"

    def field_assign(self, depth):
        return f"{self.postfix_base(1)}.{self.pick(FIELDS)} = {self.expr(depth)}{self.end()}"

    def expr_stmt(self, depth):
        fn = self.pick([self.call, self.builtin_call, self.method_call, self.template_use,
                        self.new_obj, self.module_call])
        return f"{fn(depth)}{self.end()}"

    def print_stmt(self, depth):
        if self.chance(0.3):
            return f">> {self.expr(depth)}{self.end()}"
        return f"print({self.args(depth, 0, 3)}){self.end()}"

    def return_stmt(self, depth):
        if self.chance(0.15):
            return "return; "
        return f"return {self.expr(depth)}{self.end()}"

    def if_stmt(self, depth):
        out = f"if {self.expr(2)} {{ {self.block(depth - 1)} }}"
        for _ in range(self.rng.randint(0, 2)):
            kw = self.pick(["elif", "else if"])
            out += f" {kw} {self.expr(2)} {{ {self.block(depth - 1)} }}"
        if self.chance(0.5):
            out += f" else {{ {self.block(depth - 1)} }}"
        return out + " "

    def bound(self):
        return self.pick(["0", "1", "2", "3", "4"])

    def while_stmt(self, depth):
        w = self.fresh("w_")
        return (f"let {w} = 0 while {w} < {self.bound()} {{ {self.block(depth - 1)} "
                f"{w} = {w} + 1 }} ")

    def loop_stmt(self, depth):
        # A pool name as the counter may be reset by the body: the loop then never ends.
        var = self.pick(["i", "k", "n", "x"]) if self.chance(0.3) else self.fresh("l_")
        return f"loop {var} in 0..{self.bound()} {{ {self.block(depth - 1)} }} "

    def for_stmt(self, depth):
        w = self.fresh("c_")
        return (f"for (let {w} = 0; {w} < {self.bound()}; {w} = {w} + 1) "
                f"{{ {self.block(depth - 1)} }} ")

    def for_in_stmt(self, depth):
        var = self.pick(["x", "i", "k", "s", "a"])
        iterable = self.pick([self.list_lit(1), self.pick(VARS), '"abç"', '{"a": 1, "b": 2}',
                              f"range({self.bound()})"])
        return f"for {var} in {iterable} {{ {self.block(depth - 1)} }} "

    def loop_forever(self, depth):
        return f"loop {{ {self.block(depth - 1)} return {self.expr(1)} }} "

    def try_stmt(self, depth):
        catch = self.pick(["catch (e)", "catch e", "catch", "catch ()", "catch (x)"])
        return f"try {{ {self.block(depth - 1)} }} {catch} {{ {self.block(depth - 1)} }} "

    def params(self, names=PARAMS, typed="after"):
        """A parameter list; `func` writes a type before the name, the short forms,
        models and templates after it."""
        count = self.rng.randint(0, 3)
        ps = [self.pick(names) for _ in range(count)]
        if self.chance(0.2) and ps:
            t = self.pick(["int", "string"])
            ps[0] = f"{t} {ps[0]}" if typed == "before" else f"{ps[0]}: {t}"
        return ", ".join(ps)

    def body(self, depth):
        self.in_function += 1
        try:
            statements = []
            for _ in range(self.rng.randint(1, 4)):
                stmt = self.stmt(depth - 1)
                if self.chance(0.3):  # the rest of the body still runs when it fails
                    stmt = f"try {{ {stmt} }} catch {{ }}"
                statements.append(stmt)
            return self.sequence(statements)
        finally:
            self.in_function -= 1

    def func_decl(self, depth):
        name = self.pick(FUNCS)
        form = self.rng.randint(0, 3)
        if form == 0:
            # Recursion guarded by a counting parameter.
            self.declared_funcs.append(name)
            return (f"func {name}(n, a) {{ if n <= 0 {{ return a }} {self.body(depth)} "
                    f"return {name}(n - 1, {self.expr(1)}) }} ")
        params = self.params(typed="before" if form == 3 else "after")
        body = self.body(depth)
        self.declared_funcs.append(name)
        if form == 1:
            self.in_function += 1
            value = self.expr(2)
            self.in_function -= 1
            return f"{name}({params}) => {value}{self.end()}"
        if form == 2:
            return f"{name}({params}) -> int {{ {body} }} "
        return f"func {name}({params}) {{ {body} }} "

    def class_decl(self, depth):
        name = self.pick(CLASSES)
        members = []
        for _ in range(self.rng.randint(0, 3)):
            members.append(f"let {self.pick(FIELDS)}" +
                           (f" = {self.expr(1)}" if self.chance(0.6) else "") + self.end())
        self.in_method = True
        try:
            for _ in range(self.rng.randint(0, 3)):
                method = self.pick(METHODS + ["init", "constructor"])
                members.append(f"func {method}({self.params(typed='before')}) {{ {self.body(depth)} }} ")
        finally:
            self.in_method = False
        self.rng.shuffle(members)
        return f"class {name} {{ {' '.join(members)} }} "

    def model_decl(self, depth):
        name = self.pick(CLASSES)
        members = []
        for _ in range(self.rng.randint(0, 3)):
            members.append(f"{self.pick(FIELDS)} = {self.expr(1)}{self.pick([' ', '; '])}")
        self.in_method = True
        try:
            for _ in range(self.rng.randint(0, 3)):
                members.append(f"{self.pick(METHODS)}({self.params()}) {{ {self.body(depth)} }} ")
        finally:
            self.in_method = False
        return f"model {name} {{ {' '.join(members)} }} "

    def template_decl(self, depth):
        name = self.pick(TEMPLATES)
        fields = [f"{self.pick(FIELDS + PARAMS[:5])}: {self.expr(2)}"
                  for _ in range(self.rng.randint(0, 4))]
        sep = self.pick([", ", "; ", " "])
        return f"kestrin {name}({self.params(PARAMS[:5])}) {{ {sep.join(fields)} }} "

    def prelude(self):
        values = {"a": "1", "b": '"b"', "c": "2.5", "n": "3", "s": '"s"', "xs": "[1, 2, 3]",
                  "d": '{"k": 1, "a": [2]}', "x": "0", "i": "0", "k": '"k"', "p": "null",
                  "v0": "[]", "v1": "{}", "q0": "0", "o": "null"}
        names = [v for v in VARS if self.chance(0.97)]
        return " ".join(f"let {v} = {values[v]}" for v in names)

    def declaration(self):
        return self.pick([self.func_decl, self.func_decl, self.class_decl, self.model_decl,
                          self.template_decl])(2)

    def program(self):
        parts = []
        if self.chance(0.9):
            parts.append(self.prelude())
        parts += [self.declaration() for _ in range(self.rng.randint(0, 5))]
        for _ in range(self.rng.randint(3, 14)):
            stmt = self.stmt(self.rng.randint(1, 3))
            if self.chance(0.9):
                # Later statements still run when this one fails.
                stmt = f"try {{ {stmt} }} catch (e) {{ {self.pick(['', 'print(e)', '>> e'])} }}"
            parts.append(stmt)
        if self.chance(0.1):
            # Many new names at once, then calls: the variable cells grow mid-run.
            names = " ".join(f"let q{j} = {j}" for j in range(self.rng.randint(3, 12)))
            parts.insert(self.rng.randint(0, len(parts)), names)
        if self.chance(0.03):
            parts.append(f"exit({self.pick(['0', '1', '2', '3', '42'])})")
        return self.sequence(parts) + "\n"


# ---------------------------------------------------------------------------------------
# Mutations of the test scripts


class Mutator:
    def __init__(self, rng, scripts, generator_factory):
        self.rng = rng
        self.scripts = scripts
        self.new_generator = generator_factory
        pool = set()
        for _, tokens in scripts:
            pool.update(t for t in tokens if len(t) < 40)
        pool.update(["let", "func", "class", "model", "kestrin", "return", "if", "else",
                     "while", "loop", "for", "in", "try", "catch", "new", "this", "!", "!*",
                     "{", "}", "(", ")", "[", "]", ",", ";", "=", "..", "=>", "->", ">>"])
        self.pool = sorted(t for t in pool if not is_excluded_word(t))

    def mutate(self):
        rng = self.rng
        _, tokens = rng.choice(self.scripts)
        tokens = list(tokens)
        for _ in range(rng.randint(1, 6)):
            if not tokens:
                break
            op = rng.randint(0, 6)
            i = rng.randrange(len(tokens))
            span = rng.randint(1, min(8, len(tokens) - i))
            if op == 0:
                del tokens[i:i + span]
            elif op == 1:
                tokens[i:i] = tokens[i:i + span]
            elif op == 2:
                j = rng.randrange(len(tokens))
                tokens[i], tokens[j] = tokens[j], tokens[i]
            elif op == 3:
                tokens[i] = rng.choice(self.pool)
            elif op == 4:
                tokens.insert(i, rng.choice(self.pool))
            elif op == 5:
                _, other = rng.choice(self.scripts)
                cut = rng.randrange(len(other))
                tokens = tokens[:i] + list(other[cut:cut + rng.randint(5, 200)])
            else:
                gen = self.new_generator()
                stmt = gen.stmt(2)
                ends = [k + 1 for k, t in enumerate(tokens) if t in ("}", ";")] or [0]
                at = rng.choice(ends)
                tokens[at:at] = tokenize(stmt)
        return tokens


# ---------------------------------------------------------------------------------------
# Running one program and judging what happened

ERROR_LINE = re.compile(r"^Error in " + re.escape(PROGRAM_NAME) + r": [^\n]*\n$")
SIGNAL_NAMES = {getattr(signal, n): n for n in dir(signal) if n.startswith("SIG") and "_" not in n}


def sanitizer_env(base):
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "LANG": "C.UTF-8",
        "HOME": str(base / "home"),
        "TMPDIR": str(base / "tmp"),
        # Values are reference counted, so a container that holds itself is never
        # freed, by design; leaks are reported only by a run with --leaks.
        "ASAN_OPTIONS": "detect_leaks=0:allocator_may_return_null=1:exitcode=86:"
                        "handle_abort=1:symbolize=1:print_summary=1",
        "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1:exitcode=87",
        "LSAN_OPTIONS": "exitcode=88",
    }
    return env


class Outcome:
    def __init__(self, code, stderr, detector_log, elapsed, timed_out, out_of_memory):
        self.code = code
        self.stderr = stderr
        self.detector_log = detector_log
        self.elapsed = elapsed
        self.timed_out = timed_out
        self.out_of_memory = out_of_memory
        self.kind = None
        self.key = None


def rss_bytes(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) * 1024
    except (OSError, ValueError):
        pass
    return 0


def read_capped(path, cap=1 << 20):
    try:
        with open(path, "rb") as f:
            return f.read(cap).decode("utf-8", "replace")
    except OSError:
        return ""


# The interpreter runs on a thread with a 1 GiB stack; memcheck spends about seven
# seconds setting up the shadow of such a stack, far more than most programs take. Under
# valgrind a preloaded library cuts the requested size down (the interpreter reads the
# size it got, so its depth checks still hold, at a smaller depth).
STACK_CAP_SOURCE = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdlib.h>
int pthread_attr_setstacksize(pthread_attr_t* attr, size_t size) {
    static int (*real)(pthread_attr_t*, size_t);
    if (!real) real = (int (*)(pthread_attr_t*, size_t))dlsym(RTLD_NEXT, "pthread_attr_setstacksize");
    const char* cap = getenv("KESTRIN_FUZZ_STACK_MB");
    size_t limit = (size_t)(cap ? atol(cap) : 128) << 20;
    return real(attr, size > limit ? limit : size);
}
"""


def stack_cap_library():
    lib = OUT_DIR / "stack_cap.so"
    source = OUT_DIR / "stack_cap.c"
    if not lib.exists() or source.read_text() != STACK_CAP_SOURCE:
        source.write_text(STACK_CAP_SOURCE)
        subprocess.run(["cc", "-shared", "-fPIC", "-O1", str(source), "-o", str(lib), "-ldl"],
                       check=True)
    return lib


class Runner:
    def __init__(self, exe, valgrind, timeout, mem_bytes, leaks, work_root, stack_mb=0):
        self.exe = str(Path(exe).resolve())
        self.valgrind = valgrind
        self.timeout = timeout
        self.mem_bytes = mem_bytes
        self.leaks = leaks
        self.work_root = work_root
        self.stack_mb = stack_mb
        self.preload = str(stack_cap_library()) if stack_mb else None

    @property
    def detector(self):
        return "valgrind" if self.valgrind else "sanitizers"

    def command(self, folder):
        cmd = [self.exe, PROGRAM_NAME]
        if self.valgrind:
            cmd = ["valgrind", "--error-exitcode=99", "--leak-check=no", "--track-origins=no",
                   f"--log-file={folder / 'valgrind.log'}", "--"] + cmd
        return cmd

    def run(self, text):
        folder = Path(tempfile.mkdtemp(prefix="run-", dir=self.work_root))
        try:
            return self.run_in(folder, text)
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def run_in(self, folder, text):
        (folder / "home").mkdir()
        (folder / "tmp").mkdir()
        (folder / PROGRAM_NAME).write_text(text, encoding="utf-8")
        env = sanitizer_env(folder)
        if self.leaks:
            env["ASAN_OPTIONS"] = env["ASAN_OPTIONS"].replace("detect_leaks=0", "detect_leaks=1")
        if self.preload:
            env["LD_PRELOAD"] = self.preload
            env["KESTRIN_FUZZ_STACK_MB"] = str(self.stack_mb)
        err_path = folder / "stderr"
        start = time.monotonic()
        timed_out = out_of_memory = False
        with open(err_path, "wb") as err:
            proc = subprocess.Popen(self.command(folder), cwd=folder, env=env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=err, start_new_session=True)
            while True:
                try:
                    proc.wait(timeout=0.02 if time.monotonic() - start < 0.5 else 0.1)
                    break
                except subprocess.TimeoutExpired:
                    pass
                if time.monotonic() - start > self.timeout:
                    timed_out = True
                elif rss_bytes(proc.pid) > self.mem_bytes:
                    out_of_memory = True
                if timed_out or out_of_memory:
                    try:
                        os.killpg(proc.pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
                    proc.wait()
                    break
        log = read_capped(folder / "valgrind.log") if self.valgrind else ""
        outcome = Outcome(proc.returncode, read_capped(err_path), log,
                          time.monotonic() - start, timed_out, out_of_memory)
        judge(outcome, text, self.valgrind)
        return outcome


# Frames of the sanitizer runtime, the allocator and the C library say nothing about
# where the fault is; they are skipped when a report is keyed.
SKIP_FRAME = re.compile(r"^(__asan|__interceptor|__sanitizer|__ubsan|__lsan|_?_?libc|malloc|"
                        r"free|calloc|realloc|operator new|operator delete|mem(cpy|move|set|cmp)|"
                        r"str(len|cmp|ncmp)|abort|raise|__GI_|_start|start_thread|clone|"
                        r"vgPlain|_vgr|__cxa|std::terminate|__gnu_cxx::__verbose|"
                        r"std::allocator|std::__new_allocator|__gnu_cxx::new_allocator|"
                        r"std::_Vector_base)")


def frame_names(lines, pattern, limit=3):
    names = []
    for line in lines:
        m = pattern.search(line)
        if not m:
            if names and not line.strip():
                break
            continue
        name = m.group(1).replace("(anonymous namespace)", "{anonymous}")
        while re.search(r"<[^<>]+>", name):  # template arguments, innermost first
            name = re.sub(r"<[^<>]+>", "<>", name)
        name = re.sub(r"\(.*", "", name).strip()
        if SKIP_FRAME.match(name):
            continue
        names.append(name)
        if len(names) == limit:
            break
    return names


ASAN_FRAME = re.compile(r"^\s*#\d+ 0x[0-9a-f]+ in (.+?)(?: /| \(|$)")
VG_FRAME = re.compile(r"^==\d+==\s+(?:at|by) 0x[0-9A-F]+: (.+?)(?: \(|$)")


def exit_codes_asked(text):
    """The exit codes a program may end with by calling exit: None when any may be."""
    codes = {0}
    for m in re.finditer(r"\bexit\s*\(([^()]*)\)", text):
        arg = m.group(1).strip()
        if not arg:
            continue
        if re.fullmatch(r"-?[0-9]+", arg):
            codes.add(int(arg) & 0xFF)
        else:
            return None
    return codes


def plainly_ends(text):
    """A program with no loop and no function, method or template that could recurse."""
    tokens = tokenize(text)
    if set(tokens) & {"while", "loop", "for", "func", "model", "kestrin", "=>", "->"}:
        return False
    # A shorthand declaration: a name, its parenthesised parameters and a brace.
    for i, tok in enumerate(tokens[:-1]):
        if tok[:1].isalpha() and tok not in ("if", "elif") and tokens[i + 1] == "(":
            depth = 0
            for j in range(i + 1, len(tokens)):
                depth += {"(": 1, ")": -1}.get(tokens[j], 0)
                if depth == 0:
                    if j + 1 < len(tokens) and tokens[j + 1] == "{":
                        return False
                    break
    return True


def judge(o, text, valgrind):
    """Sets o.kind (None for no finding) and o.key, the text findings are told apart by."""
    err = o.stderr
    lines = err.splitlines()
    if o.timed_out:
        if plainly_ends(text):
            o.kind, o.key = "hang", "hang"
        return
    if o.out_of_memory:
        return
    if valgrind:
        vg_lines = o.detector_log.splitlines()
        m = re.search(r"ERROR SUMMARY: (\d+) errors", o.detector_log)
        if o.code == 99 or (m and int(m.group(1)) > 0) or "Process terminating" in o.detector_log:
            head = ""
            for line in vg_lines:
                body = re.sub(r"^==\d+==\s*", "", line)
                if re.match(r"(Invalid |Conditional jump|Use of uninitialised|Mismatched|"
                            r"Syscall param|Source and destination|Argument |Process terminating|"
                            r"Jump to the invalid|.*uninitialised)", body):
                    head = re.sub(r"\d+", "N", body)
                    start = vg_lines.index(line)
                    break
            else:
                start = 0
            if head or o.code == 99:
                frames = frame_names(vg_lines[start:], VG_FRAME)
                o.kind = "valgrind"
                o.key = " | ".join([head or "error"] + frames)
                return
    m = re.search(r"ERROR: (AddressSanitizer|LeakSanitizer): ([\w-]+)", err)
    if m:
        start = next(i for i, l in enumerate(lines) if "ERROR: " + m.group(1) in l)
        frames = frame_names(lines[start:], ASAN_FRAME)
        o.kind = "asan-" + m.group(2) if m.group(1) == "AddressSanitizer" else "leak"
        o.key = " | ".join([m.group(2)] + frames)
        return
    m = re.search(r"^(\S+?:\d+):\d+: runtime error: (.*)$", err, re.M)
    if m:
        start = next(i for i, l in enumerate(lines) if "runtime error:" in l)
        frames = frame_names(lines[start:], ASAN_FRAME)
        o.kind = "ubsan"
        o.key = " | ".join([m.group(1).split("/")[-1], re.sub(r"-?\d+", "N", m.group(2))] + frames)
        return
    if "terminate called" in err:
        o.kind = "terminate"
        o.key = re.sub(r"\d+", "N", next(l for l in lines if "terminate called" in l))
        return
    if o.code < 0:
        o.kind = "signal"
        o.key = SIGNAL_NAMES.get(-o.code, str(-o.code))
        return
    allowed = exit_codes_asked(text)
    asked_exit = allowed is None or len(allowed) > 1
    if o.code not in (0, 1) and allowed is not None and o.code not in allowed:
        o.kind = "exit-code"
        o.key = f"exit {o.code}: " + (lines[0][:80] if lines else "")
        return
    if err and not (o.code == 1 and ERROR_LINE.match(err)):
        o.kind = "stderr"
        first = lines[0] if lines else err
        o.key = re.sub(r"\d+", "N", re.sub(r"'[^']*'|\"[^\"]*\"", "Q", first))[:100]
        return
    if o.code == 1 and not err and not asked_exit:
        o.kind, o.key = "silent-failure", "exit 1 without a message"


# ---------------------------------------------------------------------------------------
# Reduction


def same_failure(reference):
    """Whether a run fails the way `reference` did: the same kind and the same top frame."""
    head = reference.key.split(" | ")[:2]

    def check(outcome):
        return outcome.kind == reference.kind and outcome.key.split(" | ")[:2] == head
    return check


def reduce_tokens(tokens, runner, reference, budget_runs=1500, budget_seconds=900):
    """Removes chunks of tokens, large ones first, for as long as the program still fails
    the same way (a plain delta-debugging pass over the complements)."""
    keeps = same_failure(reference)
    started = time.monotonic()
    runs = 0

    def still_fails(candidate):
        nonlocal runs
        if not candidate or not safe_to_run(candidate):
            return False
        runs += 1
        o = runner.run(join_tokens(candidate))
        return o.kind is not None and keeps(o)

    chunk = max(1, len(tokens) // 2)
    while chunk >= 1:
        i = 0
        progress = False
        while i < len(tokens):
            if runs >= budget_runs or time.monotonic() - started > budget_seconds:
                return tokens, runs
            candidate = tokens[:i] + tokens[i + chunk:]
            if still_fails(candidate):
                tokens = candidate
                progress = True
            else:
                i += chunk
        if not progress:
            chunk //= 2
    return tokens, runs


# ---------------------------------------------------------------------------------------
# The fuzzing loop


class Findings:
    def __init__(self, folder):
        self.folder = folder
        self.lock = threading.Lock()
        self.seen = {}
        folder.mkdir(parents=True, exist_ok=True)
        for d in folder.iterdir():
            meta = d / "finding.json"
            if meta.exists():
                info = json.loads(meta.read_text())
                self.seen[info["id"]] = info

    @staticmethod
    def ident(outcome, runner):
        digest = hashlib.sha1(f"{runner.detector}\n{outcome.kind}\n{outcome.key}".encode())
        return f"{outcome.kind}-{digest.hexdigest()[:10]}"

    def claim(self, outcome, runner):
        """True for the first report of a finding, False for one already known (whose count
        goes up)."""
        ident = self.ident(outcome, runner)
        with self.lock:
            if ident in self.seen:
                self.seen[ident]["count"] = self.seen[ident].get("count", 1) + 1
                self.write_meta(self.seen[ident])
                return None
            info = {"id": ident, "kind": outcome.kind, "key": outcome.key, "count": 1,
                    "exe": runner.exe, "detector": runner.detector, "code": outcome.code}
            self.seen[ident] = info
            (self.folder / ident).mkdir(exist_ok=True)
            self.write_meta(info)
            return info

    def write_meta(self, info):
        (self.folder / info["id"] / "finding.json").write_text(json.dumps(info, indent=2) + "\n")

    def save(self, info, name, text):
        (self.folder / info["id"] / name).write_text(text, encoding="utf-8")


def reproduce_command(runner):
    env = sanitizer_env(Path("$PWD"))
    prefix = "" if runner.valgrind else (f"ASAN_OPTIONS={env['ASAN_OPTIONS']} "
                                         f"UBSAN_OPTIONS={env['UBSAN_OPTIONS']} ")
    tool = "valgrind --error-exitcode=99 " if runner.valgrind else ""
    if runner.preload:
        prefix += f"LD_PRELOAD={runner.preload} KESTRIN_FUZZ_STACK_MB={runner.stack_mb} "
    return f"{prefix}{tool}{runner.exe} {PROGRAM_NAME} < /dev/null"


def record(findings, runner, outcome, text, minimise, log):
    info = findings.claim(outcome, runner)
    if info is None:
        return
    findings.save(info, "program.ks", text)
    findings.save(info, "stderr.txt", outcome.stderr + ("\n--- valgrind ---\n" + outcome.detector_log
                                                       if runner.valgrind else ""))
    log(f"FINDING {info['id']}: {outcome.key}")
    if minimise:
        tokens, runs = reduce_tokens(tokenize(text), runner, outcome)
        small = pretty_tokens(tokens)
        final = runner.run(small)
        if not (final.kind and same_failure(outcome)(final)):
            small = join_tokens(tokens)
            final = runner.run(small)
        findings.save(info, "minimal.ks", small)
        findings.save(info, "minimal.stderr.txt",
                      final.stderr + ("\n--- valgrind ---\n" + final.detector_log
                                      if runner.valgrind else ""))
        info["minimal_tokens"] = len(tokens)
        info["reduction_runs"] = runs
        info["command"] = reproduce_command(runner)
        with findings.lock:
            findings.write_meta(info)
        log(f"  reduced to {len(tokens)} tokens in {runs} runs: {small.strip()[:200]}")


class Stats:
    def __init__(self):
        self.lock = threading.Lock()
        self.counts = {}

    def add(self, exe, what):
        with self.lock:
            per = self.counts.setdefault(exe, {})
            per[what] = per.get(what, 0) + 1


def outcome_name(o):
    if o.kind:
        return "finding"
    if o.timed_out:
        return "timeout"
    if o.out_of_memory:
        return "memory"
    return "exit0" if o.code == 0 else f"exit{o.code}"


def keep_sample(folder, text, keep=30):
    """Keeps the program of a run that was killed, the last few of each kind, to look at."""
    folder.mkdir(parents=True, exist_ok=True)
    name = hashlib.sha1(text.encode()).hexdigest()[:12] + ".ks"
    (folder / name).write_text(text, encoding="utf-8")
    old = sorted(folder.iterdir(), key=lambda p: p.stat().st_mtime)[:-keep]
    for path in old:
        path.unlink(missing_ok=True)


def worker(index, args, runners, scripts, findings, stats, stop_at, log):
    rng = random.Random(f"{args.seed}-{index}")
    mutator = Mutator(rng, scripts, lambda: Generator(rng)) if scripts else None
    n = 0
    while time.monotonic() < stop_at:
        n += 1
        if mutator and rng.random() < args.mutate:
            tokens = mutator.mutate()
            source = "mutate"
        else:
            tokens = tokenize(Generator(rng).program())
            source = "generate"
        if not safe_to_run(tokens):
            continue
        text = join_tokens(tokens)
        for runner in runners:
            if time.monotonic() >= stop_at:
                break
            o = runner.run(text)
            stats.add(runner.exe, outcome_name(o))
            stats.add(runner.exe, source)
            if o.kind:
                record(findings, runner, o, text, not args.no_minimise, log)
            elif o.timed_out or o.out_of_memory:
                keep_sample(OUT_DIR / ("timeouts" if o.timed_out else "memory"), text)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--exe", action="append", help="kestrin executable (repeatable); "
                    "default build-fuzz-asan/kestrin")
    ap.add_argument("--minutes", type=float, default=5.0, help="how long to run")
    ap.add_argument("--workers", type=int, default=3, help="programs run at once")
    ap.add_argument("--seed", default=str(int(time.time())), help="seed of the random programs")
    ap.add_argument("--valgrind", action="store_true", help="run the executable under valgrind")
    ap.add_argument("--timeout", type=float, help="seconds per program (5, or 60 under valgrind)")
    ap.add_argument("--memory-mb", type=int, default=1536, help="resident memory limit per program")
    ap.add_argument("--stack-mb", type=int, help="cap on the interpreter's stack (128 under "
                    "valgrind, where a big stack costs seconds per run; 0 leaves it alone)")
    ap.add_argument("--mutate", type=float, default=0.4, help="share of programs mutated from tests/scripts")
    ap.add_argument("--leaks", action="store_true", help="report leaks (LeakSanitizer)")
    ap.add_argument("--no-minimise", action="store_true", help="save findings without reducing them")
    ap.add_argument("--findings", type=Path, default=OUT_DIR / "findings")
    ap.add_argument("--check", nargs="+", metavar="FILE", help="run these programs once each and "
                    "print the judgement (exit 1 when any is a finding)")
    ap.add_argument("--print-program", action="store_true", help="print one generated program and stop")
    args = ap.parse_args()

    if args.print_program:
        print(Generator(random.Random(args.seed)).program(), end="")
        return 0
    exes = args.exe or [str(ROOT / "build-fuzz-asan" / "kestrin")]
    timeout = args.timeout or (60.0 if args.valgrind else 5.0)
    work_root = OUT_DIR / "runs"
    work_root.mkdir(parents=True, exist_ok=True)
    stack_mb = args.stack_mb if args.stack_mb is not None else (128 if args.valgrind else 0)
    runners = [Runner(e, args.valgrind, timeout, args.memory_mb << 20, args.leaks, work_root,
                      stack_mb) for e in exes]

    if args.check:
        bad = 0
        for path in args.check:
            text = Path(path).read_text(encoding="utf-8")
            for r in runners:
                o = r.run(text)
                verdict = f"FINDING {o.kind}: {o.key}" if o.kind else "ok"
                print(f"{path} [{r.detector} {r.exe}] exit {o.code} in {o.elapsed:.2f}s: {verdict}")
                if o.stderr.strip():
                    print("  stderr: " + o.stderr.strip().replace("\n", "\n          ")[:2000])
                bad += o.kind is not None
        return 1 if bad else 0

    scripts = load_scripts()
    findings = Findings(args.findings)
    stats = Stats()
    log_lock = threading.Lock()
    log_path = OUT_DIR / "fuzz.log"

    def log(message):
        line = f"[{time.strftime('%H:%M:%S')}] {message}"
        with log_lock:
            print(line, flush=True)
            with open(log_path, "a", encoding="utf-8") as f:
                f.write(line + "\n")

    started = time.monotonic()
    stop_at = started + args.minutes * 60
    log(f"seed {args.seed}, {args.workers} workers, {args.minutes} min, {runners[0].detector}, "
        f"exe {', '.join(r.exe for r in runners)}, {len(scripts)} scripts to mutate")
    threads = [threading.Thread(target=worker, daemon=True,
                                args=(i, args, runners, scripts, findings, stats, stop_at, log))
               for i in range(args.workers)]
    for t in threads:
        t.start()
    while any(t.is_alive() for t in threads):
        for t in threads:
            t.join(timeout=60)
            if t.is_alive():
                break
        with stats.lock:
            log(f"{(time.monotonic() - started) / 60:.1f} min: {json.dumps(stats.counts)}")
    summary = {"seed": args.seed, "minutes": (time.monotonic() - started) / 60,
               "workers": args.workers, "detector": runners[0].detector,
               "counts": stats.counts, "findings": sorted(findings.seen)}
    log("done: " + json.dumps(summary))
    return 0


if __name__ == "__main__":
    sys.exit(main())
