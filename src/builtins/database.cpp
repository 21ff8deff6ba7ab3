// Database builtins: db_open, db_exec, db_query on SQLite.
//
// Each thread has at most one current connection. db_open replaces it; db_exec and
// db_query run the first statement of their SQL text on it. Statements never outlive
// one call; the connection is closed when it is replaced and when its thread ends.

#include <climits>
#include <memory>
#include <new>
#include <string>

#include <sqlite3.h>

#include "builtins/families.h"
#include "support/utf8.h"

namespace kestrin {
namespace {

struct ConnectionCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

struct StatementFinalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

thread_local Connection db_connection;

// Makes `db` the current connection and closes the one it replaces.
void db_set_connection(Connection db) { db_connection = std::move(db); }

// SQLite's result code `rc`, unless it says memory ran out: the run then ends as on
// any other exhausted heap, instead of taking it for the failure of the statement.
int checked(int rc) {
    if ((rc & 0xFF) == SQLITE_NOMEM || rc == SQLITE_IOERR_NOMEM) throw std::bad_alloc();
    return rc;
}

// A text SQLite gives back, which is null when making it took memory it could not
// get (or when there is none, such as the text of a NULL column).
template <class Char>
const Char* checked_text(sqlite3* db, const Char* text) {
    if (!text) checked(sqlite3_errcode(db));
    return text;
}

// Read-write, created when missing, "file:" names as URIs, no per-connection mutex:
// the connection never leaves its thread.
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
static_assert(kOpenFlags == 0x8046);
constexpr int kBusyTimeoutMs = 5000;

// Opens `path` with the connection settings every script gets. SQLite only looks at
// the file on its first read, so the schema is read here: a file that is not a
// database fails the open instead of replacing a working connection.
Connection open_connection(const std::string& path) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, kOpenFlags, nullptr);
    Connection db(raw);  // closes a half-opened handle on every failure below
    if (!raw) throw std::bad_alloc();  // no handle at all: SQLite had no memory for it
    if (checked(rc) != SQLITE_OK) return nullptr;
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, kBusyTimeoutMs);
    int enforced = 0;
    if (checked(sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_FKEY, 1, &enforced)) != SQLITE_OK || enforced != 1)
        return nullptr;
    if (checked(sqlite3_exec(raw, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr)) != SQLITE_OK)
        return nullptr;
    return db;
}

// The outcome of preparing the first statement of a text.
struct Prepared {
    Statement stmt;         // empty when the text holds no statement
    bool failed = false;    // SQLite refused the text; its message is on the connection
    bool too_long = false;  // longer than SQLite's length argument can say
};

Prepared prepare_first(sqlite3* db, std::string_view sql) {
    Prepared p;
    if (sql.size() > static_cast<size_t>(INT_MAX)) {
        p.failed = p.too_long = true;
        return p;
    }
    sqlite3_stmt* raw = nullptr;
    int rc = checked(sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr));
    p.stmt.reset(raw);
    p.failed = rc != SQLITE_OK;
    return p;
}

Value error_text(std::string_view message) {
    std::string text = "HATA: ";
    text += message;
    return Value::string(text);
}

// SQLite's message for the connection's last failure.
Value sqlite_error(sqlite3* db) { return error_text(utf8::sanitize(sqlite3_errmsg(db))); }

Value parameter_error(int needed) {
    return error_text("Wrong number of parameters passed to query. Got 0, needed " + std::to_string(needed));
}

std::optional<Value> builtin_db_open(Args args) {
    if (args.empty() || !args[0].is_string()) return std::nullopt;
    std::string_view path = args[0].as_string();
    if (path.find('\0') != std::string_view::npos) return Value::boolean(false);
    Connection db = open_connection(std::string(path));
    if (!db) return Value::boolean(false);
    db_set_connection(std::move(db));
    return Value::boolean(true);
}

std::optional<Value> builtin_db_exec(Args args) {
    if (args.empty() || !args[0].is_string()) return std::nullopt;
    sqlite3* db = db_connection.get();
    if (db == nullptr) return Value::string("HATA: once db_open cagir");
    Prepared p = prepare_first(db, args[0].as_string());
    if (p.too_long) return error_text("statement too long");
    if (p.failed) return sqlite_error(db);
    if (!p.stmt) return error_text("no SQL statement");
    sqlite3_stmt* stmt = p.stmt.get();
    if (int needed = sqlite3_bind_parameter_count(stmt); needed > 0) return parameter_error(needed);
    int step = checked(sqlite3_step(stmt));
    int reset = checked(sqlite3_reset(stmt));
    if (step == SQLITE_ROW) return error_text("Execute returned results - did you mean to call query?");
    if (step == SQLITE_DONE && reset == SQLITE_OK) return Value::integer(sqlite3_changes64(db));
    return sqlite_error(db);
}

// TEXT bytes as a string; invalid UTF-8 becomes U+FFFD.
Value text_value(const unsigned char* bytes, int size) {
    std::string_view text(reinterpret_cast<const char*>(bytes), size > 0 ? static_cast<size_t>(size) : 0);
    return utf8::is_valid(text) ? Value::string(text) : Value::string(utf8::sanitize(text));
}

Value column_value(sqlite3* db, sqlite3_stmt* stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER: return Value::integer(sqlite3_column_int64(stmt, i));
        case SQLITE_FLOAT: return Value::floating(sqlite3_column_double(stmt, i));
        case SQLITE_TEXT: {
            const unsigned char* bytes = checked_text(db, sqlite3_column_text(stmt, i));
            return text_value(bytes, sqlite3_column_bytes(stmt, i));
        }
        default: return Value::null();  // BLOB and NULL
    }
}

// The shape every row dict of a statement shares: one entry per distinct column name
// in column order, and for each column the entry its value lands in, so a later
// column with the same name overwrites the earlier one.
struct RowShape {
    Dict empty_row;
    std::vector<size_t> entry_of_column;
};

RowShape row_shape(sqlite3* db, sqlite3_stmt* stmt) {
    RowShape shape;
    int columns = sqlite3_column_count(stmt);
    shape.empty_row.reserve(columns);
    for (int i = 0; i < columns; ++i) {
        const char* name = checked_text(db, sqlite3_column_name(stmt, i));
        std::string key = utf8::sanitize(name != nullptr ? name : "");
        const auto& entries = shape.empty_row.entries();
        size_t at = 0;
        while (at < entries.size() && entries[at].key.view() != key) ++at;
        if (at == entries.size()) shape.empty_row.set(key, Value::null());
        shape.entry_of_column.push_back(at);
    }
    return shape;
}

std::optional<Value> builtin_db_query(Args args) {
    if (args.empty() || !args[0].is_string()) return std::nullopt;
    sqlite3* db = db_connection.get();
    if (db == nullptr) return Value::null();
    Prepared p = prepare_first(db, args[0].as_string());
    if (p.failed) return Value::null();
    if (!p.stmt) return Value::list();
    sqlite3_stmt* stmt = p.stmt.get();
    RowShape shape = row_shape(db, stmt);
    if (sqlite3_bind_parameter_count(stmt) > 0) return Value::null();
    std::vector<Value> rows;
    // A failing step ends the list: the rows read before it are the result.
    while (checked(sqlite3_step(stmt)) == SQLITE_ROW) {
        Dict row = shape.empty_row;
        auto& entries = row.entries();
        for (size_t i = 0; i < shape.entry_of_column.size(); ++i)
            entries[shape.entry_of_column[i]].value = column_value(db, stmt, static_cast<int>(i));
        rows.push_back(Value::dict(std::move(row)));
    }
    return Value::list(std::move(rows));
}

}  // namespace

void register_database_builtins(BuiltinTable& t) {
    t.add("db_open", builtin_db_open);
    t.add("db_exec", builtin_db_exec);
    t.add("db_query", builtin_db_query);
}

}  // namespace kestrin
