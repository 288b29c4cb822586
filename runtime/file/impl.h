// The inside of a file: the state of one open file, shared by the files that do its jobs —
// ops.cpp (opening, creating, rebuilding, records), txn.cpp (locks, batches and
// transactions), walk.cpp (statements and sequential walks), info.cpp (the named texts),
// view.cpp (each window thread's view of the buffers). Below them, the driver's connection
// (driver.h) gives the statements and their texts.
//
// Invariants, holding whenever no operation of the file services runs (check() asserts them):
//  - A closed file holds nothing: no write hold, lock, batch, transaction or refusal, no stepping
//    statement, no read transaction, no current record.
//  - Each of lock, batch and transaction holds the one write transaction once (a file listed
//    twice in a transaction twice): holds counts exactly those.
//  - A read transaction exists only while no write transaction is held; reads then run inside the
//    write transaction.
//  - A stepping statement exists only for a set order, and its "same key values" stage only for a
//    key order. It runs the thread's row test exactly when there is one, on the fields the tested
//    walks were prepared for.
//  - A file in a transaction is open and the transaction has begun; a refused file is open, in
//    the list of a transaction that failed to begin, and in none that began.
//  - The current record's image and the anchor's image are one record long.
//  - Merges wait, or wait for the driver's answer, only inside a batch and outside a transaction,
//    and a failure of waiting merges is kept only inside a batch.
#pragma once

#include <cassert>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "runtime/core/threads.h"
#include "runtime/file/driver.h"
#include "runtime/file/file.h"

namespace rt {

// Names of the file services' own; the files that implement them use this namespace.
namespace fimpl {

using fdrv::Control;
using fdrv::default_wait_ms;
using Stmt = std::unique_ptr<fdrv::Statement>;

std::string new_file_identity();  // info.cpp: 32 random hex digits
constexpr int physical = -1;      // record pointer order
constexpr int unpositioned = -2;  // no order set yet

// Where the next sequential read starts: before the first (or after the last) record of the
// order, after the last one, or beside an anchor of key values and record pointer. Forward reads return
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
    int64_t version = 0;
    bool skimmed = false;
    Place place;
    unsigned generation = 0;
    const RowTest* row_test = nullptr;
    int64_t tested = 0;
};

// The stages of a walk in one order, forward [0] and backward [1], by page size.
struct Walk {
    Stmt all[2][fdrv::walk_pages];
    Stmt same[2][fdrv::walk_pages];
    Stmt beyond[2][fdrv::walk_pages];
};

// The statements of one order (key or record pointer order).
struct Order {
    Walk walks[2];  // [0] every row; [1] the rows the row test passes
    Stmt get;
    Stmt duplicate;
    Stmt between;
};

// Merges wait until this many are there, and are written by statements of 1, 2, 4, ... of them:
// a statement's own start and end cost about as much as a few hundred rows of a small record.
// A statement binds at most merge_params values (SQLite's default limit), which bounds the rows
// of one of a file with many fields.
constexpr int merge_batch = 512;
constexpr int merge_sizes = 10;
constexpr int merge_params = 32766;

}  // namespace fimpl

// What a row test reads a record through: the arguments of one call of row_test.
struct Row::Impl {
    const FileDef& def;
    std::vector<int> arg;                    // see File::Impl::row
    mutable std::vector<std::string> texts;  // Latin-1 of the texts that were not ASCII, per argument
    const fdrv::Values* values = nullptr;
};

struct File::Impl {
    File* self;
    const FileDef& def;
    char* record;
    char* memo;
    Var name;

    std::unique_ptr<fdrv::Connection> db;
    std::unique_ptr<fdrv::Rows> pass;  // start_pass()'s rows, where the driver streams them
    unsigned generation = 0;           // counts opens and closes: a thread's saved place never outlives them

    // The running thread's current record and place; the buffers are the caller's. A skimmed
    // current record was read for its pointer alone: its image is not there. Its version is the
    // one it had when last read or written (where the driver keeps versions).
    int64_t current = 0;
    int64_t version = 0;
    bool skimmed = false;
    std::vector<char> current_image;
    fimpl::Place place;
    std::map<ThreadId, fimpl::View> views;

    // The statement a sequential read is stepping, if any, and whether it is the "same key
    // values" stage, after which the "beyond" stage follows.
    fdrv::Statement* live = nullptr;
    int live_dir = 0;
    bool live_same = false;
    int live_rows = 0;         // the rows it gave
    int live_page = 0;         // its page size; a walk that reads on keeps the size it grew to
    bool live_tested = false;  // it runs the row test
    bool read_txn = false;

    // When the count of records `counted_records` was made: the open it was made in and the marks
    // of the changes this process had made (fimpl::written) and heard of (Connection::heard_mark).
    // It holds while neither mark has moved since.
    struct Counted {
        unsigned generation = 0;
        uint64_t own = 0, heard = 0;
        bool operator==(const Counted&) const = default;
    } counted;
    int32_t counted_records = 0;

    // The running thread's row test and the rows it ran on. The tested walks run tested_walk:
    // they pass the columns of tested_fields to the connection's row test, whose argument for
    // field i (the memo at -1) row.arg[i + 1] gives, -1 for none, those of the test's
    // dropped_fields to its test of dropped rows (dropped_row.arg likewise), and bind the
    // filters of tested_filters (indices in row_test->filters).
    const RowTest* row_test = nullptr;
    int64_t tested = 0;
    std::vector<int> tested_fields;
    fdrv::Tested tested_walk;
    std::vector<int> tested_filters;
    Row::Impl row, dropped_row;
    std::exception_ptr test_failure;  // thrown by the row test inside a step

    // Lock, batch and transaction share one write transaction; holds counts them.
    bool locked = false, streamed = false, logged = false;
    int holds = 0;
    bool refused = false;  // a transaction over this file failed to begin
    ErrorState refusal;

    // Merges by unique key merge_key waiting to be written: each a record image and its memo.
    std::vector<char> waiting;
    int waiting_count = 0;
    // Merges sent that the driver has yet to answer for, kept to be written again exactly.
    std::vector<char> sent;
    int sent_count = 0;
    int merge_key = 0;
    bool merge_failed = false;  // waiting merges failed in this batch, with merge_failure
    bool merges_met = false;    // a merge of this batch met a record of its key values
    ErrorState merge_failure;

    std::vector<fimpl::Order> orders;  // [0] record pointer order, [k + 1] key k
    fimpl::Stmt insert;
    fimpl::Stmt update;
    fimpl::Stmt erase;
    fimpl::Stmt by_pointer;
    // Merging 2^i records by key merge_key, only adding them (as long as no merge of a batch
    // has met a record of its key values) or exactly.
    fimpl::Stmt merges[fimpl::merge_sizes];
    fimpl::Stmt exact_merges[fimpl::merge_sizes];
    fimpl::Stmt control[fdrv::Controls];

    Impl(File* f, const FileDef& d, void* rec, char* m, Var n)
        : self(f),
          def(d),
          record(static_cast<char*>(rec)),
          memo(m),
          name(n),
          row{d, {}, {}, nullptr},
          dropped_row{d, {}, {}, nullptr} {
        current_image.resize(def.record_size);
        place.image.resize(def.record_size);
        orders.resize(def.keys.size() + 1);
    }

    fimpl::Order& order(int key) { return orders[std::size_t(key + 1)]; }
    const KeyDef& key_def(int key) const { return def.keys[std::size_t(key)]; }

    const fdrv::Texts& sql() const { return db->texts(); }
    // Prepares a statement on first use; text() gives its text. nullptr with the error set.
    template <class Text>
    fdrv::Statement* prepared(fimpl::Stmt& slot, Text text) {
        if (!slot && !(slot = db->prepare(text(), true))) db->fail();
        return slot.get();
    }

    void check() const;  // the invariants above (ops.cpp); nothing without assertions

    // ops.cpp: whether the file can take an operation, failing it with the reason if not;
    // usable() also makes the merges that wait.
    bool ready();
    bool usable();
    bool writable();  // also ends what reads hold open
    bool has_current();
    void set_order(int key, fimpl::From from);

    // walk.cpp: statements, rows and sequential reads.
    bool run(fdrv::Control c);  // a control statement; db->fail() reports its failure
    void finalize_all();
    void finalize_tested();
    void finalize_merges();
    void register_row_test();  // on the connection, when it opens
    void reset_live();
    void release_reads();  // ends the stepping statement and the read transaction
    void begin_read();
    void end_op();
    void take_row(const fdrv::Values& row);
    void skim_row(const fdrv::Statement& st);  // its pointer, and the order's key values for the anchor
    void bind_filters(fdrv::Statement& st);
    int bind_record(fdrv::Statement& st);  // returns the next free parameter
    // A record image and its memo from parameter `first` on; returns the next free one.
    int bind_image(fdrv::Statement& st, const char* image, const char* memo_image, int first);
    bool fetch(fdrv::Statement* st);  // at most one row, which becomes the current record
    bool write(fdrv::Statement* st, bool changed);
    void position(int key, fimpl::From from);
    fimpl::Walk& begin_walk(int dir);  // the order's statements for a new walk, its stepping state set
    bool start(int dir);
    bool start_beyond(int dir);
    bool read(int dir);  // dir 0 forward, 1 backward
    bool passes_here();
    void pass_by(const fdrv::Statement& st);

    // txn.cpp: the write transaction that lock, batch and transaction share.
    bool hold(int wait_ms);
    bool release();
    bool leave(bool keep);         // ends this file's part of a transaction, keeping or undoing its work
    bool may_wait(int key) const;  // whether a merge by that key may wait
    // The merges that wait, the driver answering for them at the next call if `later`; a failure
    // is kept for the batch's end.
    bool write_waiting(bool later = false);
    bool write_merges(const std::vector<char>& images, int count, bool exact, bool later);
    bool merges_written(bool good, const std::vector<char>& images, int count);
    bool distinct(const std::vector<char>& images) const;  // whether no two meet the same key values

    // file/view.cpp: each window thread's view.
    void save(fimpl::View& v) const;
    void restore(const fimpl::View& v);
    void switch_thread(ThreadId from, ThreadId to);

    // ops.cpp: when a count of records would be made now, as Counted keeps it; generation 0 when
    // none may be kept.
    Counted count_marks() const;
};

namespace fimpl {

// Checks a file's invariants when an operation returns, however it returns.
struct Checked {
    const File::Impl& f;
    ~Checked() { f.check(); }
};

// file/view.cpp: every file object of the process, and the hooks that give each window thread
// its own view of them.
std::vector<File::Impl*>& all_files();
File::Impl* impl_of(File* file);
void install_thread_hooks();

// file/stations.cpp: whether the process hears other stations' changes (it starts listening when
// it can), and a mark of its own changes to the files of a label, which every write of any of
// its file objects moves, and the end of every transaction, which may have undone some.
bool hearing();
void wrote(const std::string& label);
uint64_t written(const std::string& label);

// txn.cpp: the one transaction over a list of files.
struct Transaction {
    bool active = false;
    bool failed = false;
    ErrorState failure;
    std::vector<File::Impl*> files;
};
Transaction& transaction();

}  // namespace fimpl
}  // namespace rt
