// Values: Latin-1 text, packed decimals, day numbers, and field access through descriptors.
#include "runtime/core/values.h"

#include <algorithm>
#include <climits>
#include <ctime>

namespace rt {

QString from_latin1(std::string_view s) {
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

// Each Latin-1 byte is its own Unicode code point, so it needs at most two UTF-8 bytes. Bytes
// below 0x80 pass through; 0xE9 becomes 0xC3 0xA9.
void append_utf8(std::string& out, std::string_view latin1) {
    for (unsigned char c : latin1) {
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
}

std::string to_latin1(QStringView s) {
    std::string out;
    out.reserve(std::size_t(s.size()));
    for (qsizetype i = 0; i < s.size(); ++i) {
        QChar c = s[i];
        // A character beyond the basic plane is one '?', not one for each half of its pair.
        if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ++i;
        // After a skipped pair, c is still the high half, far above 0xFF, so the pair gives its
        // single '?'. A lone surrogate gives one as well.
        out += c.unicode() <= 0xFF ? char(c.unicode()) : '?';
    }
    return out;
}

// The result is a view into s and lives no longer than s does. Only the blank character counts:
// tabs and zero bytes at the end stay.
std::string_view clip(std::string_view s) {
    auto end = s.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view{} : s.substr(0, end + 1);
}

// Writes exactly n bytes and no terminator. s must not overlap dst, since the copy is a memcpy.
void assign(char* dst, std::size_t n, std::string_view s) {
    std::size_t k = std::min(n, s.size());
    if (k > 0) std::memcpy(dst, s.data(), k);  // an empty view may have no data at all
    std::memset(dst + k, ' ', n - k);
}

// Bytes compare as unsigned, so accented letters sort after ASCII. The shorter text is read as if
// blanks followed it: "AB" is greater than "AB" followed by 0x01, because a blank is 0x20.
int compare_padded(std::string_view a, std::string_view b) {
    std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto ca = i < a.size() ? uint8_t(a[i]) : uint8_t(' ');
        auto cb = i < b.size() ? uint8_t(b[i]) : uint8_t(' ');
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return 0;
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = upper(c);
    return out;
}

std::string_view sub(std::string_view s, int start, int len) {
    // Both ends are clamped in 64 bits, so start + len cannot overflow an int. With start -1 and
    // len 4 on "ABCDE", first is 1 and end is 3, which leaves "AB". A negative len ends before it
    // begins and gives an empty view.
    int64_t first = std::max<int64_t>(start, 1),
            end = std::min<int64_t>(int64_t(start) + len, int64_t(s.size()) + 1);
    return first < end ? s.substr(std::size_t(first - 1), std::size_t(end - first)) : std::string_view{};
}

std::string left(std::string_view s, std::size_t n) {
    auto first = s.find_first_not_of(' ');
    std::string out(first == std::string_view::npos ? std::string_view{} : s.substr(first));
    out.resize(n, ' ');
    return out;
}

std::string right(std::string_view s, std::size_t n) {
    std::string_view t = clip(s);
    // The front is dropped only after clip, so trailing blanks never push text out: "ABC  " in 2
    // characters gives "BC".
    if (t.size() > n) t.remove_prefix(t.size() - n);
    return std::string(n - t.size(), ' ') + std::string(t);
}

int instring(std::string_view needle, std::string_view s, int start) {
    // start may be one past the last character, where only an empty needle can still be found.
    // Anything further is turned away here, before the cast to an unsigned position.
    if (start < 1 || std::size_t(start) > s.size() + 1) return 0;
    auto at = s.find(needle, std::size_t(start - 1));
    return at == std::string_view::npos ? 0 : int(at) + 1;
}

// ---- Packed decimals ----------------------------------------------------------------------------

int64_t pow10(int n) {
    // Zero or a negative n gives 1. The largest power that fits in 64 bits is n = 18.
    int64_t p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

int64_t bcd_get(const uint8_t* p, std::size_t bytes) {
    if (bytes == 0) return 0;
    // Fields of more than 18 digits can hold values beyond 64 bits: those saturate.
    uint64_t v = 0;
    // Nibble 0 is the sign, so digits start at nibble 1. An odd nibble is the low half of its byte
    // and an even one the high half: bytes F1 23 read as 1, 2, 3 and give -123.
    for (std::size_t nib = 1; nib < 2 * bytes; ++nib) {
        uint8_t byte = p[nib / 2];
        int digit = nib % 2 ? byte & 0x0F : byte >> 4;
        v = std::min<uint64_t>(v * 10 + uint64_t(digit > 9 ? 9 : digit), INT64_MAX);
    }
    // Any sign nibble other than 0 counts as negative, not just the 0xF that bcd_set writes.
    return (p[0] >> 4) ? -int64_t(v) : int64_t(v);
}

bool bcd_set(uint8_t* p, std::size_t bytes, int64_t scaled) {
    // Adding 1 before negating keeps INT64_MIN from overflowing, as its magnitude does not fit in
    // int64_t.
    uint64_t mag = scaled < 0 ? uint64_t(-(scaled + 1)) + 1 : uint64_t(scaled);
    uint8_t out[16] = {};
    if (bytes == 0 || bytes > sizeof out) return false;
    // Digits are filled from the last nibble back to nibble 1, into a local buffer so that p stays
    // untouched on failure. -123 in two bytes gives 01 23, and the sign then makes it F1 23.
    for (std::size_t nib = 2 * bytes - 1; nib >= 1; --nib) {
        uint8_t digit = uint8_t(mag % 10);
        mag /= 10;
        out[nib / 2] |= nib % 2 ? digit : uint8_t(digit << 4);
    }
    // What remains of mag are digits that found no nibble: 1234 in two bytes leaves 1.
    if (mag != 0) return false;
    if (scaled < 0) out[0] |= 0xF0;
    std::memcpy(p, out, bytes);
    return true;
}

Scaled parse_scaled(std::string_view text, int places) {
    auto first = text.find_first_not_of(' ');
    std::string_view t = first == std::string_view::npos ? std::string_view{} : clip(text.substr(first));
    bool neg = !t.empty() && t[0] == '-';
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) t.remove_prefix(1);
    uint64_t mag = 0;
    int digits = 0, decimals = 0;  // significant digits kept; digits after the point
    bool point = false, any = false, excess = false;
    for (char c : t) {
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') return {Scaled::NotNumber, 0};
        any = true;
        if (point && ++decimals > places) {
            excess |= c != '0';
            continue;
        }
        // Leading zeros use up none of the 18 digits, but zeros after the point have already been
        // counted in decimals, so "0.05" with 2 places still comes out as 5.
        if (mag == 0 && c == '0') continue;
        // Past 18 digits mag stops growing, so it cannot overflow; the count goes on, and the size
        // test below refuses the text.
        if (++digits <= 18) mag = mag * 10 + uint64_t(c - '0');
    }
    if (!any) return {Scaled::NotNumber, 0};
    if (excess) return {Scaled::TooManyDecimals, 0};
    if (mag != 0) {
        // Scales up for decimals that were not written: "12.5" with 2 places has mag 125 and pad
        // 1, giving 1250. decimals can exceed places when the extra ones are zeros, hence the min.
        int pad = places - std::min(decimals, places);
        if (digits + pad > 18) return {Scaled::TooLarge, 0};
        mag *= uint64_t(pow10(pad));
    }
    return {Scaled::Ok, neg ? -int64_t(mag) : int64_t(mag)};
}

std::string scaled_text(int64_t scaled, int places) {
    uint64_t mag = scaled < 0 ? uint64_t(-(scaled + 1)) + 1 : uint64_t(scaled);
    auto unit = uint64_t(pow10(places));
    // The sign is written separately because the whole part may be 0: -5 with 2 places becomes
    // "-0.05", with the fraction padded to its full width.
    std::string out = (scaled < 0 ? "-" : "") + std::to_string(mag / unit);
    if (places > 0) {
        std::string frac = std::to_string(mag % unit);
        out += '.' + std::string(std::size_t(places) - frac.size(), '0') + frac;
    }
    return out;
}

// ---- Day numbers --------------------------------------------------------------------------------

namespace {
// Gregorian calendar to Julian Day Number and back (Fliegel and Van Flandern).
int32_t jdn(int d, int m, int y) {
    // Years are counted from March, so January and February become months 10 and 11 of the year
    // before and the leap day falls at the year's end. For 1 January 2000, a is 1, yy 6799 and mm
    // 10.
    int a = (14 - m) / 12;
    int yy = y + 4800 - a;
    int mm = m + 12 * a - 3;
    return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}
struct Ymd {
    int y, m, d;
};
Ymd ymd(int32_t j) {
    // 64 bits, so that no day number a variable can hold overflows on the way.
    int64_t a = int64_t(j) + 32044;
    // Peels off centuries by the 146,097 days of 400 years, then years by the 1,461 days of four,
    // then months counted from March as 0.
    int64_t b = (4 * a + 3) / 146097;
    int64_t c = a - 146097 * b / 4;
    int64_t d = (4 * c + 3) / 1461;
    int64_t e = c - 1461 * d / 4;
    int64_t m = (5 * e + 2) / 153;
    // Undoes the March-based count: for m = 10, m / 10 is 1, which gives month 1 and adds one to
    // the year.
    return {int(100 * b + d - 4800 + m / 10), int(m + 3 - 12 * (m / 10)), int(e - (153 * m + 2) / 5 + 1)};
}
}  // namespace

int32_t date(int day, int month, int year) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return 0;
    int32_t j = jdn(day, month, year);
    // A day the month lacks rolls over into the next month, so converting back exposes it: 31
    // April comes back as day 1 and gives 0.
    return ymd(j).d == day ? j : 0;
}
int day_of(int32_t d) {
    return d > 0 ? ymd(d).d : 0;
}
int month_of(int32_t d) {
    return d > 0 ? ymd(d).m : 0;
}
int year_of(int32_t d) {
    return d > 0 ? ymd(d).y : 0;
}

int32_t today() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    // The day is that of the local time zone. tm_mon counts from 0 and tm_year from 1900.
    return date(tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
}

// ---- Variables ----------------------------------------------------------------------------------

int64_t get_scaled(const Var& v) {
    switch (v.type) {
        case Type::Byte:
            return *static_cast<uint8_t*>(v.p);
        case Type::Short: {
            int16_t x;
            // A field can lie at any offset in its record, so the bytes are copied rather than
            // read through a possibly misaligned pointer.
            std::memcpy(&x, v.p, 2);
            return x;
        }
        case Type::Long:
        case Type::Date: {
            int32_t x;
            std::memcpy(&x, v.p, 4);
            return x;
        }
        case Type::Decimal:
            return bcd_get(static_cast<uint8_t*>(v.p), v.size);
        case Type::String:
            return 0;
    }
    return 0;
}

ScaledRange scaled_range(const Var& v) {
    switch (v.type) {
        case Type::Byte:
            return {0, 255};
        case Type::Short:
            return {INT16_MIN, INT16_MAX};
        case Type::Long:
        case Type::Date:
            return {INT32_MIN, INT32_MAX};
        case Type::Decimal: {
            // A decimal of n bytes has 2n - 1 digits: 3 bytes give -99999 to 99999.
            int64_t max = pow10(std::min(2 * int(v.size) - 1, 18)) - 1;
            return {-max, max};
        }
        case Type::String:
            break;
    }
    return {-INT64_MAX, INT64_MAX};
}

// The range is tested before narrowing, so a value that does not fit leaves the variable as it
// was. A date takes any 32-bit number; the calendar is not consulted.
bool set_scaled(const Var& v, int64_t x) {
    switch (v.type) {
        case Type::Byte:
            if (x < 0 || x > 255) return false;
            *static_cast<uint8_t*>(v.p) = uint8_t(x);
            return true;
        case Type::Short: {
            if (x < INT16_MIN || x > INT16_MAX) return false;
            int16_t s = int16_t(x);
            std::memcpy(v.p, &s, 2);
            return true;
        }
        case Type::Long:
        case Type::Date: {
            if (x < INT32_MIN || x > INT32_MAX) return false;
            int32_t l = int32_t(x);
            std::memcpy(v.p, &l, 4);
            return true;
        }
        case Type::Decimal:
            return bcd_set(static_cast<uint8_t*>(v.p), v.size, x);
        case Type::String:
            return false;
    }
    return false;
}

std::string get_text(const Var& v) {
    return std::string(clip({static_cast<const char*>(v.p), v.size}));
}

void set_text(const Var& v, std::string_view s) {
    assign(static_cast<char*>(v.p), v.size, s);
}

void clear(const Var& v, Fill fill) {
    if (v.type == Type::String) {
        // 0x00 and 0xFF are the extremes in compare_padded's unsigned order.
        std::memset(v.p, fill == Fill::Blank ? ' ' : fill == Fill::Lowest ? 0x00 : 0xFF, v.size);
        return;
    }
    if (fill == Fill::Blank) {
        // All-zero bytes are the value 0 in every number type, packed decimals included, since
        // their sign nibble 0 means positive.
        std::memset(v.p, 0, v.size);
        return;
    }
    bool low = fill == Fill::Lowest;
    switch (v.type) {
        case Type::Byte:
            set_scaled(v, low ? 0 : 255);
            break;
        case Type::Short:
            set_scaled(v, low ? INT16_MIN : INT16_MAX);
            break;
        case Type::Long:
        case Type::Date:
            set_scaled(v, low ? INT32_MIN : INT32_MAX);
            break;
        case Type::Decimal: {
            int64_t max = pow10(std::min(2 * int(v.size) - 1, 18)) - 1;
            set_scaled(v, low ? -max : max);
            break;
        }
        case Type::String:
            break;
    }
}

void clear_record(void* record, std::span<const Field> fields, Fill fill) {
    // Only bytes covered by a field are written; gaps between fields keep their contents.
    for (const Field& f : fields) clear(field_var(record, f), fill);
}

}  // namespace rt
