// The customers' fields as plain text and back (app/customer_text.h).
#include "app/customer_text.h"

#include <charconv>
#include <cstdio>

namespace {

// Refuses signs and blanks as well as empty text. DateFrom relies on this, since from_chars in
// Number would accept a leading minus.
bool AllDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Text that doesn't start with a number gives 0. DateFrom passes at most four checked digits, so
// the result cannot overflow.
int Number(std::string_view s) {
    int n = 0;
    std::from_chars(s.data(), s.data() + s.size(), n);
    return n;
}

// yyyy-mm-dd of a day that exists; 0 for anything else.
int32_t DateFrom(std::string_view s) {
    // The length is tested first, which keeps the reads at 4 and 7 inside the text.
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return 0;
    std::string_view y = s.substr(0, 4), m = s.substr(5, 2), d = s.substr(8, 2);
    if (!AllDigits(y) || !AllDigits(m) || !AllDigits(d)) return 0;
    return rt::date(Number(d), Number(m), Number(y));
}

}  // namespace

// On false, `latin1` holds the part converted so far, so callers use it only after true. It is
// emptied first, so `utf8` must not be a view of it.
bool Latin1From(std::string_view utf8, std::string& latin1) {
    latin1.clear();
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the test below as
        // ASCII.
        auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            latin1 += char(c);
            continue;
        }
        // Only the two-byte forms of U+0080 to U+00FF are Latin-1.
        if ((c != 0xC2 && c != 0xC3) || i + 1 >= utf8.size()) return false;
        auto next = static_cast<unsigned char>(utf8[++i]);
        if ((next & 0xC0) != 0x80) return false;
        // The lead byte gives the top two bits, the next one the lower six: C3 A9 becomes C0 | 29
        // = E9, which is é.
        latin1 += char(((c & 0x03) << 6) | (next & 0x3F));
    }
    return true;
}

std::string Latin1OrAsIs(const std::string& utf8) {
    std::string out;
    return Latin1From(utf8, out) ? out : utf8;
}

void AppendFieldText(std::string& out, const rt::Field& f, const char* record) {
    // field_var takes a writable pointer; the record is only read through `v` here.
    rt::Var v = rt::field_var(const_cast<char*>(record), f);
    switch (f.type) {
        case rt::Type::String:
            rt::append_utf8(out, rt::clip(std::string_view(record + f.offset, f.size)));
            return;
        case rt::Type::Date: {
            // Dates are stored as a day number, and 0, meaning no date, appends nothing.
            auto day = int32_t(rt::get_scaled(v));
            if (day == 0) return;
            char text[16];
            int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d", rt::year_of(day), rt::month_of(day),
                                  rt::day_of(day));
            out.append(text, std::size_t(n));
            return;
        }
        default:
            // The scaled value counts units of the last decimal place: 1250 with two places stands
            // for 12.5.
            out += rt::scaled_text(rt::get_scaled(v), f.places);
    }
}

std::string FieldText(const rt::Field& f, const char* record) {
    std::string out;
    AppendFieldText(out, f, record);
    return out;
}

bool SetFieldText(const rt::Field& f, char* record, std::string_view text) {
    rt::Var v = rt::field_var(record, f);
    switch (f.type) {
        case rt::Type::String: {
            std::string latin1;
            // The length is compared after conversion, so é takes one byte of the field, not its
            // two in UTF-8.
            if (!Latin1From(text, latin1) || latin1.size() > f.size) return false;
            rt::set_text(v, latin1);
            return true;
        }
        case rt::Type::Date: {
            // DateFrom returns 0 for a bad date, the same value that stores no date, so only empty
            // text may lead to 0.
            int32_t day = text.empty() ? 0 : DateFrom(text);
            if (!text.empty() && day == 0) return false;
            return rt::set_scaled(v, day);
        }
        default: {
            // Plain digits only, without blanks; set_scaled refuses what the field cannot hold.
            rt::Scaled s = rt::parse_scaled(text, f.places);
            if (s.status != rt::Scaled::Ok || text.find(' ') != std::string_view::npos) return false;
            return rt::set_scaled(v, s.value);
        }
    }
}
