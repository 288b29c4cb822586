// The seam between the file services and the database below them. Everything above it (the
// threads' views, positions, holds, batches and their invariants) is the same for every driver;
// a driver gives connections to its data files, their statements and the statement texts in its
// own dialect. Its failures reach the error state as DriverError or a code of the file services,
// always with the driver's own code and text. Internal to the runtime.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/error.h"
#include "runtime/file/file.h"

namespace rt::fdrv {

// How long an operation waits for another station's lock unless it says otherwise.
constexpr int default_wait_ms = 2000;
constexpr int walk_pages = 5;  // the page sizes of Texts::walk_page

// Values by index from 0: the columns of a row, or the arguments of a row test. Each get is false
// for a NULL, which leaves `v` as it was; one call per value, since asking a driver whether a value
// is there and then for the value costs it twice. A text is UTF-8, valid until the next call on
// the same source.
class Values {
  public:
    virtual bool get(int i, int64_t& v) const = 0;
    virtual bool get(int i, double& v) const = 0;
    virtual bool get(int i, std::string_view& v) const = 0;
    template <class T>
    T value(int i) const {  // a NULL as T's zero
        T v{};
        get(i, v);
        return v;
    }

  protected:
    ~Values() = default;
};

enum class Step : uint8_t { Row, Done, Failed };

// A prepared statement; its parameters count from 1, its columns from 0. A failed step leaves
// its failure with the connection (Connection::fail reports it).
class Statement : public Values {
  public:
    virtual ~Statement() = default;
    virtual void bind_integer(int param, int64_t v) = 0;
    virtual void bind_real(int param, double v) = 0;
    virtual void bind_text(int param, std::string_view utf8) = 0;  // copied
    virtual Step step() = 0;
    virtual void reset() = 0;         // ready to run again, the bindings kept
    virtual int columns() const = 0;  // of the row it stands on
};

// Adds records: each step adds the record bound as insert's parameters bind it, and end() ends
// the run, keeping them all when asked, or none when any was refused (false, with the error set).
class Bulk : public Statement {
  public:
    virtual bool end(bool keep) = 0;
    void reset() override {}
    int columns() const override { return 0; }
    bool get(int, int64_t&) const override { return false; }
    bool get(int, double&) const override { return false; }
    bool get(int, std::string_view&) const override { return false; }
};

// Rows read in one pass, each step the next row (Row), Done at their end, Failed with the error
// set.
class Rows : public Values {
  public:
    virtual ~Rows() = default;
    virtual Step step() = 0;
};

// Statements of a fixed text.
enum Control { Begin, BeginWrite, Commit, Rollback, Savepoint, Release, RollbackTo, Count, Empty, Controls };

// How a walk runs a row test: the condition of its WHERE (empty for a driver that leaves the test
// to the walk), and whether the rows it returns give only their pointers, the order's key values
// and the columns of `fields` (Row::memo for the memo), every other column NULL. A driver that
// leaves the test to the walk gives it the fields the test reads there.
struct Tested {
    std::string condition;
    bool pointers = false;
    std::vector<int> fields;
    bool operator==(const Tested&) const = default;
};

// The statement texts of a driver's dialect, built from a file definition. Parameters ?1, ?2, ...
// Sequential reads in key order (key < 0: record pointer order), forward or backward: the whole
// order; the rows with the same key values and a record pointer beyond ?(n+1); the rows with key
// values beyond ?1..?n. With `tested`, only the rows its condition passes; `page`, the page size
// walk_page(page) the statement gives at most.
class Texts {
  public:
    virtual std::string walk_all(const FileDef& def, int key, bool forward, const Tested* tested,
                                 int page = 0) const = 0;
    virtual std::string walk_same(const FileDef& def, int key, bool forward, const Tested* tested,
                                  int page = 0) const = 0;
    virtual std::string walk_beyond(const FileDef& def, int key, bool forward, const Tested* tested,
                                    int page = 0) const = 0;
    // How the walks run the row test `test`: `used` gets the indices in test.filters of the filters
    // its condition holds, which bind_filters binds to a walk's statement.
    virtual Tested tested_walk(const FileDef& def, const RowTest& test, std::vector<int>& used) const = 0;
    virtual void bind_filters(Statement& st, const FileDef& def, const RowTest& test,
                              const std::vector<int>& used) const = 0;
    virtual std::string get_by_key(const FileDef& def, int key) const = 0;
    virtual std::string duplicate_of(const FileDef& def, int key) const = 0;  // own pointer ?(n+1)
    virtual std::string any_between(const FileDef& def, int key) const = 0;   // first component
    virtual std::string insert(const FileDef& def) const = 0;
    // Adds `records` records, each of which rewrites the other fields of a record with its values
    // of unique key `key` instead; the parameters are insert's, record after record. Unless
    // `exact` it only adds them, failing as a duplicate where a record of their key values is
    // there, which costs a server a third less than an exact one.
    virtual std::string merge(const FileDef& def, int key, int records, bool exact) const = 0;
    virtual std::string update(const FileDef& def) const = 0;  // fields, memo, then the pointer
    virtual std::string get_by_pointer(const FileDef& def) const = 0;
    virtual std::string erase_by_pointer(const FileDef& def) const = 0;
    virtual std::string control(Control c, const FileDef& def) const = 0;
    // The file's named texts: the table, one value by name ?1, deleting one, setting ?1 to ?2.
    virtual std::string info_table() const = 0;
    virtual std::string info_get(const FileDef& def) const = 0;
    virtual std::string info_delete(const FileDef& def) const = 0;
    virtual std::string info_insert(const FileDef& def) const = 0;
    // Copying a file whole: an insert that keeps each record's pointer (insert's parameters, then
    // the pointer), the highest pointer the file has given out (none is given again), raising it
    // to ?1, and every named text of the file (name, value) and deleting them all.
    virtual std::string insert_at(const FileDef& def) const = 0;
    virtual std::string pointers_given(const FileDef& def) const = 0;
    virtual std::string give_pointers_after(const FileDef& def) const = 0;
    virtual std::string info_all(const FileDef& def) const = 0;
    virtual std::string info_clear(const FileDef& def) const = 0;
    // Whether the tested walks run the row test inside the driver's step; a walk runs it on the
    // rows a driver gives when not.
    virtual bool tests_in_step() const { return true; }
    // Whether the reads of a transaction share one snapshot, so that a window's turn reads the
    // file as of one moment; where each statement reads its own, a turn's reads run without one.
    virtual bool reads_share_snapshot() const { return true; }
    // Rows a walk's statement gives at most before the walk seeks on from the last, for each of
    // the page sizes 0 to walk_pages - 1 (a walk that reads on grows its pages: a seek costs a
    // server about as much as reading a few hundred rows), and records one merge statement may
    // write where two of them might meet the same key values (a server that refuses to meet one
    // key twice in a statement takes one); 0 for no limit.
    virtual int walk_page(int /*page*/ = 0) const { return 0; }
    virtual int merge_rows() const { return 0; }
    // Whether the server keeps a version of each row that every write of it changes. Its reads
    // then give the version after the memo; update and erase_by_pointer take the version last
    // read after their own parameters and touch the row only while it still has it, an update
    // giving the new version as its row.
    virtual bool versions() const { return false; }

  protected:
    ~Texts() = default;
};

// What a row test is called with: the connection's context, the row's tested columns, and whether
// the test's filters dropped the row (its test of dropped rows then runs, on their columns). 1
// passes the row, 0 fails it, -1 fails the step.
using RowTestFunction = int (*)(void* context, const Values& args, bool dropped);

// One open data file.
class Connection {
  public:
    virtual ~Connection() = default;
    virtual const Texts& texts() const = 0;
    // nullptr when the text does not prepare, its failure kept. A persistent statement is kept
    // for many uses.
    virtual std::unique_ptr<Statement> prepare(const std::string& sql, bool persistent) = 0;
    // Sets the error state from the last failure and returns false.
    virtual bool fail() = 0;
    virtual int64_t last_pointer() const = 0;           // of the last add
    virtual int64_t last_version() const { return 0; }  // of the last add, where Texts::versions
    virtual int64_t changes() const = 0;                // rows the last write touched
    virtual bool in_transaction() const = 0;
    // How long an operation waits for another station's lock before it fails as locked.
    virtual void wait_when_busy(int wait_ms) = 0;
    virtual void set_row_test(RowTestFunction test, void* context) = 0;
    // Whether the file holds a table of that name; false with the error set when it cannot tell.
    virtual bool find_table(const char* name, bool& found) = 0;
    // Makes the keys anew inside the write transaction the caller holds.
    virtual bool build_keys(const FileDef& def) = 0;
    virtual std::string where() const = 0;  // the file it opened, as the system names it
    // Runs `writes`, a run of statements' steps, which a driver may send on without waiting for
    // each one's reply; all of them are kept or none. False with the error set when one failed.
    virtual bool write_together(const std::function<bool()>& writes) { return writes(); }
    // The same, but a driver may return once they are sent, true, and answer for them at
    // answered(), which the caller asks before anything else of the connection.
    virtual bool send_together(const std::function<bool()>& writes) { return write_together(writes); }
    virtual bool answered() { return true; }  // false with the error set when one failed
    // Records added many at once inside the transaction the caller holds, or nullptr where the
    // driver has no faster way than insert's.
    virtual std::unique_ptr<Bulk> add_in_bulk(const FileDef& def) {
        (void)def;
        return nullptr;
    }
    // A number that changes whenever the process hears of another station's change of the file
    // of that label, or may have missed one; 0 while it cannot hear them (Driver::listen).
    virtual uint64_t heard_mark(const std::string& label) const {
        (void)label;
        return 0;
    }
};

// The ways to a driver's data files.
class Driver {
  public:
    // Access mode as File::open takes it. nullptr with the error set when it fails; a file that
    // does not match its definition is refused as it is.
    virtual std::unique_ptr<Connection> open(const std::string& name, const FileDef& def,
                                             uint8_t mode) const = 0;
    // The file with its table, keys and named texts, the identity among them, whole or not at all.
    virtual bool create(const std::string& name, const FileDef& def, const std::string& identity) const = 0;
    virtual bool build(const std::string& name, const FileDef& def) const = 0;  // a file not open
    // The system's files that make up the data file of that name.
    virtual std::vector<std::string> files_of(const std::string& name) const = 0;
    // Calls `heard` from the event loop, from now on, for each change another station commits
    // to a file of this database: the file's label in capitals and the record's pointer, 0 for
    // many records at once; an empty label when changes to any file may have gone untold. False when the
    // driver hears of none (SQLite's stations share no server to tell them) or cannot now.
    using Heard = void (*)(const std::string& label, int64_t pointer);
    virtual bool listen(Heard heard) const {
        (void)heard;
        return false;
    }
    // Every record in record order, as a walk's row gives it (the pointer, then the columns), read
    // apart from the file's connection, so that its work goes on meanwhile; nullptr, with no error
    // set, where the driver has no faster way than a walk.
    virtual std::unique_ptr<Rows> read_all(const std::string& name, const FileDef& def) const {
        (void)name, (void)def;
        return nullptr;
    }

  protected:
    ~Driver() = default;
};

// The one this process's files use, chosen at the first use: PostgreSQL on the server that the
// libpq connection string in VQ_DATABASE names, else SQLite.
const Driver& driver();
const Driver& sqlite_driver();
const Driver& postgres_driver(const std::string& conninfo);

// The upper-case order of the case-blind keys (compare_upper of core/fold.h) over UTF-8 texts as
// a driver keeps them, read as the record buffer would hold them.
int compare_stored_upper(std::string_view a, std::string_view b);

}  // namespace rt::fdrv
