// Indexed data files on SQLite. A file is one database holding one table named after the file's
// label, one column per field, one index per key; the record pointer is the rowid. A program sees
// a file through a static definition and one record buffer (and memo buffer) of its own.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "values.h"

namespace rt {

struct KeyDef {
    const char* label;            // index name, e.g. "NAMEKEY"
    std::vector<int> components;  // indices into FileDef::fields, in key order (all ascending)
    bool unique = false;
    bool nocase = false;  // string components compare case-blind
};

struct FileDef {
    const char* label;   // table name, e.g. "CUSTOMER"
    const char* prefix;  // field prefix, e.g. "CUS"
    uint16_t record_size;
    std::vector<Field> fields;  // column names are the field names
    std::vector<KeyDef> keys;
    const char* memo_name = nullptr;  // memo column, if the file has one
    uint16_t memo_size = 0;
};

// Error codes after every operation (error_code()); 0 is success.
enum Err : int {
    NoError = 0,
    FileNotFound = 2,
    AccessDenied = 5,
    FileLocked = 32,
    NoRecord = 33,        // a read past either end, or no current record
    RecordNotFound = 35,
    FileNotOpen = 37,
    DuplicateKey = 40,
    KeysNeedRebuild = 46,
    InvalidFile = 47,
    FileAlreadyOpen = 52,
    NoTransaction = 56,
    DriverError = 90,  // the driver's own code and text in file_error_code() / file_error()
};

class File;

// A key of a file, as the programs name it (CUS::NAMEKEY).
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
    // 4 deny none. 0x42 is read/write, deny none.
    void open(uint8_t mode = 0x42);
    void create();
    void close();
    void build();  // rebuild the keys
    void empty();  // delete every record in one operation
    void lock();
    void unlock();
    void stream();  // begin a batch of updates
    void flush();   // end it
    int32_t records();

    // Sequential access: after positioning, the next read in either direction returns the
    // record at that place first.
    void set(Key k);         // start of the key order
    void set_end(Key k);     // end of the key order
    void set_at(Key k);      // at the key values held in the record buffer
    void reset(Key k, std::string_view position);  // at a position string
    void set_physical();     // record pointer order, from the start
    void next();
    void previous();

    // Direct access; none of these moves the sequential position.
    void get(Key k);               // by the key values in the record buffer
    void get(int32_t pointer);     // by record pointer
    void reget(Key k, std::string_view position);
    void add();
    void put();    // rewrite the current record
    void erase();  // delete the current record
    int32_t pointer() const;  // record pointer of the current record, 0 when there is none
    std::string position(Key k) const;  // position string of the current record in key k
    bool duplicate(Key k);  // would the buffer duplicate another record's entry of unique key k

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Transactions over a list of files: BEGIN IMMEDIATE waiting at most `wait_seconds`.
void logout(int wait_seconds, std::initializer_list<File*> files);
void commit();
void rollback();

// The state of the last operation of any service.
int error_code();
std::string error_text();
int file_error_code();  // the driver's own code when error_code() is 90
std::string file_error();
void set_error(int code);  // for services outside the file layer; 0 clears

}  // namespace rt
