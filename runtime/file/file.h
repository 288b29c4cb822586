// Indexed data files. A file is one table named after the file's label, one column per field, one
// index per key; on SQLite, the default driver, one database of its own, with the rowid as the
// record pointer. A program sees a file through a static definition and one record buffer (and
// memo buffer) of its own.
//
// Each window thread sees its own copy of every file's record and memo buffer, current record and
// sequential position: a report reading a file on one thread does not overwrite the form being
// edited on another. A thread's first turn starts from a copy of the state of the thread that ran
// before it, normally the one that started it.
//
// Every operation leaves its outcome in the error state (core/error.h). The implementation starts at
// impl.h, which holds a file's state and its invariants; the drivers lie below driver.h.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/error.h"
#include "runtime/core/values.h"

namespace rt {

struct KeyDef {
    const char* label;            // index name, e.g. "NAMEKEY"
    std::vector<int> components;  // indices into FileDef::fields, in key order (all ascending)
    bool unique = false;
    // String components compare case-blind: by the character codes of their upper case
    // (compare_upper of core/fold.h), trailing blanks never mattering, as the match engines
    // compare, so that the records a criterion matches lie together in key order.
    bool nocase = false;
};

// Columns: strings TEXT (UTF-8, trailing blanks removed), Byte/Short/Long INTEGER, Date INTEGER
// (the day number, so that date(COLUMN) reads it), Decimal INTEGER without places and REAL with
// places (read back exactly as long as the field holds at most 15 digits), the memo TEXT.
struct FileDef {
    const char* label;   // table name, e.g. "CUSTOMER"
    const char* prefix;  // field prefix, e.g. "CUS"
    uint16_t record_size;
    std::vector<Field> fields;  // column names are the field names
    std::vector<KeyDef> keys;
    const char* memo_name = nullptr;  // memo column, if the file has one
    uint16_t memo_size = 0;
    // SQLite zeroes deleted content by default; a file that deletes often may do without.
    bool secure_delete = true;
};

class File;

// One record as a row test sees it while a sequential read steps past it, before it reaches the
// record buffer. `field` is an index into FileDef::fields, or Row::memo; the test must have named
// it in RowTest::fields. Values read as the record buffer would hold them: text() is the field's
// Latin-1 bytes, clipped (a character beyond Latin-1 is '?', a text longer than the field is cut
// to it), valid until the test returns; number() is a number or date field's value (a day
// number, a decimal with its places), 0 for a value the field could not hold.
class Row {
  public:
    static constexpr int memo = -1;
    std::string_view text(int field) const;
    double number(int field) const;

    struct Impl;
    explicit Row(const Impl& impl) : impl_(impl) {}

  private:
    const Impl& impl_;
};

// A condition on one field that the driver may test before the row test runs, so that the test sees only
// the records that meet it. It never drops a record whose value, as Row reads it, meets it; it may
// keep others. A filter SQL cannot keep that promise for keeps every record (on SQLite, whose
// step runs the row test anyway, only the first four kinds are SQL). The texts a filter compares
// are Latin-1, "in upper case" is core/fold.h's, and a text's characters go by their codes, the
// shorter counting as extended with blanks, as the match engines compare.
//  - AtLeast, AtMost: a number or date field's number() against `number`; Outside: below `number`
//    or above `upper`, and on a text field, what Compare with Justified and Prefix reads orders
//    before `text`, or after `upper_text`.
//  - Contains: a text field (or the memo) holds `text` anywhere in its text(), ASCII letters in
//    either case, trailing blanks of `text` not counting; SQL keeps every record for an empty
//    text, or one with a character other than printable ASCII or with '?' (what a character
//    beyond Latin-1 reads as).
//  - Compare: text() in upper case, left-justified with Justified, cut to as many characters as
//    `text` has without its trailing blanks with Prefix, orders against `text` in one of the
//    orders of `how` (Less, Equal, More).
//  - NotContains: text() in upper case does not hold `text` without its trailing blanks.
//  - EndsWith: text() in upper case, trailing blanks aside, ends with `text` without its leading
//    and trailing blanks; on a number field, number()'s whole part ends with the digits of `number`.
//  - SameDate: number() and `number`, as day numbers, share the parts of `how` (Year, Month, Day).
//  - UpTo: text() in upper case orders at or before `text`, or begins with it: the end of a key
//    walk's range, which the server's walk then does not read beyond.
struct RowFilter {
    enum Kind : uint8_t {
        AtLeast,
        AtMost,
        Contains,
        Outside,
        Compare,
        NotContains,
        EndsWith,
        SameDate,
        UpTo
    };
    enum How : uint8_t { Less = 1, Equal = 2, More = 4, Justified = 8, Prefix = 16 };
    enum Part : uint8_t { Year = 1, Month = 2, Day = 4 };
    Kind kind;
    int field;
    double number = 0;
    std::string text;
    double upper = 0;
    uint8_t how = 0;
    std::string upper_text = {};
};

// A test that sequential reads run on each record inside the driver's step, so that only the records
// it passes reach the record buffer: a walk through the test returns the same records as a plain
// walk whose caller skips those the test fails. `fields` are the fields test() reads; `filters`
// drop records before test() would see them, and `dropped`, if any, runs on each record they drop
// instead, reading `dropped_fields`.
//
// test() may also pass a record early, one it has not decided on (to end the walk at a bound,
// or to give other windows a turn after a while): the caller tests every record a read returns
// again and goes on reading when it fails; dropped() passes a record early when it returns true.
// Neither may use this file (rows_tested() aside), nor let other window threads run; an
// exception either throws leaves the read that ran it, and the walk goes on after the last record
// returned.
//
// With `pointers_only`, a read gives only the record's pointer(): the record and memo buffers keep
// what they held, and until the next read there is no current record to rewrite or delete.
struct RowTest {
    std::vector<int> fields;
    std::function<bool(const Row&)> test;
    std::vector<RowFilter> filters = {};
    std::vector<int> dropped_fields = {};
    std::function<bool(const Row&)> dropped = {};
    bool pointers_only = false;
};

// A key of a file, as the programs name it (CUS.NAMEKEY).
struct Key {
    File* file;
    int index;
};

class File {
  public:
    // The record buffer is def.record_size bytes, the memo buffer def.memo_size bytes; both stay
    // owned by the caller. The name is read from `name` (a string variable) at open and create.
    File(const FileDef& def, void* record, char* memo, Var name);
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    const FileDef& def() const;
    Key key(int index) { return {this, index}; }
    std::string name() const;  // the name variable, clipped
    bool is_open() const;

    // Access mode: low nibble 0 read only, 2 read/write; high nibble 1 deny all, 2 deny write,
    // 3 deny read, 4 deny none. 0x42 is read/write, deny none. Any denial holds the file
    // exclusively from the open on: other stations' reads and writes then fail.
    void open(uint8_t mode = 0x42);
    // Makes the file with its table and indexes, whole or not at all: stations that create it at
    // once make one file, and an open never sees it half made. A file that exists keeps its
    // records; an empty one, or a database without any table, is what an interrupted create
    // leaves: open reports it as not found (2) and create makes it anew.
    void create();
    void close();
    void build();  // rebuild the keys; the file may be closed
    void empty();  // delete every record in one operation
    // Holds other stations' writes off until unlock; lock and stream may nest with each other
    // and with a transaction.
    void lock(int wait_seconds = 0);
    void unlock();
    void stream();  // begin a batch of updates: one write transaction until flush
    // End it. A batch whose waiting merges failed is undone whole, unless a lock holds the same
    // transaction: its error is the merges' failure.
    void flush();
    // Inside a batch and outside a transaction: where merge may let its writes wait.
    bool batching() const;
    int32_t records();

    // A few named texts the file keeps beside its records (table FILEINFO), for what its users
    // note about it; "" for a name never set. set_info is a write of its own.
    std::string info(std::string_view name);
    void set_info(std::string_view name, std::string_view value);
    // What a create stamps in every file it makes, never the same twice: a file deleted and made
    // anew has another one, a copy keeps it. "" for a file made before files had one.
    std::string identity();

    // Sequential access: after positioning, the next read in either direction returns the
    // record at that place first.
    void set(Key k);      // before the first record for next, after the last one for previous
    void set_end(Key k);  // after the last record: previous reads it, next finds nothing
    void set_at(Key k);   // at the key values held in the record buffer
    void reset(Key k, std::string_view position);  // at a position string
    void set_physical();                           // record pointer order, as set() does for a key
    void next();
    void previous();
    // The running thread's row test for its sequential reads (the caller keeps it alive), or
    // nullptr for none; a thread starts with none. Setting one counts from 0 the records it or
    // its filters are run on here, which are all the records the walk reads: rows_tested() tells
    // how far a filtered walk has come. A server runs the filters on its side and sends only the
    // records they keep, which alone count there. The walk goes on from the last record read.
    void test_rows(const RowTest* test);
    int64_t rows_tested() const;

    // Direct access; none of these moves the sequential position.
    void get(Key k);            // by the key values in the record buffer
    void get(int32_t pointer);  // by record pointer
    void reget(Key k, std::string_view position);
    void add();
    // Adds the records `next` puts in the buffers, one each time it returns true, as add() adds
    // them but leaving no current record; a server takes them in one stream. A refused record
    // ends the run with its error, and the caller's rollback undoes it whole.
    void add_all(const std::function<bool()>& next);
    // Every record in record order in one pass: start_pass(), then each next_in_pass() reads the
    // next record into the buffers as the current one, and NoRecord after the last, as next()
    // does. On a server it is one stream of rows over a connection of its own, which the file's
    // other work does not move; elsewhere the file's walk in record order.
    void start_pass();
    void next_in_pass();
    // Adds the record buffer, or rewrites the record that has its values of unique key k with
    // the buffer's other fields; it leaves no current record. Inside a batch (batching()), on a
    // file whose only unique key is k, the write may wait to go in one statement with the next
    // ones: it is made before any other operation on the file, or when a batch's worth is
    // waiting. A failure of waiting writes is the error of the operation that made them, and
    // again of the batch's end.
    void merge(Key k);
    void put();    // rewrite the current record
    void erase();  // delete the current record
    // The current record is the last one read or written. These three leave the error state alone.
    int32_t pointer() const;  // its record pointer, 0 when there is none
    // The version of it the server kept when it was read or written here, which any station's
    // write of it changes; put and erase touch it only while it still has that version. 0 where
    // the driver keeps no versions (SQLite), and when there is no current record.
    int64_t version() const;
    std::string position(Key k) const;  // its position in key k: key values and pointer
    // A field of the record buffer as a variable, for binding it to a control: packed records
    // cannot hand out references to their numbers.
    Var field(std::string_view name) const;
    // Would the buffer duplicate another record's entry of unique key k?
    bool duplicate(Key k);
    // Does any record's first component of key k, a text, lie strictly between `low` and `high`
    // in the key's order? Touches neither the buffers nor the position nor the current record.
    bool any_between(Key k, std::string_view low, std::string_view high);

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// The name of the data file that `path` is, or one of the files SQLite keeps beside it (-wal,
// -shm, -journal): the same file (device and inode), or the same name in the same folder. Every
// file the program defines counts, open or not; empty when the path is none of them.
std::string data_file_at(const std::string& path);
// A database of the program's own that it keeps beside its data files without the file services
// (the saved searches): data_file_at counts it, by the name given, and the files SQLite keeps
// beside it. Naming it again changes nothing.
void also_data_file(const std::string& name);
// Whether two paths reach the same file: the same device and inode, or, where either is not
// there, the same name in the same folder.
bool same_file(const std::string& a, const std::string& b);

// A change another station committed to a file: the file's label and the record's pointer, 0
// when one write changed many records.
struct StationChange {
    std::string file;
    int32_t pointer = 0;
};
// Calls `heard` from the event loop (the main context) for each change another station commits
// to a file of the data, until stop_hearing is given the number returned; a station's own writes
// are not told. Changes that may have gone untold while the server could not be reached come as
// a change of many records to each file the process has open. Stations on SQLite files hear of
// none.
int hear_stations(std::function<void(const StationChange&)> heard);
void stop_hearing(int id);

// Transactions over a list of files: BEGIN IMMEDIATE waiting at most `wait_seconds`. When the
// begin fails, every operation on those files fails with its error until commit or rollback.
void logout(int wait_seconds, std::initializer_list<File*> files);
void commit();
void rollback();

}  // namespace rt
