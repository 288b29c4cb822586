// The statement texts of the file services that their drivers share.
#include "runtime/file/statements.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "runtime/core/fold.h"
#include "runtime/file/columns.h"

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

// INSERT INTO "T"("A", "B") VALUES(?1, ?2), (?3, ?4) ..., with the pointer's column last when
// the records keep their pointers.
std::string Texts::insert_rows(const FileDef& def, int records, bool pointers) const {
    std::vector<std::string> cols = written_columns(def);
    if (pointers) cols.push_back(pointer_column);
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
    if (versions()) s += ", " + version_column();
    return s;
}

std::string Texts::select(const FileDef& def) const {
    return "SELECT " + select_list(def) + " FROM " + name(def.label);
}

bool folds(const KeyDef& key, const Field& f) {
    return key.nocase && f.type == Type::String;
}

bool is_text(const FileDef& def, int field) {
    return field == Row::memo || def.fields[std::size_t(field)].type == Type::String;
}

namespace {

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

// The whole number a column of them meets as it meets `v`: for `up`, the least not below it, else
// the greatest not above it; inside the 64-bit range, with the server's NaN, which sorts above every
// number, as the greatest.
int64_t whole_bound(double v, bool up) {
    double w = up ? std::ceil(v) : std::floor(v);
    if (!(w < 9223372036854775808.0)) return INT64_MAX;
    if (w < -9223372036854775808.0) return INT64_MIN;
    return int64_t(w);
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

std::string_view justified_text(std::string_view s) {
    std::size_t n = s.find_first_not_of(' ');
    return n == std::string_view::npos ? std::string_view() : s.substr(n);
}

// A whole number whose digits an end of digits compares: the engines compare the others whole.
bool has_digits(double x) {
    return x >= 0 && x < 1e18 && x == std::trunc(x);
}

// The text after every text that begins with `s` and before any other that follows them, byte by
// byte, shorter first; "" when there is none (`s` all 0xFF).
std::string successor(std::string_view s) {
    std::string t(s);
    while (!t.empty() && uint8_t(t.back()) == 0xFF) t.pop_back();
    if (!t.empty()) t.back() = char(uint8_t(t.back()) + 1);
    return t;
}

// An end of a key range to compare byte by byte: a text of the field's width whose first
// character sorts after the blank a cut text reads as, and which has a successor.
bool bounds_a_range(std::string_view clipped, std::size_t width) {
    return !clipped.empty() && uint8_t(clipped[0]) > ' ' && clipped.size() <= width &&
           !successor(clipped).empty();
}

bool usable(const FileDef& def, const RowFilter& f) {
    if (f.field != Row::memo && (f.field < 0 || std::size_t(f.field) >= def.fields.size())) return false;
    bool text = is_text(def, f.field);
    if (f.text.find('\0') != std::string::npos) return false;  // no text the server takes
    std::string_view t = clipped_text(f.text);
    switch (f.kind) {
        case RowFilter::AtLeast:
        case RowFilter::AtMost:
        case RowFilter::SameDate:
            return !text;
        case RowFilter::Outside:
            return !text || f.upper_text.find('\0') == std::string::npos;
        case RowFilter::Contains:
            return text && likeable(t);
        case RowFilter::Compare:
        case RowFilter::NotContains:
            return text;
        case RowFilter::EndsWith:
            return text ? !t.empty()
                        : unit_of(def.fields[std::size_t(f.field)]) == 1.0 && has_digits(f.number);
        case RowFilter::UpTo:
            return text && f.field != Row::memo && bounds_a_range(t, def.fields[std::size_t(f.field)].size);
    }
    return false;
}

// A bound drops only the numbers beyond it that the field holds: a NULL, a number it cannot hold
// and a text or blob (which sort after every number) read as some number, 0 or another, and stay.
std::string filter_condition(const Texts& texts, const FileDef& def, const RowFilter& f, int param) {
    std::string column =
        texts.name(f.field == Row::memo ? def.memo_name : def.fields[std::size_t(f.field)].name);
    auto number = [&](int i) { return texts.number_bound(def.fields[std::size_t(f.field)], param + i); };
    auto beyond_held = [&] {
        return column + " <= " + number(2) + " OR " + column + " >= " + number(3) + " OR " + column +
               " IS NULL";
    };
    switch (f.kind) {
        case RowFilter::AtLeast:
            return "(" + column + " >= " + number(0) + " OR " + column + " <= " + number(1) + " OR " +
                   column + " IS NULL)";
        case RowFilter::AtMost:
            return "(" + column + " <= " + number(0) + " OR " + column + " >= " + number(1) + " OR " +
                   column + " IS NULL)";
        case RowFilter::Outside:
            if (is_text(def, f.field)) return texts.exact_condition(def, f, param);
            return "(" + column + " < " + number(0) + " OR " + column + " > " + number(1) + " OR " +
                   beyond_held() + ")";
        case RowFilter::Contains:  // LIKE checks an escape on every row: only where one is needed
            return texts.like(column, param) + (escaped(f.text) ? " ESCAPE '\\'" : "");
        default:
            return texts.exact_condition(def, f, param);
    }
}

void bind_latin1(fdrv::Statement& st, int param, std::string_view text) {
    std::string utf8;
    fcol::latin1_to_utf8(text, utf8);
    st.bind_text(param, utf8);
}

void bind_filter(const Texts& texts, fdrv::Statement& st, int param, const FileDef& def, const RowFilter& f) {
    std::string_view text = clipped_text(f.text);
    switch (f.kind) {
        case RowFilter::Contains: {  // in upper case, which both LIKEs meet (like())
            std::string pattern = "%";
            for (char c : text) {
                if (wild(c)) pattern += '\\';
                pattern += upper(c);  // the pattern is ASCII
            }
            st.bind_text(param, pattern + "%");
            return;
        }
        case RowFilter::Compare:
            bind_latin1(st, param, text);
            st.bind_integer(param + 1, int64_t(text.size()));
            return;
        case RowFilter::Outside:
            if (!is_text(def, f.field)) break;
            bind_latin1(st, param, text);
            st.bind_integer(param + 1, int64_t(text.size()));
            bind_latin1(st, param + 2, clipped_text(f.upper_text));
            st.bind_integer(param + 3, int64_t(clipped_text(f.upper_text).size()));
            return;
        case RowFilter::NotContains:
            bind_latin1(st, param, text);
            return;
        case RowFilter::UpTo:
            bind_latin1(st, param, successor(text));
            return;
        case RowFilter::SameDate:
            st.bind_real(param, std::nearbyint(f.number));
            return;
        default:
            break;
    }
    if (f.kind == RowFilter::EndsWith && is_text(def, f.field))
        return bind_latin1(st, param, justified_text(text));
    const Field& field = def.fields[std::size_t(f.field)];
    // A column of whole numbers takes a bound as a whole number, rounded towards what the comparison
    // keeps (up for >= and <), so that the server compares integers instead of converting each row's.
    bool whole = texts.holds_whole_numbers_as_read(field);
    double unit = unit_of(field), slack = whole ? 0 : unit;
    Held held = held_by(field);
    auto bound = [&](int p, double v, bool up) {
        if (whole)
            st.bind_integer(p, whole_bound(v, up));
        else
            st.bind_real(p, v);
    };
    switch (f.kind) {
        case RowFilter::AtLeast:
            bound(param, f.number - unit, true);
            bound(param + 1, held.low + unit, false);
            return;
        case RowFilter::AtMost:
            bound(param, f.number + unit, false);
            bound(param + 1, held.high - unit, true);
            return;
        case RowFilter::Outside:
            bound(param, f.number + slack, true);
            bound(param + 1, f.upper - slack, false);
            break;
        case RowFilter::EndsWith: {  // the number's digits, and the numbers they end
            int64_t digits = int64_t(f.number), modulus = 10;
            while (digits >= modulus && modulus <= int64_t(1e17)) modulus *= 10;
            st.bind_integer(param, modulus);
            st.bind_integer(param + 1, digits);
            break;
        }
        default:
            return;
    }
    bound(param + 2, held.low + unit, false);
    bound(param + 3, held.high - unit, true);
}

}  // namespace

// Where the dialect puts numbers first, the filters of numbers come before those of texts.
std::string Texts::filters_condition(const FileDef& def, const RowTest& test, std::vector<int>& used) const {
    used.clear();
    std::string s;
    int passes = numbers_first() ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass)
        for (std::size_t i = 0; i < test.filters.size(); ++i) {
            const RowFilter& f = test.filters[i];
            if (!usable(def, f) || (passes == 2 && is_text(def, f.field) != (pass == 1))) continue;
            std::string c =
                filter_condition(*this, def, f, first_filter_param + filter_params * int(used.size()));
            if (c.empty()) continue;
            s += (used.empty() ? "" : " AND ") + c;
            used.push_back(int(i));
        }
    return s;
}

void Texts::bind_filters(fdrv::Statement& st, const FileDef& def, const RowTest& test,
                         const std::vector<int>& used) const {
    for (std::size_t i = 0; i < used.size(); ++i)
        bind_filter(*this, st, first_filter_param + filter_params * int(i), def,
                    test.filters[std::size_t(used[i])]);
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

// The columns a walk in key order k reads: all of them, or for pointers alone the pointer, the
// key's and the tested ones, the others NULL in their places.
std::string Texts::walk_select(const FileDef& def, int k, const fdrv::Tested* tested) const {
    if (!tested || !tested->pointers) return select(def);
    auto among = [](const std::vector<int>& v, int i) { return std::count(v.begin(), v.end(), i) > 0; };
    std::string s = "SELECT " + name(pointer_column);
    for (std::size_t i = 0; i < def.fields.size(); ++i) {
        bool read =
            (k >= 0 && among(def.keys[std::size_t(k)].components, int(i))) || among(tested->fields, int(i));
        s += ", " + (read ? name(def.fields[i].name) : std::string("NULL"));
    }
    if (def.memo_name)
        s += ", " + (among(tested->fields, Row::memo) ? name(def.memo_name) : std::string("NULL"));
    return s + " FROM " + name(def.label);
}

std::string Texts::walk(const FileDef& def, const std::string& condition, const fdrv::Tested* tested, int k,
                        bool forward, int page) const {
    return walk_select(def, k, tested) + where(condition, tested) + order_by(def, k, forward) +
           walk_end(page);
}

std::string Texts::walk_all(const FileDef& def, int key, bool forward, const fdrv::Tested* tested,
                            int page) const {
    return walk(def, {}, tested, key, forward, page);
}

std::string Texts::walk_same(const FileDef& def, int k, bool forward, const fdrv::Tested* tested,
                             int page) const {
    const KeyDef& key = def.keys[std::size_t(k)];
    std::string same = key_equals(def, key) + " AND " + name(pointer_column) + (forward ? " > ?" : " < ?") +
                       std::to_string(key.components.size() + 1);
    return walk(def, same, tested, k, forward, page);
}

// Beyond the key values: a row value over the key columns, so that the seek covers every
// component. The record pointer stays out of it: a row value over key and pointer together
// would seek on the key alone and then scan the duplicates.
std::string Texts::walk_beyond(const FileDef& def, int k, bool forward, const fdrv::Tested* tested,
                               int page) const {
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
    return walk(def, beyond, tested, k, forward, page);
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

std::string Texts::insert_at(const FileDef& def) const {
    return insert_rows(def, 1, true);
}

std::string Texts::merge(const FileDef& def, int k, int records, bool exact) const {
    if (!exact) return insert_rows(def, records);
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
    s += " WHERE " + name(pointer_column) + " = ?" + std::to_string(n + 1);
    if (versions()) s += " AND " + version_equals(n + 2) + " RETURNING " + version_column();
    return s;
}

std::string Texts::get_by_pointer(const FileDef& def) const {
    return select(def) + " WHERE " + name(pointer_column) + " = ?1";
}

std::string Texts::erase_by_pointer(const FileDef& def) const {
    std::string s = "DELETE FROM " + name(def.label) + " WHERE " + name(pointer_column) + " = ?1";
    return versions() ? s + " AND " + version_equals(2) : s;
}

}  // namespace rt::fstmt
