// Statement texts built from a file definition, values between record buffers and columns, and
// position strings.
#include "runtime/file/sqlite/sql.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

// " WHERE condition AND tested": the condition, if any, and the row test's, if any.
std::string where(const std::string& condition, const Tested* tested) {
    std::string s = condition;
    if (tested) s += (s.empty() ? "" : " AND ") + tested->condition;
    return s.empty() ? s : " WHERE " + s;
}

// The columns a walk in key order k reads: all of them, or for pointers alone the rowid and the
// key's, the others NULL in their places.
std::string walk_select(const FileDef& def, int k, const Tested* tested) {
    if (!tested || !tested->pointers) return select(def);
    std::string s = "SELECT " + quoted(rowid_column);
    for (std::size_t i = 0; i < def.fields.size(); ++i) {
        bool key = k >= 0 && std::count(def.keys[std::size_t(k)].components.begin(),
                                        def.keys[std::size_t(k)].components.end(), int(i));
        s += ", " + (key ? quoted(def.fields[i].name) : std::string("NULL"));
    }
    if (def.memo_name) s += ", NULL";
    return s + from(def);
}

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

}  // namespace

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

void bind_filter(sqlite3_stmt* st, int param, const FileDef& def, const RowFilter& f) {
    if (f.kind == RowFilter::Contains) {
        std::string pattern = "%";
        for (char c : clipped_text(f.text)) {
            if (wild(c)) pattern += '\\';
            pattern += c;
        }
        sqlite3_bind_text(st, param, (pattern + "%").c_str(), -1, SQLITE_TRANSIENT);
        return;
    }
    const Field& field = def.fields[std::size_t(f.field)];
    double unit = unit_of(field);
    Held held = held_by(field);
    bool up = f.kind == RowFilter::AtLeast;
    sqlite3_bind_double(st, param, up ? f.number - unit : f.number + unit);
    sqlite3_bind_double(st, param + 1, up ? held.low + unit : held.high - unit);
}

namespace {

// ---- Text ---------------------------------------------------------------------------------------

// A stored string has its trailing blanks removed, and trailing NULs too, so that a buffer
// cleared to its lowest value binds the lowest text there is.
std::string_view stored_text(const char* p, std::size_t n) {
    while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0')) --n;
    return {p, n};
}

bool ascii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

void latin1_to_utf8(std::string_view s, std::string& out) {
    out.clear();
    for (unsigned char c : s) {
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
}

// The Latin-1 characters of a UTF-8 text one at a time, as Latin1Chars (core/fold.h) gives them: a
// character beyond Latin-1, or a broken sequence, is '?'.
struct Utf8Chars {
    const unsigned char* s;
    int n;
    int i = 0;

    bool next(char& out) {
        if (i >= n) return false;
        unsigned c = s[i];
        if (c < 0x80) {
            out = char(c);
            ++i;
            return true;
        }
        int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        unsigned cp = c & (0x3F >> (len - 1));
        bool good = len > 1 && i + len <= n;
        for (int j = 1; good && j < len; ++j) {
            good = (s[i + j] & 0xC0) == 0x80;
            cp = (cp << 6) | (s[i + j] & 0x3F);
        }
        out = good && cp <= 0xFF ? char(cp) : '?';
        i += good ? len : 1;
        return true;
    }
};

// Returns the characters written.
std::size_t utf8_to_latin1(const unsigned char* s, int n, char* dst, std::size_t size) {
    Utf8Chars chars{s, n};
    std::size_t k = 0;
    while (k < size && chars.next(dst[k])) ++k;
    return k;
}

// The collation of the case-blind keys: the texts as the record buffer would hold them, in the
// order of the engines.
int key_order(void*, int na, const void* a, int nb, const void* b) {
    return compare_upper(Utf8Chars{static_cast<const unsigned char*>(a), na},
                         Utf8Chars{static_cast<const unsigned char*>(b), nb}, true);
}

// ---- Position strings ---------------------------------------------------------------------------

// Numbers are written as offset-binary hex so that positions of one key value order like it.
int hex_width(const Field& f) {
    switch (f.type) {
        case Type::Byte:
            return 2;
        case Type::Short:
            return 4;
        case Type::Long:
        case Type::Date:
            return 8;
        case Type::Decimal:
            return 16;
        case Type::String:
            return 0;
    }
    return 0;
}

constexpr int rowid_width = 8;  // record pointers are 32-bit

void put_hex(std::string& out, uint64_t v, int width) {
    static const char digits[] = "0123456789ABCDEF";
    for (int i = width - 1; i >= 0; --i) out += digits[(v >> (4 * i)) & 0xF];
}

bool get_hex(std::string_view s, uint64_t& v) {
    v = 0;
    for (char c : s) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return false;
        v = v << 4 | uint64_t(d);
    }
    return true;
}

uint64_t bias(const Field& f) {
    return f.type == Type::Byte ? 0 : uint64_t(1) << (4 * hex_width(f) - 1);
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

std::string walk_all(const FileDef& def, int key, bool forward, const Tested* tested) {
    return walk_select(def, key, tested) + where({}, tested) + order_by(def, key, forward);
}

std::string walk_same(const FileDef& def, int k, bool forward, const Tested* tested) {
    const KeyDef& key = def.keys[std::size_t(k)];
    std::string same = key_equals(def, key) + " AND " + quoted(rowid_column) + (forward ? " > ?" : " < ?") +
                       std::to_string(key.components.size() + 1);
    return walk_select(def, k, tested) + where(same, tested) + order_by(def, k, forward);
}

// Beyond the key values: a row value over the key columns, with the index's collations on the
// bound side, so that the seek covers every component. The rowid stays out of it: SQLite would
// seek on the key alone and then scan the duplicates.
std::string walk_beyond(const FileDef& def, int k, bool forward, const Tested* tested) {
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
    return walk_select(def, k, tested) + where(beyond, tested) + order_by(def, k, forward);
}

std::string get_by_key(const FileDef& def, int k) {
    return select(def) + " WHERE " + key_equals(def, def.keys[std::size_t(k)]) + order_by(def, k, true) +
           " LIMIT 1";
}

std::string duplicate_of(const FileDef& def, int k) {
    const KeyDef& key = def.keys[std::size_t(k)];
    return "SELECT 1" + from(def) + " WHERE " + key_equals(def, key) + " AND " + quoted(rowid_column) +
           " <> ?" + std::to_string(key.components.size() + 1) + " LIMIT 1";
}

std::string any_between(const FileDef& def, int k) {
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

std::string insert(const FileDef& def) {
    return insert_rows(def, 1);
}

std::string merge(const FileDef& def, int k, int records) {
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

std::string update(const FileDef& def) {
    std::string s = "UPDATE " + quoted(def.label) + " SET ";
    int n = 0;
    for (const Field& f : def.fields) {
        s += (n ? ", " : "") + quoted(f.name) + " = ?" + std::to_string(n + 1);
        ++n;
    }
    if (def.memo_name) s += ", " + quoted(def.memo_name) + " = ?" + std::to_string(++n);
    return s + " WHERE " + quoted(rowid_column) + " = ?" + std::to_string(n + 1);
}

std::string get_by_rowid(const FileDef& def) {
    return select(def) + " WHERE " + quoted(rowid_column) + " = ?1";
}

std::string erase_by_rowid(const FileDef& def) {
    return "DELETE" + from(def) + " WHERE " + quoted(rowid_column) + " = ?1";
}

// ---- Values -------------------------------------------------------------------------------------

void bind_text(sqlite3_stmt* st, int param, const char* p, std::size_t n) {
    std::string_view s = stored_text(p, n);
    if (ascii(s)) {
        sqlite3_bind_text(st, param, s.data(), int(s.size()), SQLITE_TRANSIENT);
        return;
    }
    thread_local std::string utf8;
    latin1_to_utf8(s, utf8);
    sqlite3_bind_text(st, param, utf8.data(), int(utf8.size()), SQLITE_TRANSIENT);
}

void bind_field(sqlite3_stmt* st, int param, const Field& f, const char* record) {
    const char* p = record + f.offset;
    if (f.type == Type::String) {
        bind_text(st, param, p, f.size);
        return;
    }
    Var v{const_cast<char*>(p), f.type, f.size, f.places};
    int64_t x = get_scaled(v);
    // Both operands are exact, so the quotient is the double nearest the decimal value.
    if (f.type == Type::Decimal && f.places > 0)
        sqlite3_bind_double(st, param, double(x) / double(pow10(f.places)));
    else
        sqlite3_bind_int64(st, param, x);
}

void bind_key(sqlite3_stmt* st, const FileDef& def, const KeyDef& key, const char* image) {
    for (std::size_t i = 0; i < key.components.size(); ++i)
        bind_field(st, int(i + 1), def.fields[std::size_t(key.components[i])], image);
}

std::string_view latin1_value(sqlite3_value* v, std::size_t n, std::string& buffer) {
    auto* s = sqlite3_value_text(v);  // before value_bytes, as SQLite asks
    std::size_t bytes = std::size_t(sqlite3_value_bytes(v));
    std::string_view text(reinterpret_cast<const char*>(s), std::min(bytes, n));
    if (!ascii(text)) {
        buffer.resize(n);
        text = {buffer.data(), utf8_to_latin1(s, int(bytes), buffer.data(), n)};
    }
    return stored_text(text.data(), text.size());
}

bool scaled_value(sqlite3_value* v, const Field& f, int64_t& x) {
    if (sqlite3_value_type(v) == SQLITE_NULL) return false;
    x = f.type == Type::Decimal && f.places > 0
            ? std::llround(sqlite3_value_double(v) * double(pow10(f.places)))
            : sqlite3_value_int64(v);
    return true;
}

void load_text(sqlite3_stmt* st, int col, char* p, std::size_t n) {
    thread_local std::string buffer;
    assign(p, n, latin1_value(sqlite3_column_value(st, col), n, buffer));
}

void load_field(sqlite3_stmt* st, int col, const Field& f, char* record) {
    Var v{record + f.offset, f.type, f.size, f.places};
    if (f.type == Type::String) {
        if (sqlite3_column_type(st, col) == SQLITE_NULL)
            clear(v);
        else
            load_text(st, col, record + f.offset, f.size);
        return;
    }
    int64_t x;
    if (!scaled_value(sqlite3_column_value(st, col), f, x) || !set_scaled(v, x)) clear(v);
}

// ---- Position strings ---------------------------------------------------------------------------

std::string encode_position(const FileDef& def, const KeyDef& key, const char* image, int64_t rowid) {
    std::string s;
    for (int c : key.components) {
        const Field& f = def.fields[std::size_t(c)];
        if (f.type == Type::String) {
            s.append(image + f.offset, f.size);
            continue;
        }
        Var v{const_cast<char*>(image + f.offset), f.type, f.size, f.places};
        put_hex(s, uint64_t(get_scaled(v)) ^ bias(f), hex_width(f));
    }
    put_hex(s, uint64_t(rowid), rowid_width);
    return s;
}

bool decode_position(const FileDef& def, const KeyDef& key, std::string_view position, char* image,
                     int64_t& rowid) {
    std::size_t length = rowid_width;
    for (int c : key.components) {
        const Field& f = def.fields[std::size_t(c)];
        length += f.type == Type::String ? f.size : std::size_t(hex_width(f));
    }
    std::string s(position.substr(0, length));
    s.resize(length, ' ');
    std::size_t at = 0;
    for (int c : key.components) {
        const Field& f = def.fields[std::size_t(c)];
        if (f.type == Type::String) {
            std::memcpy(image + f.offset, s.data() + at, f.size);
            at += f.size;
            continue;
        }
        uint64_t x;
        if (!get_hex(std::string_view(s).substr(at, std::size_t(hex_width(f))), x)) return false;
        at += std::size_t(hex_width(f));
        // Back from offset binary, sign-extended from the field's own width.
        int shift = 64 - 4 * hex_width(f);
        uint64_t u = x ^ bias(f);
        int64_t value = f.type == Type::Byte ? int64_t(u) : int64_t(u << shift) >> shift;
        if (!set_scaled({image + f.offset, f.type, f.size, f.places}, value)) return false;
    }
    uint64_t r;
    if (!get_hex(std::string_view(s).substr(at, rowid_width), r) || r == 0) return false;
    rowid = int64_t(r);
    return true;
}

}  // namespace rt::fsql

namespace rt {

int register_key_order(sqlite3* db) {
    return sqlite3_create_collation_v2(db, key_collation, SQLITE_UTF8, nullptr, fsql::key_order, nullptr);
}

}  // namespace rt
