// Values as the programs keep them: blank-padded Latin-1 strings, packed decimals, day numbers,
// and the field descriptors through which records, queues and window controls see them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include <QString>

#include "runtime/core/fold.h"

static_assert(std::endian::native == std::endian::little, "record layouts are little-endian");

namespace rt {

// ---- Latin-1 text -------------------------------------------------------------------------------

// Text crosses to widgets and data files as Unicode; a character outside Latin-1 becomes '?'.
QString from_latin1(std::string_view s);
std::string to_latin1(QStringView s);
// Latin-1 bytes as UTF-8, appended to `out`, for files and servers that keep UTF-8.
void append_utf8(std::string& out, std::string_view latin1);

// Trailing blanks removed.
std::string_view clip(std::string_view s);
// Copies s into a fixed buffer of n bytes, cut or blank-filled.
void assign(char* dst, std::size_t n, std::string_view s);
// Blank-padded comparison: trailing blanks never make two strings differ.
int compare_padded(std::string_view a, std::string_view b);
// The text in upper case, by upper() of fold.h.
std::string upper(std::string_view s);

// The len characters from position start (1-based); only the part that lies inside s.
std::string_view sub(std::string_view s, int start, int len);
// Leading blanks moved to the end, then cut or blank-filled to n characters.
std::string left(std::string_view s, std::size_t n);
inline std::string left(std::string_view s) {
    return left(s, s.size());
}
// Trailing blanks moved to the front, so that the last non-blank character ends the n characters;
// a longer text keeps its last n.
std::string right(std::string_view s, std::size_t n);
inline std::string right(std::string_view s) {
    return right(s, s.size());
}
// 1-based position of the first occurrence of needle in s at or after start, trying every
// position in turn; 0 when there is none. An empty needle is found at start.
int instring(std::string_view needle, std::string_view s, int start = 1);

// A fixed-length string field: exactly N bytes, blank-padded, not terminated.
template <std::size_t N>
struct Str {
    char b[N];

    static constexpr std::size_t length = N;
    std::string_view view() const { return {b, N}; }
    std::string_view clipped() const { return clip(view()); }
    std::string str() const { return std::string(clipped()); }
    Str& operator=(std::string_view s) {
        assign(b, N, s);
        return *this;
    }
    void clear() { std::memset(b, ' ', N); }
    bool operator==(std::string_view s) const { return compare_padded(view(), s) == 0; }
};

// ---- Packed decimals ----------------------------------------------------------------------------

// Packed BCD: the first nibble is the sign (0 positive, 0xF negative), then 2*bytes-1 digits,
// most significant first. Values are exchanged as integers scaled by 10^places.
int64_t bcd_get(const uint8_t* p, std::size_t bytes);
// Returns false (and stores nothing) when the value has more digits than the field holds.
bool bcd_set(uint8_t* p, std::size_t bytes, int64_t scaled);
int64_t pow10(int n);

// Plain decimal text ("-1234.5", blanks around it allowed) read as an integer scaled by
// 10^places. Decimals beyond places are refused unless they are zeros; more than 18 digits are too
// large for 64 bits.
struct Scaled {
    enum Status : uint8_t { Ok, NotNumber, TooManyDecimals, TooLarge };
    Status status = NotNumber;
    int64_t value = 0;
};
Scaled parse_scaled(std::string_view text, int places);
// The plain text of a scaled integer with exactly `places` decimals: (-123450, 2) is "-1234.50".
std::string scaled_text(int64_t scaled, int places);

template <std::size_t Bytes, int Places>
struct Decimal {
    uint8_t b[Bytes];

    static constexpr int places = Places;
    int64_t get() const { return bcd_get(b, Bytes); }
    bool set(int64_t scaled) { return bcd_set(b, Bytes, scaled); }
    double real() const { return double(get()) / double(pow10(Places)); }
};

// ---- Day numbers --------------------------------------------------------------------------------

// Julian Day Numbers (1 January 2000 is 2451545); 0 means no date.
int32_t date(int day, int month, int year);  // 0 when the date does not exist
int day_of(int32_t d);
int month_of(int32_t d);
int year_of(int32_t d);
int32_t today();

// ---- Field descriptors --------------------------------------------------------------------------

enum class Type : uint8_t { Byte, Short, Long, Date, String, Decimal };

// One field of a record, a queue row or a bound variable.
struct Field {
    const char* name;
    Type type;
    uint16_t offset;
    uint16_t size;
    uint8_t places = 0;
};

// A variable handed to a window control or a picture: where it lives and what it holds.
struct Var {
    void* p = nullptr;
    Type type = Type::String;
    uint16_t size = 0;
    uint8_t places = 0;

    explicit operator bool() const { return p != nullptr; }
};

template <std::size_t N>
Var var(Str<N>& s) {
    return {s.b, Type::String, uint16_t(N), 0};
}
template <std::size_t B, int P>
Var var(Decimal<B, P>& d) {
    return {d.b, Type::Decimal, uint16_t(B), uint8_t(P)};
}
inline Var var(int32_t& v) {
    return {&v, Type::Long, 4, 0};
}
inline Var var(int16_t& v) {
    return {&v, Type::Short, 2, 0};
}
inline Var var(uint8_t& v) {
    return {&v, Type::Byte, 1, 0};
}
inline Var date_var(int32_t& v) {
    return {&v, Type::Date, 4, 0};
}
inline Var text_var(char* p, std::size_t n) {
    return {p, Type::String, uint16_t(n), 0};
}
inline Var field_var(void* record, const Field& f) {
    return {static_cast<char*>(record) + f.offset, f.type, f.size, f.places};
}

// Numbers are read and written as integers scaled by 10^places of the variable.
int64_t get_scaled(const Var& v);
bool set_scaled(const Var& v, int64_t scaled);  // false when it does not fit
// The scaled values a number or date variable holds (a decimal of more than 18 digits: those of
// 18); a string's range is every value.
struct ScaledRange {
    int64_t lo, hi;
};
ScaledRange scaled_range(const Var& v);
std::string get_text(const Var& v);  // a string variable's bytes, clipped
void set_text(const Var& v, std::string_view s);

// Clearing: strings to blanks and numbers to 0, or everything to its lowest or highest value.
enum class Fill { Blank, Lowest, Highest };
void clear(const Var& v, Fill fill = Fill::Blank);
void clear_record(void* record, std::span<const Field> fields, Fill fill = Fill::Blank);

}  // namespace rt
