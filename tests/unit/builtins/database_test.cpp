#include <string>
#include <thread>
#include <vector>

#include "common/temp_dir.h"
#include "common/values.h"

namespace kestrin {
namespace {

using namespace kestrin::testing;

std::string exec(std::string_view sql) { return describe(call("db_exec", {S(sql)})); }
std::string query(std::string_view sql) { return describe(call("db_query", {S(sql)})); }
std::string open(std::string_view path) { return describe(call("db_open", {S(path)})); }

// A fresh in-memory database as this thread's connection.
void open_memory() { ASSERT_EQ(open(":memory:"), "true"); }

// One SQL text for db_exec or db_query and the described result, run in order on
// one connection.
struct SqlCase {
    const char* builtin;
    std::string sql;
    std::string want;
};

void expect_sql(const std::vector<SqlCase>& cases) {
    for (const SqlCase& c : cases)
        EXPECT_EQ(describe(call(c.builtin, {S(c.sql)})), c.want) << c.builtin << ": " << c.sql;
}

// Runs setup SQL through db_exec, which must succeed with a change count.
void run_all(std::initializer_list<const char*> statements) {
    for (const char* sql : statements) {
        std::optional<Value> result = call("db_exec", {S(sql)});
        EXPECT_TRUE(result && result->is_int()) << sql << ": " << describe(result);
    }
}

// Runs `body` on a thread of its own, which starts without a connection.
template <class Body>
void on_new_thread(Body body) {
    std::thread t(body);
    t.join();
}

TEST(DatabaseBuiltins, WithoutAConnectionNothingRuns) {
    on_new_thread([] {
        EXPECT_EQ(exec("CREATE TABLE t(a)"), "\"HATA: once db_open cagir\"");
        EXPECT_EQ(query("SELECT 1"), "null");
    });
}

TEST(DatabaseBuiltins, OtherArgumentKindsAreNotHandled) {
    expect_cases({
        {"db_open", {I(1)}, "unhandled"},
        {"db_open", {}, "unhandled"},
        {"db_exec", {}, "unhandled"},
        {"db_exec", {N()}, "unhandled"},
        {"db_query", {L({})}, "unhandled"},
        {"db_query", {}, "unhandled"},
    });
}

TEST(DatabaseBuiltins, ExecReportsChangeCountsAndErrors) {
    open_memory();
    expect_sql({
        // The count is that of the last INSERT, UPDATE or DELETE, also after other kinds.
        {"db_exec", "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT)", "0"},
        {"db_exec", "INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c')", "3"},
        {"db_exec", "INSERT INTO t VALUES (4, 'd')", "1"},
        {"db_exec", "UPDATE t SET name = 'x' WHERE id < 4", "3"},
        {"db_exec", "CREATE INDEX t_name ON t(name)", "3"},
        {"db_exec", "DELETE FROM t WHERE id = 99", "0"},
        {"db_exec", "SELECT * FROM t", "\"HATA: Execute returned results - did you mean to call query?\""},
        {"db_exec", "INSERT INTO t VALUES (1, 'dup')", "\"HATA: UNIQUE constraint failed: t.id\""},
        {"db_exec", "SELEC 1", "\"HATA: near \"SELEC\": syntax error\""},
        {"db_exec", "INSERT INTO nope VALUES (1)", "\"HATA: no such table: nope\""},
        {"db_exec", "SELECT load_extension('x')", "\"HATA: no such function: load_extension\""},
        {"db_query", "SELECT count(*) AS n FROM t", "[{\"n\": 4}]"},
    });
}

// Texts without a statement run nothing: db_exec says so, db_query has no rows.
TEST(DatabaseBuiltins, TextsWithoutAStatement) {
    open_memory();
    for (std::string sql : {"", "   \n", "-- only a comment", "/* block */", ";", " ; ;"}) {
        EXPECT_EQ(exec(sql), "\"HATA: no SQL statement\"") << sql;
        EXPECT_EQ(query(sql), "[]") << sql;
    }
}

TEST(DatabaseBuiltins, StatementsWithParametersAreNotRun) {
    open_memory();
    exec("CREATE TABLE t(a)");
    EXPECT_EQ(describe(call("db_exec", {S("INSERT INTO t VALUES (?)"), I(5)})),
              "\"HATA: Wrong number of parameters passed to query. Got 0, needed 1\"");
    EXPECT_EQ(exec("SELECT ?1, :b, @c, $d"),
              "\"HATA: Wrong number of parameters passed to query. Got 0, needed 4\"");
    EXPECT_EQ(query("INSERT INTO t VALUES (?) RETURNING a"), "null");
    EXPECT_EQ(query("SELECT count(*) AS n FROM t"), "[{\"n\": 0}]");
}

// Kept as they are on purpose: only the first statement of a text runs; a RETURNING
// statement given to db_exec is reported as an error although it has inserted; a
// failing step in db_query hides behind the rows read before it.
TEST(DatabaseBuiltins, DeliberateQuirksStay) {
    open_memory();
    expect_sql({
        {"db_exec", "CREATE TABLE t(a); CREATE TABLE u(a)", "0"},
        {"db_query", "SELECT name FROM sqlite_schema", "[{\"name\": \"t\"}]"},
        {"db_exec", "INSERT INTO t VALUES (1); this is not SQL", "1"},
        {"db_exec", "INSERT INTO t VALUES (2) RETURNING a",
         "\"HATA: Execute returned results - did you mean to call query?\""},
        {"db_query", "SELECT a FROM t ORDER BY a", "[{\"a\": 1}, {\"a\": 2}]"},
        {"db_query", "INSERT INTO t VALUES (3), (4) RETURNING a * 10 AS b", "[{\"b\": 30}, {\"b\": 40}]"},
        {"db_query",
         "WITH RECURSIVE c(x) AS (VALUES (1) UNION ALL SELECT x + 1 FROM c WHERE x < 5) "
         "SELECT CASE WHEN x < 3 THEN x ELSE abs(-9223372036854775808) END AS v FROM c",
         "[{\"v\": 1}, {\"v\": 2}]"},
    });
}

TEST(DatabaseBuiltins, QueryConvertsEachStorageClass) {
    open_memory();
    expect_sql({
        {"db_query", "SELECT 1 AS a, 2.5 AS b, 'x' AS c, NULL AS d, X'00' AS e",
         "[{\"a\": 1, \"b\": 2.5, \"c\": \"x\", \"d\": null, \"e\": null}]"},
        {"db_query", "SELECT 9223372036854775807 AS big, -0.0 AS z, 1e300 * 1e300 AS inf",
         "[{\"big\": 9223372036854775807, \"z\": -0.0, \"inf\": inf}]"},
        // Names in column order; a later column of the same name replaces the earlier.
        {"db_query", "SELECT 2 AS b, 1 AS a, 3 AS b", "[{\"b\": 3, \"a\": 1}]"},
        {"db_query", "SELECT 1 + 1, 'ç' AS 'ş'", "[{\"1 + 1\": 2, \"ş\": \"ç\"}]"},
        {"db_query", "SELECT CAST(X'FF61' AS TEXT) AS t, CAST(X'610062' AS TEXT) AS n",
         "[{\"t\": \"\xEF\xBF\xBD" "a\", \"n\": \"a" + std::string(1, '\0') + "b\"}]"},
        {"db_query", "SELEC 1", "null"},
        {"db_query", "SELECT * FROM nope", "null"},
        {"db_query", "CREATE TABLE t(a)", "[]"},
        {"db_query", "INSERT INTO t VALUES (7)", "[]"},
        {"db_query", "SELECT a FROM t WHERE a > 100", "[]"},
        {"db_query", "SELECT a FROM t", "[{\"a\": 7}]"},
    });
}

TEST(DatabaseBuiltins, ExtensionsOfTheBuild) {
    open_memory();
    run_all({
        "CREATE VIRTUAL TABLE f5 USING fts5(body)",
        "INSERT INTO f5 VALUES ('apple banana'), ('apple cherry'), ('banana cherry')",
        "CREATE VIRTUAL TABLE f3 USING fts3(body)",
        "INSERT INTO f3 VALUES ('apple banana'), ('apple cherry'), ('banana cherry'), ('cherry date')",
        "CREATE VIRTUAL TABLE boxes USING rtree(id, min_x, max_x, min_y, max_y)",
        "INSERT INTO boxes VALUES (1, 0, 1, 0, 1), (2, 5, 6, 5, 6), (3, 0.5, 5.5, 0.5, 5.5)",
        "CREATE TABLE s(x)",
        "CREATE INDEX s_x ON s(x)",
        "INSERT INTO s SELECT value % 7 FROM json_each('[1,2,3,4,5,6,7,8,9,10]')",
        "ANALYZE",
    });
    expect_sql({
        {"db_query", "SELECT rowid AS id FROM f5 WHERE f5 MATCH 'banana NOT apple'", "[{\"id\": 3}]"},
        {"db_query", "SELECT rowid AS id FROM f5 WHERE f5 MATCH 'cherry' ORDER BY rowid",
         "[{\"id\": 2}, {\"id\": 3}]"},
        // The enhanced query syntax of FTS3: NOT and parentheses are operators, not words.
        {"db_query", "SELECT rowid AS id FROM f3 WHERE f3 MATCH 'apple NOT banana'", "[{\"id\": 2}]"},
        {"db_query", "SELECT rowid AS id FROM f3 WHERE f3 MATCH '(apple OR date) cherry' ORDER BY rowid",
         "[{\"id\": 2}, {\"id\": 4}]"},
        {"db_query", "SELECT id FROM boxes WHERE max_x >= 4 AND min_x <= 7 AND max_y >= 4 AND min_y <= 7 ORDER BY id",
         "[{\"id\": 2}, {\"id\": 3}]"},
        {"db_query", "SELECT count(*) > 0 AS pages FROM dbstat", "[{\"pages\": 1}]"},
        {"db_query", "SELECT count(*) > 0 AS samples FROM sqlite_stat4 WHERE idx = 's_x'", "[{\"samples\": 1}]"},
        {"db_query", "SELECT sqlite_compileoption_used('ENABLE_STAT4') AS stat4, "
                     "sqlite_compileoption_used('OMIT_LOAD_EXTENSION') AS no_load",
         "[{\"stat4\": 1, \"no_load\": 1}]"},
    });
}

TEST(DatabaseBuiltins, ForeignKeysAreEnforcedWithoutAPragma) {
    open_memory();
    expect_sql({
        {"db_query", "PRAGMA foreign_keys", "[{\"foreign_keys\": 1}]"},
        {"db_exec", "CREATE TABLE parent(id INTEGER PRIMARY KEY)", "0"},
        {"db_exec", "CREATE TABLE child(pid INTEGER REFERENCES parent(id))", "0"},
        {"db_exec", "INSERT INTO parent VALUES (1)", "1"},
        {"db_exec", "INSERT INTO child VALUES (1)", "1"},
        {"db_exec", "INSERT INTO child VALUES (2)", "\"HATA: FOREIGN KEY constraint failed\""},
        {"db_exec", "DELETE FROM parent", "\"HATA: FOREIGN KEY constraint failed\""},
    });
}

// The rest of the line after `label` in `text`, or "" when no line has it.
std::string line_after(const std::string& text, const std::string& label) {
    size_t at = text.find(label);
    if (at == std::string::npos) return "";
    at += label.size();
    return text.substr(at, text.find('\n', at) - at);
}

// The linked SQLite is the vendored one: its version is the one its README names.
TEST(DatabaseBuiltins, LinkedSqliteIsTheVendoredOne) {
    std::string readme = read_file(KESTRIN_SOURCE_DIR "/third_party/sqlite/README.md");
    std::string version = line_after(readme, "- SQLite version: ");
    std::string source_id = line_after(readme, "- Source id: ");
    ASSERT_NE(version, "");
    ASSERT_NE(source_id, "");
    open_memory();
    EXPECT_EQ(query("SELECT sqlite_version() AS v, sqlite_source_id() AS s"),
              "[{\"v\": \"" + version + "\", \"s\": \"" + source_id + "\"}]");
}

TEST(DatabaseBuiltins, FailedOpenKeepsTheCurrentConnection) {
    TempDir dir;
    write_file(dir / "not_a_db", "this is a plain text file, long enough to be read as a header......");
    open_memory();
    exec("CREATE TABLE kept(a)");
    std::string with_nul = (dir / "a").string() + std::string(1, '\0') + "b";
    for (std::string path : {with_nul, (dir / "missing" / "x.db").string(),
                             (dir / "not_a_db").string(), dir.path().string()}) {
        EXPECT_EQ(open(path), "false") << path;
        EXPECT_EQ(query("SELECT name FROM sqlite_schema"), "[{\"name\": \"kept\"}]") << path;
    }
    EXPECT_FALSE(fs::exists(dir / "a")) << "the path was cut at the NUL";
}

TEST(DatabaseBuiltins, OpenReplacesTheConnection) {
    TempDir dir;
    std::string file = (dir / "data.db").string();
    open_memory();
    exec("CREATE TABLE gone(a)");
    open_memory();
    EXPECT_EQ(query("SELECT name FROM sqlite_schema"), "[]");

    EXPECT_EQ(open(file), "true");
    exec("CREATE TABLE t(a)");
    exec("INSERT INTO t VALUES ('stays')");
    open_memory();
    EXPECT_EQ(open(file), "true");
    EXPECT_EQ(query("SELECT a FROM t"), "[{\"a\": \"stays\"}]");

    // URI names go to SQLite with their parameters.
    EXPECT_EQ(open("file:" + file + "?mode=ro"), "true");
    EXPECT_EQ(query("SELECT a FROM t"), "[{\"a\": \"stays\"}]");
    EXPECT_EQ(exec("INSERT INTO t VALUES (1)"), "\"HATA: attempt to write a readonly database\"");
}

// A connection that is replaced or whose thread ends is closed: the exclusive lock
// its open transaction held is gone at once, so another connection can write without
// waiting for the busy time-out.
TEST(DatabaseBuiltins, ReplacedAndThreadEndConnectionsAreClosed) {
    TempDir dir;
    std::string file = (dir / "locked.db").string();
    on_new_thread([&] {
        ASSERT_EQ(open(file), "true");
        EXPECT_EQ(exec("CREATE TABLE t(a)"), "0");
        EXPECT_EQ(exec("BEGIN EXCLUSIVE"), "0");
        EXPECT_EQ(exec("INSERT INTO t VALUES ('rolled back')"), "1");
    });
    ASSERT_EQ(open(file), "true");
    EXPECT_EQ(exec("INSERT INTO t VALUES ('main')"), "1");
    EXPECT_EQ(exec("BEGIN EXCLUSIVE"), "1");
    open_memory();
    on_new_thread([&] {
        ASSERT_EQ(open(file), "true");
        EXPECT_EQ(exec("INSERT INTO t VALUES ('other thread')"), "1");
        EXPECT_EQ(query("SELECT a FROM t"), "[{\"a\": \"main\"}, {\"a\": \"other thread\"}]");
    });
}

}  // namespace
}  // namespace kestrin
