// The statement texts of the file services that their drivers share.
#include "runtime/file/statements.h"

#include <algorithm>

namespace rt::fstmt {
namespace {

const Field& component(const FileDef& def, const KeyDef& key, std::size_t i) {
    return def.fields[std::size_t(key.components[i])];
}

// The columns a record writes: the fields in order, then the memo.
std::vector<std::string> written_columns(const FileDef& def) {
    std::vector<std::string> cols;
    for (const Field& f : def.fields) cols.push_back(f.name);
    if (def.memo_name) cols.push_back(def.memo_name);
    return cols;
}

}  // namespace

// INSERT INTO "T"("A", "B") VALUES(?1, ?2), (?3, ?4) ...
std::string Texts::insert_rows(const FileDef& def, int records) const {
    std::vector<std::string> cols = written_columns(def);
    std::string s = "INSERT INTO " + name(def.label) + "(";
    for (std::size_t i = 0; i < cols.size(); ++i) s += (i ? ", " : "") + name(cols[i]);
    s += ") VALUES";
    int param = 0;
    for (int r = 0; r < records; ++r) {
        s += r ? ", (" : "(";
        for (std::size_t i = 0; i < cols.size(); ++i) s += (i ? ", ?" : "?") + std::to_string(++param);
        s += ")";
    }
    return s;
}

std::string quoted(std::string_view name) {
    return "\"" + std::string(name) + "\"";
}

std::string Texts::name(std::string_view n) const {
    return quoted(n);
}

std::string Texts::select_list(const FileDef& def) const {
    std::string s = name(pointer_column);
    for (const Field& f : def.fields) s += ", " + name(f.name);
    if (def.memo_name) s += ", " + name(def.memo_name);
    return s;
}

std::string Texts::select(const FileDef& def) const {
    return "SELECT " + select_list(def) + " FROM " + name(def.label);
}

bool folds(const KeyDef& key, const Field& f) {
    return key.nocase && f.type == Type::String;
}

std::string Texts::order_by(const FileDef& def, int k, bool forward) const {
    const char* dir = forward ? "" : " DESC";
    std::string s = " ORDER BY ";
    if (k >= 0) {
        const KeyDef& key = def.keys[std::size_t(k)];
        for (std::size_t i = 0; i < key.components.size(); ++i)
            s += key_column(key, component(def, key, i)) + dir + ", ";
    }
    return s + name(pointer_column) + dir;
}

// "LNAME" COLLATE LATIN1_UPPER = ?1 AND "FNAME" COLLATE LATIN1_UPPER = ?2
std::string Texts::key_equals(const FileDef& def, const KeyDef& key) const {
    std::string s;
    for (std::size_t i = 0; i < key.components.size(); ++i) {
        const Field& f = component(def, key, i);
        s += (i ? " AND " : "") + key_column(key, f) + " = " + key_value(key, f, int(i + 1));
    }
    return s;
}

namespace {

// " WHERE condition AND tested": the condition, if any, and the row test's, if any.
std::string where(const std::string& condition, const fdrv::Tested* tested) {
    std::string s = condition;
    if (tested && !tested->condition.empty()) s += (s.empty() ? "" : " AND ") + tested->condition;
    return s.empty() ? s : " WHERE " + s;
}

}  // namespace

// The columns a walk in key order k reads: all of them, or for pointers alone the pointer and the
// key's, the others NULL in their places.
std::string Texts::walk_select(const FileDef& def, int k, const fdrv::Tested* tested) const {
    if (!tested || !tested->pointers) return select(def);
    std::string s = "SELECT " + name(pointer_column);
    for (std::size_t i = 0; i < def.fields.size(); ++i) {
        bool key = k >= 0 && std::count(def.keys[std::size_t(k)].components.begin(),
                                        def.keys[std::size_t(k)].components.end(), int(i));
        s += ", " + (key ? name(def.fields[i].name) : std::string("NULL"));
    }
    if (def.memo_name) s += ", NULL";
    return s + " FROM " + name(def.label);
}

std::string Texts::walk(const FileDef& def, const std::string& condition, const fdrv::Tested* tested, int k,
                        bool forward) const {
    return walk_select(def, k, tested) + where(condition, tested) + order_by(def, k, forward) + walk_end();
}

std::string Texts::walk_all(const FileDef& def, int key, bool forward, const fdrv::Tested* tested) const {
    return walk(def, {}, tested, key, forward);
}

std::string Texts::walk_same(const FileDef& def, int k, bool forward, const fdrv::Tested* tested) const {
    const KeyDef& key = def.keys[std::size_t(k)];
    std::string same = key_equals(def, key) + " AND " + name(pointer_column) + (forward ? " > ?" : " < ?") +
                       std::to_string(key.components.size() + 1);
    return walk(def, same, tested, k, forward);
}

// Beyond the key values: a row value over the key columns, so that the seek covers every
// component. The record pointer stays out of it: a row value over key and pointer together
// would seek on the key alone and then scan the duplicates.
std::string Texts::walk_beyond(const FileDef& def, int k, bool forward, const fdrv::Tested* tested) const {
    const char* op = forward ? " > " : " < ";
    std::string beyond;
    if (k < 0) {
        beyond = name(pointer_column) + op + "?1";
    } else if (const KeyDef& key = def.keys[std::size_t(k)]; key.components.size() == 1) {
        const Field& f = component(def, key, 0);
        beyond = key_column(key, f) + op + key_value(key, f, 1);
    } else {
        std::string cols, params;
        for (std::size_t i = 0; i < key.components.size(); ++i) {
            const Field& f = component(def, key, i);
            cols += (i ? ", " : "") + row_column(key, f);
            params += (i ? ", " : "") + row_value(key, f, int(i + 1));
        }
        beyond = "(" + cols + ")" + op + "(" + params + ")";
    }
    return walk(def, beyond, tested, k, forward);
}

std::string Texts::get_by_key(const FileDef& def, int k) const {
    return select(def) + " WHERE " + key_equals(def, def.keys[std::size_t(k)]) + order_by(def, k, true) +
           " LIMIT 1";
}

std::string Texts::duplicate_of(const FileDef& def, int k) const {
    const KeyDef& key = def.keys[std::size_t(k)];
    return "SELECT 1 FROM " + name(def.label) + " WHERE " + key_equals(def, key) + " AND " +
           name(pointer_column) + " <> ?" + std::to_string(key.components.size() + 1) + " LIMIT 1";
}

std::string Texts::any_between(const FileDef& def, int k) const {
    const KeyDef& key = def.keys[std::size_t(k)];
    const Field& f = component(def, key, 0);
    std::string first = key_column(key, f);
    return "SELECT 1 FROM " + name(def.label) + " WHERE " + first + " > " + key_value(key, f, 1) + " AND " +
           first + " < " + key_value(key, f, 2) + " LIMIT 1";
}

std::string Texts::insert(const FileDef& def) const {
    return insert_rows(def, 1) + insert_end();
}

std::string Texts::merge(const FileDef& def, int k, int records) const {
    const KeyDef& key = def.keys[std::size_t(k)];
    std::string target, set;
    for (std::size_t i = 0; i < key.components.size(); ++i)
        target += (i ? ", " : "") + key_column(key, component(def, key, i));
    for (const std::string& col : written_columns(def)) {
        bool in_key = std::any_of(key.components.begin(), key.components.end(),
                                  [&](int c) { return def.fields[std::size_t(c)].name == col; });
        if (!in_key) set += (set.empty() ? "" : ", ") + name(col) + " = excluded." + name(col);
    }
    return insert_rows(def, records) + " ON CONFLICT(" + target + ") DO " +
           (set.empty() ? "NOTHING" : "UPDATE SET " + set);
}

std::string Texts::update(const FileDef& def) const {
    std::string s = "UPDATE " + name(def.label) + " SET ";
    int n = 0;
    for (const Field& f : def.fields) {
        s += (n ? ", " : "") + name(f.name) + " = ?" + std::to_string(n + 1);
        ++n;
    }
    if (def.memo_name) s += ", " + name(def.memo_name) + " = ?" + std::to_string(++n);
    return s + " WHERE " + name(pointer_column) + " = ?" + std::to_string(n + 1);
}

std::string Texts::get_by_pointer(const FileDef& def) const {
    return select(def) + " WHERE " + name(pointer_column) + " = ?1";
}

std::string Texts::erase_by_pointer(const FileDef& def) const {
    return "DELETE FROM " + name(def.label) + " WHERE " + name(pointer_column) + " = ?1";
}

}  // namespace rt::fstmt
