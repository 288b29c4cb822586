// The SQLite side of an open file: its prepared statements, reading rows into the record buffer,
// and the sequential walks, which step one statement and continue by a keyset seek from the last
// key values and rowid read whenever that statement had to be reset.
#include <cstring>

#include "file_impl.h"
#include "file_sql.h"

namespace rt {
using namespace fimpl;

std::string File::Impl::control_sql(Control c) const {
    static const char* const fixed[] = {
        "BEGIN",          "BEGIN IMMEDIATE",   "COMMIT", "ROLLBACK", "SAVEPOINT logout",
        "RELEASE logout", "ROLLBACK TO logout"};
    std::string table = std::string("\"") + def.label + "\"";
    if (c == Count) return "SELECT count(*) FROM " + table;
    if (c == Empty) return "DELETE FROM " + table;
    return fixed[c];
}

// Runs a control statement; its outcome is the caller's to report.
int File::Impl::run(Control c) {
    sqlite3_stmt* st = prepared(control[c], [&] { return control_sql(c); });
    if (!st) return sqlite3_errcode(db);
    int rc = sqlite3_step(st);
    sqlite3_reset(st);
    return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
}

void File::Impl::finalize_all() {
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

void File::Impl::reset_live() {
    if (!live) return;
    sqlite3_reset(live);
    live = nullptr;
}

// Ends what reads hold open: the stepping statement and the turn's read transaction. Leaves
// the error state alone.
void File::Impl::release_reads() {
    if (!db) return;
    reset_live();
    if (read_txn) {
        read_txn = false;
        run(Commit);
    }
}

// On a window thread, the reads of one turn share one read transaction; elsewhere nothing
// stays open between operations, since no turn end would close it.
void File::Impl::begin_read() {
    if (!read_txn && holds == 0 && on_window_thread()) read_txn = run(Begin) == SQLITE_OK;
}
void File::Impl::end_op() {
    if (!on_window_thread()) release_reads();
}

void File::Impl::take_row(sqlite3_stmt* st) {
    current = sqlite3_column_int64(st, 0);
    int col = 1;
    for (const Field& f : def.fields) fsql::load_field(st, col++, f, record);
    if (def.memo_name) fsql::load_text(st, col, memo, def.memo_size);
    std::memcpy(current_image.data(), record, def.record_size);
}

int File::Impl::bind_record(sqlite3_stmt* st) {
    int param = 1;
    for (const Field& f : def.fields) fsql::bind_field(st, param++, f, record);
    if (def.memo_name) fsql::bind_text(st, param++, memo, def.memo_size);
    return param;  // the next free parameter
}

// Steps a statement that reads at most one row; the row becomes the current record.
bool File::Impl::fetch(sqlite3_stmt* st) {
    if (!st) return false;
    int rc = sqlite3_step(st);
    bool found = rc == SQLITE_ROW;
    if (found) take_row(st);
    if (!found && rc != SQLITE_DONE) err::fail_sqlite(db, rc);
    sqlite3_reset(st);
    if (found) return err::ok();
    return rc == SQLITE_DONE ? err::fail(RecordNotFound) : false;
}

// Steps a write; `changed` asks that it touched a row.
bool File::Impl::write(sqlite3_stmt* st, bool changed) {
    if (!st) return false;
    int rc = sqlite3_step(st);
    if (rc != SQLITE_DONE) err::fail_sqlite(db, rc);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) return false;
    if (changed && sqlite3_changes(db) == 0) return err::fail(RecordNotFound);
    return err::ok();
}

void File::Impl::position(int key, From from) {
    reset_live();
    place.key = key;
    place.from = from;
}

bool File::Impl::start(int dir) {
    bool forward = dir == 0;
    int k = place.key;
    Order& o = order(k);
    live_same = false;
    live_dir = dir;
    if (place.from == From::End && forward) return err::fail(NoRecord);
    if (place.from != From::Anchor) {
        live = prepared(o.all[dir], [&] { return fsql::walk_all(def, k, forward); });
    } else if (k == physical) {
        live = prepared(o.beyond[dir], [&] { return fsql::walk_beyond(def, k, forward); });
        if (live) sqlite3_bind_int64(live, 1, forward ? place.after : place.before);
    } else {
        live = prepared(o.same[dir], [&] { return fsql::walk_same(def, k, forward); });
        if (!live) return false;
        fsql::bind_key(live, def, key_def(k), place.image.data());
        sqlite3_bind_int64(live, int(key_def(k).components.size()) + 1, forward ? place.after : place.before);
        live_same = true;
    }
    return live != nullptr;
}

bool File::Impl::start_beyond(int dir) {
    reset_live();
    int k = place.key;
    live = prepared(order(k).beyond[dir], [&] { return fsql::walk_beyond(def, k, dir == 0); });
    if (!live) return false;
    fsql::bind_key(live, def, key_def(k), place.image.data());
    live_dir = dir;
    live_same = false;
    return true;
}

bool File::Impl::read(int dir) {
    if (!usable()) return false;
    if (place.key == unpositioned) return err::fail(NoRecord);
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
            return err::ok();
        }
        if (rc == SQLITE_DONE && live_same) {
            if (!start_beyond(dir)) return false;
            continue;
        }
        if (rc != SQLITE_DONE) err::fail_sqlite(db, rc);
        reset_live();
        return rc == SQLITE_DONE ? err::fail(NoRecord) : false;
    }
}

}  // namespace rt
