// The match engines: one test per match type for texts, numbers and dates, and memos. Nothing is
// allocated and nothing is kept between calls, so a walk may call them once per record read.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "runtime/core/fold.h"
#include "v_qbe/match.h"
#include "v_qbe/v_qbe.h"

namespace qbe {

namespace {

std::string_view text(const char* p, size_t n) {
    return p ? std::string_view(p, n) : std::string_view();
}

std::string_view clipped(std::string_view s) {
    size_t n = s.find_last_not_of(' ');
    return n == std::string_view::npos ? std::string_view() : s.substr(0, n + 1);
}

// The text left-justified: its leading blanks count as trailing ones, which never matter.
std::string_view justified(std::string_view s) {
    size_t n = s.find_first_not_of(' ');
    return n == std::string_view::npos ? std::string_view() : s.substr(n);
}

// The value's upper case against a criterion as it is given, or against the upper case of an upper
// limit (`limit`), by character code; the shorter text counts as extended with blanks.
int compare(std::string_view value, std::string_view criterion, bool limit = false) {
    return rt::compare_upper(rt::Latin1Chars{value}, rt::Latin1Chars{criterion}, limit);
}

// The value's leading characters, as many as the bound has without its trailing blanks, against
// the bound: a range from B to D holds everything that begins with B, C or D.
int compare_prefix(std::string_view value, std::string_view bound, bool limit = false) {
    return compare(justified(value).substr(0, clipped(bound).size()), bound, limit);
}

// The value right-justified, and its last n(criterion) characters against the criterion; a value
// shorter than that counts as blanks in front, however it is padded.
bool ends_with(std::string_view value, std::string_view criterion) {
    std::string_view tail = clipped(value);
    size_t width = clipped(criterion).size();
    size_t take = std::min(width, tail.size()), lead = width - take;
    for (size_t i = 0; i < lead && i < criterion.size(); ++i)
        if (criterion[i] != ' ') return false;
    return compare(tail.substr(tail.size() - take), criterion.substr(std::min(lead, criterion.size()))) == 0;
}

// Whether the criterion without its trailing blanks occurs anywhere in the value; the empty text
// occurs in every text.
bool contains(std::string_view value, std::string_view criterion) {
    std::string_view needle = clipped(criterion);
    if (needle.size() > value.size()) return false;
    for (size_t at = 0; at + needle.size() <= value.size(); ++at) {
        size_t i = 0;
        while (i < needle.size() && rt::upper(value[at + i]) == needle[i]) ++i;
        if (i == needle.size()) return true;
    }
    return false;
}

// ---- Numbers ------------------------------------------------------------------------------------

// The plain digits of a whole number, without sign, decimals or exponent; false for a number
// too large to have them (or not a number at all).
struct Digits {
    char b[24];
    size_t n = 0;
};
bool digits_of(double x, Digits& d) {
    double whole = std::fabs(std::trunc(x));
    if (!(whole < 1e18)) return false;
    d.n = size_t(std::to_chars(d.b, d.b + sizeof d.b, uint64_t(whole)).ptr - d.b);
    return true;
}

// The last digits of the value, as many as the criterion has, read as a number, against it.
bool ends_with(double value, double criterion) {
    Digits v, c;
    if (!digits_of(value, v) || !digits_of(criterion, c)) return value == criterion;
    size_t k = std::min(c.n, v.n);
    uint64_t last = 0;
    std::from_chars(v.b + v.n - k, v.b + v.n, last);
    return double(last) == criterion;
}

struct Civil {
    int year = 0, month = 0, day = 0;
};

// A day number's date in the Gregorian calendar; no date (0 or less) has all parts 0.
Civil civil(double day_number) {
    double rounded = std::nearbyint(day_number);
    if (!(rounded > 0 && rounded < 2147483648.0)) return {};
    // Days since 1 March of the year 0, counted in eras of 400 years.
    int64_t z = int64_t(rounded) - 2440588 + 719468;
    int64_t era = z / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int month = int(mp < 10 ? mp + 3 : mp - 9);
    return {int(yoe + era * 400 + (month <= 2)), month, int(doy - (153 * mp + 2) / 5 + 1)};
}

}  // namespace

bool match_string(int16_t type, std::string_view value, std::string_view criterion, std::string_view limit) {
    switch (type) {
        case EQUALS:
            return compare(justified(value), criterion) == 0;
        case NOTEQUALS:
            return compare(value, criterion) != 0;
        case MORETHAN:
            return compare(value, criterion) > 0;
        case LESSTHAN:
            return compare(value, criterion) < 0;
        case MOREOREQUAL:
            return compare(value, criterion) >= 0;
        case LESSOREQUAL:
            return compare(value, criterion) <= 0;
        case INSIDERANGE:
            return compare_prefix(value, criterion) >= 0 && compare_prefix(value, limit, true) <= 0;
        case OUTSIDERANGE:
            return compare_prefix(value, criterion) < 0 || compare_prefix(value, limit, true) > 0;
        case BEGINSWITH:
            return compare_prefix(value, criterion) == 0;
        case ENDSWITH:
            return ends_with(value, criterion);
        case CONTAINS:
            return contains(value, criterion);
        case NOTCONTAINS:
            return !contains(value, criterion);
        default:
            return true;
    }
}

bool match_text(int16_t type, std::string_view memo, std::string_view criterion) {
    switch (type) {
        case EQUALS:  // a memo is compared as it is stored, never left-justified
            return compare(memo, criterion) == 0;
        case NOTEQUALS:
        case BEGINSWITH:
        case ENDSWITH:
        case CONTAINS:
        case NOTCONTAINS:
            return match_string(type, memo, criterion, {});
        default:
            return true;
    }
}

bool match_number(int16_t type, double value, double criterion, double limit) {
    switch (type) {
        case EQUALS:
            return value == criterion;
        case NOTEQUALS:
            return value != criterion;
        case MORETHAN:
            return value > criterion;
        case LESSTHAN:
            return value < criterion;
        case MOREOREQUAL:
            return value >= criterion;
        case LESSOREQUAL:
            return value <= criterion;
        case INSIDERANGE:
            return criterion <= value && value <= limit;
        case OUTSIDERANGE:
            return value < criterion || value > limit;
        case BEGINSWITH: {
            double divisor = limit > 0 ? limit : 1;
            return std::trunc(value / divisor) == std::trunc(criterion / divisor);
        }
        case ENDSWITH:
            return ends_with(value, criterion);
        default:
            break;
    }
    Civil v = civil(value), c = civil(criterion);
    switch (type) {
        case EQMTH:
            return v.month == c.month;
        case EQDAY:
            return v.day == c.day;
        case EQYEAR:
            return v.year == c.year;
        case EQMTHDAY:
            return v.month == c.month && v.day == c.day;
        case EQYRMTH:
            return v.year == c.year && v.month == c.month;
        default:
            return true;
    }
}

}  // namespace qbe

extern "C" {

uint8_t MATCHSTRING_(int16_t type, char* value, size_t value_len, const char* criterion, size_t criterion_len,
                     const char* upper, size_t upper_len) {
    if ((type == qbe::CONTAINS || type == qbe::NOTCONTAINS) && value)
        for (size_t i = 0; i < value_len; ++i) value[i] = rt::upper(value[i]);
    return qbe::match_string(type, qbe::text(value, value_len), qbe::text(criterion, criterion_len),
                             qbe::text(upper, upper_len));
}

uint8_t MATCHNUMBER_(int16_t type, const double* value, const double* criterion, const double* upper) {
    bool needs_upper = type == qbe::INSIDERANGE || type == qbe::OUTSIDERANGE || type == qbe::BEGINSWITH;
    if (!value || !criterion || (needs_upper && !upper)) return 1;  // nothing to test against
    return qbe::match_number(type, *value, *criterion, upper ? *upper : 0);
}

uint8_t MATCHTEXT_(int16_t type, const char* memo, size_t memo_len, const char* criterion,
                   size_t criterion_len) {
    return qbe::match_text(type, qbe::text(memo, memo_len), qbe::text(criterion, criterion_len));
}

uint8_t MATCHSYMBOL_(int16_t type) {
    static constexpr uint8_t symbols[qbe::MATCHTYPES] = {0,    0x3D, 0xB9, 0x3E, 0x3C, 0xB3, 0xA3, 0xAB, 0xE0,
                                                         0xAE, 0xAC, 0xD9, 0xDA, 'm',  'd',  'y',  'M',  'Y'};
    return type >= 0 && type < qbe::MATCHTYPES ? symbols[type] : 0;
}

}  // extern "C"
