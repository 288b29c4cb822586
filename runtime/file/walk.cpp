// An open file's prepared statements, reading rows into the record buffer, and the sequential
// walks, which step one statement and continue by a keyset seek from the last key values and
// record pointer read whenever that statement had to be reset. A walk through a row test steps
// statements that run the test on the driver's side of the step.
#include <algorithm>
#include <cstring>
#include <utility>

#include "runtime/file/columns.h"
#include "runtime/file/impl.h"

namespace rt {
using namespace fimpl;

namespace {

void finalize(Walk& w) {
    w = Walk{};
}

}  // namespace

// Runs a control statement; db->fail() reports its failure.
bool File::Impl::run(Control c) {
    fdrv::Statement* st = prepared(control[c], [&] { return sql().control(c, def); });
    if (!st) return false;
    fdrv::Step step = st->step();
    st->reset();
    return step != fdrv::Step::Failed;
}

void File::Impl::finalize_tested() {
    for (Order& o : orders) finalize(o.walks[1]);
}

void File::Impl::finalize_merges() {
    for (Stmt& s : merges) s.reset();
    for (Stmt& s : exact_merges) s.reset();
}

void File::Impl::finalize_all() {
    for (Order& o : orders) o = Order{};
    for (Stmt* s : {&insert, &update, &erase, &by_pointer}) s->reset();
    finalize_merges();
    for (Stmt& s : control) s.reset();
}

void File::Impl::reset_live() {
    if (!live) return;
    live->reset();
    live = nullptr;
}

// Ends what reads hold open: the stepping statement and the turn's read transaction. Leaves
// the error state alone.
void File::Impl::release_reads() {
    if (!db) return;
    reset_live();
    if (read_txn) {
        read_txn = false;
        run(fdrv::Commit);
    }
}

// On a window thread, the reads of one turn share one read transaction where its reads share a
// snapshot; elsewhere nothing stays open between operations, since no turn end would close it.
void File::Impl::begin_read() {
    if (!read_txn && holds == 0 && on_window_thread() && sql().reads_share_snapshot())
        read_txn = run(fdrv::Begin);
}
void File::Impl::end_op() {
    if (!on_window_thread()) release_reads();
}

void File::Impl::take_row(const fdrv::Values& st) {
    current = st.value<int64_t>(0);
    skimmed = false;
    int col = 1;
    for (const Field& f : def.fields) fcol::load_field(st, col++, f, record);
    if (def.memo_name) fcol::load_text(st, col++, memo, def.memo_size);
    if (sql().versions()) version = st.value<int64_t>(col);
    std::memcpy(current_image.data(), record, def.record_size);
}

void File::Impl::skim_row(const fdrv::Statement& st) {
    current = st.value<int64_t>(0);
    skimmed = true;
    if (place.key == physical) return;
    for (int c : key_def(place.key).components)
        fcol::load_field(st, c + 1, def.fields[std::size_t(c)], place.image.data());
}

int File::Impl::bind_image(fdrv::Statement& st, const char* image, const char* memo_image, int first) {
    int param = first;
    for (const Field& f : def.fields) fcol::bind_field(st, param++, f, image);
    if (def.memo_name) fcol::bind_text(st, param++, memo_image, def.memo_size);
    return param;
}

int File::Impl::bind_record(fdrv::Statement& st) {
    return bind_image(st, record, memo, 1);
}

// Steps a statement that reads at most one row; the row becomes the current record.
bool File::Impl::fetch(fdrv::Statement* st) {
    if (!st) return false;
    fdrv::Step step = st->step();
    if (step == fdrv::Step::Row) take_row(*st);
    st->reset();
    if (step == fdrv::Step::Row) return err::ok();
    return step == fdrv::Step::Done ? err::fail(RecordNotFound) : db->fail();
}

// Steps a write; `changed` asks that it touched a row. The row a rewrite returns is the record's
// new version.
bool File::Impl::write(fdrv::Statement* st, bool changed) {
    if (!st) return false;
    fdrv::Step step = st->step();
    if (step == fdrv::Step::Row) version = st->value<int64_t>(0);
    st->reset();
    if (step == fdrv::Step::Failed) return db->fail();
    if (changed && db->changes() == 0) return err::fail(RecordNotFound);
    return err::ok();
}

// ---- Row tests ----------------------------------------------------------------------------------

namespace {

// The running thread's row test, or what it runs on a row its filters dropped, on one row. An
// exception cannot cross the driver: it fails the step and is thrown again once the step has
// returned.
int run_row_test(void* context, const fdrv::Values& args, bool dropped) {
    File::Impl& f = *static_cast<File::Impl*>(context);
    assert(f.row_test);
    Row::Impl& row = dropped ? f.dropped_row : f.row;
    ++f.tested;
    row.values = &args;
    try {
        const auto& test = dropped ? f.row_test->dropped : f.row_test->test;
        return test && test(Row(row)) ? 1 : 0;
    } catch (...) {
        f.test_failure = std::current_exception();
        return -1;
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
    db->set_row_test(run_row_test, this);
}

// The statements of the order for a walk that starts in direction `dir`, through the thread's row
// test if it has one; the tested ones are prepared again when the test reads other fields or
// filters otherwise than they do.
Walk& File::Impl::begin_walk(int dir) {
    live_dir = dir;
    live_same = false;
    live_rows = 0;
    live_tested = row_test != nullptr;
    Order& o = order(place.key);
    if (!row_test) return o.walks[0];
    std::vector<int> filters;
    fdrv::Tested walk = sql().tested_walk(def, *row_test, filters);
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

void File::Impl::bind_filters(fdrv::Statement& st) {
    if (live_tested) sql().bind_filters(st, def, *row_test, tested_filters);
}

std::string_view Row::text(int field) const {
    const Impl& r = impl_;
    int a = r.arg[std::size_t(field + 1)];
    assert(a >= 0);
    std::size_t n = field == memo ? r.def.memo_size : r.def.fields[std::size_t(field)].size;
    return fcol::latin1_value(r.values->value<std::string_view>(a), n, r.texts[std::size_t(a)]);
}

double Row::number(int field) const {
    const Impl& r = impl_;
    int a = r.arg[std::size_t(field + 1)];
    assert(a >= 0);
    const Field& f = r.def.fields[std::size_t(field)];
    int64_t x;
    if (!fcol::scaled_value(*r.values, a, f, x)) return 0;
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
    live_page = 0;
    place.key = key;
    place.from = from;
}

bool File::Impl::start(int dir) {
    bool forward = dir == 0;
    int k = place.key, p = live_page;
    Walk& w = begin_walk(dir);
    const fdrv::Tested* tested = row_test ? &tested_walk : nullptr;
    if (place.from == From::End && forward) return err::fail(NoRecord);
    if (place.from != From::Anchor) {
        live = prepared(w.all[dir][p], [&] { return sql().walk_all(def, k, forward, tested, p); });
    } else if (k == physical) {
        live = prepared(w.beyond[dir][p], [&] { return sql().walk_beyond(def, k, forward, tested, p); });
        if (live) live->bind_integer(1, forward ? place.after : place.before);
    } else {
        live = prepared(w.same[dir][p], [&] { return sql().walk_same(def, k, forward, tested, p); });
        if (!live) return false;
        fcol::bind_key(*live, def, key_def(k), place.image.data());
        live->bind_integer(int(key_def(k).components.size()) + 1, forward ? place.after : place.before);
        live_same = true;
    }
    if (live) bind_filters(*live);
    return live != nullptr;
}

bool File::Impl::start_beyond(int dir) {
    reset_live();
    int k = place.key, p = live_page;
    Walk& w = begin_walk(dir);
    const fdrv::Tested* tested = row_test ? &tested_walk : nullptr;
    live = prepared(w.beyond[dir][p], [&] { return sql().walk_beyond(def, k, dir == 0, tested, p); });
    if (!live) return false;
    fcol::bind_key(*live, def, key_def(k), place.image.data());
    bind_filters(*live);
    return true;
}

namespace {

// A tested walk's row as the row test reads it from a walk's columns: argument i is the column of
// the i-th tested field (the memo after the fields).
struct TestedColumns final : fdrv::Values {
    const fdrv::Values& row;
    const FileDef& def;
    const std::vector<int>& fields;

    TestedColumns(const fdrv::Values& r, const FileDef& d, const std::vector<int>& f)
        : row(r), def(d), fields(f) {}
    int column(int i) const {
        int field = fields[std::size_t(i)];
        return 1 + (field == Row::memo ? int(def.fields.size()) : field);
    }
    bool get(int i, int64_t& v) const override { return row.get(column(i), v); }
    bool get(int i, double& v) const override { return row.get(column(i), v); }
    bool get(int i, std::string_view& v) const override { return row.get(column(i), v); }
};

}  // namespace

// Whether the row the walk stands on reaches the record buffer: always, unless the thread has a
// row test that the driver does not run inside its step, which then runs here.
bool File::Impl::passes_here() {
    if (!row_test || sql().tests_in_step()) return true;
    ++tested;
    TestedColumns columns(*live, def, tested_fields);
    row.values = &columns;
    try {
        return row_test->test(Row(row));
    } catch (...) {
        reset_live();
        throw;
    }
}

// The walk goes past a row the test failed: it becomes the anchor the walk seeks on from, its key
// values in the anchor's image, the record buffer untouched.
void File::Impl::pass_by(const fdrv::Statement& st) {
    int64_t pointer = st.value<int64_t>(0);
    int col = 1;
    for (const Field& f : def.fields) fcol::load_field(st, col++, f, place.image.data());
    place.from = From::Anchor;
    place.after = place.before = pointer;
}

bool File::Impl::read(int dir) {
    if (!usable()) return false;
    if (place.key == unpositioned) return err::fail(NoRecord);
    begin_read();
    if (live_dir != dir) {
        reset_live();
        live_page = 0;
    }
    for (;;) {
        if (!live && !start(dir)) return false;
        fdrv::Step step = live->step();
        if (test_failure) {
            reset_live();
            std::rethrow_exception(std::exchange(test_failure, nullptr));
        }
        if (step == fdrv::Step::Row) {
            ++live_rows;
            if (!passes_here()) {
                pass_by(*live);
                continue;
            }
            if (live_tested && row_test->pointers_only) {
                skim_row(*live);
            } else {
                take_row(*live);
                std::memcpy(place.image.data(), record, def.record_size);
            }
            place.from = From::Anchor;
            place.after = place.before = current;
            return err::ok();
        }
        // A page of the driver's ended: the walk seeks on from the last row it gave, in a bigger
        // page, since it reads on.
        if (step == fdrv::Step::Done && sql().walk_page(live_page) > 0 &&
            live_rows == sql().walk_page(live_page)) {
            reset_live();
            live_page = std::min(live_page + 1, fdrv::walk_pages - 1);
            continue;
        }
        if (step == fdrv::Step::Done && live_same) {
            if (!start_beyond(dir)) return false;
            continue;
        }
        reset_live();
        return step == fdrv::Step::Done ? err::fail(NoRecord) : db->fail();
    }
}

}  // namespace rt
