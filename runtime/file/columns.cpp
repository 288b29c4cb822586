// Values between record buffers and a driver's columns and parameters.
#include "runtime/file/columns.h"

#include <algorithm>
#include <cmath>

#include "runtime/core/fold.h"
#include "runtime/core/values.h"

namespace rt {
namespace {

// A stored string has its trailing blanks removed, and trailing NULs too, so that a buffer
// cleared to its lowest value binds the lowest text there is.
std::string_view stored_text(const char* p, std::size_t n) {
    while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0')) --n;
    return {p, n};
}

// ASCII bytes are the same in Latin-1 and UTF-8, so a text that passes can skip conversion either
// way; an empty text passes.
bool ascii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// The Latin-1 characters of a UTF-8 text one at a time, as Latin1Chars (core/fold.h) gives them: a
// character beyond Latin-1, or a broken sequence, is '?'.
struct Utf8Chars {
    const unsigned char* s;
    std::size_t n;
    std::size_t i = 0;

    explicit Utf8Chars(std::string_view t)
        : s(reinterpret_cast<const unsigned char*>(t.data())), n(t.size()) {}

    bool next(char& out) {
        if (i >= n) return false;
        unsigned c = s[i];
        if (c < 0x80) {
            out = char(c);
            ++i;
            return true;
        }
        std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
        // for four. C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
        unsigned cp = c & (0x3F >> (len - 1));
        // A stray continuation byte (len 1) or a sequence running past the end is broken; testing
        // the length here keeps the loop below inside the text.
        bool good = len > 1 && i + len <= n;
        for (std::size_t j = 1; good && j < len; ++j) {
            good = (s[i + j] & 0xC0) == 0x80;
            cp = (cp << 6) | (s[i + j] & 0x3F);
        }
        out = good && cp <= 0xFF ? char(cp) : '?';
        // A whole character is skipped entirely, a broken one by a single byte, so reading resumes
        // at the very next byte: E2 82 AC gives one '?', but E2 82 at the end of the text gives
        // two.
        i += good ? len : 1;
        return true;
    }
};

// Returns the characters written.
std::size_t utf8_to_latin1(std::string_view utf8, char* dst, std::size_t size) {
    Utf8Chars chars{utf8};
    std::size_t k = 0;
    while (k < size && chars.next(dst[k])) ++k;
    return k;
}

}  // namespace

int fdrv::compare_stored_upper(std::string_view a, std::string_view b) {
    return compare_upper(Utf8Chars{a}, Utf8Chars{b}, true);
}

namespace fcol {

void latin1_to_utf8(std::string_view s, std::string& out) {
    out.clear();
    rt::append_utf8(out, s);
}

void bind_text(fdrv::Statement& st, int param, const char* p, std::size_t n) {
    std::string_view s = stored_text(p, n);
    if (ascii(s)) {
        st.bind_text(param, s);
        return;
    }
    // Kept per thread to reuse its capacity; the next call may overwrite it because the statement
    // copies what it binds.
    thread_local std::string utf8;
    latin1_to_utf8(s, utf8);
    st.bind_text(param, utf8);
}

// scaled_value makes the same split when reading, so the two must change together.
Stored stored_as(const Field& f) {
    if (f.type == Type::String) return Stored::Text;
    return f.type == Type::Decimal && f.places > 0 ? Stored::Real : Stored::Integer;
}

void copy_value(const fdrv::Values& from, int column, Stored kind, fdrv::Statement& to, int param) {
    switch (kind) {
        case Stored::Integer:
            to.bind_integer(param, from.value<int64_t>(column));
            break;
        case Stored::Real:
            to.bind_real(param, from.value<double>(column));
            break;
        case Stored::Text:
            to.bind_text(param, from.value<std::string_view>(column));
            break;
    }
}

void bind_field(fdrv::Statement& st, int param, const Field& f, const char* record) {
    const char* p = record + f.offset;
    Stored kind = stored_as(f);
    if (kind == Stored::Text) {
        bind_text(st, param, p, f.size);
        return;
    }
    Var v{const_cast<char*>(p), f.type, f.size, f.places};
    // A decimal with two places holding 12.34 comes as 1234 and is bound as 1234 / 100.
    int64_t x = get_scaled(v);
    // Both operands are exact, so the quotient is the double nearest the decimal value.
    if (kind == Stored::Real)
        st.bind_real(param, double(x) / double(pow10(f.places)));
    else
        st.bind_integer(param, x);
}

void bind_key(fdrv::Statement& st, const FileDef& def, const KeyDef& key, const char* image) {
    // Component 0 goes to ?1, which leaves ?(n+1) free for the record pointer some statements
    // take.
    for (std::size_t i = 0; i < key.components.size(); ++i)
        bind_field(st, int(i + 1), def.fields[std::size_t(key.components[i])], image);
}

std::string_view latin1_value(std::string_view utf8, std::size_t n, std::string& buffer) {
    // If the first n bytes are ASCII they are also the first n characters. Otherwise the
    // conversion starts again from the whole text, since n characters may take more than n bytes:
    // "café" needs five for n = 4.
    std::string_view text = utf8.substr(0, std::min(utf8.size(), n));
    if (!ascii(text)) {
        buffer.resize(n);
        text = {buffer.data(), utf8_to_latin1(utf8, buffer.data(), n)};
    }
    // Clipping can expose new trailing blanks: "AB CD" cut to three leaves "AB". The result points
    // into `utf8` or `buffer`, so it lasts no longer than they do.
    return stored_text(text.data(), text.size());
}

bool scaled_value(const fdrv::Values& v, int i, const Field& f, int64_t& x) {
    if (f.type != Type::Decimal || f.places == 0) return v.get(i, x);
    double d;
    if (!v.get(i, d)) return false;
    // Rounding, not truncating, recovers the scaled value: 0.29 * 100 is slightly below 29 as a
    // double and would be cut to 28.
    x = std::llround(d * double(pow10(f.places)));
    return true;
}

void load_text(const fdrv::Values& v, int i, char* p, std::size_t n) {
    thread_local std::string buffer;
    assign(p, n, latin1_value(v.value<std::string_view>(i), n, buffer));
}

void load_field(const fdrv::Values& v, int i, const Field& f, char* record) {
    Var var{record + f.offset, f.type, f.size, f.places};
    if (f.type == Type::String) {
        load_text(v, i, record + f.offset, f.size);  // a NULL as blanks
        return;
    }
    int64_t x;
    // The order matters: after a NULL x is unset, and the short circuit keeps it from set_scaled.
    // A value set_scaled refuses clears the field too.
    if (!scaled_value(v, i, f, x) || !set_scaled(var, x)) clear(var);
}

}  // namespace fcol
}  // namespace rt
