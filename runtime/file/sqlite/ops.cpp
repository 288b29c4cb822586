// The file operations as programs call them: open, create, close and rebuild, with the checks
// that a file on disk is the one its definition describes, and reads and writes of records.
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "runtime/file/paths.h"
#include "runtime/file/sqlite/create.h"
#include "runtime/file/sqlite/impl.h"
#include "runtime/file/sqlite/sql.h"

namespace rt {
using namespace fimpl;

void File::Impl::check() const {
#ifndef NDEBUG
    if (!db)
        assert(holds == 0 && !locked && !streamed && !logged && !refused && !live && !read_txn &&
               current == 0);
    const Transaction& t = transaction();
    auto listed = std::count(t.files.begin(), t.files.end(), this);
    assert(holds == int(locked) + int(streamed) + (logged ? int(listed) : 0));
    assert(!read_txn || holds == 0);
    assert(place.key >= unpositioned && place.key < int(def.keys.size()));
    assert(!live || place.key != unpositioned);
    assert(!(live && live_same) || place.key != physical);
    assert(!live || live_tested == (row_test != nullptr));
    assert(!live || !live_tested || row_test->fields == tested_fields);
    assert(place.from != From::Anchor || place.key != unpositioned);
    assert(!logged || (db && t.active && !t.failed && listed > 0));
    assert(!refused || (db && !logged && t.active && t.failed && listed > 0));
    assert(current >= 0);
    assert(waiting_count == 0 || (streamed && !logged));
    assert(!merge_failed || streamed);
    assert(waiting.size() == std::size_t(waiting_count) * (def.record_size + def.memo_size));
    assert(current_image.size() == def.record_size && place.image.size() == def.record_size);
#endif
}

bool File::Impl::ready() {
    if (!db) return err::fail(FileNotOpen);
    if (refused) {
        set_error(refusal);
        return false;
    }
    return true;
}

bool File::Impl::usable() {
    return ready() && write_waiting();
}

bool File::Impl::has_current() {
    return (current != 0 && !skimmed) || err::fail(NoRecord);
}

bool File::Impl::writable() {
    if (!usable()) return false;
    release_reads();
    return true;
}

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
    std::vector<std::pair<std::string, std::string>> want{{fsql::rowid_column, "INTEGER"}};
    for (const Field& f : def.fields) want.emplace_back(f.name, fsql::column_type(f));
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

bool exec_sql(sqlite3* db, const std::string& sql) {
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    return rc == SQLITE_OK || err::fail_sqlite(db, rc);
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
        if (sql == fsql::create_index(def, key)) continue;
        if (sql != fsql::create_index(def, key, fsql::former_collation)) return err::fail(KeysNeedRebuild);
        former.push_back(&key);
    }
    return true;
}

bool build_index(sqlite3* db, const FileDef& def, const KeyDef& key) {
    return exec_sql(db, std::string("DROP INDEX IF EXISTS \"") + key.label + "\"") &&
           exec_sql(db, fsql::create_index(def, key));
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
    wait_when_busy(db, default_wait_ms);
    register_key_order(db);
    return db;
}

bool build_indexes(sqlite3* db, const FileDef& def) {
    for (const KeyDef& key : def.keys)
        if (!build_index(db, def, key)) return false;
    return true;
}
}  // namespace

namespace {

// The path with its folder resolved (links, "." and ".."), the name itself kept; empty when the
// folder is not there.
std::string resolved(const std::string& path) {
    auto slash = path.rfind('/');
    char* real = realpath(fpath::folder_of(path).c_str(), nullptr);
    if (!real) return {};
    std::string out = std::string(real) + "/" + path.substr(slash == std::string::npos ? 0 : slash + 1);
    std::free(real);
    return out;
}

constexpr const char* sqlite_sides[] = {"", "-wal", "-shm", "-journal"};

std::vector<std::string>& other_databases() {
    static std::vector<std::string> names;
    return names;
}

bool at_database(const std::string& path, const std::string& name) {
    for (const char* side : sqlite_sides)
        if (same_file(path, name + side)) return true;
    return false;
}

}  // namespace

void also_data_file(const std::string& name) {
    auto& names = other_databases();
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    std::string ra = resolved(a);
    return !ra.empty() && ra == resolved(b);
}

std::string data_file_at(const std::string& path) {
    for (File::Impl* f : all_files()) {
        std::vector<std::string> names{f->self->name()};
        // An open file is where SQLite opened it, whatever the name says now.
        if (f->db) names.emplace_back(sqlite3_db_filename(f->db, "main"));
        for (const std::string& name : names)
            if (!name.empty() && at_database(path, name)) return names.front();
    }
    for (const std::string& name : other_databases())
        if (at_database(path, name)) return name;
    return {};
}

File::File(const FileDef& def, void* record, char* memo, Var name)
    : impl_(std::make_unique<Impl>(this, def, record, memo, name)) {
    install_thread_hooks();
    all_files().push_back(impl_.get());
}

File::~File() {
    if (impl_->db) close();
    auto& files = all_files();
    std::erase(files, impl_.get());
}

const FileDef& File::def() const {
    return impl_->def;
}
std::string File::name() const {
    return impl_->name ? get_text(impl_->name) : std::string();
}
bool File::is_open() const {
    return impl_->db != nullptr;
}

void File::open(uint8_t mode) {
    Impl& f = *impl_;
    Checked checked{f};
    if (f.db) {
        err::fail(FileAlreadyOpen);
        return;
    }
    std::string path = name();
    if (int code = path_state(path)) {
        err::fail(code);
        return;
    }
    bool write = (mode & 0x0F) != 0;
    bool exclusive = (mode & 0xF0) != 0x40 && (mode & 0xF0) != 0;
    fcreate::FolderLock looking(path, false);  // no create swaps a leftover while we look at it
    sqlite3* db = connect(path, write ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY);
    if (!db) return;
    bool good = true;
    if (write && sqlite3_db_readonly(db, "main") == 1) good = err::fail(AccessDenied);
    // A file of the former key order is brought to the new one here, once, without asking: it is
    // sound, only sorted otherwise. Opened read only it cannot be, and its keys must be rebuilt.
    std::vector<const KeyDef*> former;
    good = good && check_table(db, f.def) && check_indexes(db, f.def, former);
    if (good && !former.empty() && !write) good = err::fail(KeysNeedRebuild);
    if (good && write) good = exec_sql(db, "PRAGMA journal_mode=WAL");
    if (good && !former.empty()) good = bring_to_key_order(db, f.def);
    // Reads through a memory map cost no system call each, which keeps a page read in a large
    // file close to one in a small file.
    good = good && exec_sql(db, std::string("PRAGMA synchronous=NORMAL; PRAGMA cache_size=-8192; "
                                            "PRAGMA mmap_size=268435456; PRAGMA secure_delete=") +
                                    (f.def.secure_delete ? "ON" : "OFF"));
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
        return;
    }
    f.db = db;
    f.register_row_test();
    ++f.generation;
    f.current = 0;
    f.position(unpositioned, From::Edges);
    err::ok();
}

void File::create() {
    Impl& f = *impl_;
    Checked checked{f};
    if (f.db) {
        err::fail(FileAlreadyOpen);
        return;
    }
    std::string path = name();
    if (path.empty()) {
        err::fail(FileNotFound);
        return;
    }
    std::string sql = "BEGIN; " + fsql::create_table(f.def) + ";";
    for (const KeyDef& key : f.def.keys) sql += " " + fsql::create_index(f.def, key) + ";";
    sql += " " + file_info_sql(new_file_identity()) + ";";
    if (fcreate::create_whole(path, sql + " COMMIT; PRAGMA journal_mode=WAL", err::fail_sqlite)) err::ok();
}

void File::close() {
    Impl& f = *impl_;
    Checked checked{f};
    if (!f.db) {
        err::fail(FileNotOpen);
        return;
    }
    f.release_reads();
    if (f.logged) f.leave(false);
    std::erase(transaction().files, &f);
    // A lock or batch still open keeps what it wrote, and what waits.
    f.write_waiting();
    bool failed = std::exchange(f.merge_failed, false);
    if (f.holds > 0) {
        f.holds = 1;
        f.release();
    }
    f.locked = f.streamed = f.refused = false;
    f.finalize_all();
    sqlite3_close_v2(f.db);
    f.db = nullptr;
    ++f.generation;
    f.current = 0;
    if (failed)
        set_error(f.merge_failure);
    else
        err::ok();
}

void File::build() {
    Impl& f = *impl_;
    Checked checked{f};
    if (f.db) {
        if (!f.usable()) return;
        if (f.holds > 0) {
            err::fail(TransactionActive);
            return;
        }
        if (!f.hold(default_wait_ms)) return;
        if (!build_indexes(f.db, f.def)) {
            ErrorState e = error_state();
            f.run(Rollback);
            f.holds = 0;
            set_error(e);
            return;
        }
        if (f.release()) err::ok();
        return;
    }
    std::string path = name();
    if (int code = path_state(path)) {
        err::fail(code);
        return;
    }
    sqlite3* db = connect(path, SQLITE_OPEN_READWRITE);
    if (!db) return;
    bool good = sqlite3_db_readonly(db, "main") != 1 || err::fail(AccessDenied);
    good = good && exec_sql(db, "BEGIN IMMEDIATE");
    if (good) {
        good = check_table(db, f.def) && build_indexes(db, f.def) && exec_sql(db, "COMMIT");
        if (!good) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);  // keeps the error state
    }
    sqlite3_close_v2(db);
    if (good) err::ok();
}

void File::empty() {
    Impl& f = *impl_;
    Checked checked{f};
    if (!f.writable()) return;
    int rc = f.run(Empty);
    if (rc != SQLITE_OK) {
        err::fail_sqlite(f.db, rc);
        return;
    }
    f.current = 0;
    err::ok();
}

int32_t File::records() {
    Impl& f = *impl_;
    Checked checked{f};
    if (!f.usable()) return 0;
    f.begin_read();
    sqlite3_stmt* st = f.prepared(f.control[Count], [&] { return f.control_sql(Count); });
    int64_t n = 0;
    if (st) {
        int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            n = sqlite3_column_int64(st, 0);
            err::ok();
        } else {
            err::fail_sqlite(f.db, rc);
        }
        sqlite3_reset(st);
    }
    f.end_op();
    return int32_t(n);
}

// Sets the order and where in it the next read starts.
void File::Impl::set_order(int key, From from) {
    Checked checked{*this};
    if (!usable()) return;
    position(key, from);
    err::ok();
}

void File::set(Key k) {
    impl_->set_order(k.index, From::Edges);
}

void File::set_end(Key k) {
    impl_->set_order(k.index, From::End);
}

void File::set_at(Key k) {
    Impl& f = *impl_;
    Checked checked{f};
    if (!f.usable()) return;
    f.position(k.index, From::Anchor);
    f.place.after = 0;  // rowids start at 1: every record with these key values
    f.place.before = INT64_MAX;
    std::memcpy(f.place.image.data(), f.record, f.def.record_size);
    err::ok();
}

void File::reset(Key k, std::string_view position) {
    Impl& f = *impl_;
    Checked checked{f};
    if (!f.usable()) return;
    std::vector<char> image(f.def.record_size, ' ');
    int64_t rowid;
    if (!fsql::decode_position(f.def, f.key_def(k.index), position, image.data(), rowid)) {
        err::fail(RecordNotFound);
        return;
    }
    f.position(k.index, From::Anchor);
    f.place.image = std::move(image);
    f.place.after = rowid - 1;  // the record at the position itself comes first either way
    f.place.before = rowid + 1;
    err::ok();
}

void File::set_physical() {
    impl_->set_order(physical, From::Edges);
}

void File::next() {
    Impl& f = *impl_;
    Checked checked{f};
    f.read(0);
    f.end_op();
}

void File::previous() {
    Impl& f = *impl_;
    Checked checked{f};
    f.read(1);
    f.end_op();
}

void File::get(Key k) {
    Impl& f = *impl_;
    Checked checked{f};
    if (!f.usable()) return;
    f.begin_read();
    sqlite3_stmt* st = f.prepared(f.order(k.index).get, [&] { return fsql::get_by_key(f.def, k.index); });
    if (st) fsql::bind_key(st, f.def, f.key_def(k.index), f.record);
    f.fetch(st);
    f.end_op();
}

void File::get(int32_t pointer) {
    Impl& f = *impl_;
    Checked checked{f};
    if (!f.usable()) return;
    f.begin_read();
    sqlite3_stmt* st = f.prepared(f.by_rowid, [&] { return fsql::get_by_rowid(f.def); });
    if (st) sqlite3_bind_int64(st, 1, pointer);
    f.fetch(st);
    f.end_op();
}

// The rowid alone finds the record: it is never reused, and the key values may have changed.
void File::reget(Key k, std::string_view position) {
    Impl& f = *impl_;
    Checked checked{f};
    if (!f.usable()) return;
    std::vector<char> image(f.def.record_size, ' ');
    int64_t rowid;
    if (!fsql::decode_position(f.def, f.key_def(k.index), position, image.data(), rowid) ||
        rowid > INT32_MAX) {
        err::fail(RecordNotFound);
        return;
    }
    get(int32_t(rowid));
}

void File::add() {
    Impl& f = *impl_;
    Checked checked{f};
    if (!f.writable()) return;
    sqlite3_stmt* st = f.prepared(f.insert, [&] { return fsql::insert(f.def); });
    if (st) f.bind_record(st);
    if (!f.write(st, false)) return;
    f.current = sqlite3_last_insert_rowid(f.db);
    f.skimmed = false;
    std::memcpy(f.current_image.data(), f.record, f.def.record_size);
}

void File::put() {
    Impl& f = *impl_;
    Checked checked{f};
    if (!f.writable() || !f.has_current()) return;
    sqlite3_stmt* st = f.prepared(f.update, [&] { return fsql::update(f.def); });
    if (st) sqlite3_bind_int64(st, f.bind_record(st), f.current);
    if (f.write(st, true)) std::memcpy(f.current_image.data(), f.record, f.def.record_size);
}

void File::erase() {
    Impl& f = *impl_;
    Checked checked{f};
    if (!f.writable() || !f.has_current()) return;
    sqlite3_stmt* st = f.prepared(f.erase, [&] { return fsql::erase_by_rowid(f.def); });
    if (st) sqlite3_bind_int64(st, 1, f.current);
    if (f.write(st, true)) f.current = 0;
}

int32_t File::pointer() const {
    return int32_t(impl_->current);
}

Var File::field(std::string_view name) const {
    const Impl& f = *impl_;
    for (const Field& d : f.def.fields)
        if (name == d.name) return field_var(f.record, d);
    return {};
}

std::string File::position(Key k) const {
    const Impl& f = *impl_;
    if (f.current == 0 || f.skimmed) return {};
    return fsql::encode_position(f.def, f.key_def(k.index), f.current_image.data(), f.current);
}

bool File::duplicate(Key k) {
    Impl& f = *impl_;
    Checked checked{f};
    const KeyDef& key = f.key_def(k.index);
    if (!f.db || !key.unique) return false;
    ErrorState kept = error_state();
    f.write_waiting();  // a failure is the batch's
    f.begin_read();
    sqlite3_stmt* st =
        f.prepared(f.order(k.index).duplicate, [&] { return fsql::duplicate_of(f.def, k.index); });
    bool found = false;
    if (st) {
        fsql::bind_key(st, f.def, key, f.record);
        sqlite3_bind_int64(st, int(key.components.size()) + 1, f.current);
        found = sqlite3_step(st) == SQLITE_ROW;
        sqlite3_reset(st);
    }
    f.end_op();
    set_error(kept);
    return found;
}

bool File::any_between(Key k, std::string_view low, std::string_view high) {
    Impl& f = *impl_;
    Checked checked{f};
    if (!f.usable()) return false;
    f.begin_read();
    sqlite3_stmt* st =
        f.prepared(f.order(k.index).between, [&] { return fsql::any_between(f.def, k.index); });
    bool found = false;
    if (st) {
        fsql::bind_text(st, 1, low.data(), low.size());
        fsql::bind_text(st, 2, high.data(), high.size());
        int rc = sqlite3_step(st);
        found = rc == SQLITE_ROW;
        if (found || rc == SQLITE_DONE)
            err::ok();
        else
            err::fail_sqlite(f.db, rc);
        sqlite3_reset(st);
    }
    f.end_op();
    return found;
}

}  // namespace rt
