// The few named texts a data file keeps beside its records, in a table FILEINFO of its own: the
// identity that its create stamps, and what its users note there.
#include <sqlite3.h>

#include "runtime/file/paths.h"
#include "runtime/file/sqlite/impl.h"

namespace rt {
using namespace fimpl;

namespace {

constexpr const char* identity_name = "IDENTITY";

// One text from a statement with bound texts; "" when it gives no row.
bool select_text(sqlite3* db, const char* sql, std::string_view param, std::string* out) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    if (rc != SQLITE_OK) return err::fail_sqlite(db, rc);
    sqlite3_bind_text(st, 1, param.data(), int(param.size()), SQLITE_TRANSIENT);
    rc = sqlite3_step(st);
    const unsigned char* text = rc == SQLITE_ROW ? sqlite3_column_text(st, 0) : nullptr;
    *out = text ? reinterpret_cast<const char*>(text) : "";
    bool good = rc == SQLITE_ROW || rc == SQLITE_DONE || err::fail_sqlite(db, rc);
    sqlite3_finalize(st);
    return good;
}

bool run_bound(sqlite3* db, const char* sql, std::string_view a, std::string_view b) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_text(st, 1, a.data(), int(a.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, b.data(), int(b.size()), SQLITE_TRANSIENT);
        rc = sqlite3_step(st);
    }
    sqlite3_finalize(st);
    return rc == SQLITE_OK || rc == SQLITE_DONE || err::fail_sqlite(db, rc);
}

}  // namespace

namespace fimpl {

std::string new_file_identity() {
    return fpath::random_hex() + fpath::random_hex();
}

std::string file_info_sql(const std::string& identity) {
    return std::string(info_table_sql) + "; INSERT INTO FILEINFO VALUES ('" + identity_name + "', '" +
           identity + "')";
}

}  // namespace fimpl

std::string File::info(std::string_view name) {
    Impl& f = *impl_;
    Checked checked{f};
    if (!f.usable()) return {};
    f.begin_read();
    std::string table, value;
    bool good =
        select_text(f.db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?1", "FILEINFO",
                    &table) &&
        (table.empty() || select_text(f.db, "SELECT VALUE FROM FILEINFO WHERE NAME = ?1", name, &value));
    f.end_op();
    if (good) err::ok();
    return value;
}

void File::set_info(std::string_view name, std::string_view value) {
    Impl& f = *impl_;
    Checked checked{f};
    if (!f.writable() || !f.hold(default_wait_ms)) return;
    // No key of its own: a tool that lists a file's indexes sees only the keys'.
    bool good = run_bound(f.db, info_table_sql, {}, {}) &&
                run_bound(f.db, "DELETE FROM FILEINFO WHERE NAME = ?1", name, {}) &&
                run_bound(f.db, "INSERT INTO FILEINFO (NAME, VALUE) VALUES (?1, ?2)", name, value);
    if (!good && f.holds == 1) {
        ErrorState e = error_state();
        f.holds = 0;
        f.run(Rollback);
        set_error(e);
        return;
    }
    if (f.release() && good) err::ok();
}

std::string File::identity() {
    return info(identity_name);
}

}  // namespace rt
