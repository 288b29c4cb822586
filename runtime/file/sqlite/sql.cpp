// SQLite's statement texts, built from a file definition, and the key order as its collation.
#include "runtime/file/sqlite/sql.h"

#include <algorithm>

namespace rt::fsql {
namespace {

using fstmt::folds;
using fstmt::quoted;

// Gives an empty string when the key doesn't fold the field. Otherwise the text starts with a
// space, so it can follow a quoted name or a parameter directly.
std::string collated(const KeyDef& key, const Field& f, const char* collation = key_collation) {
    return folds(key, f) ? std::string(" COLLATE ") + collation : std::string();
}

// "LNAME" COLLATE LATIN1_UPPER, in the order of `collation`.
std::string key_column(const FileDef& def, const KeyDef& key, int i, const char* collation) {
    // Two steps of indexing: `i` is a position in the key, and the component found there is an
    // index into def.fields.
    const Field& f = def.fields[std::size_t(key.components[std::size_t(i)])];
    return quoted(f.name) + collated(key, f, collation);
}

}  // namespace

// ---- Statement texts ----------------------------------------------------------------------------

std::string column_type(const Field& f) {
    switch (f.type) {
        case Type::String:
            return "TEXT";
        case Type::Decimal:
            return f.places > 0 ? "REAL" : "INTEGER";
        default:
            return "INTEGER";
    }
}

// INTEGER PRIMARY KEY makes the pointer column SQLite's rowid, which is why pointers_given can ask
// for max(ROWID). A table that already exists is left as it is, even if its columns differ from
// the definition.
std::string create_table(const FileDef& def) {
    std::string s = "CREATE TABLE IF NOT EXISTS " + quoted(def.label) + "(" + quoted(fstmt::pointer_column) +
                    " INTEGER PRIMARY KEY AUTOINCREMENT";
    for (const Field& f : def.fields) s += ", " + quoted(f.name) + " " + column_type(f);
    if (def.memo_name) s += ", " + quoted(def.memo_name) + " TEXT";
    return s + ")";
}

// A unique key K of file F on a folded A and a plain B gives CREATE UNIQUE INDEX "K" ON "F"("A"
// COLLATE ..., "B"). Changing even the spacing would keep an open from recognising indexes already
// made.
std::string create_index(const FileDef& def, const KeyDef& key, const char* collation) {
    std::string s = std::string("CREATE ") + (key.unique ? "UNIQUE " : "") + "INDEX " + quoted(key.label) +
                    " ON " + quoted(def.label) + "(";
    for (std::size_t i = 0; i < key.components.size(); ++i)
        s += (i ? ", " : "") + key_column(def, key, int(i), collation);
    return s + ")";
}

// The collation goes on the column here, so key_value leaves its parameter bare; row_column and
// row_value do the reverse.
std::string Texts::key_column(const KeyDef& key, const Field& f) const {
    return quoted(f.name) + collated(key, f);
}

std::string Texts::key_value(const KeyDef&, const Field&, int param) const {
    return "?" + std::to_string(param);
}

std::string Texts::row_column(const KeyDef&, const Field& f) const {
    return quoted(f.name);
}

std::string Texts::row_value(const KeyDef& key, const Field& f, int param) const {
    return "?" + std::to_string(param) + collated(key, f);
}

namespace {

// Row::memo is not an index into def.fields, so it has to be tested first.
std::string column_of(const FileDef& def, int field) {
    return quoted(field == Row::memo ? def.memo_name : def.fields[std::size_t(field)].name);
}

// The row test's condition: row_test on the rows the filters SQL can hold keep, row_dropped on
// the others.
std::string tested_condition(const Texts& texts, const FileDef& def, const RowTest& test,
                             std::vector<int>& used) {
    std::string filters = texts.filters_condition(def, test, used);
    // The arguments follow the order of `fields`, by which map_arguments later finds each value.
    auto call = [&](const char* function, const std::vector<int>& fields) {
        std::string s = std::string(function) + "(";
        for (std::size_t i = 0; i < fields.size(); ++i) s += (i ? ", " : "") + column_of(def, fields[i]);
        return s + ")";
    };
    std::string tested = call(row_test_function, test.fields);
    if (filters.empty()) return tested;
    // CASE runs just one of the two functions on a row. A filter that comes out NULL counts as not
    // met, so its row goes to row_dropped.
    return "CASE WHEN " + filters + " THEN " + tested + " ELSE " +
           call(row_dropped_function, test.dropped_fields) + " END";
}

}  // namespace

fdrv::Tested Texts::tested_walk(const FileDef& def, const RowTest& test, std::vector<int>& used) const {
    return {tested_condition(*this, def, test, used), test.pointers_only, {}};
}

std::string Texts::control(fdrv::Control c, const FileDef& def) const {
    // Indexed by the control's value, so the order must match the enumerators; Count and Empty
    // have no entry and return before the lookup. ROLLBACK TO leaves the savepoint open until it
    // is released.
    static const char* const fixed[] = {
        "BEGIN",          "BEGIN IMMEDIATE",   "COMMIT", "ROLLBACK", "SAVEPOINT logout",
        "RELEASE logout", "ROLLBACK TO logout"};
    if (c == fdrv::Count) return "SELECT count(*) FROM " + quoted(def.label);
    // Deletes rows only: the sqlite_sequence entry stays, so new pointers continue above the old
    // ones.
    if (c == fdrv::Empty) return "DELETE FROM " + quoted(def.label);
    return fixed[c];
}

std::string Texts::info_table() const {
    return info_table_sql;
}
std::string Texts::info_get(const FileDef&) const {
    return "SELECT VALUE FROM FILEINFO WHERE NAME = ?1";
}
std::string Texts::info_delete(const FileDef&) const {
    return "DELETE FROM FILEINFO WHERE NAME = ?1";
}
// FILEINFO has no unique key, so inserting a name without info_delete first would leave two rows
// for it.
std::string Texts::info_insert(const FileDef&) const {
    return "INSERT INTO FILEINFO (NAME, VALUE) VALUES (?1, ?2)";
}

// AUTOINCREMENT keeps the highest pointer given in sqlite_sequence, which a file that never had
// a record lacks; copying records with their pointers raises it to theirs.
std::string Texts::pointers_given(const FileDef& def) const {
    // In single quotes, because sqlite_sequence holds the table's name as a value, not as an
    // identifier.
    std::string label = "'" + std::string(def.label) + "'";
    // The two-argument max gives NULL if either side is NULL, hence both coalesce calls. With seq
    // 7 and highest rowid 5 the result is 7; with neither, 0.
    return "SELECT max(coalesce((SELECT seq FROM sqlite_sequence WHERE name = " + label +
           "), 0), coalesce((SELECT max(ROWID) FROM " + quoted(def.label) + "), 0))";
}
std::string Texts::give_pointers_after(const FileDef& def) const {
    // Only ever raises the counter: from seq 7, a bound 12 sets 12 and a bound 5 changes nothing.
    // Without an entry for the file, no row is updated.
    return "UPDATE sqlite_sequence SET seq = ?1 WHERE name = '" + std::string(def.label) + "' AND seq < ?1";
}
std::string Texts::info_all(const FileDef&) const {
    return "SELECT NAME, VALUE FROM FILEINFO";
}
std::string Texts::info_clear(const FileDef&) const {
    return "DELETE FROM FILEINFO";
}

const Texts& texts() {
    static const Texts t;
    return t;
}

}  // namespace rt::fsql

namespace rt {

namespace {
// The collation of the case-blind keys: the texts as the record buffer would hold them, in the
// order of the engines.
int key_order(void*, int na, const void* a, int nb, const void* b) {
    // SQLite passes lengths and doesn't promise a terminating null. Indexes are stored in this
    // order, so a change to it would make existing ones inconsistent.
    return fdrv::compare_stored_upper({static_cast<const char*>(a), std::size_t(na)},
                                      {static_cast<const char*>(b), std::size_t(nb)});
}
}  // namespace

// Holds for this connection only, and must precede any statement that uses the collation, which
// SQLite would otherwise refuse to prepare. Returns SQLite's result code.
int register_key_order(sqlite3* db) {
    return sqlite3_create_collation_v2(db, key_collation, SQLITE_UTF8, nullptr, key_order, nullptr);
}

}  // namespace rt
