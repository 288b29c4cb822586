// Display pictures: parsing a picture, formatting a value through it, and reading typed text back.
#include "runtime/core/picture.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace rt {

namespace {

// An empty text counts as blank too, since nothing other than a blank is found in it.
bool is_blank(std::string_view s) {
    return s.find_first_not_of(' ') == std::string_view::npos;
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
// Folds A to Z only, which is enough for the picture letters.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

// A run of up to four digits at the front of s, taken off it; -1 when there is none.
int take_number(std::string_view& s) {
    // A fifth digit refuses the whole run and leaves s as it was, so "12345" gives -1 and not
    // 1234. The limit also keeps n at 9999 or less.
    int n = 0;
    std::size_t i = 0;
    for (; i < s.size() && i < 4 && is_digit(s[i]); ++i) n = n * 10 + (s[i] - '0');
    if (i == 0 || (i < s.size() && is_digit(s[i]))) return -1;
    s.remove_prefix(i);
    return n;
}

// Only the text's character is folded, so c must be given in lower case.
bool take(std::string_view& s, char c) {
    if (s.empty() || lower(s[0]) != c) return false;
    s.remove_prefix(1);
    return true;
}

// x, scaled by 10^from, as scaled by 10^to: rounded half away from zero when decimals are dropped,
// nullopt when it overflows.
std::optional<int64_t> rescale(int64_t x, int from, int to) {
    if (from >= to) {
        int64_t unit = pow10(from - to), q = x / unit, r = x % unit;
        // The remainder carries the sign of x, so its size is what is compared with half a unit.
        // From 2 to 1 decimals, -125 gives q -12 and r -5; 10 reaches the unit of 10, and the
        // result is -13. With equal scales the unit is 1, r is 0 and x passes unchanged.
        if (2 * (r < 0 ? -r : r) >= unit) q += x < 0 ? -1 : 1;
        return q;
    }
    int64_t unit = pow10(to - from);
    // The limit is tested by division beforehand, because the product itself would already have
    // overflowed.
    if (x > INT64_MAX / unit || x < -(INT64_MAX / unit)) return std::nullopt;
    return x * unit;
}

// Digits with a thousands separator between every group of three.
std::string grouped(std::string digits) {
    // Works from the right, so an insertion never shifts the positions still to come: "1234567"
    // becomes "1234,567" at i = 7 and "1,234,567" at i = 4.
    for (auto i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, 1, ',');
    return digits;
}

// Removes the separators of "1,234,567" (groups of three after a first group of one to three);
// false when the commas are anywhere else, so "1,5" is never read as 15.
bool ungroup(std::string& digits) {
    if (digits.find(',') == std::string::npos) return true;
    std::string plain;
    std::size_t group = 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (digits[i] != ',') {
            plain += digits[i];
            ++group;
            continue;
        }
        // plain holds more than the current group once an earlier comma has passed, and from then
        // on a group must have exactly three characters. "12,34,567" fails at its second comma
        // with a group of 2; a leading or doubled comma fails with a group of 0.
        if (group == 0 || group > 3 || (plain.size() > group && group != 3)) return false;
        group = 0;
    }
    // The group after the last comma has no comma to check it in the loop. Until this point digits
    // is untouched, so a refusal leaves it as typed.
    if (group != 3) return false;
    digits = plain;
    return true;
}

std::string decimals_refusal(int places) {
    if (places == 0) return "Enter a whole number";
    return "Enter a number with at most " + std::to_string(places) + (places == 1 ? " decimal" : " decimals");
}

constexpr const char* NoRoom = "The value is too large for this field";
constexpr const char* DateForm = "Enter a date as yyyy-mm-dd";

}  // namespace

std::optional<Picture> Picture::parse(std::string_view text) {
    if (!text.empty() && text[0] == '@') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    Picture p;
    char letter = lower(text[0]);
    text.remove_prefix(1);
    if (letter == 's') {
        p.kind_ = Kind::String;
        // A missing number comes back as -1, which the test for a width below 1 refuses along with
        // 0.
        p.width_ = take_number(text);
        if (p.width_ < 1 || !text.empty()) return std::nullopt;
        return p;
    }
    if (letter == 'n') {
        p.kind_ = Kind::Number;
        p.currency_ = take(text, '$');
        p.width_ = take_number(text);
        if (take(text, '.')) p.places_ = take_number(text);
        p.blank_zero_ = take(text, 'b');
        // Room for the sign-less "0" before the point, or before nothing.
        int least = (p.currency_ ? 1 : 0) + 1 + (p.places_ > 0 ? p.places_ + 1 : 0);
        // For n$14.2 the least width is 5, as in "$0.00". A point without digits after it leaves
        // places_ at -1 and is refused here. At 17 places, an 18-digit scaled value still has one
        // digit before the point.
        if (!text.empty() || p.width_ < least || p.places_ < 0 || p.places_ > 17) return std::nullopt;
        return p;
    }
    if (letter == 'p') {
        p.kind_ = Kind::Pattern;
        // The closing p is what ends a pattern, so a final b is an option only when it follows
        // that p. Only the b is taken off here; the p is checked and removed next, for both forms.
        if (text.size() >= 2 && lower(text.back()) == 'b' && lower(text[text.size() - 2]) == 'p') {
            p.blank_zero_ = true;
            text.remove_suffix(1);
        }
        if (text.empty() || lower(text.back()) != 'p') return std::nullopt;
        text.remove_suffix(1);
        p.pattern_ = text;
        p.width_ = int(text.size());
        auto digits = std::count_if(text.begin(), text.end(), [](char c) { return c == '#' || c == '<'; });
        // Eighteen digits always fit an int64_t, which deformat_pattern() relies on when it
        // converts them.
        if (digits < 1 || digits > 18) return std::nullopt;
        return p;
    }
    if (letter == 'd') {
        p.kind_ = Kind::Date;
        if (take_number(text) != 9) return std::nullopt;  // the only date form: yyyy-mm-dd
        p.blank_zero_ = take(text, 'b');
        if (!text.empty()) return std::nullopt;
        p.width_ = 10;
        return p;
    }
    return std::nullopt;
}

// ---- Format -------------------------------------------------------------------------------------

std::string Picture::format(const Var& v) const {
    if (kind_ == Kind::String) {
        if (v.type != Type::String) return format_number(get_scaled(v), v.places);
        // A text longer than the picture is cut to its width, unlike a number, which turns to
        // '#'s. The length is bounded by v.size as well, so nothing past the variable is read.
        std::string out(static_cast<const char*>(v.p), std::min<std::size_t>(v.size, std::size_t(width_)));
        out.resize(std::size_t(width_), ' ');
        return out;
    }
    if (v.type != Type::String) return format_number(get_scaled(v), v.places);
    std::string t = get_text(v);
    if (is_blank(t)) return shown(0);
    Scaled n = parse_scaled(t, places_);
    // Text that does not parse as a number with the picture's places shows as '#'s, so bad
    // contents are visible and not taken for zero.
    return n.status == Scaled::Ok ? shown(n.value) : std::string(std::size_t(width_), '#');
}

std::string Picture::format_number(int64_t scaled, int places) const {
    if (kind_ == Kind::String) {
        std::string t = scaled_text(scaled, places);
        // A number is never cut to fit, as its remaining digits would read as a different value.
        return int(t.size()) <= width_ ? left(t, std::size_t(width_)) : std::string(std::size_t(width_), '#');
    }
    // Decimals the picture lacks are rounded for display: 12345 with 3 places under a picture of 2
    // becomes 1235, shown as 12.35.
    auto x = rescale(scaled, places, places_);
    return x ? shown(*x) : std::string(std::size_t(width_), '#');
}

std::string Picture::number_text(int64_t value) const {
    std::string digits = scaled_text(value, places_);
    // The sign is taken off so that it can go back in front of the currency sign, and so that
    // grouping counts digits only. With 2 places and '$', -123450 gives "1234.50", the point at 4,
    // and then "-$1,234.50".
    if (value < 0) digits.erase(0, 1);
    auto point = places_ > 0 ? digits.size() - std::size_t(places_) - 1 : digits.size();
    return (value < 0 ? "-" : "") + std::string(currency_ ? "$" : "") + grouped(digits.substr(0, point)) +
           digits.substr(point);
}

// The largest value (scaled by 10^places_) whose text takes at most `room` characters; 0 when even
// a single digit does not fit.
int64_t Picture::largest(int room) const {
    room -= (currency_ ? 1 : 0) + (places_ > 0 ? places_ + 1 : 0);
    int k = 0;
    while (k + 1 + k / 3 <= room) ++k;  // k + 1 digits take k / 3 separators
    // For a width of 8 with 2 places, 5 characters remain before the point; they hold k = 4 digits
    // and a comma, so the result is 999999, shown as 9,999.99. The cap at 18 keeps the power
    // within int64_t.
    return k == 0 ? 0 : pow10(std::min(k + places_, 18)) - 1;
}

std::string Picture::shown(int64_t value) const {
    std::string none(std::size_t(width_), ' '), full(std::size_t(width_), '#');
    // This comes after any rounding, so with 'b' a small value that rounds to zero is blank as
    // well.
    if (value == 0 && (blank_zero_ || kind_ == Kind::Date)) return none;
    switch (kind_) {
        case Kind::Number: {
            std::string t = number_text(value);
            return t.size() <= none.size() ? right(t, none.size()) : full;
        }
        case Kind::Pattern: {
            // A pattern has no place for a sign, and the remainders below need a value that is not
            // negative.
            if (value < 0) return full;
            std::string out = pattern_;
            for (auto i = out.size(); i-- > 0;) {
                if (out[i] != '#' && out[i] != '<') continue;
                // A '<' turns blank only once no digits are left, so inner zeros stay: under
                // "<<#", 105 shows as "105" and 5 as two blanks and "5".
                out[i] = value == 0 && out[i] == '<' ? ' ' : char('0' + value % 10);
                value /= 10;
            }
            // Anything left over means the value had more digits than the pattern has places.
            return value == 0 ? out : full;
        }
        case Kind::Date: {
            // The check is made on the full 64 bits, before the value is narrowed to int32_t, and
            // it keeps the year to four digits, so the text fits out with its terminator.
            if (value < date(1, 1, 1) || value > date(31, 12, 9999)) return full;
            int y = year_of(int32_t(value));
            char out[11];
            std::snprintf(out, sizeof out, "%04d-%02d-%02d", y, month_of(int32_t(value)),
                          day_of(int32_t(value)));
            return out;
        }
        // Both format functions deal with string pictures themselves before they would come here.
        case Kind::String:
            break;
    }
    return full;
}

// ---- Deformat -----------------------------------------------------------------------------------

std::string Picture::deformat(std::string_view text, const Var& v) const {
    switch (kind_) {
        case Kind::String:
            return deformat_string(text, v);
        case Kind::Number:
            return deformat_number(text, v);
        case Kind::Pattern:
            return deformat_pattern(text, v);
        case Kind::Date:
            return deformat_date(text, v);
    }
    return NoRoom;
}

bool Picture::may_take(std::string_view text) const {
    auto count = [text](char c) { return std::count(text.begin(), text.end(), c); };
    auto digits = std::size_t(std::count_if(text.begin(), text.end(), is_digit));
    auto only = [text](auto takes) { return std::all_of(text.begin(), text.end(), takes); };
    switch (kind_) {
        case Kind::String:
            return true;
        case Kind::Number:
            return count('.') <= (places_ > 0 ? 1 : 0) && count('-') <= 1 && only([this](char c) {
                       return is_digit(c) || c == ' ' || c == ',' || c == '.' || c == '-' ||
                              (currency_ && c == '$');
                   });
        // The placeholders '#' and '<' are part of pattern_ but are not literals, so they are
        // excluded by name, as in deformat_pattern().
        case Kind::Pattern: {
            auto positions = std::size_t(
                std::count_if(pattern_.begin(), pattern_.end(), [](char c) { return c == '#' || c == '<'; }));
            return digits <= positions && only([this](char c) {
                       return is_digit(c) || c == ' ' ||
                              (c != '#' && c != '<' && pattern_.find(c) != std::string::npos);
                   });
        }
        case Kind::Date:
            // Eight digits are a full yyyymmdd; the order of digits and separators is left to
            // deformat_date().
            return digits <= 8 &&
                   only([](char c) { return is_digit(c) || c == '-' || c == '/' || c == ' '; });
    }
    return true;
}

std::string Picture::deformat_string(std::string_view text, const Var& v) const {
    std::string_view t = clip(text);
    if (v.type != Type::String) {
        Scaled n = is_blank(t) ? Scaled{Scaled::Ok, 0} : parse_scaled(t, v.places);
        if (n.status == Scaled::NotNumber || n.status == Scaled::TooManyDecimals)
            return decimals_refusal(v.places);
        if (n.status != Scaled::Ok || !set_scaled(v, n.value)) return NoRoom;
        return "";
    }
    // The smaller of the variable and the picture decides, and the message names that same limit.
    std::size_t limit = std::min<std::size_t>(v.size, std::size_t(width_));
    if (t.size() > limit)
        return "Enter at most " + std::to_string(limit) + (limit == 1 ? " character" : " characters");
    set_text(v, t);
    return "";
}

std::string Picture::deformat_number(std::string_view text, const Var& v) const {
    // The decimals the value may have: those of the picture, and of the variable unless it is text.
    int decimals = v.type == Type::String ? places_ : std::min(places_, int(v.places));
    // Blanks are dropped wherever they stand, so "1 234" reads as 1234.
    std::string t;
    for (char c : text)
        if (c != ' ') t += c;
    auto take_first = [&t](char c) {
        bool there = !t.empty() && t[0] == c;
        if (there) t.erase(0, 1);
        return there;
    };
    // The minus sign may come before or after the currency sign.
    bool neg = take_first('-');
    take_first('$');
    // A second minus is taken only when none came first; in "-$-5" it stays in the text for
    // parse_scaled() to judge.
    if (!neg) neg = take_first('-');
    auto point = t.find('.');
    std::string whole = t.substr(0, point);
    // Only the part before the point may be grouped; a comma among the decimals stays in the text
    // that is parsed.
    if (!ungroup(whole)) return decimals_refusal(decimals);
    t = whole + (point == std::string::npos ? "" : t.substr(point));
    // Nothing typed, or just a '$', is zero, but a lone minus sign still goes to the parser.
    Scaled n = t.empty() && !neg ? Scaled{Scaled::Ok, 0} : parse_scaled((neg ? "-" : "") + t, decimals);
    if (n.status == Scaled::NotNumber || n.status == Scaled::TooManyDecimals)
        return decimals_refusal(decimals);
    // The range both the picture can show and the variable can hold, scaled by 10^places_.
    ScaledRange r = scaled_range(v);
    int vp = v.type == Type::String ? places_ : v.places;
    auto in_picture = [&](int64_t x) {
        // Rounding could step outside the variable: a limit of 327.67 would become 327.7 at one
        // place, where cutting gives 327.6.
        if (vp >= places_) return x / pow10(vp - places_);  // cut towards zero: stays inside
        // A limit too large for the picture's scale is held at the end of int64_t, so that the
        // picture's own range decides.
        return rescale(x, vp, places_).value_or(x < 0 ? -INT64_MAX : INT64_MAX);
    };
    // A negative number gives up one character to its sign, so n5.1 takes -99.9 to 999.9 when the
    // variable allows it.
    int64_t lo = std::max(in_picture(r.lo), -largest(width_ - 1)),
            hi = std::min(in_picture(r.hi), largest(width_));
    // decimals is never above places_, so this only scales up and nothing typed is rounded. A
    // number too large to parse or to scale has no value and gets the range message.
    auto value = n.status == Scaled::Ok ? rescale(n.value, decimals, places_) : std::nullopt;
    if (!value || *value < lo || *value > hi)
        return "Enter a number from " + number_text(lo) + " to " + number_text(hi);
    return store(*value, v);
}

std::string Picture::deformat_pattern(std::string_view text, const Var& v) const {
    std::string digits;
    // Literals are skipped wherever they are typed, so "(555)123-4567" and "5551234567" give the
    // same digits.
    for (char c : text) {
        if (is_digit(c))
            digits += c;
        else if (c == '#' || c == '<' || (c != ' ' && pattern_.find(c) == std::string::npos))
            return pattern_refusal();
    }
    auto positions = std::size_t(
        std::count_if(pattern_.begin(), pattern_.end(), [](char c) { return c == '#' || c == '<'; }));
    if (digits.size() > positions) return pattern_refusal();
    // The count was checked against at most 18 positions, so std::stoll cannot overflow here.
    // Fewer digits than positions are the low ones of the value.
    return store(digits.empty() ? 0 : std::stoll(digits), v);
}

std::string Picture::pattern_refusal() const {
    std::string shape = pattern_;
    // The optional places are shown as '#' too: "<#:##" yields "Enter up to 4 digits, as ##:##".
    std::replace(shape.begin(), shape.end(), '<', '#');
    auto positions = std::count(shape.begin(), shape.end(), '#');
    return "Enter up to " + std::to_string(positions) + " digits, as " + shape;
}

std::string Picture::deformat_date(std::string_view text, const Var& v) const {
    std::string_view t = clip(text);
    // For text of blanks alone the search gives npos, and the minimum turns that into removing
    // everything.
    t.remove_prefix(std::min(t.find_first_not_of(' '), t.size()));
    if (t.empty()) return store(0, v);
    int y, m, d;
    if (t.size() == 8 && std::all_of(t.begin(), t.end(), is_digit)) {
        y = std::stoi(std::string(t.substr(0, 4)));
        m = std::stoi(std::string(t.substr(4, 2)));
        d = std::stoi(std::string(t.substr(6, 2)));
    } else {
        std::string_view rest = t;
        // The year needs all four digits, so "24-02-09" is refused. A fifth digit makes
        // take_number() return -1, which is refused as well.
        bool four = rest.size() > 4 && std::all_of(rest.begin(), rest.begin() + 4, is_digit);
        y = four ? take_number(rest) : -1;
        char sep = rest.empty() ? 0 : rest[0];
        if (y < 0 || (sep != '-' && sep != '/')) return DateForm;
        rest.remove_prefix(1);
        m = take_number(rest);
        // Both separators must be the same: "2024-02/09" is refused. Month and day may have a
        // single digit, as in "2024-2-9".
        if (m < 0 || rest.empty() || rest[0] != sep) return DateForm;
        rest.remove_prefix(1);
        d = take_number(rest);
        if (d < 0 || !rest.empty()) return DateForm;
    }
    int32_t j = date(d, m, y);
    // date() gives 0 for a day that does not exist, so this must be caught before store(), where 0
    // would mean no date.
    if (j == 0) return "There is no such date; enter a date as yyyy-mm-dd";
    return store(j, v);
}

// Puts a value scaled by 10^places_ into the variable: as plain text into a string, otherwise
// scaled to the variable's places.
std::string Picture::store(int64_t value, const Var& v) const {
    if (v.type == Type::String) {
        std::string t = scaled_text(value, places_);
        if (t.size() > v.size) return NoRoom;
        set_text(v, t);
        return "";
    }
    auto x = rescale(value, places_, v.places);
    // Scaling back shows whether decimals were lost: 1250 with 2 places becomes 13 in a variable
    // without decimals, which returns as 1300 and is refused. set_scaled() comes last, so v is not
    // written when an earlier test fails.
    if (!x || rescale(*x, v.places, places_) != value || !set_scaled(v, *x)) return NoRoom;
    return "";
}

}  // namespace rt
