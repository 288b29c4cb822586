// The SQL side of the file services: statement texts built from a file definition, values moved
// between record buffers and columns, and position strings. Internal to the runtime.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/file/file.h"

namespace rt::fsql {

// The rowid column; record pointers are its values.
inline constexpr const char* rowid_column = "ROWID";

std::string create_table(const FileDef& def);
// Exactly the text SQLite keeps in its schema, which is how an open recognises the index. Its
// case-blind text components name `collation`: the key order, or the one files were made with
// before it (NOCASE), by which an open recognises a file to bring to the key order.
std::string create_index(const FileDef& def, const KeyDef& key, const char* collation = key_collation);
inline constexpr const char* former_collation = "NOCASE";
// The columns every read returns: the rowid, the fields in order, the memo.
std::string select_list(const FileDef& def);
std::string column_type(const Field& f);

// How a walk runs a row test: its condition (tested_condition's), and whether the rows it
// returns give only their pointers and the order's key values, every other column NULL.
struct Tested {
    std::string condition;
    bool pointers = false;
    bool operator==(const Tested&) const = default;
};

// Sequential reads in key order (key < 0: record pointer order), forward or backward:
// the whole order; the rows with the same key values and a rowid beyond ?(n+1); the rows with key
// values beyond ?1..?n. With `tested`, only the rows its condition passes.
std::string walk_all(const FileDef& def, int key, bool forward, const Tested* tested = nullptr);
std::string walk_same(const FileDef& def, int key, bool forward, const Tested* tested = nullptr);
std::string walk_beyond(const FileDef& def, int key, bool forward, const Tested* tested = nullptr);

// What runs a row test in a walk's WHERE: the SQL function row_test, called with the columns of
// the test's fields (Row::memo: the memo) in their order, on the rows the filters SQL can hold to
// their promise keep, and row_dropped, with the columns of its dropped_fields, on the others. Those filters
// take filter_params parameters each from ?first_filter_param on, in order; `used` gets their
// indices in test.filters.
inline constexpr const char* row_test_function = "row_test";
inline constexpr const char* row_dropped_function = "row_dropped";
inline constexpr int first_filter_param = 101, filter_params = 2;
std::string tested_condition(const FileDef& def, const RowTest& test, std::vector<int>& used);
void bind_filter(sqlite3_stmt* st, int param, const FileDef& def, const RowFilter& filter);
std::string get_by_key(const FileDef& def, int key);
std::string duplicate_of(const FileDef& def, int key);  // key values ?1..?n, own rowid ?(n+1)
std::string any_between(const FileDef& def, int key);   // first component between ?1 and ?2
std::string insert(const FileDef& def);
// Adds `records` records, each of which rewrites the other fields of a record with its values
// of unique key `key` instead; the parameters are insert's, record after record.
std::string merge(const FileDef& def, int key, int records);
std::string update(const FileDef& def);  // fields, memo, then the rowid
std::string get_by_rowid(const FileDef& def);
std::string erase_by_rowid(const FileDef& def);

// Binds a field of the record buffer, or the memo, as its column stores it.
void bind_field(sqlite3_stmt* st, int param, const Field& f, const char* record);
void bind_text(sqlite3_stmt* st, int param, const char* p, std::size_t n);
// Binds the key's component values from a record image to ?1..?n.
void bind_key(sqlite3_stmt* st, const FileDef& def, const KeyDef& key, const char* image);
// Reads column `col` into the field of the record buffer; a NULL clears it.
void load_field(sqlite3_stmt* st, int col, const Field& f, char* record);
void load_text(sqlite3_stmt* st, int col, char* p, std::size_t n);
// A column's value as a number or date field takes it, scaled by 10^places; false for a NULL.
bool scaled_value(sqlite3_value* v, const Field& f, int64_t& x);
// A column's text as n characters of Latin-1 hold it, clipped: the stored bytes themselves when
// they are ASCII, otherwise converted into `buffer`.
std::string_view latin1_value(sqlite3_value* v, std::size_t n, std::string& buffer);

// A position string holds the key's component values from a record image, then the rowid, each
// in a fixed width; blanks clipped from its end do not matter.
std::string encode_position(const FileDef& def, const KeyDef& key, const char* image, int64_t rowid);
bool decode_position(const FileDef& def, const KeyDef& key, std::string_view position, char* image,
                     int64_t& rowid);

}  // namespace rt::fsql
