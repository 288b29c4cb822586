// The SQLite side of an open file: its prepared statements, reading rows into the record buffer,
// and the sequential walks, which step one statement and continue by a keyset seek from the last
// key values and rowid read whenever that statement had to be reset. A walk through a row test
// steps statements that call the test as an SQL function in their WHERE.
#include <cstring>
#include <utility>

#include "runtime/file/sqlite/impl.h"
#include "runtime/file/sqlite/sql.h"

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

namespace {

void finalize(Walk& w) {
    for (sqlite3_stmt** s : {&w.all[0], &w.all[1], &w.same[0], &w.same[1], &w.beyond[0], &w.beyond[1]}) {
        sqlite3_finalize(*s);
        *s = nullptr;
    }
}

}  // namespace

void File::Impl::finalize_tested() {
    for (Order& o : orders) finalize(o.walks[1]);
}

void File::Impl::finalize_merges() {
    for (sqlite3_stmt*& s : merges) {
        sqlite3_finalize(s);
        s = nullptr;
    }
}

void File::Impl::finalize_all() {
    for (Order& o : orders) {
        for (Walk& w : o.walks) finalize(w);
        for (sqlite3_stmt** s : {&o.get, &o.duplicate, &o.between}) {
            sqlite3_finalize(*s);
            *s = nullptr;
        }
    }
    for (sqlite3_stmt** s : {&insert, &update, &erase, &by_rowid}) {
        sqlite3_finalize(*s);
        *s = nullptr;
    }
    finalize_merges();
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
    skimmed = false;
    int col = 1;
    for (const Field& f : def.fields) fsql::load_field(st, col++, f, record);
    if (def.memo_name) fsql::load_text(st, col, memo, def.memo_size);
    std::memcpy(current_image.data(), record, def.record_size);
}

void File::Impl::skim_row(sqlite3_stmt* st) {
    current = sqlite3_column_int64(st, 0);
    skimmed = true;
    if (place.key == physical) return;
    for (int c : key_def(place.key).components)
        fsql::load_field(st, c + 1, def.fields[std::size_t(c)], place.image.data());
}

int File::Impl::bind_image(sqlite3_stmt* st, const char* image, const char* memo_image, int first) {
    int param = first;
    for (const Field& f : def.fields) fsql::bind_field(st, param++, f, image);
    if (def.memo_name) fsql::bind_text(st, param++, memo_image, def.memo_size);
    return param;
}

int File::Impl::bind_record(sqlite3_stmt* st) {
    return bind_image(st, record, memo, 1);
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

// ---- Row tests ----------------------------------------------------------------------------------

namespace {

// row_test(columns...) and row_dropped(columns...): the running thread's row test, or what it
// runs on a row its filters dropped, on one row. An exception cannot cross SQLite: it fails the
// step and is thrown again once the step has returned.
template <bool Dropped>
void row_function(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    File::Impl& f = *static_cast<File::Impl*>(sqlite3_user_data(ctx));
    Row::Impl& row = Dropped ? f.dropped_row : f.row;
    assert(f.row_test &&
           std::size_t(argc) == (Dropped ? f.row_test->dropped_fields : f.tested_fields).size());
    (void)argc;
    ++f.tested;
    row.values = argv;
    try {
        const auto& test = Dropped ? f.row_test->dropped : f.row_test->test;
        sqlite3_result_int(ctx, test && test(Row(row)) ? 1 : 0);
    } catch (...) {
        f.test_failure = std::current_exception();
        sqlite3_result_error(ctx, "the row test failed", -1);
    }
}

// Where each field's argument is among `fields`.
void map_arguments(Row::Impl& row, const FileDef& def, const std::vector<int>& fields) {
    row.arg.assign(def.fields.size() + 1, -1);
    for (std::size_t i = 0; i < fields.size(); ++i) row.arg[std::size_t(fields[i] + 1)] = int(i);
    row.texts.resize(fields.size());
}

}  // namespace

void File::Impl::register_row_test() {
    sqlite3_create_function_v2(db, fsql::row_test_function, -1, SQLITE_UTF8 | SQLITE_DIRECTONLY, this,
                               row_function<false>, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, fsql::row_dropped_function, -1, SQLITE_UTF8 | SQLITE_DIRECTONLY, this,
                               row_function<true>, nullptr, nullptr, nullptr);
}

// The statements of the order, through the thread's row test if it has one; the tested ones are
// prepared again when the test reads other fields or filters otherwise than they do.
Walk& File::Impl::walk_statements() {
    Order& o = order(place.key);
    if (!row_test) return o.walks[0];
    std::vector<int> filters;
    fsql::Tested walk{fsql::tested_condition(def, *row_test, filters), row_test->pointers_only};
    if (row_test->fields != tested_fields || walk != tested_walk) {
        finalize_tested();
        tested_fields = row_test->fields;
        tested_walk = std::move(walk);
        map_arguments(row, def, tested_fields);
        map_arguments(dropped_row, def, row_test->dropped_fields);
    }
    tested_filters = std::move(filters);
    return o.walks[1];
}

void File::Impl::bind_filters(sqlite3_stmt* st) {
    if (!live_tested) return;
    for (std::size_t i = 0; i < tested_filters.size(); ++i)
        fsql::bind_filter(st, fsql::first_filter_param + fsql::filter_params * int(i), def,
                          row_test->filters[std::size_t(tested_filters[i])]);
}

std::string_view Row::text(int field) const {
    const Impl& r = impl_;
    int a = r.arg[std::size_t(field + 1)];
    assert(a >= 0);
    std::size_t n = field == memo ? r.def.memo_size : r.def.fields[std::size_t(field)].size;
    return fsql::latin1_value(r.values[a], n, r.texts[std::size_t(a)]);
}

double Row::number(int field) const {
    const Impl& r = impl_;
    int a = r.arg[std::size_t(field + 1)];
    assert(a >= 0);
    const Field& f = r.def.fields[std::size_t(field)];
    int64_t x;
    if (!fsql::scaled_value(r.values[a], f, x)) return 0;
    // A value the field could not hold reads as 0, as in the buffer; a decimal holds 2 * size - 1
    // digits, which is quicker to ask than to pack it.
    char probe[8];
    bool fits = f.type == Type::Decimal
                    ? 2 * f.size - 1 > 18 || (x > -pow10(2 * f.size - 1) && x < pow10(2 * f.size - 1))
                    : set_scaled({probe, f.type, f.size, f.places}, x);
    if (!fits) return 0;
    return f.type == Type::Decimal && f.places > 0 ? double(x) / double(pow10(f.places)) : double(x);
}

void File::test_rows(const RowTest* test) {
    Impl& f = *impl_;
    Checked checked{f};
    f.reset_live();
    f.row_test = test;
    f.tested = 0;
}

int64_t File::rows_tested() const {
    return impl_->tested;
}

// ---- Walks --------------------------------------------------------------------------------------

void File::Impl::position(int key, From from) {
    reset_live();
    place.key = key;
    place.from = from;
}

bool File::Impl::start(int dir) {
    bool forward = dir == 0;
    int k = place.key;
    Walk& w = walk_statements();
    const fsql::Tested* tested = row_test ? &tested_walk : nullptr;
    live_same = false;
    live_dir = dir;
    live_tested = row_test != nullptr;
    if (place.from == From::End && forward) return err::fail(NoRecord);
    if (place.from != From::Anchor) {
        live = prepared(w.all[dir], [&] { return fsql::walk_all(def, k, forward, tested); });
    } else if (k == physical) {
        live = prepared(w.beyond[dir], [&] { return fsql::walk_beyond(def, k, forward, tested); });
        if (live) sqlite3_bind_int64(live, 1, forward ? place.after : place.before);
    } else {
        live = prepared(w.same[dir], [&] { return fsql::walk_same(def, k, forward, tested); });
        if (!live) return false;
        fsql::bind_key(live, def, key_def(k), place.image.data());
        sqlite3_bind_int64(live, int(key_def(k).components.size()) + 1, forward ? place.after : place.before);
        live_same = true;
    }
    if (live) bind_filters(live);
    return live != nullptr;
}

bool File::Impl::start_beyond(int dir) {
    reset_live();
    int k = place.key;
    Walk& w = walk_statements();
    const fsql::Tested* tested = row_test ? &tested_walk : nullptr;
    live = prepared(w.beyond[dir], [&] { return fsql::walk_beyond(def, k, dir == 0, tested); });
    live_tested = row_test != nullptr;
    if (!live) return false;
    fsql::bind_key(live, def, key_def(k), place.image.data());
    bind_filters(live);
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
        if (test_failure) {
            reset_live();
            std::rethrow_exception(std::exchange(test_failure, nullptr));
        }
        if (rc == SQLITE_ROW) {
            if (live_tested && tested_walk.pointers) {
                skim_row(live);
            } else {
                take_row(live);
                std::memcpy(place.image.data(), record, def.record_size);
            }
            place.from = From::Anchor;
            place.after = place.before = current;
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
