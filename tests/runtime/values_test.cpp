// The values layer: strings, packed decimals, day numbers, and variables bound to record fields.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>

#include "runtime/core/values.h"

using namespace rt;

namespace {

// ---- Strings ------------------------------------------------------------------------------------

TEST(Strings, SubTakesOnlyThePartInside) {
    // Positions count from 1, and start may lie before the string or past its end.
    struct Case {
        int start, len;
        std::string_view want;
    };
    // A part that begins before the string still uses up its length there: start 0 with length 2
    // covers positions 0 and 1, so only S is inside, and -5 with length 7 also ends at position 1.
    // The last case has a start and length whose sum does not fit an int.
    const Case cases[] = {
        {1, 3, "Smi"}, {3, 3, "ith"},   {4, 10, "th"},          {5, 1, "h"},
        {6, 1, ""},    {0, 2, "S"},     {-5, 7, "S"},           {1, 0, ""},
        {2, -1, ""},   {1, 5, "Smith"}, {INT_MAX, INT_MAX, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(sub("Smith", c.start, c.len), c.want) << c.start << "," << c.len;
}

TEST(Strings, LeftAndRightJustify) {
    struct Case {
        std::string_view s;
        std::size_t n;
        std::string_view left, right;
    };
    // Blanks at the edge are dropped first, then the text is padded or cut to n. So "  ab  " at
    // width 3 still keeps both letters, which a plain cut to the first three characters would not.
    const Case cases[] = {
        {"  ab  ", 6, "ab    ", "    ab"},
        {"  ab  ", 3, "ab ", " ab"},
        {"  ab", 1, "a", "b"},  // cut: left keeps the first, right the last characters
        {"abc", 5, "abc  ", "  abc"},
        {"    ", 4, "    ", "    "},
        {"", 2, "  ", "  "},
        {" a b ", 5, "a b  ", "  a b"},  // blanks inside stay
    };
    for (const Case& c : cases) {
        EXPECT_EQ(left(c.s, c.n), c.left) << '"' << c.s << '"' << c.n;
        EXPECT_EQ(right(c.s, c.n), c.right) << '"' << c.s << '"' << c.n;
    }
    // Without a width the result keeps the length of the argument: the three blanks only move to
    // the other side.
    EXPECT_EQ(left("   SMITH"), "SMITH   ");
    EXPECT_EQ(right("Anderson  "), "  Anderson");
}

TEST(Strings, InstringFindsFromStartOneCharacterAtATime) {
    struct Case {
        std::string_view needle, s;
        int start, want;
    };
    // The result is a position from 1, or 0 for not found. AA is found in AAA at 2, so matches may
    // overlap. An empty needle is found where the search starts, even at 4, just past the end of
    // OAK. A start of 0 finds nothing.
    const Case cases[] = {
        {"OAK", "SEVEN OAKS", 1, 7}, {"OAK", "OAKLAND", 1, 1}, {"OAK", "OAKLAND OAK", 2, 9},
        {"AA", "AAA", 2, 2},         {"OAK", "OA", 1, 0},      {"X", "OAK", 1, 0},
        {"", "OAK", 1, 1},           {"", "OAK", 4, 4},        {"K", "OAK", 4, 0},
        {"O", "OAK", 5, 0},          {"O", "OAK", 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(instring(c.needle, c.s, c.start), c.want) << c.needle << " in " << c.s;
}

TEST(Strings, ClipAssignAndPaddedCompare) {
    EXPECT_EQ(clip("ab  "), "ab");
    EXPECT_EQ(clip("   "), "");
    EXPECT_EQ(clip(" a"), " a");
    // No room for a closing zero: assign fills exactly the length it is given, so the checks below
    // pass the length as well.
    char b[5];
    assign(b, 5, "abcdefg");
    EXPECT_EQ(std::string_view(b, 5), "abcde");
    // The field still holds abcde, so this shows that the rest is blanked and not left over.
    assign(b, 5, "x");
    EXPECT_EQ(std::string_view(b, 5), "x    ");
    // A default view has a null data pointer and length 0; it must blank the field without being
    // read.
    assign(b, 5, std::string_view{});
    EXPECT_EQ(std::string_view(b, 5), "     ");
    // The shorter text counts as if it went on in blanks: "ab" equals "ab   ", and against "ab  c"
    // it is the blank in fifth place that sorts before c.
    EXPECT_EQ(compare_padded("ab", "ab   "), 0);
    EXPECT_LT(compare_padded("ab", "ab  c"), 0);
    EXPECT_GT(compare_padded("\xE9", "z"), 0);  // Latin-1 bytes compare unsigned
}

TEST(Strings, UpperFoldsLatin1Letters) {
    // In Latin-1 these capitals lie 0x20 below their small letters: E9 becomes C9, FE becomes DE.
    EXPECT_EQ(upper("smith \xE9\xE0\xFE"), "SMITH \xC9\xC0\xDE");
    // The same step of 0x20 would turn the division sign F7 into the multiplication sign D7, and
    // FF into DF, the sharp s.
    EXPECT_EQ(upper("\xF7\xDF\xFF"), "\xF7\xDF\xFF");  // division sign, sharp s and y-diaeresis stay
}

TEST(Strings, Latin1CrossingMakesOneQuestionMarkPerCharacter) {
    EXPECT_EQ(to_latin1(QString::fromUtf8("caf\xC3\xA9")), "caf\xE9");
    EXPECT_EQ(to_latin1(QString::fromUtf8("5\xE2\x82\xAC")), "5?");        // euro sign
    // QString holds this character as two UTF-16 units, a surrogate pair, which together must give
    // one question mark.
    EXPECT_EQ(to_latin1(QString::fromUtf8("a\xF0\x9F\x98\x80z")), "a?z");  // beyond the basic plane
    EXPECT_EQ(from_latin1("caf\xE9"), QString::fromUtf8("caf\xC3\xA9"));
}

// ---- Numbers ------------------------------------------------------------------------------------

TEST(Numbers, ParseScaledIsExact) {
    // The value is the number times ten to the power of places, so 12.5 with 2 places is 1250.
    // Whatever is refused has the value 0.
    struct Case {
        std::string_view text;
        int places;
        Scaled::Status status;
        int64_t value;
    };
    // The limit is 18 digits after scaling: seventeen nines with 2 places would need 19 and are
    // too large, while leading zeros do not count. A final zero beyond the places is dropped, so
    // 1.50 with 1 place is 15, but 1.55 would lose a digit and is refused.
    const Case cases[] = {
        {"12.5", 2, Scaled::Ok, 1250},
        {" -3 ", 0, Scaled::Ok, -3},
        {"+7", 0, Scaled::Ok, 7},
        {"1.50", 1, Scaled::Ok, 15},
        {".05", 2, Scaled::Ok, 5},
        {"5.", 2, Scaled::Ok, 500},
        {"-0", 2, Scaled::Ok, 0},
        {"0.1", 1, Scaled::Ok, 1},  // no binary fraction on the way
        {"999999999999999999", 0, Scaled::Ok, 999999999999999999},
        {"0000000000000000000000001", 0, Scaled::Ok, 1},
        {"1.55", 1, Scaled::TooManyDecimals, 0},
        {"3.000000000000000000001", 0, Scaled::TooManyDecimals, 0},
        {"1000000000000000000", 0, Scaled::TooLarge, 0},
        {"99999999999999999", 2, Scaled::TooLarge, 0},
        {"", 0, Scaled::NotNumber, 0},
        {"-", 0, Scaled::NotNumber, 0},
        {".", 2, Scaled::NotNumber, 0},
        {"1e5", 0, Scaled::NotNumber, 0},
        {"1.2.3", 2, Scaled::NotNumber, 0},
        {"1 2", 0, Scaled::NotNumber, 0},
        {"--1", 0, Scaled::NotNumber, 0},
        {"$5", 0, Scaled::NotNumber, 0},
    };
    for (const Case& c : cases) {
        Scaled s = parse_scaled(c.text, c.places);
        EXPECT_EQ(s.status, c.status) << '"' << c.text << '"';
        EXPECT_EQ(s.value, c.value) << '"' << c.text << '"';
    }
}

TEST(Numbers, ScaledTextIsPlain) {
    EXPECT_EQ(scaled_text(-123450, 2), "-1234.50");
    // Fewer digits than places are filled with zeros, and one zero stands before the point.
    EXPECT_EQ(scaled_text(5, 2), "0.05");
    EXPECT_EQ(scaled_text(-5, 2), "-0.05");
    EXPECT_EQ(scaled_text(0, 0), "0");
    EXPECT_EQ(scaled_text(3125551234, 0), "3125551234");
    // The lowest value has no positive counterpart in 64 bits, so its digits cannot be had by
    // simply negating it.
    EXPECT_EQ(scaled_text(INT64_MIN, 0), "-9223372036854775808");
    for (int64_t v : {int64_t(0), int64_t(-1), int64_t(123456789), int64_t(-99999999999)})
        EXPECT_EQ(parse_scaled(scaled_text(v, 3), 3).value, v);
}

TEST(Numbers, PackedDecimalsRoundTrip) {
    // Six bytes are twelve nibbles: one for the sign and eleven for digits, so eleven nines are
    // the largest value that fits.
    uint8_t b[6];
    for (int64_t v : {int64_t(0), int64_t(1), int64_t(-1), int64_t(99999999999), int64_t(-99999999999),
                      int64_t(3125551234)}) {
        ASSERT_TRUE(bcd_set(b, 6, v)) << v;
        EXPECT_EQ(bcd_get(b, 6), v);
    }
    ASSERT_TRUE(bcd_set(b, 6, -42));
    EXPECT_EQ(b[0] >> 4, 0xF);  // sign nibble
    EXPECT_EQ(b[5], 0x42);
}

TEST(Numbers, PackedDecimalRefusesWhatDoesNotFitAndKeepsTheField) {
    // Three bytes hold a sign and five digits, so 100000 is the first value too large on either
    // side of zero.
    uint8_t b[3];
    ASSERT_TRUE(bcd_set(b, 3, 12345));
    EXPECT_FALSE(bcd_set(b, 3, 100000));
    EXPECT_FALSE(bcd_set(b, 3, -100000));
    // A field of no bytes has no room even for a zero, so it refuses the value; reading one gives
    // 0.
    EXPECT_FALSE(bcd_set(b, 0, 0));
    EXPECT_EQ(bcd_get(b, 3), 12345);
    EXPECT_EQ(bcd_get(b, 0), 0);
}

TEST(Numbers, WidePackedDecimalSaturatesInsteadOfOverflowing) {
    uint8_t b[12];
    // Nines in every digit: the first byte gives one next to the sign and the other eleven give
    // two each, 23 digits in all, more than 64 bits can hold.
    std::memset(b, 0x99, sizeof b);
    b[0] = 0x09;
    EXPECT_EQ(bcd_get(b, sizeof b), INT64_MAX);
    b[0] = 0xF9;
    // The negative limit mirrors the positive one, so it is one above INT64_MIN.
    EXPECT_EQ(bcd_get(b, sizeof b), -INT64_MAX);
}

// ---- Day numbers --------------------------------------------------------------------------------

TEST(Dates, DayNumbersAreJulianDays) {
    EXPECT_EQ(date(1, 1, 2000), 2451545);
    EXPECT_EQ(date(31, 12, 1999), 2451544);
    // 2024 is a leap year, so 29 February lies between the two.
    EXPECT_EQ(date(1, 3, 2024) - date(28, 2, 2024), 2);
    struct Case {
        int d, m, y;
        bool exists;
    };
    // Years run from 1 to 9999. 1900 has no 29 February, being a century not divisible by 400,
    // while 2000 has one. The huge day must be refused, not added into the day number.
    const Case cases[] = {
        {29, 2, 2024, true},       {29, 2, 2000, true},  {29, 2, 1900, false}, {30, 2, 2023, false},
        {31, 4, 2023, false},      {31, 12, 9999, true}, {1, 1, 1, true},      {0, 1, 2000, false},
        {1, 13, 2000, false},      {1, 0, 2000, false},  {1, 1, 0, false},     {1, 1, 10000, false},
        {INT_MAX, 1, 2000, false},
    };
    for (const Case& c : cases) {
        int32_t j = date(c.d, c.m, c.y);
        EXPECT_EQ(j != 0, c.exists) << c.y << '-' << c.m << '-' << c.d;
        // 0 stands for no date, so there is nothing to take apart; the dates that exist must give
        // back their own day, month and year.
        if (!j) continue;
        EXPECT_EQ(day_of(j), c.d);
        EXPECT_EQ(month_of(j), c.m);
        EXPECT_EQ(year_of(j), c.y);
    }
}

TEST(Dates, NoDateAndFarDaysAreSafe) {
    EXPECT_EQ(day_of(0), 0);
    EXPECT_EQ(month_of(0), 0);
    EXPECT_EQ(year_of(0), 0);
    EXPECT_GT(year_of(INT32_MAX), 9999);  // no overflow on the way
    EXPECT_GT(today(), date(1, 1, 2020));
}

// ---- Variables ----------------------------------------------------------------------------------

struct Record {
    Str<5> name;
    Decimal<3, 2> amount;
    int32_t count;
    int16_t small;
    uint8_t flag;
    int32_t born;
};

// The offsets come from offsetof because the fields do not all touch: flag ends at byte 15 and
// born, a 4-byte integer, starts at 16. The last number of AMOUNT is its decimal places.
const Field record_fields[] = {
    {"NAME", Type::String, offsetof(Record, name), 5},
    {"AMOUNT", Type::Decimal, offsetof(Record, amount), 3, 2},
    {"COUNT", Type::Long, offsetof(Record, count), 4},
    {"SMALL", Type::Short, offsetof(Record, small), 2},
    {"FLAG", Type::Byte, offsetof(Record, flag), 1},
    {"BORN", Type::Date, offsetof(Record, born), 4},
};

TEST(Variables, ScaledValuesRespectTheirType) {
    Record r{};
    struct Case {
        Var v;
        // Held in 64 bits, so the values just outside a 32-bit count can be written down at all.
        // For amount, 99999 means 999.99, the most its three bytes hold.
        int64_t fits, too_big, too_small;
    };
    const Case cases[] = {
        {var(r.amount), 99999, 100000, -100000},
        {var(r.count), INT32_MIN, int64_t(INT32_MAX) + 1, int64_t(INT32_MIN) - 1},
        {var(r.small), INT16_MAX, INT16_MAX + 1, INT16_MIN - 1},
        {var(r.flag), 255, 256, -1},
    };
    for (const Case& c : cases) {
        // Stored first, so the last check shows that both refused values left the field as it was.
        ASSERT_TRUE(set_scaled(c.v, c.fits));
        EXPECT_FALSE(set_scaled(c.v, c.too_big));
        EXPECT_FALSE(set_scaled(c.v, c.too_small));
        EXPECT_EQ(get_scaled(c.v), c.fits);
    }
    set_text(var(r.name), "Smithers");
    EXPECT_EQ(get_text(var(r.name)), "Smith");
    // A string field takes no scaled value, not even a single digit that would fit as text.
    EXPECT_FALSE(set_scaled(var(r.name), 1));
}

TEST(Variables, ClearRecordToBlanksLowestAndHighest) {
    Record r;
    // Fills every byte with a value that is neither blank nor zero, so a field the clearing
    // skipped would show.
    std::memset(&r, 0x5A, sizeof r);
    clear_record(&r, record_fields);
    EXPECT_EQ(r.name.view(), "     ");
    EXPECT_EQ(r.amount.get(), 0);
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.born, 0);

    clear_record(&r, record_fields, Fill::Lowest);
    // The length is given because a view made from the literal alone would end at its first zero
    // byte and be empty.
    EXPECT_EQ(r.name.view(), std::string_view("\0\0\0\0\0", 5));
    EXPECT_EQ(r.amount.get(), -99999);
    EXPECT_EQ(r.count, INT32_MIN);
    EXPECT_EQ(r.small, INT16_MIN);
    // The byte is unsigned, so its lowest value is 0, not a negative number.
    EXPECT_EQ(r.flag, 0);

    clear_record(&r, record_fields, Fill::Highest);
    // Text bytes compare unsigned, so FF sorts after every other character.
    EXPECT_EQ(r.name.view(), "\xFF\xFF\xFF\xFF\xFF");
    EXPECT_EQ(r.amount.get(), 99999);
    EXPECT_EQ(r.count, INT32_MAX);
    EXPECT_EQ(r.small, INT16_MAX);
    EXPECT_EQ(r.flag, 255);
    EXPECT_EQ(r.born, INT32_MAX);
}

}  // namespace
