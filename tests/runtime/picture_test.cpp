// Pictures: values formatted for display and typed text read back into variables, refused when it
// does not fit.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "runtime/core/picture.h"

using namespace rt;

namespace {

// The variables a picture is used with: the customer's fields, a limit dialog's text, and a few
// others whose range is narrower than the picture's.
struct Vars {
    Str<20> name;
    Str<6> sex;
    Str<2> state;
    Str<40> message;
    Str<80> text;
    // Holds 11 digits, one more than the phone picture has places for, so that a test can store
    // 12345678901 and see it fail to fit.
    Decimal<6, 0> phone;
    Decimal<6, 2> sales;
    // Three digits, two of them decimals: the variable stops at 9.99 either way, long before the
    // 14 columns of n$14.2b do.
    Decimal<2, 2> small;
    Decimal<3, 1> percent;
    int32_t birthday;
    int32_t count;
    // Too small for a day number of our time: 2000-01-01 is 2451545, and an int16_t ends at 32767.
    int16_t shorty;
    // Unsigned and without decimals, so it narrows a picture in two ways: no negative values, and
    // no fractions even where the picture shows one.
    uint8_t flag;
};

// Tells a table row which variable it uses. The tables are built before any fixture exists, so
// they cannot point into its Vars; at() turns the slot into the variable of the running test.
enum Slot { Name, Sex, State, Message, Text, Phone, Sales, Small, Percent, Birthday, Count, Shorty, Flag };

// Each test gets a fixture of its own, but all rows of a table share one inside the test, so a row
// must set its variable before relying on it.
struct Fixture : ::testing::Test {
    Vars v;
    // The plain integers in Vars have no initial value of their own; zeroing gives every variable
    // known bytes from the start.
    Fixture() { std::memset(&v, 0, sizeof v); }
    Var at(Slot s) {
        switch (s) {
            case Name:
                return var(v.name);
            case Sex:
                return var(v.sex);
            case State:
                return var(v.state);
            case Message:
                return var(v.message);
            case Text:
                return var(v.text);
            case Phone:
                return var(v.phone);
            case Sales:
                return var(v.sales);
            case Small:
                return var(v.small);
            case Percent:
                return var(v.percent);
            case Birthday:
                // An int32_t alone does not say that it counts days, and Count has the same type,
                // so the date is marked here.
                return date_var(v.birthday);
            case Count:
                return var(v.count);
            case Shorty:
                return var(v.shorty);
            case Flag:
                return var(v.flag);
        }
        // Every slot returns above; this only gives the end of the function a value to return.
        return {};
    }
    // A picture that does not parse is reported and replaced by s1, so the test goes on without
    // reading an empty optional. The fallback is parsed on every call, as value_or takes a
    // finished value, so s1 itself must stay valid.
    static Picture pic(std::string_view text) {
        auto p = Picture::parse(text);
        EXPECT_TRUE(p) << text;
        return p.value_or(*Picture::parse("s1"));
    }
    // Stores a row's value without going through a picture. The number counts units of the
    // variable's last decimal: 123456 in Sales is 1,234.56, while 50 in Count is 50. A failed
    // ASSERT leaves only this helper, not the test that called it.
    void put(const Var& x, int64_t number, std::string_view text) {
        if (x.type == Type::String)
            set_text(x, text);
        else
            ASSERT_TRUE(set_scaled(x, number));
    }
    // The whole storage of the variable, padding included. Comparing it is stricter than comparing
    // values: typing "-0" must leave exactly the bytes that storing 0 leaves.
    std::string bytes(const Var& x) { return std::string(static_cast<const char*>(x.p), x.size); }
};

using PictureTest = Fixture;

// ---- Each case both ways ------------------------------------------------------------------------

struct Both {
    const char* picture;
    Slot slot;
    // Scaled by the variable's decimals, not the picture's: under N5.1, 500 in Percent and 50 in
    // Count both show 50.0.
    int64_t number;    // the value of a number variable
    const char* text;  // the value of a string variable
    // The full width of the picture, blanks included. It is also typed back, so whatever format
    // shows, deformat has to accept.
    const char* shown;
    std::vector<const char*> typed;  // other ways a person types the same value
};

// In a pattern, '<' leaves leading zeros blank and '#' prints them: 5551234 shows (   )555-1234
// with '<' and (000)555-1234 with '#'. A final 'b' turns a zero value into blanks. Dates are
// Julian day numbers, tried at both ends of the range, 1721426 for 0001-01-01 and 5373484 for
// 9999-12-31.
const Both both_ways[] = {
    {"s20", Name, 0, "Smith", "Smith               ", {"Smith   "}},
    {"@s20", Name, 0, " O'Hara", " O'Hara             ", {}},
    {"s20", Name, 0, "", "                    ", {"   "}},
    {"s2", State, 0, "IL", "IL", {}},
    {"S40", Message, 0, "Record will be Added", "Record will be Added                    ", {}},
    {"s6", Sex, 0, "Female", "Female", {}},
    {"n$14.2b", Sales, 123456, nullptr, "     $1,234.56", {"1234.56", "$1234.56", "1,234.56", " 1 234.56 "}},
    {"n$14.2b", Sales, -123456, nullptr, "    -$1,234.56", {"-1234.56", "$-1,234.56", "- $1,234.56"}},
    {"n$14.2b", Sales, 0, nullptr, "              ", {"", "0", "$0.00", "-0", "$"}},
    {"n$14.2b", Sales, 5, nullptr, "         $0.05", {".05", "$.05", "0.050"}},
    {"n$14.2b", Sales, 1200, nullptr, "        $12.00", {"12", "12.", "12.0", "12.000"}},
    {"n$14.2b", Sales, 9999999999, nullptr, "$99,999,999.99", {"99999999.99"}},
    {"n$14.2b", Sales, -999999999, nullptr, "-$9,999,999.99", {}},
    {"n$14.2b", Sales, 100000000, nullptr, " $1,000,000.00", {"1,000,000"}},
    {"N5.1", Percent, 500, nullptr, " 50.0", {"50", "50.00"}},
    {"N5.1", Percent, 1000, nullptr, "100.0", {"100"}},
    {"N5.1", Percent, 0, nullptr, "  0.0", {""}},
    {"N5.1", Percent, 5, nullptr, "  0.5", {".5"}},
    {"N5.1", Count, 50, nullptr, " 50.0", {"50"}},  // a whole-number variable under a picture with a decimal
    {"n$14.2b", Text, 0, "1234.50", "     $1,234.50", {"1234.5", "$1,234.50"}},  // a number kept as text
    {"p(<<<)###-####pb",
     Phone,
     3125551234,
     nullptr,
     "(312)555-1234",
     {"3125551234", "312-555-1234", "(312) 555-1234"}},
    {"p(<<<)###-####pb", Phone, 5551234, nullptr, "(   )555-1234", {"555-1234", "5551234", "()555-1234"}},
    {"p(<<<)###-####pb", Phone, 123, nullptr, "(   )000-0123", {"123", "0000000123"}},
    {"p(<<<)###-####pb", Phone, 1005550000, nullptr, "(100)555-0000", {}},
    {"p(<<<)###-####pb", Phone, 0, nullptr, "             ", {"", "0", "()-", "(000)000-0000"}},
    {"@p(###)###-####pb", Phone, 5551234, nullptr, "(000)555-1234", {"555-1234"}},
    {"p(###)###-####p", Phone, 0, nullptr, "(000)000-0000", {""}},
    {"p(<<<)###-####pb", Text, 0, "3125551234", "(312)555-1234", {"312-555-1234"}},
    {"D9b", Birthday, 2451545, nullptr, "2000-01-01", {"2000/01/01", "20000101", "2000-1-1", " 2000-01-01 "}},
    {"D9b", Birthday, 2460370, nullptr, "2024-02-29", {"2024/2/29"}},
    {"D9b", Birthday, 1721426, nullptr, "0001-01-01", {}},
    {"D9b", Birthday, 5373484, nullptr, "9999-12-31", {}},
    {"D9b", Birthday, 0, nullptr, "          ", {"", "   "}},
    {"d9", Birthday, 0, nullptr, "          ", {}},           // no date is blank even without 'b'
    {"D9b", Text, 0, "2451545", "2000-01-01", {"20000101"}},  // a day number kept as text
};

TEST_F(PictureTest, FormatThenDeformatGivesTheValueBack) {
    for (const Both& c : both_ways) {
        SCOPED_TRACE(std::string(c.picture) + " shows \"" + c.shown + '"');
        Picture p = pic(c.picture);
        Var x = at(c.slot);
        // Rows for number variables have a null text, which must not become a string_view.
        put(x, c.number, c.text ? c.text : "");
        // Taken before anything is typed, as the loop below overwrites the variable.
        std::string value = bytes(x);
        std::string shown = p.format(x);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(int(shown.size()), p.width());
        std::vector<const char*> inputs = c.typed;
        inputs.push_back(c.shown);
        for (const char* typed : inputs) {
            // Without this the variable would still hold the right value from put or from the
            // input before, and a deformat that stored nothing would pass. It matters most for
            // empty input, which has to store a real zero or blank.
            clear(x, Fill::Highest);
            EXPECT_EQ(p.deformat(typed, x), "") << '"' << typed << '"';
            EXPECT_EQ(bytes(x), value) << '"' << typed << '"';
        }
    }
}

// ---- Refused input ------------------------------------------------------------------------------

struct Refused {
    const char* picture;
    Slot slot;
    const char* typed;
    // The exact text deformat returns. An empty return means the input was taken.
    const char* message;
};

// The range named is the narrower of picture and variable. In n$14.2b the top, $99,999,999.99,
// fills all 14 columns; a minus sign costs one, so the bottom is -$9,999,999.99. Small cuts this
// to 9.99 either way, and Flag cuts N5.1 to 0.0 through 255.0. Form is told apart from value:
// 20230230 has the eight digits of a date but names no day, while 2023011 is not in the form at
// all.
const Refused refused[] = {
    {"s20", Name, "Abcdefghijklmnopqrstu", "Enter at most 20 characters"},
    {"s2", State, "ILL", "Enter at most 2 characters"},
    {"s20", State, "New", "Enter at most 2 characters"},  // the variable is shorter than the picture
    {"n$14.2b", Sales, "12.345", "Enter a number with at most 2 decimals"},
    {"n$14.2b", Sales, "abc", "Enter a number with at most 2 decimals"},
    {"n$14.2b", Sales, "1,5", "Enter a number with at most 2 decimals"},  // never read as 15
    {"n$14.2b", Sales, "1,2345", "Enter a number with at most 2 decimals"},
    {"n$14.2b", Sales, "12,34.5", "Enter a number with at most 2 decimals"},
    {"n$14.2b", Sales, "1.2.3", "Enter a number with at most 2 decimals"},
    {"n$14.2b", Sales, "--5", "Enter a number with at most 2 decimals"},
    {"n$14.2b", Sales, "5-", "Enter a number with at most 2 decimals"},
    {"n$14.2b", Sales, "$$5", "Enter a number with at most 2 decimals"},
    {"n$14.2b", Sales, "-$-5", "Enter a number with at most 2 decimals"},
    {"n$14.2b", Sales, "1.5e3", "Enter a number with at most 2 decimals"},
    {"n$14.2b", Sales, "-", "Enter a number with at most 2 decimals"},
    {"n$14.2b", Sales, "100000000", "Enter a number from -$9,999,999.99 to $99,999,999.99"},
    {"n$14.2b", Sales, "-10,000,000", "Enter a number from -$9,999,999.99 to $99,999,999.99"},
    {"n$14.2b", Sales, "123456789012345678901", "Enter a number from -$9,999,999.99 to $99,999,999.99"},
    {"n$14.2b", Small, "10", "Enter a number from -$9.99 to $9.99"},  // the variable holds 3 digits
    {"N5.1", Percent, "1000", "Enter a number from -99.9 to 999.9"},
    {"N5.1", Percent, "0.05", "Enter a number with at most 1 decimal"},
    {"N5.1", Flag, "-1", "Enter a number from 0.0 to 255.0"},
    {"N5.1", Flag, "256", "Enter a number from 0.0 to 255.0"},
    {"N5.1", Flag, "1.5", "Enter a whole number"},
    {"p(<<<)###-####pb", Phone, "312555123a", "Enter up to 10 digits, as (###)###-####"},
    {"p(<<<)###-####pb", Phone, "31255512345", "Enter up to 10 digits, as (###)###-####"},
    {"p(<<<)###-####pb", Phone, "312.555.1234", "Enter up to 10 digits, as (###)###-####"},
    {"p(<<<)###-####pb", Phone, "###-####", "Enter up to 10 digits, as (###)###-####"},
    {"p(<<<)###-####pb", Count, "3125551234", "The value is too large for this field"},
    {"D9b", Birthday, "2023-02-30", "There is no such date; enter a date as yyyy-mm-dd"},
    {"D9b", Birthday, "2023-13-01", "There is no such date; enter a date as yyyy-mm-dd"},
    {"D9b", Birthday, "1900-02-29", "There is no such date; enter a date as yyyy-mm-dd"},
    {"D9b", Birthday, "0000-01-01", "There is no such date; enter a date as yyyy-mm-dd"},
    {"D9b", Birthday, "20230230", "There is no such date; enter a date as yyyy-mm-dd"},
    {"D9b", Birthday, "23-01-01", "Enter a date as yyyy-mm-dd"},
    {"D9b", Birthday, "2023-01-01x", "Enter a date as yyyy-mm-dd"},
    {"D9b", Birthday, "2023/01-01", "Enter a date as yyyy-mm-dd"},
    {"D9b", Birthday, "2023.01.01", "Enter a date as yyyy-mm-dd"},
    {"D9b", Birthday, "2023-01", "Enter a date as yyyy-mm-dd"},
    {"D9b", Birthday, "2023011", "Enter a date as yyyy-mm-dd"},
    {"D9b", Birthday, "20230-1-1", "Enter a date as yyyy-mm-dd"},
    {"D9b", Birthday, "yesterday", "Enter a date as yyyy-mm-dd"},
    {"D9b", Shorty, "2000-01-01", "The value is too large for this field"},
};

TEST_F(PictureTest, RefusedInputSaysWhatTheFieldExpectsAndKeepsTheValue) {
    for (const Refused& c : refused) {
        SCOPED_TRACE(std::string(c.picture) + " refuses \"" + c.typed + '"');
        Picture p = pic(c.picture);
        Var x = at(c.slot);
        // A value that no refused input would leave behind: if the variable were still zero, a
        // deformat that cleared it before refusing would go unnoticed.
        clear(x, Fill::Highest);
        std::string before = bytes(x);
        EXPECT_EQ(p.deformat(c.typed, x), c.message);
        EXPECT_EQ(bytes(x), before);
    }
}

// ---- Display only -------------------------------------------------------------------------------

TEST_F(PictureTest, ShortStringPictureShowsTheFirstCharacters) {
    // Text too long for its picture is cut to the first characters, unlike a number, which turns
    // to hashes; shorter text is filled with blanks on the right.
    set_text(var(v.sex), "Female");
    EXPECT_EQ(pic("@s4").format(var(v.sex)), "Fema");
    set_text(var(v.state), "IL");
    EXPECT_EQ(pic("s5").format(var(v.state)), "IL   ");
}

TEST_F(PictureTest, ValueTooLargeForThePictureShowsHashes) {
    struct Case {
        const char* picture;
        Slot slot;
        int64_t number;
        const char* text;
    };
    // Several rows are one step past a limit: $100,000,000.00 needs 15 columns of 14, and day
    // 5373485 follows the last date. A pattern has no place for a minus sign. The s3 row shows
    // that a number is not cut even under a string picture, where 12345 would otherwise pass for
    // 123.
    const Case cases[] = {
        {"n$14.2b", Sales, 10000000000, nullptr},  // $100,000,000.00
        {"n$14.2b", Sales, -1000000000, nullptr},  // -$10,000,000.00
        {"N5.1", Count, 1000, nullptr},            // 1,000.0
        {"p(<<<)###-####pb", Phone, 12345678901, nullptr},
        {"p(<<<)###-####pb", Phone, -5551234, nullptr},
        {"D9b", Birthday, -5, nullptr},
        {"D9b", Birthday, 5373485, nullptr},  // after 9999-12-31
        {"D9b", Birthday, INT32_MAX, nullptr},
        {"n$14.2b", Text, 0, "twelve"},
        {"N5.1", Text, 0, "1.25"},  // more decimals than the picture holds
        {"s3", Count, 12345, nullptr},
    };
    for (const Case& c : cases) {
        Picture p = pic(c.picture);
        Var x = at(c.slot);
        put(x, c.number, c.text ? c.text : "");
        EXPECT_EQ(p.format(x), std::string(std::size_t(p.width()), '#')) << c.picture << ' ' << c.number;
    }
}

// format_number takes a bare value with its own count of decimals, so no variable limits it here.
TEST_F(PictureTest, FormatNumberRoundsToThePicturesDecimals) {
    struct Case {
        const char* picture;
        int64_t scaled;
        // Decimals within scaled: 1234 with 2 places is 12.34.
        int places;
        const char* shown;
    };
    // Halves round away from zero: 12.35 gives 12.4 and -12.35 gives -12.4. Width and blanking are
    // judged after rounding: 99.999 becomes 100.0 and just fits N5.1, and 0.004 becomes zero,
    // which 'b' blanks. A string picture keeps the decimals given. The INT64 rows cover values
    // that overflow if simply multiplied by ten or negated.
    const Case cases[] = {
        {"N5.1", 1234, 2, " 12.3"},          {"N5.1", 1235, 2, " 12.4"},
        {"N5.1", -1235, 2, "-12.4"},         {"N5.1", 1000, 1, "100.0"},
        {"N5.1", 100, 0, "100.0"},           {"N5.1", 99999, 3, "100.0"},
        {"N5.1", 10000, 1, "#####"},         {"n$14.2b", 4, 3, "              "},  // rounds to zero: blank
        {"n$14.2b", 5, 3, "         $0.01"}, {"p(<<<)###-####pb", 31255512345, 1, "(312)555-1235"},
        {"D9b", 2451545, 0, "2000-01-01"},   {"s8", -1250, 2, "-12.50  "},
        {"N5.1", INT64_MAX, 0, "#####"},     {"N5.1", INT64_MIN, 18, " -9.2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pic(c.picture).format_number(c.scaled, c.places), c.shown) << c.picture << ' ' << c.scaled;
}

TEST_F(PictureTest, BlankTextUnderANumberPictureIsZero) {
    set_text(var(v.text), "   ");
    EXPECT_EQ(pic("n$14.2b").format(var(v.text)), "              ");
    EXPECT_EQ(pic("N5.1").format(var(v.text)), "  0.0");
    // Empty input is a zero here too, and it is stored as plain number text with the picture's two
    // decimals, without the currency sign or padding.
    EXPECT_EQ(pic("n$14.2b").deformat("", var(v.text)), "");
    EXPECT_EQ(v.text.str(), "0.00");
}

// With no decimals in the picture, the variable decides what is accepted: "1.5" becomes 150 in
// Sales but would not be a whole number for Count. Blanks around the typed number are ignored.
TEST_F(PictureTest, StringPictureOnANumberVariable) {
    Picture p = pic("s10");
    v.count = -42;
    EXPECT_EQ(p.format(var(v.count)), "-42       ");
    EXPECT_EQ(p.deformat(" 17 ", var(v.count)), "");
    EXPECT_EQ(v.count, 17);
    EXPECT_EQ(p.deformat("seventeen", var(v.count)), "Enter a whole number");
    EXPECT_EQ(p.deformat("1.5", var(v.sales)), "");
    EXPECT_EQ(v.sales.get(), 150);
    EXPECT_EQ(p.deformat("9999999999", var(v.count)), "The value is too large for this field");
    // Still the 17 typed earlier: neither of the two refusals for this variable touched it.
    EXPECT_EQ(v.count, 17);
}

// ---- Parsing ------------------------------------------------------------------------------------

TEST(PictureParse, KindsAndWidths) {
    struct Case {
        const char* text;
        Picture::Kind kind;
        // The width is the stated number for strings and numbers, the characters between the two
        // p's for a pattern (13 for the phone), and always 10, as in yyyy-mm-dd, for D9.
        int width, places;
    };
    const Case cases[] = {
        {"s20", Picture::Kind::String, 20, 0},
        {"@S40", Picture::Kind::String, 40, 0},
        {"n$14.2b", Picture::Kind::Number, 14, 2},
        {"@N5.1", Picture::Kind::Number, 5, 1},
        {"n9", Picture::Kind::Number, 9, 0},
        {"N3.1", Picture::Kind::Number, 3, 1},
        {"p(<<<)###-####pb", Picture::Kind::Pattern, 13, 0},
        {"P###P", Picture::Kind::Pattern, 3, 0},
        {"@D9b", Picture::Kind::Date, 10, 0},
        {"d9B", Picture::Kind::Date, 10, 0},
    };
    for (const Case& c : cases) {
        auto p = Picture::parse(c.text);
        // Stops the test here, since the checks below read through p.
        ASSERT_TRUE(p) << c.text;
        EXPECT_EQ(p->kind(), c.kind) << c.text;
        EXPECT_EQ(p->is_string(), c.kind == Picture::Kind::String) << c.text;
        EXPECT_EQ(p->width(), c.width) << c.text;
        EXPECT_EQ(p->places(), c.places) << c.text;
    }
}

// A picture must be understood to its last character, so s20x and D9bb fail although they begin
// well. The width has to hold a digit, the point and the decimals: N3.1 above is just wide enough
// for 0.0, and N2.1 is not. A pattern needs at least one digit place, which p()p lacks.
TEST(PictureParse, UnknownPicturesAreRefused) {
    for (const char* text :
         {"",     "@",      "x20",     "s",    "s0",  "s20x",  "s12345", "n",
          "n$",   "n14.2x", "n$3.2",   "N2.1", "n5.", "n5.18", "p###",   "pp",
          "p()p", "pb",     "p###pbb", "D",    "D5",  "D9x",   "D9bb",   "p###################p"})
        EXPECT_FALSE(Picture::parse(text)) << '"' << text << '"';
}

// What an entry lets the user type, key by key: only texts that can still become a value.
TEST(PictureTyping, KeysThatCanNeverFitArePrevented) {
    struct Case {
        const char* picture;
        const char* text;
        // Whether the text may stand in the entry while typing goes on. This is looser than
        // deformat: "2001/02/0" passes because another digit can complete the day.
        bool takes;
    };
    // The picture sets what can still fit: N5 has neither decimals nor a currency sign, so "1."
    // and "$1" are stopped at once; an eleventh digit has no place in the phone pattern, nor a
    // third digit in the day of a date.
    const Case cases[] = {
        {"n$14.2b", "-$1,234.5", true},
        {"n$14.2b", "12a", false},
        {"n$14.2b", "1.2.", false},
        {"n$14.2b", "--1", false},
        {"N5", "1.", false},
        {"N5", "$1", false},
        {"p(<<<)###-####pb", "(312)555-12", true},
        {"p(<<<)###-####pb", "555 1234", true},
        {"p(<<<)###-####pb", "555-1x", false},
        {"p(<<<)###-####pb", "31255512345", false},
        {"p(<<<)###-####pb", "312.555", false},
        {"D9b", "2001/02/0", true},
        {"D9b", "2001-02-031", false},
        {"D9b", "May", false},
        {"s20", "O'Hara 2", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Picture::parse(c.picture)->may_take(c.text), c.takes) << c.picture << " " << c.text;
}

}  // namespace
