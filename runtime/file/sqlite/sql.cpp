// SQLite's statement texts, built from a file definition, and the key order as its collation.
#include "runtime/file/sqlite/sql.h"

#include <algorithm>

namespace rt::fsql {
namespace {

using fstmt::folds;
using fstmt::quoted;

std::string collated(const KeyDef& key, const Field& f, const char* collation = key_collation) {
    return folds(key, f) ? std::string(" COLLATE ") + collation : std::string();
}

// "LNAME" COLLATE LATIN1_UPPER, in the order of `collation`.
std::string key_column(const FileDef& def, const KeyDef& key, int i, const char* collation) {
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

std::string create_table(const FileDef& def) {
    std::string s = "CREATE TABLE IF NOT EXISTS " + quoted(def.label) + "(" + quoted(fstmt::pointer_column) +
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

std::string column_of(const FileDef& def, int field) {
    return quoted(field == Row::memo ? def.memo_name : def.fields[std::size_t(field)].name);
}

// ---- Filters ------------------------------------------------------------------------------------

// A number column holds what Row::number reads within one unit of its last place (a decimal with
// places is rounded, any other number truncated), so a bound moved out by one unit keeps every
// record the filter promises to keep.
double unit_of(const Field& f) {
    return f.type == Type::Decimal && f.places > 0 ? 1.0 / double(pow10(f.places)) : 1.0;
}

// The values a number field holds; Row::number reads any other as 0.
struct Held {
    double low, high;
};
Held held_by(const Field& f) {
    ScaledRange r = scaled_range({nullptr, f.type, f.size, f.places});
    double scale = double(pow10(f.places));
    return {double(r.lo) / scale, double(r.hi) / scale};
}

std::string_view clipped_text(std::string_view s) {
    std::size_t n = s.find_last_not_of(' ');
    return n == std::string_view::npos ? std::string_view() : s.substr(0, n + 1);
}

// The texts LIKE compares as Row::text reads them: printable ASCII, whose letters LIKE takes in
// either case, without '?', which a character beyond Latin-1 reads as.
bool likeable(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c <= '~' && c != '?'; });
}

bool wild(char c) {
    return c == '%' || c == '_' || c == '\\';
}
bool escaped(std::string_view text) {
    return std::any_of(text.begin(), text.end(), wild);
}

bool usable(const FileDef& def, const RowFilter& f) {
    if (f.field != Row::memo && (f.field < 0 || std::size_t(f.field) >= def.fields.size())) return false;
    bool text = f.field == Row::memo || def.fields[std::size_t(f.field)].type == Type::String;
    return f.kind == RowFilter::Contains ? text && likeable(clipped_text(f.text)) : !text;
}

// A bound drops only the numbers beyond it that the field holds: a NULL, a number it cannot hold
// and a text or blob (which sort after every number) read as some number, 0 or another, and stay.
std::string filter_condition(const FileDef& def, const RowFilter& f, int param) {
    std::string column = column_of(def, f.field), bound = "?" + std::to_string(param),
                beyond = "?" + std::to_string(param + 1);
    switch (f.kind) {
        case RowFilter::AtLeast:
            return "(" + column + " >= " + bound + " OR " + column + " <= " + beyond + " OR " + column +
                   " IS NULL)";
        case RowFilter::AtMost:
            return "(" + column + " <= " + bound + " OR " + column + " >= " + beyond + " OR " + column +
                   " IS NULL)";
        case RowFilter::Contains:  // LIKE checks an escape on every row: only where one is needed
            return column + " LIKE " + bound + (escaped(f.text) ? " ESCAPE '\\'" : "");
    }
    return {};
}

// The row test's condition: row_test on the rows the filters SQL can hold keep, row_dropped on
// the others.
std::string tested_condition(const FileDef& def, const RowTest& test, std::vector<int>& used) {
    used.clear();
    for (std::size_t i = 0; i < test.filters.size(); ++i)
        if (usable(def, test.filters[i])) used.push_back(int(i));
    std::string filters;
    for (std::size_t n = 0; n < used.size(); ++n)
        filters += (n ? " AND " : "") + filter_condition(def, test.filters[std::size_t(used[n])],
                                                         first_filter_param + filter_params * int(n));
    auto call = [&](const char* function, const std::vector<int>& fields) {
        std::string s = std::string(function) + "(";
        for (std::size_t i = 0; i < fields.size(); ++i) s += (i ? ", " : "") + column_of(def, fields[i]);
        return s + ")";
    };
    std::string tested = call(row_test_function, test.fields);
    if (filters.empty()) return tested;
    return "CASE WHEN " + filters + " THEN " + tested + " ELSE " +
           call(row_dropped_function, test.dropped_fields) + " END";
}

void bind_filter(fdrv::Statement& st, int param, const FileDef& def, const RowFilter& f) {
    if (f.kind == RowFilter::Contains) {
        std::string pattern = "%";
        for (char c : clipped_text(f.text)) {
            if (wild(c)) pattern += '\\';
            pattern += c;
        }
        st.bind_text(param, pattern + "%");
        return;
    }
    const Field& field = def.fields[std::size_t(f.field)];
    double unit = unit_of(field);
    Held held = held_by(field);
    bool up = f.kind == RowFilter::AtLeast;
    st.bind_real(param, up ? f.number - unit : f.number + unit);
    st.bind_real(param + 1, up ? held.low + unit : held.high - unit);
}

}  // namespace

fdrv::Tested Texts::tested_walk(const FileDef& def, const RowTest& test, std::vector<int>& used) const {
    return {tested_condition(def, test, used), test.pointers_only};
}

void Texts::bind_filters(fdrv::Statement& st, const FileDef& def, const RowTest& test,
                         const std::vector<int>& used) const {
    for (std::size_t i = 0; i < used.size(); ++i)
        bind_filter(st, first_filter_param + filter_params * int(i), def, test.filters[std::size_t(used[i])]);
}

std::string Texts::control(fdrv::Control c, const FileDef& def) const {
    static const char* const fixed[] = {
        "BEGIN",          "BEGIN IMMEDIATE",   "COMMIT", "ROLLBACK", "SAVEPOINT logout",
        "RELEASE logout", "ROLLBACK TO logout"};
    if (c == fdrv::Count) return "SELECT count(*) FROM " + quoted(def.label);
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
std::string Texts::info_insert(const FileDef&) const {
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
