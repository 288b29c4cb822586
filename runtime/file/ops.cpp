// The file operations as programs call them: open, create, close and rebuild through the driver,
// and reads and writes of records.
#include <sys/stat.h>

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "runtime/file/columns.h"
#include "runtime/file/impl.h"
#include "runtime/file/paths.h"
#include "runtime/file/position.h"

namespace rt {
using namespace fimpl;

// Drives the data file's operations: each public method turns a call into prepared statements on
// the connection that the Impl holds, and reports through the thread's error state. Calls
// typically open a Checked scope, pass ready, usable or writable, run one statement and record the
// outcome, with queries held between begin_read and end_op. A file must be open before its records
// are touched, and put and erase need a current record left by an earlier read or add. The current
// pointer, its version and current_image together describe that record, while place holds where
// ordered reading goes on. The first function asserts how these fields must agree, in builds that
// keep assertions.
void File::Impl::check() const {
#ifndef NDEBUG
    if (!db)
        assert(holds == 0 && !locked && !streamed && !logged && !refused && !live && !read_txn &&
               current == 0);
    const Transaction& t = transaction();
    auto listed = std::count(t.files.begin(), t.files.end(), this);
    // One hold is counted for a lock, one for a batch and one for each listing in the running
    // transaction. A locked file that is logged and listed once must therefore show 2.
    assert(holds == int(locked) + int(streamed) + (logged ? int(listed) : 0));
    assert(!read_txn || holds == 0);
    assert(place.key >= unpositioned && place.key < int(def.keys.size()));
    assert(!live || place.key != unpositioned);
    assert(!(live && live_same) || place.key != physical);
    assert(!live || live_tested == (row_test != nullptr));
    assert(!live || !live_tested || row_test->fields == tested_fields);
    assert(place.from != From::Anchor || place.key != unpositioned);
    // A logged file needs a transaction that has not failed and a refused one needs a failed one,
    // so a file cannot be both.
    assert(!logged || (db && t.active && !t.failed && listed > 0));
    assert(!refused || (db && !logged && t.active && t.failed && listed > 0));
    assert(current >= 0);
    assert(waiting_count == 0 || (streamed && !logged));
    assert(!merge_failed || streamed);
    // The buffer holds whole rows: 3 waiting rows of a 100-byte record with a 20-byte memo must
    // make 360 bytes.
    assert(waiting.size() == std::size_t(waiting_count) * (def.record_size + def.memo_size));
    assert(sent_count == 0 || (streamed && !logged));
    assert(sent.size() == std::size_t(sent_count) * (def.record_size + def.memo_size));
    assert(current_image.size() == def.record_size && place.image.size() == def.record_size);
#endif
}

bool File::Impl::ready() {
    if (!db) return err::fail(FileNotOpen);
    // After its transaction has failed, the file answers with the stored refusal instead of
    // running more statements.
    if (refused) {
        set_error(refusal);
        return false;
    }
    return true;
}

// Waiting rows are written first, so that the statement that follows works on a table that has
// them. A failure there stops the caller too.
bool File::Impl::usable() {
    return ready() && write_waiting();
}

// A skimmed record has a pointer but does not count as current here, so put and erase refuse it
// with NoRecord.
bool File::Impl::has_current() {
    return (current != 0 && !skimmed) || err::fail(NoRecord);
}

bool File::Impl::writable() {
    if (!usable()) return false;
    release_reads();
    // The write is noted before it is tried. A count kept by records carries this label's mark, so
    // a write that then fails costs no more than a recount.
    wrote(def.label);
    return true;
}

// A count may be kept on a window thread, whose turns hear other stations between them (as a
// turn's reads on SQLite share one snapshot), while the driver can hear them.
File::Impl::Counted File::Impl::count_marks() const {
    // An empty result has generation 0, which records takes to mean that the count must not be
    // kept.
    if (!on_window_thread() || !hearing()) return {};
    uint64_t heard = db->heard_mark(def.label);
    if (heard == 0) return {};
    return {generation, written(def.label), heard};
}

namespace {

// The path with its folder resolved (links, "." and ".."), the name itself kept; empty when the
// folder is not there.
std::string resolved(const std::string& path) {
    auto slash = path.rfind('/');
    // Called with a null buffer, realpath allocates the text, which is why it is freed below once
    // copied. For a bare "a.dat" the folder is ".", so the result is the working folder plus
    // "/a.dat".
    char* real = realpath(fpath::folder_of(path).c_str(), nullptr);
    if (!real) return {};
    std::string out = std::string(real) + "/" + path.substr(slash == std::string::npos ? 0 : slash + 1);
    std::free(real);
    return out;
}

// The databases the program keeps beside its data files without the file services: SQLite files
// in the working folder whatever driver the data files have.
std::vector<std::string>& other_databases() {
    static std::vector<std::string> names;
    return names;
}

// One name may stand for several files of a driver, so the path is compared with each of them.
bool among_files_of(const fdrv::Driver& driver, const std::string& path, const std::string& name) {
    for (const std::string& file : driver.files_of(name))
        if (same_file(path, file)) return true;
    return false;
}

}  // namespace

void also_data_file(const std::string& name) {
    auto& names = other_databases();
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    // When both files exist, device and inode decide, so two different paths or links to one file
    // match.
    if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // If either file is not there yet, the resolved paths are compared. The test for empty keeps
    // two paths in missing folders from matching each other as "".
    std::string ra = resolved(a);
    return !ra.empty() && ra == resolved(b);
}

// Looks through the File objects first, open or not, then the other databases, and gives the first
// match or "".
std::string data_file_at(const std::string& path) {
    for (File::Impl* f : all_files()) {
        std::vector<std::string> names{f->self->name()};
        // An open file is where the driver opened it, whatever the name says now.
        if (f->db) names.push_back(f->db->where());
        // A match on the path the driver opened still answers with the first name in the list, the
        // one the File has now.
        for (const std::string& name : names)
            if (!name.empty() && among_files_of(fdrv::driver(), path, name)) return names.front();
    }
    for (const std::string& name : other_databases())
        if (among_files_of(fdrv::sqlite_driver(), path, name)) return name;
    return {};
}

File::File(const FileDef& def, void* record, char* memo, Var name)
    : impl_(std::make_unique<Impl>(this, def, record, memo, name)) {
    install_thread_hooks();
    all_files().push_back(impl_.get());
}

File::~File() {
    // Closing comes first, while the Impl is still whole; unlisting it afterwards keeps all_files
    // from holding a dangling pointer.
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

const fdrv::Driver& fdrv::driver() {
    // The choice is made once, at the first call, and stays for the life of the process. A
    // VQ_DATABASE that is set but empty counts as not set.
    static const Driver& d = []() -> const Driver& {
        const char* server = std::getenv("VQ_DATABASE");
        return server && *server ? postgres_driver(server) : sqlite_driver();
    }();
    return d;
}

void File::open(uint8_t mode) {
    Impl& f = *impl_;
    Checked checked{f};
    if (f.db) {
        err::fail(FileAlreadyOpen);
        return;
    }
    f.db = fdrv::driver().open(name(), f.def, mode);
    // The error state is left as the driver's open made it.
    if (!f.db) return;
    f.register_row_test();
    // A new generation makes counts kept under an earlier opening compare unequal.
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
    // The file stays closed after this; each create passes a newly made identity.
    if (fdrv::driver().create(name(), f.def, new_file_identity())) err::ok();
}

void File::close() {
    Impl& f = *impl_;
    Checked checked{f};
    if (!f.db) {
        err::fail(FileNotOpen);
        return;
    }
    f.release_reads();
    // The file leaves its transaction before its connection goes, so that the transaction's list
    // does not keep a pointer to a closed file.
    if (f.logged) f.leave(false);
    std::erase(transaction().files, &f);
    // A lock or batch still open keeps what it wrote, and what waits.
    f.write_waiting();
    // The flag is cleared here, but the failure is reported at the end, so a failed batch does not
    // stop the file from closing.
    bool failed = std::exchange(f.merge_failed, false);
    if (f.holds > 0) {
        // A lock and a batch together make 2 holds; setting 1 lets a single release end both.
        f.holds = 1;
        f.release();
    }
    f.locked = f.streamed = f.refused = false;
    // Prepared statements belong to the connection and must be finalized before it is closed.
    f.finalize_all();
    f.db.reset();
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
    if (!f.db) {
        // A closed file is rebuilt by name through the driver; an open one goes through its own
        // connection below.
        if (fdrv::driver().build(name(), f.def)) err::ok();
        return;
    }
    if (!f.usable()) return;
    // The rebuild needs a hold of its own, because its failure rolls back everything written under
    // the hold, which would take a caller's earlier writes along.
    if (f.holds > 0) {
        err::fail(TransactionActive);
        return;
    }
    if (!f.hold(default_wait_ms)) return;
    if (!f.db->build_keys(f.def)) {
        // The error is saved because the rollback is a statement too and may replace it.
        ErrorState e = error_state();
        f.run(fdrv::Rollback);
        // The rollback has already ended what hold began, so the count is zeroed directly and not
        // through release.
        f.holds = 0;
        set_error(e);
        return;
    }
    if (f.release()) err::ok();
}

void File::empty() {
    Impl& f = *impl_;
    Checked checked{f};
    if (!f.writable()) return;
    if (!f.run(fdrv::Empty)) {
        f.db->fail();
        return;
    }
    // The record that was current is gone with the rest.
    f.current = 0;
    err::ok();
}

int32_t File::records() {
    Impl& f = *impl_;
    Checked checked{f};
    if (!f.usable()) return 0;
    // Counting a server's table reads all of it: the count is kept while nothing may have changed.
    Impl::Counted now = f.count_marks();
    // The marks were taken before counting. A change that arrives during the count makes the
    // stored marks old, so the next call counts again.
    bool keep = now.generation != 0;
    if (keep && now == f.counted) {
        err::ok();
        return f.counted_records;
    }
    f.begin_read();
    fdrv::Statement* st =
        f.prepared(f.control[fdrv::Count], [&] { return f.sql().control(fdrv::Count, f.def); });
    int64_t n = 0;
    if (st) {
        if (st->step() == fdrv::Step::Row) {
            n = st->value<int64_t>(0);
            if (keep) {
                f.counted = now;
                f.counted_records = int32_t(n);
            }
            err::ok();
        } else {
            f.db->fail();
        }
        st->reset();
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
    // The record's bytes are copied now, so later changes to the program's buffer do not move the
    // starting point.
    std::memcpy(f.place.image.data(), f.record, f.def.record_size);
    err::ok();
}

void File::reset(Key k, std::string_view position) {
    Impl& f = *impl_;
    Checked checked{f};
    if (!f.usable()) return;
    std::vector<char> image(f.def.record_size, ' ');
    int64_t rowid;
    // Decoding goes into a local image, so a position that does not decode leaves the file's place
    // as it was.
    if (!fpos::decode_position(f.def, f.key_def(k.index), position, image.data(), rowid)) {
        err::fail(RecordNotFound);
        return;
    }
    f.position(k.index, From::Anchor);
    f.place.image = std::move(image);
    // For pointer 42 this gives after 41 and before 43, so 42 lies within reach in both
    // directions.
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
    fdrv::Statement* st =
        f.prepared(f.order(k.index).get, [&] { return f.sql().get_by_key(f.def, k.index); });
    // The key values to look for are taken from the program's record buffer, which must be filled
    // before the call.
    if (st) fcol::bind_key(*st, f.def, f.key_def(k.index), f.record);
    f.fetch(st);
    f.end_op();
}

void File::get(int32_t pointer) {
    Impl& f = *impl_;
    Checked checked{f};
    if (!f.usable()) return;
    f.begin_read();
    fdrv::Statement* st = f.prepared(f.by_pointer, [&] { return f.sql().get_by_pointer(f.def); });
    if (st) st->bind_integer(1, pointer);
    f.fetch(st);
    f.end_op();
}

// The pointer alone finds the record: it is never reused, and the key values may have changed.
void File::reget(Key k, std::string_view position) {
    Impl& f = *impl_;
    Checked checked{f};
    if (!f.usable()) return;
    std::vector<char> image(f.def.record_size, ' ');
    int64_t rowid;
    // Eight hex digits can hold up to 4294967295, but get takes a signed 32-bit pointer. Larger
    // values are refused here instead of turning negative in the cast.
    if (!fpos::decode_position(f.def, f.key_def(k.index), position, image.data(), rowid) ||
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
    fdrv::Statement* st = f.prepared(f.insert, [&] { return f.sql().insert(f.def); });
    if (st) f.bind_record(*st);
    if (!f.write(st, false)) return;
    f.current = f.db->last_pointer();
    f.version = f.db->last_version();
    f.skimmed = false;
    // Later positions are built from this copy, so they keep the stored key values while the
    // program edits its buffer.
    std::memcpy(f.current_image.data(), f.record, f.def.record_size);
}

// The callback fills the record buffer and returns false when there are no more rows. Afterwards
// no record is current, whichever way the rows went in.
void File::add_all(const std::function<bool()>& next) {
    Impl& f = *impl_;
    Checked checked{f};
    if (!f.writable()) return;
    std::unique_ptr<fdrv::Bulk> bulk = f.db->add_in_bulk(f.def);
    if (!bulk) {
        // Without a bulk writer from the driver, each row goes through add, and the first failure
        // ends the loop with its error left standing.
        while (next()) {
            add();
            if (error_code() != NoError) return;
        }
        f.current = 0;
        err::ok();
        return;
    }
    f.current = 0;
    bool good = true;
    // Testing good first means the callback is not asked for another row after one has failed.
    while (good && next()) {
        f.bind_record(*bulk);
        good = bulk->step() != fdrv::Step::Failed;
    }
    // The end call stands first because it must run after a failure too; it is then told not to
    // keep the rows.
    if (bulk->end(good) && good) err::ok();
}

void File::start_pass() {
    Impl& f = *impl_;
    Checked checked{f};
    if (!f.ready()) return;
    // Clearing the error first lets the test below tell a driver that offers no pass from one
    // whose pass failed to start.
    err::ok();
    f.pass = fdrv::driver().read_all(name(), f.def);
    // No pass and no error means that records are read in physical order through next instead.
    if (!f.pass && error_code() == NoError) set_physical();
}

void File::next_in_pass() {
    Impl& f = *impl_;
    if (!f.pass) return next();
    Checked checked{f};
    switch (f.pass->step()) {
        case fdrv::Step::Row:
            f.take_row(*f.pass);
            err::ok();
            return;
        case fdrv::Step::Done:
            f.pass.reset();
            err::fail(NoRecord);
            return;
        case fdrv::Step::Failed:
            f.pass.reset();
            return;
    }
}

void File::put() {
    Impl& f = *impl_;
    Checked checked{f};
    if (!f.writable() || !f.has_current()) return;
    fdrv::Statement* st = f.prepared(f.update, [&] { return f.sql().update(f.def); });
    if (st) {
        // bind_record gives the first parameter number after the values it bound. If that is 6,
        // the pointer is bound as 6 and the version, where the statements have one, as 7.
        int param = f.bind_record(*st);
        st->bind_integer(param, f.current);
        if (f.sql().versions()) st->bind_integer(param + 1, f.version);
    }
    // The image follows the buffer once the write succeeds, so that position then gives the new
    // key values.
    if (f.write(st, true)) std::memcpy(f.current_image.data(), f.record, f.def.record_size);
}

void File::erase() {
    Impl& f = *impl_;
    Checked checked{f};
    if (!f.writable() || !f.has_current()) return;
    fdrv::Statement* st = f.prepared(f.erase, [&] { return f.sql().erase_by_pointer(f.def); });
    if (st) {
        st->bind_integer(1, f.current);
        if (f.sql().versions()) st->bind_integer(2, f.version);
    }
    if (f.write(st, true)) f.current = 0;
}

int32_t File::pointer() const {
    return int32_t(impl_->current);
}

int64_t File::version() const {
    return impl_->current == 0 || impl_->skimmed ? 0 : impl_->version;
}

Var File::field(std::string_view name) const {
    const Impl& f = *impl_;
    // The match is exact, and the result refers to the live record buffer, so setting it changes
    // the record. An unknown name gives an empty Var.
    for (const Field& d : f.def.fields)
        if (name == d.name) return field_var(f.record, d);
    return {};
}

std::string File::position(Key k) const {
    const Impl& f = *impl_;
    if (f.current == 0 || f.skimmed) return {};
    return fpos::encode_position(f.def, f.key_def(k.index), f.current_image.data(), f.current);
}

bool File::duplicate(Key k) {
    Impl& f = *impl_;
    Checked checked{f};
    const KeyDef& key = f.key_def(k.index);
    if (!f.db || !key.unique) return false;
    // This is a question asked in passing: the caller's error state is put back at the end,
    // whatever happens here.
    ErrorState kept = error_state();
    f.write_waiting();  // a failure is the batch's
    f.begin_read();
    fdrv::Statement* st =
        f.prepared(f.order(k.index).duplicate, [&] { return f.sql().duplicate_of(f.def, k.index); });
    bool found = false;
    if (st) {
        fcol::bind_key(*st, f.def, key, f.record);
        // The current pointer follows the key values, as parameter 3 for a key of two components,
        // so that a record is not reported as its own duplicate. With no current record it is 0,
        // which matches none.
        st->bind_integer(int(key.components.size()) + 1, f.current);
        found = st->step() == fdrv::Step::Row;
        st->reset();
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
    fdrv::Statement* st =
        f.prepared(f.order(k.index).between, [&] { return f.sql().any_between(f.def, k.index); });
    bool found = false;
    if (st) {
        fcol::bind_text(*st, 1, low.data(), low.size());
        fcol::bind_text(*st, 2, high.data(), high.size());
        fdrv::Step step = st->step();
        found = step == fdrv::Step::Row;
        // No row in the range is a good answer. A failure also returns false, so the error state
        // is what tells the two apart.
        if (step != fdrv::Step::Failed)
            err::ok();
        else
            f.db->fail();
        st->reset();
    }
    f.end_op();
    return found;
}

}  // namespace rt
