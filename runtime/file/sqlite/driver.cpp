// SQLite as the file services' driver: a data file is one database of its own. Opening checks
// that the file is the one its definition describes (and brings a file of the former key order to
// the current one); creating makes it whole or not at all; a rebuild makes its indexes anew.
#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <initializer_list>
#include <utility>

#include "runtime/file/sqlite/connection.h"
#include "runtime/file/sqlite/create.h"
#include "runtime/file/sqlite/result.h"
#include "runtime/file/sqlite/sql.h"

namespace rt::fsql {
namespace {

// 0 when the path names an existing regular file.
int path_state(const std::string& path) {
    struct stat st;
    if (path.empty()) return FileNotFound;
    if (stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? FileNotFound : AccessDenied;
    return S_ISREG(st.st_mode) ? NoError : InvalidFile;
}

// One row of a query with bound texts, or nothing; false with the error set when it fails.
bool query_text(sqlite3* db, const std::string& sql, std::initializer_list<std::string> params,
                std::string* out) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    if (rc != SQLITE_OK) return err::fail_sqlite(db, rc);
    int i = 1;
    for (const std::string& p : params) sqlite3_bind_text(st, i++, p.data(), int(p.size()), SQLITE_TRANSIENT);
    rc = sqlite3_step(st);
    const unsigned char* text = rc == SQLITE_ROW ? sqlite3_column_text(st, 0) : nullptr;
    *out = text ? reinterpret_cast<const char*>(text) : "";
    bool good = rc == SQLITE_ROW || rc == SQLITE_DONE || err::fail_sqlite(db, rc);
    sqlite3_finalize(st);
    return good;
}

bool equal_nocase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && sqlite3_strnicmp(a.data(), b.data(), int(a.size())) == 0;
}

// The table must have exactly the definition's columns: InvalidFile otherwise, also for a file that is
// not a database. Reads only, so that a file that fails is left as it was.
bool check_table(sqlite3* db, const FileDef& def) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT name, type, pk FROM pragma_table_info(?1)", -1, &st, nullptr);
    if (rc != SQLITE_OK) return err::fail_sqlite(db, rc);
    sqlite3_bind_text(st, 1, def.label, -1, SQLITE_STATIC);
    std::vector<std::pair<std::string, std::string>> want{{fstmt::pointer_column, "INTEGER"}};
    for (const Field& f : def.fields) want.emplace_back(f.name, column_type(f));
    if (def.memo_name) want.emplace_back(def.memo_name, "TEXT");
    std::size_t n = 0;
    bool match = true;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        auto col = [&](int i) {
            return std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
        };
        bool pk = sqlite3_column_int(st, 2) != 0;
        match = match && n < want.size() && equal_nocase(col(0), want[n].first) &&
                equal_nocase(col(1), want[n].second) && pk == (n == 0);
        ++n;
    }
    if (rc != SQLITE_DONE) err::fail_sqlite(db, rc);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) return false;
    if (!match || n != want.size()) return err::fail(InvalidFile);
    // Without AUTOINCREMENT the rowid of a deleted last record would be given out again.
    std::string sql;
    if (!query_text(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?1", {def.label},
                    &sql))
        return false;
    return upper(sql).find("AUTOINCREMENT") != std::string::npos || err::fail(InvalidFile);
}

// Each key's index must be there exactly as the definition makes it: KeysNeedRebuild otherwise.
// An index the definition made in the former order is sound but sorted otherwise: its key goes
// into `former`, for the open to bring it to the key order.
bool check_indexes(sqlite3* db, const FileDef& def, std::vector<const KeyDef*>& former) {
    former.clear();
    std::string sql;
    for (const KeyDef& key : def.keys) {
        if (!query_text(db,
                        "SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?1 AND tbl_name = ?2",
                        {key.label, def.label}, &sql))
            return false;
        if (sql == create_index(def, key)) continue;
        if (sql != create_index(def, key, former_collation)) return err::fail(KeysNeedRebuild);
        former.push_back(&key);
    }
    return true;
}

// Makes the indexes of the former order anew in the key order, the records untouched, in one
// write transaction: another station that opens the file meanwhile waits for it, then finds the
// file in the key order.
bool bring_to_key_order(sqlite3* db, const FileDef& def) {
    if (!exec_sql(db, "BEGIN IMMEDIATE")) return false;
    std::vector<const KeyDef*> former;
    bool good = check_indexes(db, def, former);  // again, now that no other station can write
    for (const KeyDef* key : former) good = good && build_index(db, def, *key);
    if (good) return exec_sql(db, "COMMIT");
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);  // keeps the error state
    return false;
}

// A connection of its own for create and for a rebuild of a closed file.
sqlite3* connect(const std::string& path, int flags) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        err::fail_sqlite(db, rc);
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    wait_when_busy(db, fdrv::default_wait_ms);
    register_key_order(db);
    return db;
}
}  // namespace

namespace {

struct Driver final : fdrv::Driver {
    std::unique_ptr<fdrv::Connection> open(const std::string& path, const FileDef& def,
                                           uint8_t mode) const override;
    bool create(const std::string& path, const FileDef& def, const std::string& identity) const override;
    bool build(const std::string& path, const FileDef& def) const override;
    std::vector<std::string> files_of(const std::string& name) const override {
        return {name, name + "-wal", name + "-shm", name + "-journal"};
    }
};

std::unique_ptr<fdrv::Connection> Driver::open(const std::string& path, const FileDef& def,
                                               uint8_t mode) const {
    if (int code = path_state(path)) {
        err::fail(code);
        return nullptr;
    }
    bool write = (mode & 0x0F) != 0;
    bool exclusive = (mode & 0xF0) != 0x40 && (mode & 0xF0) != 0;
    fcreate::FolderLock looking(path, false);  // no create swaps a leftover while we look at it
    sqlite3* db = connect(path, write ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY);
    if (!db) return nullptr;
    bool good = true;
    if (write && sqlite3_db_readonly(db, "main") == 1) good = err::fail(AccessDenied);
    // A file of the former key order is brought to the new one here, once, without asking: it is
    // sound, only sorted otherwise. Opened read only it cannot be, and its keys must be rebuilt.
    std::vector<const KeyDef*> former;
    good = good && check_table(db, def) && check_indexes(db, def, former);
    if (good && !former.empty() && !write) good = err::fail(KeysNeedRebuild);
    if (good && write) good = exec_sql(db, "PRAGMA journal_mode=WAL");
    if (good && !former.empty()) good = bring_to_key_order(db, def);
    // Reads through a memory map cost no system call each, which keeps a page read in a large
    // file close to one in a small file.
    good = good && exec_sql(db, std::string("PRAGMA synchronous=NORMAL; PRAGMA cache_size=-8192; "
                                            "PRAGMA mmap_size=268435456; PRAGMA secure_delete=") +
                                    (def.secure_delete ? "ON" : "OFF"));
    // The lock taken by the first write stays until the connection closes.
    if (good && exclusive) good = exec_sql(db, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT");
    if (!good) {
        // A file another station holds exclusively is a sharing violation.
        if (error_code() == FileLocked) err::recode(AccessDenied);
        // What an interrupted create leaves is no file yet: the next create makes it anew.
        if (error_code() == InvalidFile && fcreate::is_leftover(db)) err::recode(FileNotFound);
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1,
                          nullptr);  // a file refused stays as it was
        sqlite3_close_v2(db);
        return nullptr;
    }
    return std::make_unique<Connection>(db);
}

bool Driver::create(const std::string& path, const FileDef& def, const std::string& identity) const {
    if (path.empty()) return err::fail(FileNotFound);
    std::string sql = "BEGIN; " + create_table(def) + ";";
    for (const KeyDef& key : def.keys) sql += " " + create_index(def, key) + ";";
    // The identity is 32 hex digits of the runtime's own making, never outside input.
    sql +=
        std::string(" ") + info_table_sql + "; INSERT INTO FILEINFO VALUES ('IDENTITY', '" + identity + "');";
    return fcreate::create_whole(path, sql + " COMMIT; PRAGMA journal_mode=WAL", err::fail_sqlite);
}

bool Driver::build(const std::string& path, const FileDef& def) const {
    if (int code = path_state(path)) return err::fail(code);
    sqlite3* db = connect(path, SQLITE_OPEN_READWRITE);
    if (!db) return false;
    bool good = sqlite3_db_readonly(db, "main") != 1 || err::fail(AccessDenied);
    good = good && exec_sql(db, "BEGIN IMMEDIATE");
    if (good) {
        good = check_table(db, def) && build_indexes(db, def) && exec_sql(db, "COMMIT");
        if (!good) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);  // keeps the error state
    }
    sqlite3_close_v2(db);
    return good;
}

}  // namespace
}  // namespace rt::fsql

namespace rt::fdrv {

const Driver& sqlite_driver() {
    static const fsql::Driver d;
    return d;
}

}  // namespace rt::fdrv
