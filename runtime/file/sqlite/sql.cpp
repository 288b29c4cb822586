// SQLite's statement texts, built from a file definition, and the key order as its collation.
#include "runtime/file/sqlite/sql.h"

#include <algorithm>

namespace rt::fsql {
namespace {

std::string quoted(std::string_view name) {
    return "\"" + std::string(name) + "\"";
}

bool folds(const KeyDef& key, const Field& f) {
    return key.nocase && f.type == Type::String;
}

std::string collated(const KeyDef& key, const Field& f, const char* collation = key_collation) {
    return folds(key, f) ? std::string(" COLLATE ") + collation : std::string();
}

// "LNAME" COLLATE LATIN1_UPPER, ...: the index's own expressions, which comparisons and orders
// must repeat for the index to serve them.
std::string key_column(const FileDef& def, const KeyDef& key, int i, const char* collation = key_collation) {
    const Field& f = def.fields[std::size_t(key.components[std::size_t(i)])];
    return quoted(f.name) + collated(key, f, collation);
}

std::string order_by(const FileDef& def, int k, bool forward) {
    const char* dir = forward ? "" : " DESC";
    std::string s = " ORDER BY ";
    if (k >= 0) {
        const KeyDef& key = def.keys[std::size_t(k)];
        for (std::size_t i = 0; i < key.components.size(); ++i)
            s += key_column(def, key, int(i)) + dir + ", ";
    }
    return s + quoted(rowid_column) + dir;
}

// "LNAME" COLLATE LATIN1_UPPER = ?1 AND "FNAME" COLLATE LATIN1_UPPER = ?2
std::string key_equals(const FileDef& def, const KeyDef& key) {
    std::string s;
    for (std::size_t i = 0; i < key.components.size(); ++i) {
        if (i) s += " AND ";
        s += key_column(def, key, int(i)) + " = ?" + std::to_string(i + 1);
    }
    return s;
}

std::string from(const FileDef& def) {
    return " FROM " + quoted(def.label);
}

std::string select(const FileDef& def) {
    return "SELECT " + select_list(def) + from(def);
}

// " WHERE condition AND row_test("LNAME", "SALES")": the condition, if any, and the test, if any.
std::string where(const FileDef& def, const std::string& condition, const std::vector<int>* tested) {
    std::string s = condition;
    if (tested) {
        s += std::string(s.empty() ? "" : " AND ") + row_test_function + "(";
        for (std::size_t i = 0; i < tested->size(); ++i) {
            int field = (*tested)[i];
            s += (i ? ", " : "") +
                 quoted(field == Row::memo ? def.memo_name : def.fields[std::size_t(field)].name);
        }
        s += ")";
    }
    return s.empty() ? s : " WHERE " + s;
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

std::string create_table(const FileDef& def) {
    std::string s = "CREATE TABLE IF NOT EXISTS " + quoted(def.label) + "(" + quoted(rowid_column) +
                    " INTEGER PRIMARY KEY AUTOINCREMENT";
    for (const Field& f : def.fields) s += ", " + quoted(f.name) + " " + column_type(f);
    if (def.memo_name) s += ", " + quoted(def.memo_name) + " TEXT";
    return s + ")";
}

std::string create_index(const FileDef& def, const KeyDef& key, const char* collation) {
    std::string s = std::string("CREATE ") + (key.unique ? "UNIQUE " : "") + "INDEX " + quoted(key.label) +
                    " ON " + quoted(def.label) + "(";
    for (std::size_t i = 0; i < key.components.size(); ++i)
        s += (i ? ", " : "") + key_column(def, key, int(i), collation);
    return s + ")";
}

std::string select_list(const FileDef& def) {
    std::string s = quoted(rowid_column);
    for (const Field& f : def.fields) s += ", " + quoted(f.name);
    if (def.memo_name) s += ", " + quoted(def.memo_name);
    return s;
}

std::string Texts::walk_all(const FileDef& def, int key, bool forward, const std::vector<int>* tested) const {
    return select(def) + where(def, {}, tested) + order_by(def, key, forward);
}

std::string Texts::walk_same(const FileDef& def, int k, bool forward, const std::vector<int>* tested) const {
    const KeyDef& key = def.keys[std::size_t(k)];
    std::string same = key_equals(def, key) + " AND " + quoted(rowid_column) + (forward ? " > ?" : " < ?") +
                       std::to_string(key.components.size() + 1);
    return select(def) + where(def, same, tested) + order_by(def, k, forward);
}

// Beyond the key values: a row value over the key columns, with the index's collations on the
// bound side, so that the seek covers every component. The rowid stays out of it: SQLite would
// seek on the key alone and then scan the duplicates.
std::string Texts::walk_beyond(const FileDef& def, int k, bool forward,
                               const std::vector<int>* tested) const {
    const char* op = forward ? " > " : " < ";
    std::string beyond;
    if (k < 0) {
        beyond = quoted(rowid_column) + op + "?1";
    } else if (const KeyDef& key = def.keys[std::size_t(k)]; key.components.size() == 1) {
        beyond = key_column(def, key, 0) + op + "?1";
    } else {
        std::string cols, params;
        for (std::size_t i = 0; i < key.components.size(); ++i) {
            const Field& f = def.fields[std::size_t(key.components[i])];
            cols += (i ? ", " : "") + quoted(f.name);
            params += (i ? ", ?" : "?") + std::to_string(i + 1) + collated(key, f);
        }
        beyond = "(" + cols + ")" + op + "(" + params + ")";
    }
    return select(def) + where(def, beyond, tested) + order_by(def, k, forward);
}

std::string Texts::get_by_key(const FileDef& def, int k) const {
    return select(def) + " WHERE " + key_equals(def, def.keys[std::size_t(k)]) + order_by(def, k, true) +
           " LIMIT 1";
}

std::string Texts::duplicate_of(const FileDef& def, int k) const {
    const KeyDef& key = def.keys[std::size_t(k)];
    return "SELECT 1" + from(def) + " WHERE " + key_equals(def, key) + " AND " + quoted(rowid_column) +
           " <> ?" + std::to_string(key.components.size() + 1) + " LIMIT 1";
}

std::string Texts::any_between(const FileDef& def, int k) const {
    std::string first = key_column(def, def.keys[std::size_t(k)], 0);
    return "SELECT 1" + from(def) + " WHERE " + first + " > ?1 AND " + first + " < ?2 LIMIT 1";
}

namespace {

// The columns a record writes: the fields in order, then the memo.
std::vector<std::string> written_columns(const FileDef& def) {
    std::vector<std::string> cols;
    for (const Field& f : def.fields) cols.push_back(f.name);
    if (def.memo_name) cols.push_back(def.memo_name);
    return cols;
}

// INSERT INTO "T"("A", "B") VALUES(?1, ?2), (?3, ?4) ...
std::string insert_rows(const FileDef& def, int records) {
    std::vector<std::string> cols = written_columns(def);
    std::string s = "INSERT INTO " + quoted(def.label) + "(";
    for (std::size_t i = 0; i < cols.size(); ++i) s += (i ? ", " : "") + quoted(cols[i]);
    s += ") VALUES";
    int param = 0;
    for (int r = 0; r < records; ++r) {
        s += r ? ", (" : "(";
        for (std::size_t i = 0; i < cols.size(); ++i) s += (i ? ", ?" : "?") + std::to_string(++param);
        s += ")";
    }
    return s;
}

}  // namespace

std::string Texts::insert(const FileDef& def) const {
    return insert_rows(def, 1);
}

std::string Texts::merge(const FileDef& def, int k, int records) const {
    const KeyDef& key = def.keys[std::size_t(k)];
    std::string target, set;
    for (std::size_t i = 0; i < key.components.size(); ++i)
        target += (i ? ", " : "") + key_column(def, key, int(i));
    for (const std::string& col : written_columns(def)) {
        bool in_key = std::any_of(key.components.begin(), key.components.end(),
                                  [&](int c) { return def.fields[std::size_t(c)].name == col; });
        if (!in_key) set += (set.empty() ? "" : ", ") + quoted(col) + " = excluded." + quoted(col);
    }
    return insert_rows(def, records) + " ON CONFLICT(" + target + ") DO " +
           (set.empty() ? "NOTHING" : "UPDATE SET " + set);
}

std::string Texts::update(const FileDef& def) const {
    std::string s = "UPDATE " + quoted(def.label) + " SET ";
    int n = 0;
    for (const Field& f : def.fields) {
        s += (n ? ", " : "") + quoted(f.name) + " = ?" + std::to_string(n + 1);
        ++n;
    }
    if (def.memo_name) s += ", " + quoted(def.memo_name) + " = ?" + std::to_string(++n);
    return s + " WHERE " + quoted(rowid_column) + " = ?" + std::to_string(n + 1);
}

std::string Texts::get_by_pointer(const FileDef& def) const {
    return select(def) + " WHERE " + quoted(rowid_column) + " = ?1";
}

std::string Texts::erase_by_pointer(const FileDef& def) const {
    return "DELETE" + from(def) + " WHERE " + quoted(rowid_column) + " = ?1";
}

std::string Texts::control(fdrv::Control c, const FileDef& def) const {
    static const char* const fixed[] = {
        "BEGIN",          "BEGIN IMMEDIATE",   "COMMIT", "ROLLBACK", "SAVEPOINT logout",
        "RELEASE logout", "ROLLBACK TO logout"};
    if (c == fdrv::Count) return "SELECT count(*)" + from(def);
    if (c == fdrv::Empty) return "DELETE" + from(def);
    return fixed[c];
}

std::string Texts::info_table() const {
    return info_table_sql;
}
std::string Texts::info_get() const {
    return "SELECT VALUE FROM FILEINFO WHERE NAME = ?1";
}
std::string Texts::info_delete() const {
    return "DELETE FROM FILEINFO WHERE NAME = ?1";
}
std::string Texts::info_insert() const {
    return "INSERT INTO FILEINFO (NAME, VALUE) VALUES (?1, ?2)";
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
    return fdrv::compare_stored_upper({static_cast<const char*>(a), std::size_t(na)},
                                      {static_cast<const char*>(b), std::size_t(nb)});
}
}  // namespace

int register_key_order(sqlite3* db) {
    return sqlite3_create_collation_v2(db, key_collation, SQLITE_UTF8, nullptr, key_order, nullptr);
}

}  // namespace rt
