// The file services' connection to an SQLite database: statements stepped and read, failures
// kept with SQLite's own code and text, the wait for another station's lock, and the row test as
// an SQL function that a walk's WHERE calls inside SQLite's step.
#include "runtime/file/sqlite/connection.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>

#include "runtime/core/clock.h"
#include "runtime/file/sqlite/result.h"
#include "runtime/file/sqlite/sql.h"

namespace rt::fsql {
namespace {

// The sleeps between two tries: short at first, for a lock that is about to go, then longer.
constexpr std::chrono::milliseconds busy_sleeps[] = {
    std::chrono::milliseconds(1),  std::chrono::milliseconds(2),  std::chrono::milliseconds(5),
    std::chrono::milliseconds(10), std::chrono::milliseconds(15), std::chrono::milliseconds(20),
    std::chrono::milliseconds(25), std::chrono::milliseconds(25), std::chrono::milliseconds(25),
    std::chrono::milliseconds(50), std::chrono::milliseconds(50), std::chrono::milliseconds(100)};

// SQLite calls it with 0, 1, 2 ... while one operation finds the file busy; the limit rides in
// `context`. A wait runs whole inside one SQLite call on the process's one thread, so the time it
// began can be kept here.
int on_busy(void* context, int tries) {
    static thread_local ClockTime began;
    ClockTime now = clock_now();
    if (tries == 0) began = now;
    ClockSpan left = std::chrono::milliseconds(reinterpret_cast<intptr_t>(context)) - (now - began);
    if (left <= ClockSpan::zero()) return 0;
    ClockSpan sleep = busy_sleeps[std::min<std::size_t>(std::size_t(tries), std::size(busy_sleeps) - 1)];
    clock_sleep(std::min(sleep, left));
    return 1;
}

// One value: its type, then the value itself, each asked once.
bool get_value(sqlite3_value* x, int64_t& v) {
    if (sqlite3_value_type(x) == SQLITE_NULL) return false;
    v = sqlite3_value_int64(x);
    return true;
}
bool get_value(sqlite3_value* x, double& v) {
    if (sqlite3_value_type(x) == SQLITE_NULL) return false;
    v = sqlite3_value_double(x);
    return true;
}
bool get_value(sqlite3_value* x, std::string_view& v) {
    if (sqlite3_value_type(x) == SQLITE_NULL) return false;
    const unsigned char* s = sqlite3_value_text(x);  // before the bytes, as SQLite asks
    v = {reinterpret_cast<const char*>(s), std::size_t(sqlite3_value_bytes(x))};
    return true;
}

class Statement final : public fdrv::Statement {
  public:
    Statement(Connection& c, sqlite3_stmt* st) : c_(c), st_(st) {}
    ~Statement() override { sqlite3_finalize(st_); }

    void bind_integer(int param, int64_t v) override { sqlite3_bind_int64(st_, param, v); }
    void bind_real(int param, double v) override { sqlite3_bind_double(st_, param, v); }
    void bind_text(int param, std::string_view utf8) override {
        sqlite3_bind_text(st_, param, utf8.data(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    fdrv::Step step() override {
        int rc = sqlite3_step(st_);
        if (rc == SQLITE_ROW) return fdrv::Step::Row;
        if (rc == SQLITE_DONE) return fdrv::Step::Done;
        c_.note(rc);
        return fdrv::Step::Failed;
    }
    void reset() override { sqlite3_reset(st_); }
    int columns() const override { return sqlite3_column_count(st_); }

    // A column as a value costs one call into SQLite; each sqlite3_column_* call costs its own.
    bool get(int i, int64_t& v) const override { return get_value(sqlite3_column_value(st_, i), v); }
    bool get(int i, double& v) const override { return get_value(sqlite3_column_value(st_, i), v); }
    bool get(int i, std::string_view& v) const override { return get_value(sqlite3_column_value(st_, i), v); }

  private:
    Connection& c_;
    sqlite3_stmt* st_;
};

// The arguments of one call of the row test.
struct Args final : fdrv::Values {
    sqlite3_value** argv;

    explicit Args(sqlite3_value** v) : argv(v) {}
    bool get(int i, int64_t& v) const override { return get_value(argv[i], v); }
    bool get(int i, double& v) const override { return get_value(argv[i], v); }
    bool get(int i, std::string_view& v) const override { return get_value(argv[i], v); }
};

}  // namespace

void wait_when_busy(sqlite3* db, int wait_ms) {
    sqlite3_busy_handler(db, on_busy, reinterpret_cast<void*>(intptr_t(wait_ms)));
}

bool exec_sql(sqlite3* db, const std::string& sql) {
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    return rc == SQLITE_OK || err::fail_sqlite(db, rc);
}

bool build_index(sqlite3* db, const FileDef& def, const KeyDef& key) {
    return exec_sql(db, std::string("DROP INDEX IF EXISTS \"") + key.label + "\"") &&
           exec_sql(db, create_index(def, key));
}

bool build_indexes(sqlite3* db, const FileDef& def) {
    for (const KeyDef& key : def.keys)
        if (!build_index(db, def, key)) return false;
    return true;
}

Connection::Connection(sqlite3* db) : db_(db) {
    sqlite3_create_function_v2(db_, row_test_function, -1, SQLITE_UTF8 | SQLITE_DIRECTONLY, this,
                               row_test<false>, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db_, row_dropped_function, -1, SQLITE_UTF8 | SQLITE_DIRECTONLY, this,
                               row_test<true>, nullptr, nullptr, nullptr);
}

Connection::~Connection() {
    sqlite3_close_v2(db_);
}

const fdrv::Texts& Connection::texts() const {
    return fsql::texts();
}

std::unique_ptr<fdrv::Statement> Connection::prepare(const std::string& sql, bool persistent) {
    sqlite3_stmt* st = nullptr;
    int rc =
        sqlite3_prepare_v3(db_, sql.c_str(), -1, persistent ? SQLITE_PREPARE_PERSISTENT : 0, &st, nullptr);
    if (rc == SQLITE_OK) return std::make_unique<Statement>(*this, st);
    note(rc);
    sqlite3_finalize(st);
    return nullptr;
}

void Connection::note(int rc) {
    failure_ = err::sqlite_failure(db_, rc);
}

bool Connection::fail() {
    set_error(failure_);
    return false;
}

int64_t Connection::last_pointer() const {
    return sqlite3_last_insert_rowid(db_);
}

int64_t Connection::changes() const {
    return sqlite3_changes(db_);
}

bool Connection::in_transaction() const {
    return !sqlite3_get_autocommit(db_);
}

void Connection::wait_when_busy(int wait_ms) {
    fsql::wait_when_busy(db_, wait_ms);
}

void Connection::set_row_test(fdrv::RowTestFunction test, void* context) {
    test_ = test;
    test_context_ = context;
}

// row_test(columns...) and row_dropped(columns...): the file's row test, or what it runs on a
// row its filters dropped, on one row; a failure of the test fails the step.
template <bool Dropped>
void Connection::row_test(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const Connection& c = *static_cast<Connection*>(sqlite3_user_data(ctx));
    int passed = c.test_(c.test_context_, Args(argv), Dropped);
    if (passed < 0)
        sqlite3_result_error(ctx, "the row test failed", -1);
    else
        sqlite3_result_int(ctx, passed);
}

bool Connection::find_table(const char* name, bool& found) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", -1,
                                &st, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_text(st, 1, name, -1, SQLITE_STATIC);
        rc = sqlite3_step(st);
    }
    found = rc == SQLITE_ROW;
    bool good = found || rc == SQLITE_DONE || err::fail_sqlite(db_, rc);
    sqlite3_finalize(st);
    return good;
}

bool Connection::build_keys(const FileDef& def) {
    return build_indexes(db_, def);
}

std::string Connection::where() const {
    const char* file = sqlite3_db_filename(db_, "main");
    return file ? file : "";
}

}  // namespace rt::fsql
