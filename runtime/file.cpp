// The file services on SQLite: one connection per open file, statements prepared once and reset
// and rebound for each use, sequential reads that step one statement and continue by keyset seek
// whenever it had to be reset, and each window thread's own view of every file.
#include "file.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <map>

#include "file_create.h"
#include "file_sql.h"
#include "threads.h"

namespace rt {
namespace {

// ---- Error state --------------------------------------------------------------------------------

struct ErrorText {
    int code;
    const char* text;
};

constexpr ErrorText error_texts[] = {
    {NoError, "No Error"},
    {FileNotFound, "File Not Found"},
    {AccessDenied, "Access Denied"},
    {30, "Entry Not Found"},  // queues
    {FileLocked, "File Is Locked"},
    {NoRecord, "No Record Available"},
    {RecordNotFound, "Record Not Found"},
    {FileNotOpen, "File Not Open"},
    {DuplicateKey, "Duplicate Key Value"},
    {KeysNeedRebuild, "Keys Must Be Rebuilt"},
    {InvalidFile, "Invalid Data File"},
    {FileAlreadyOpen, "File Already Open"},
    {NoTransaction, "No Transaction Active"},
    {TransactionActive, "Transaction Already Active"},
    {DriverError, "File Driver Error"},
};

// SQLite's results as the programs see them; an extended code is looked up before its primary
// code, and anything not listed is the driver's own error.
struct SqliteCode {
    int rc;
    int code;
};

constexpr SqliteCode sqlite_codes[] = {
    {SQLITE_CONSTRAINT_UNIQUE, DuplicateKey},
    {SQLITE_CONSTRAINT_PRIMARYKEY, DuplicateKey},
    {SQLITE_CORRUPT_INDEX, KeysNeedRebuild},
    {SQLITE_BUSY, FileLocked},
    {SQLITE_LOCKED, FileLocked},
    {SQLITE_NOTADB, InvalidFile},
    {SQLITE_READONLY, AccessDenied},
    {SQLITE_PERM, AccessDenied},
    {SQLITE_AUTH, AccessDenied},
    {SQLITE_CANTOPEN, AccessDenied},
};

// The services' own state lives as long as the process: files that are static objects of other
// libraries close when those are unloaded, after this library's statics would have gone.
ErrorState& last() {
    static ErrorState& e = *new ErrorState;
    return e;
}

// Another code for the same failure; the driver's code and text stay.
void recode(int code) {
    ErrorState& e = last();
    e.code = code;
    e.text = "Error " + std::to_string(code);
    for (const ErrorText& t : error_texts)
        if (t.code == code) e.text = t.text;
}

void set_code(int code) {
    recode(code);
    last().driver_code = 0;
    last().driver_text.clear();
}

bool ok() {
    set_code(NoError);
    return true;
}

bool fail(int code) {
    set_code(code);
    return false;
}

int code_of(sqlite3* db, int rc) {
    if ((rc & 0xFF) == SQLITE_CANTOPEN && db && sqlite3_system_errno(db) == ENOENT) return FileNotFound;
    for (const SqliteCode& m : sqlite_codes)
        if (m.rc == rc) return m.code;
    for (const SqliteCode& m : sqlite_codes)
        if (m.rc == (rc & 0xFF)) return m.code;
    return DriverError;
}

bool fail_sqlite(sqlite3* db, int rc) {
    set_code(code_of(db, rc));
    last().driver_code = rc;
    // SQLite's texts are UTF-8; the programs' texts are Latin-1.
    last().driver_text = to_latin1(QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
    return false;
}

// ---- Per-file state -----------------------------------------------------------------------------

constexpr int default_wait_ms = 2000;
constexpr int physical = -1;      // record pointer order
constexpr int unpositioned = -2;  // no order set yet

// Where the next sequential read starts: before the first (or after the last) record of the
// order, after the last one, or beside an anchor of key values and rowid. Forward reads return
// the rows beyond (anchor, after), backward reads those before (anchor, before).
enum class From : uint8_t { Edges, End, Anchor };

struct Place {
    int key = unpositioned;
    From from = From::Edges;
    int64_t after = 0;
    int64_t before = 0;
    std::vector<char> image;  // the anchor's key values, as record bytes
};

// What a window thread keeps of its own while another one runs.
struct View {
    std::vector<char> record, memo, current_image;
    int64_t current = 0;
    Place place;
    unsigned generation = 0;
};

// The statements of one order (key or record pointer order), forward [0] and backward [1].
struct Order {
    sqlite3_stmt* all[2] = {};
    sqlite3_stmt* same[2] = {};
    sqlite3_stmt* beyond[2] = {};
    sqlite3_stmt* get = nullptr;
    sqlite3_stmt* duplicate = nullptr;
};

enum Control {
    Begin,
    BeginImmediate,
    Commit,
    Rollback,
    Savepoint,
    Release,
    RollbackTo,
    Count,
    Empty,
    Controls
};

}  // namespace

struct File::Impl {
    File* self;
    const FileDef& def;
    char* record;
    char* memo;
    Var name;

    sqlite3* db = nullptr;
    unsigned generation = 0;  // counts opens: a thread's saved place never outlives its open

    // The running thread's current record and place; the buffers are the caller's.
    int64_t current = 0;
    std::vector<char> current_image;
    Place place;
    std::map<ThreadId, View> views;

    // The statement a sequential read is stepping, if any, and whether it is the "same key
    // values" stage, after which the "beyond" stage follows.
    sqlite3_stmt* live = nullptr;
    int live_dir = 0;
    bool live_same = false;
    bool read_txn = false;

    // Lock, batch and transaction share one write transaction; holds counts them.
    bool locked = false, streamed = false, logged = false;
    int holds = 0;
    bool refused = false;  // a transaction over this file failed to begin
    ErrorState refusal;

    std::vector<Order> orders;  // [0] record pointer order, [k + 1] key k
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* update = nullptr;
    sqlite3_stmt* erase = nullptr;
    sqlite3_stmt* by_rowid = nullptr;
    sqlite3_stmt* control[Controls] = {};

    Impl(File* f, const FileDef& d, void* rec, char* m, Var n)
        : self(f), def(d), record(static_cast<char*>(rec)), memo(m), name(n) {
        current_image.resize(def.record_size);
        place.image.resize(def.record_size);
        orders.resize(def.keys.size() + 1);
    }

    Order& order(int key) { return orders[std::size_t(key + 1)]; }
    const KeyDef& key_def(int key) const { return def.keys[std::size_t(key)]; }

    template <class Sql>
    sqlite3_stmt* prepared(sqlite3_stmt*& slot, Sql sql) {
        if (slot) return slot;
        int rc = sqlite3_prepare_v3(db, sql().c_str(), -1, SQLITE_PREPARE_PERSISTENT, &slot, nullptr);
        if (rc != SQLITE_OK) {
            fail_sqlite(db, rc);
            slot = nullptr;
        }
        return slot;
    }

    std::string control_sql(Control c) const {
        static const char* const fixed[] = {
            "BEGIN",          "BEGIN IMMEDIATE",   "COMMIT", "ROLLBACK", "SAVEPOINT logout",
            "RELEASE logout", "ROLLBACK TO logout"};
        std::string table = std::string("\"") + def.label + "\"";
        if (c == Count) return "SELECT count(*) FROM " + table;
        if (c == Empty) return "DELETE FROM " + table;
        return fixed[c];
    }

    // Runs a control statement; its outcome is the caller's to report.
    int run(Control c) {
        sqlite3_stmt* st = prepared(control[c], [&] { return control_sql(c); });
        if (!st) return sqlite3_errcode(db);
        int rc = sqlite3_step(st);
        sqlite3_reset(st);
        return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
    }

    void finalize_all() {
        for (Order& o : orders) {
            for (sqlite3_stmt** s : {&o.all[0], &o.all[1], &o.same[0], &o.same[1], &o.beyond[0], &o.beyond[1],
                                     &o.get, &o.duplicate}) {
                sqlite3_finalize(*s);
                *s = nullptr;
            }
        }
        for (sqlite3_stmt** s : {&insert, &update, &erase, &by_rowid}) {
            sqlite3_finalize(*s);
            *s = nullptr;
        }
        for (sqlite3_stmt*& s : control) {
            sqlite3_finalize(s);
            s = nullptr;
        }
    }

    // ---- Reads and the turn ----

    void reset_live() {
        if (!live) return;
        sqlite3_reset(live);
        live = nullptr;
    }

    // Ends what reads hold open: the stepping statement and the turn's read transaction. Leaves
    // the error state alone.
    void release_reads() {
        if (!db) return;
        reset_live();
        if (read_txn) {
            read_txn = false;
            run(Commit);
        }
    }

    // On a window thread, the reads of one turn share one read transaction; elsewhere nothing
    // stays open between operations, since no turn end would close it.
    void begin_read() {
        if (!read_txn && holds == 0 && on_window_thread()) read_txn = run(Begin) == SQLITE_OK;
    }
    void end_op() {
        if (!on_window_thread()) release_reads();
    }

    bool usable() {
        if (!db) return fail(FileNotOpen);
        if (refused) {
            set_error(refusal);
            return false;
        }
        return true;
    }

    bool writable() {
        if (!usable()) return false;
        release_reads();
        return true;
    }

    // ---- Rows ----

    void take_row(sqlite3_stmt* st) {
        current = sqlite3_column_int64(st, 0);
        int col = 1;
        for (const Field& f : def.fields) fsql::load_field(st, col++, f, record);
        if (def.memo_name) fsql::load_text(st, col, memo, def.memo_size);
        std::memcpy(current_image.data(), record, def.record_size);
    }

    int bind_record(sqlite3_stmt* st) {
        int param = 1;
        for (const Field& f : def.fields) fsql::bind_field(st, param++, f, record);
        if (def.memo_name) fsql::bind_text(st, param++, memo, def.memo_size);
        return param;  // the next free parameter
    }

    // Steps a statement that reads at most one row; the row becomes the current record.
    bool fetch(sqlite3_stmt* st) {
        if (!st) return false;
        int rc = sqlite3_step(st);
        bool found = rc == SQLITE_ROW;
        if (found) take_row(st);
        if (!found && rc != SQLITE_DONE) fail_sqlite(db, rc);
        sqlite3_reset(st);
        if (found) return ok();
        return rc == SQLITE_DONE ? fail(RecordNotFound) : false;
    }

    // Steps a write; `changed` asks that it touched a row.
    bool write(sqlite3_stmt* st, bool changed) {
        if (!st) return false;
        int rc = sqlite3_step(st);
        if (rc != SQLITE_DONE) fail_sqlite(db, rc);
        sqlite3_reset(st);
        if (rc != SQLITE_DONE) return false;
        if (changed && sqlite3_changes(db) == 0) return fail(RecordNotFound);
        return ok();
    }

    // ---- Sequential reads ----

    void position(int key, From from) {
        reset_live();
        place.key = key;
        place.from = from;
    }

    bool start(int dir) {
        bool forward = dir == 0;
        int k = place.key;
        Order& o = order(k);
        live_same = false;
        live_dir = dir;
        if (place.from == From::End && forward) return fail(NoRecord);
        if (place.from != From::Anchor) {
            live = prepared(o.all[dir], [&] { return fsql::walk_all(def, k, forward); });
        } else if (k == physical) {
            live = prepared(o.beyond[dir], [&] { return fsql::walk_beyond(def, k, forward); });
            if (live) sqlite3_bind_int64(live, 1, forward ? place.after : place.before);
        } else {
            live = prepared(o.same[dir], [&] { return fsql::walk_same(def, k, forward); });
            if (!live) return false;
            fsql::bind_key(live, def, key_def(k), place.image.data());
            sqlite3_bind_int64(live, int(key_def(k).components.size()) + 1,
                               forward ? place.after : place.before);
            live_same = true;
        }
        return live != nullptr;
    }

    bool start_beyond(int dir) {
        reset_live();
        int k = place.key;
        live = prepared(order(k).beyond[dir], [&] { return fsql::walk_beyond(def, k, dir == 0); });
        if (!live) return false;
        fsql::bind_key(live, def, key_def(k), place.image.data());
        live_dir = dir;
        live_same = false;
        return true;
    }

    bool read(int dir) {
        if (!usable()) return false;
        if (place.key == unpositioned) return fail(NoRecord);
        begin_read();
        if (live && live_dir != dir) reset_live();
        for (;;) {
            if (!live && !start(dir)) return false;
            int rc = sqlite3_step(live);
            if (rc == SQLITE_ROW) {
                take_row(live);
                place.from = From::Anchor;
                place.after = place.before = current;
                std::memcpy(place.image.data(), record, def.record_size);
                return ok();
            }
            if (rc == SQLITE_DONE && live_same) {
                if (!start_beyond(dir)) return false;
                continue;
            }
            if (rc != SQLITE_DONE) fail_sqlite(db, rc);
            reset_live();
            return rc == SQLITE_DONE ? fail(NoRecord) : false;
        }
    }

    // ---- Write transactions ----

    bool hold(int wait_ms) {
        release_reads();
        if (holds == 0) {
            sqlite3_busy_timeout(db, wait_ms);
            int rc = run(BeginImmediate);
            sqlite3_busy_timeout(db, default_wait_ms);
            if (rc != SQLITE_OK) return fail_sqlite(db, rc);
        }
        ++holds;
        return true;
    }

    bool release() {
        if (--holds > 0) return true;
        reset_live();
        int rc = run(Commit);
        if (rc == SQLITE_OK) return true;
        fail_sqlite(db, rc);
        if (!sqlite3_get_autocommit(db)) run(Rollback);
        return false;
    }

    // Ends this file's part of a transaction, keeping or undoing its work.
    bool leave(bool keep) {
        reset_live();
        logged = false;
        int rc = keep ? run(Release) : run(RollbackTo);
        if (rc == SQLITE_OK && !keep) rc = run(Release);
        bool good = rc == SQLITE_OK || fail_sqlite(db, rc);
        return release() && good;
    }

    // ---- Threads ----

    void save(View& v) const {
        v.record.assign(record, record + def.record_size);
        if (def.memo_size) v.memo.assign(memo, memo + def.memo_size);
        v.current = current;
        v.current_image = current_image;
        v.place = place;
        v.generation = generation;
    }

    void restore(const View& v) {
        std::memcpy(record, v.record.data(), def.record_size);
        if (def.memo_size) std::memcpy(memo, v.memo.data(), def.memo_size);
        if (v.generation == generation) {
            current = v.current;
            current_image = v.current_image;
            place = v.place;
        } else {
            current = 0;
            position(unpositioned, From::Edges);
        }
    }

    void switch_thread(ThreadId from, ThreadId to) {
        release_reads();
        if (from == 0 || thread_alive(from)) save(views[from]);
        auto it = views.find(to);
        if (it != views.end()) restore(it->second);
    }
};

namespace {

std::vector<File::Impl*>& all_files() {
    static std::vector<File::Impl*>& files = *new std::vector<File::Impl*>;
    return files;
}

File::Impl* impl_of(File* file) {
    for (File::Impl* f : all_files())
        if (f->self == file) return f;
    return nullptr;
}

void install_thread_hooks() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    on_turn_end([] {
        for (File::Impl* f : all_files()) f->release_reads();
    });
    on_thread_switch([](ThreadId from, ThreadId to) {
        for (File::Impl* f : all_files()) f->switch_thread(from, to);
    });
    on_thread_end([](ThreadId t) {
        for (File::Impl* f : all_files()) f->views.erase(t);
    });
}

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
    if (rc != SQLITE_OK) return fail_sqlite(db, rc);
    int i = 1;
    for (const std::string& p : params) sqlite3_bind_text(st, i++, p.data(), int(p.size()), SQLITE_TRANSIENT);
    rc = sqlite3_step(st);
    const unsigned char* text = rc == SQLITE_ROW ? sqlite3_column_text(st, 0) : nullptr;
    *out = text ? reinterpret_cast<const char*>(text) : "";
    bool good = rc == SQLITE_ROW || rc == SQLITE_DONE || fail_sqlite(db, rc);
    sqlite3_finalize(st);
    return good;
}

bool equal_nocase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && sqlite3_strnicmp(a.data(), b.data(), int(a.size())) == 0;
}

// The table must have exactly the definition's columns: 47 otherwise, also for a file that is
// not a database. Reads only, so that a file that fails is left as it was.
bool check_table(sqlite3* db, const FileDef& def) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT name, type, pk FROM pragma_table_info(?1)", -1, &st, nullptr);
    if (rc != SQLITE_OK) return fail_sqlite(db, rc);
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
    if (rc != SQLITE_DONE) fail_sqlite(db, rc);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) return false;
    if (!match || n != want.size()) return fail(InvalidFile);
    // Without AUTOINCREMENT the rowid of a deleted last record would be given out again.
    std::string sql;
    if (!query_text(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?1", {def.label},
                    &sql))
        return false;
    return upper(sql).find("AUTOINCREMENT") != std::string::npos || fail(InvalidFile);
}

// Each key's index must be there exactly as the definition makes it: 46 otherwise.
bool check_indexes(sqlite3* db, const FileDef& def) {
    std::string sql;
    for (const KeyDef& key : def.keys) {
        if (!query_text(db,
                        "SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?1 AND tbl_name = ?2",
                        {key.label, def.label}, &sql))
            return false;
        if (sql != fsql::create_index(def, key)) return fail(KeysNeedRebuild);
    }
    return true;
}

bool exec_sql(sqlite3* db, const std::string& sql) {
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    return rc == SQLITE_OK || fail_sqlite(db, rc);
}

// A connection of its own for create and for a rebuild of a closed file.
sqlite3* connect(const std::string& path, int flags) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        fail_sqlite(db, rc);
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, default_wait_ms);
    return db;
}

bool build_indexes(sqlite3* db, const FileDef& def) {
    for (const KeyDef& key : def.keys) {
        if (!exec_sql(db, std::string("DROP INDEX IF EXISTS \"") + key.label + "\"")) return false;
        if (!exec_sql(db, fsql::create_index(def, key))) return false;
    }
    return true;
}

struct Transaction {
    bool active = false;
    bool failed = false;
    ErrorState failure;
    std::vector<File::Impl*> files;
};

Transaction& transaction() {
    static Transaction& t = *new Transaction;
    return t;
}

}  // namespace

// ---- File ---------------------------------------------------------------------------------------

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
    if (f.db) {
        fail(FileAlreadyOpen);
        return;
    }
    std::string path = name();
    if (int code = path_state(path)) {
        fail(code);
        return;
    }
    bool write = (mode & 0x0F) != 0;
    bool exclusive = (mode & 0xF0) != 0x40 && (mode & 0xF0) != 0;
    fcreate::FolderLock looking(path, false);  // no create swaps a leftover while we look at it
    sqlite3* db = connect(path, write ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY);
    if (!db) return;
    bool good = true;
    if (write && sqlite3_db_readonly(db, "main") == 1) good = fail(AccessDenied);
    good = good && check_table(db, f.def) && check_indexes(db, f.def);
    if (good && write) good = exec_sql(db, "PRAGMA journal_mode=WAL");
    // Reads through a memory map cost no system call each, which keeps a page read in a large
    // file close to one in a small file.
    good = good && exec_sql(db, std::string("PRAGMA synchronous=NORMAL; PRAGMA cache_size=-8192; "
                                            "PRAGMA mmap_size=268435456; PRAGMA secure_delete=") +
                                    (f.def.secure_delete ? "ON" : "OFF"));
    // The lock taken by the first write stays until the connection closes.
    if (good && exclusive) good = exec_sql(db, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT");
    if (!good) {
        // A file another station holds exclusively is a sharing violation.
        if (last().code == FileLocked) recode(AccessDenied);
        // What an interrupted create leaves is no file yet: the next create makes it anew.
        if (last().code == InvalidFile && fcreate::is_leftover(db)) recode(FileNotFound);
        ErrorState e = last();
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1,
                          nullptr);  // a file refused stays as it was
        sqlite3_close_v2(db);
        set_error(e);
        return;
    }
    f.db = db;
    ++f.generation;
    f.current = 0;
    f.position(unpositioned, From::Edges);
    ok();
}

void File::create() {
    Impl& f = *impl_;
    if (f.db) {
        fail(FileAlreadyOpen);
        return;
    }
    std::string path = name();
    if (path.empty()) {
        fail(FileNotFound);
        return;
    }
    std::string sql = "BEGIN; " + fsql::create_table(f.def) + ";";
    for (const KeyDef& key : f.def.keys) sql += " " + fsql::create_index(f.def, key) + ";";
    if (fcreate::create_whole(path, sql + " COMMIT; PRAGMA journal_mode=WAL", fail_sqlite)) ok();
}

void File::close() {
    Impl& f = *impl_;
    if (!f.db) {
        fail(FileNotOpen);
        return;
    }
    f.release_reads();
    if (f.logged) f.leave(false);
    std::erase(transaction().files, &f);
    // A lock or batch still open keeps what it wrote.
    if (f.holds > 0) {
        f.holds = 1;
        f.release();
    }
    f.locked = f.streamed = f.refused = false;
    f.finalize_all();
    sqlite3_close_v2(f.db);
    f.db = nullptr;
    f.current = 0;
    ok();
}

void File::build() {
    Impl& f = *impl_;
    if (f.db) {
        if (!f.usable()) return;
        if (f.holds > 0) {
            fail(TransactionActive);
            return;
        }
        if (!f.hold(default_wait_ms)) return;
        if (!build_indexes(f.db, f.def)) {
            ErrorState e = last();
            f.run(Rollback);
            f.holds = 0;
            set_error(e);
            return;
        }
        if (f.release()) ok();
        return;
    }
    std::string path = name();
    if (int code = path_state(path)) {
        fail(code);
        return;
    }
    sqlite3* db = connect(path, SQLITE_OPEN_READWRITE);
    if (!db) return;
    bool good = sqlite3_db_readonly(db, "main") != 1 || fail(AccessDenied);
    good = good && exec_sql(db, "BEGIN IMMEDIATE");
    if (good) {
        good = check_table(db, f.def) && build_indexes(db, f.def) && exec_sql(db, "COMMIT");
        if (!good) {
            ErrorState e = last();
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            set_error(e);
        }
    }
    ErrorState e = last();
    sqlite3_close_v2(db);
    set_error(e);
    if (good) ok();
}

void File::empty() {
    Impl& f = *impl_;
    if (!f.writable()) return;
    int rc = f.run(Empty);
    if (rc != SQLITE_OK) {
        fail_sqlite(f.db, rc);
        return;
    }
    f.current = 0;
    ok();
}

void File::lock(int wait_seconds) {
    Impl& f = *impl_;
    if (!f.usable()) return;
    if (!f.locked && !f.hold(wait_seconds * 1000)) return;
    f.locked = true;
    ok();
}

void File::unlock() {
    Impl& f = *impl_;
    if (!f.usable()) return;
    if (f.locked) {
        f.locked = false;
        if (!f.release()) return;
    }
    ok();
}

void File::stream() {
    Impl& f = *impl_;
    if (!f.usable()) return;
    if (!f.streamed && !f.hold(default_wait_ms)) return;
    f.streamed = true;
    ok();
}

void File::flush() {
    Impl& f = *impl_;
    if (!f.usable()) return;
    if (f.streamed) {
        f.streamed = false;
        if (!f.release()) return;
    }
    ok();
}

int32_t File::records() {
    Impl& f = *impl_;
    if (!f.usable()) return 0;
    f.begin_read();
    sqlite3_stmt* st = f.prepared(f.control[Count], [&] { return f.control_sql(Count); });
    int64_t n = 0;
    if (st) {
        int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            n = sqlite3_column_int64(st, 0);
            ok();
        } else {
            fail_sqlite(f.db, rc);
        }
        sqlite3_reset(st);
    }
    f.end_op();
    return int32_t(n);
}

void File::set(Key k) {
    if (!impl_->usable()) return;
    impl_->position(k.index, From::Edges);
    ok();
}

void File::set_end(Key k) {
    if (!impl_->usable()) return;
    impl_->position(k.index, From::End);
    ok();
}

void File::set_at(Key k) {
    Impl& f = *impl_;
    if (!f.usable()) return;
    f.position(k.index, From::Anchor);
    f.place.after = 0;  // rowids start at 1: every record with these key values
    f.place.before = INT64_MAX;
    std::memcpy(f.place.image.data(), f.record, f.def.record_size);
    ok();
}

void File::reset(Key k, std::string_view position) {
    Impl& f = *impl_;
    if (!f.usable()) return;
    std::vector<char> image(f.def.record_size, ' ');
    int64_t rowid;
    if (!fsql::decode_position(f.def, f.key_def(k.index), position, image.data(), rowid)) {
        fail(RecordNotFound);
        return;
    }
    f.position(k.index, From::Anchor);
    f.place.image = std::move(image);
    f.place.after = rowid - 1;  // the record at the position itself comes first either way
    f.place.before = rowid + 1;
    ok();
}

void File::set_physical() {
    if (!impl_->usable()) return;
    impl_->position(physical, From::Edges);
    ok();
}

void File::next() {
    impl_->read(0);
    impl_->end_op();
}

void File::previous() {
    impl_->read(1);
    impl_->end_op();
}

void File::get(Key k) {
    Impl& f = *impl_;
    if (!f.usable()) return;
    f.begin_read();
    sqlite3_stmt* st = f.prepared(f.order(k.index).get, [&] { return fsql::get_by_key(f.def, k.index); });
    if (st) fsql::bind_key(st, f.def, f.key_def(k.index), f.record);
    f.fetch(st);
    f.end_op();
}

void File::get(int32_t pointer) {
    Impl& f = *impl_;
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
    if (!f.usable()) return;
    std::vector<char> image(f.def.record_size, ' ');
    int64_t rowid;
    if (!fsql::decode_position(f.def, f.key_def(k.index), position, image.data(), rowid) ||
        rowid > INT32_MAX) {
        fail(RecordNotFound);
        return;
    }
    get(int32_t(rowid));
}

void File::add() {
    Impl& f = *impl_;
    if (!f.writable()) return;
    sqlite3_stmt* st = f.prepared(f.insert, [&] { return fsql::insert(f.def); });
    if (st) f.bind_record(st);
    if (!f.write(st, false)) return;
    f.current = sqlite3_last_insert_rowid(f.db);
    std::memcpy(f.current_image.data(), f.record, f.def.record_size);
}

void File::put() {
    Impl& f = *impl_;
    if (!f.writable()) return;
    if (f.current == 0) {
        fail(NoRecord);
        return;
    }
    sqlite3_stmt* st = f.prepared(f.update, [&] { return fsql::update(f.def); });
    if (st) sqlite3_bind_int64(st, f.bind_record(st), f.current);
    if (f.write(st, true)) std::memcpy(f.current_image.data(), f.record, f.def.record_size);
}

void File::erase() {
    Impl& f = *impl_;
    if (!f.writable()) return;
    if (f.current == 0) {
        fail(NoRecord);
        return;
    }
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
    if (f.current == 0) return {};
    return fsql::encode_position(f.def, f.key_def(k.index), f.current_image.data(), f.current);
}

bool File::duplicate(Key k) {
    Impl& f = *impl_;
    const KeyDef& key = f.key_def(k.index);
    if (!f.db || !key.unique) return false;
    ErrorState kept = last();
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

// ---- Transactions -------------------------------------------------------------------------------

void logout(int wait_seconds, std::initializer_list<File*> files) {
    Transaction& t = transaction();
    if (t.active) {
        fail(TransactionActive);
        return;
    }
    t = Transaction{};
    t.active = true;
    for (File* file : files) {
        File::Impl* f = impl_of(file);
        if (!f->usable() || !f->hold(wait_seconds * 1000)) break;
        int rc = f->run(Savepoint);
        if (rc != SQLITE_OK) {
            fail_sqlite(f->db, rc);
            f->release();
            break;
        }
        f->logged = true;
        t.files.push_back(f);
    }
    if (t.files.size() == files.size()) {
        ok();
        return;
    }
    // Undo the files that began; until commit or rollback, all of them refuse work.
    ErrorState e = last();
    for (File::Impl* f : t.files) f->leave(false);
    t.files.clear();
    t.failed = true;
    t.failure = e;
    for (File* file : files) {
        File::Impl* f = impl_of(file);
        f->refused = f->db != nullptr;
        f->refusal = e;
        if (f->refused) t.files.push_back(f);
    }
    set_error(e);
}

namespace {
void end_transaction(bool keep) {
    Transaction& t = transaction();
    if (!t.active) {
        fail(NoTransaction);
        return;
    }
    Transaction done = std::exchange(t, Transaction{});
    bool good = true;
    ErrorState first;
    for (File::Impl* f : done.files) {
        if (done.failed) {
            f->refused = false;
            continue;
        }
        if (!f->leave(keep) && good) {
            good = false;
            first = last();
        }
    }
    if (!good)
        set_error(first);
    else if (done.failed && keep)
        set_error(done.failure);
    else
        ok();
}
}  // namespace

void commit() {
    end_transaction(true);
}
void rollback() {
    end_transaction(false);
}

// ---- Error state --------------------------------------------------------------------------------

int error_code() {
    return last().code;
}
std::string error_text() {
    return last().text;
}
int file_error_code() {
    return last().driver_code;
}
std::string file_error() {
    return last().driver_text;
}
void set_error(int code) {
    set_code(code);
}
ErrorState error_state() {
    return last();
}
void set_error(const ErrorState& state) {
    last() = state;
}

}  // namespace rt
