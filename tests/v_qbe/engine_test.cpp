// The match engines over every match type: tables of values and criteria with the answers a user
// expects, fed through the C entry points the way the search feeds them (work texts of 255).
#include <gtest/gtest.h>

#include <string>

#include "runtime/core/values.h"
#include "v_qbe/match.h"
#include "v_qbe/v_qbe.h"

using namespace qbe;

namespace {

// A value or criterion as the search hands it over: copied into a 255-character work text.
std::string work(std::string_view s) {
    // Texts of up to 255 characters come out at exactly 255: "SMITH" becomes five letters and 250
    // blanks. A longer one would stretch the result, as replace() then writes all of it.
    std::string w(255, ' ');
    w.replace(0, s.size(), s);
    return w;
}

// Hides qbe::match_string for unqualified calls inside this namespace, so a test must write qbe::
// to reach the read-only one. The three texts are copied anew on each call because MATCHSTRING_
// may upper-case the value in place.
bool match_string(int16_t type, std::string_view value, std::string_view criterion,
                  std::string_view upper = {}) {
    std::string v = work(value), c = work(criterion), u = work(upper);
    return MATCHSTRING_(type, v.data(), v.size(), c.data(), c.size(), u.data(), u.size());
}

struct TextCase {
    int16_t type;
    const char* value;
    const char* criterion;
    const char* upper;
    bool matches;
};

std::ostream& operator<<(std::ostream& os, const TextCase& c) {
    return os << "type " << c.type << " '" << c.value << "' against '" << c.criterion << "'..'" << c.upper
              << "'";
}

// An upper limit is compared with as many characters as it has: with BR to CA, Carter is cut to CA
// and is inside, though the whole word sorts after CA, while Cole gives CO and is outside. Zimmer
// against B to d shows why that limit must fold: Z (0x5A) sorts before d (0x64), so an unfolded d
// would let it in. EQUALS skips leading blanks and NOTEQUALS does not, so a value with leading
// blanks can satisfy both.
constexpr TextCase string_cases[] = {
    {EQUALS, "SMITH", "SMITH", "", true},
    {EQUALS, "   Smith", "SMITH", "", true},  // left-justified, any case
    {EQUALS, "SMITHS", "SMITH", "", false},
    {EQUALS, "", "", "", true},  // a blank criterion finds the blank values
    {EQUALS, "A", "", "", false},
    {NOTEQUALS, "   SMITH", "SMITH", "", true},  // compared as stored
    {NOTEQUALS, "smith", "SMITH", "", false},
    {MORETHAN, "N", "M", "", true},
    {MORETHAN, "M", "M", "", false},
    {MORETHAN, "MA", "M", "", true},
    {LESSTHAN, "L", "M", "", true},
    {LESSTHAN, "  Z", "M", "", true},  // a leading blank sorts first
    {LESSTHAN, "m", "M", "", false},
    {MOREOREQUAL, "m", "M", "", true},
    {MOREOREQUAL, "L", "M", "", false},
    {LESSOREQUAL, "M   ", "M", "", true},
    {LESSOREQUAL, "N", "M", "", false},
    {INSIDERANGE, "Davis", "B", "D", true},
    {INSIDERANGE, "Baker", "B", "D", true},
    {INSIDERANGE, "  Baker", "B", "D", true},
    {INSIDERANGE, "Evans", "B", "D", false},
    {INSIDERANGE, "Adams", "B", "D", false},
    {INSIDERANGE, "Davis", "B", "d", true},  // an upper limit typed in lower case bounds as it reads
    {INSIDERANGE, "Evans", "B", "d", false},
    {INSIDERANGE, "Zimmer", "B", "d", false},
    {INSIDERANGE, "Carter", "BR", "CA", true},  // bounds of two letters are prefixes of two
    {INSIDERANGE, "Brown", "BR", "CA", true},
    {INSIDERANGE, "Bacon", "BR", "CA", false},
    {INSIDERANGE, "Cole", "BR", "CA", false},
    {INSIDERANGE, "Zimmer", "B", "", true},  // a blank upper limit bounds nothing
    {OUTSIDERANGE, "Adams", "B", "D", true},
    {OUTSIDERANGE, "Evans", "B", "D", true},
    {OUTSIDERANGE, "Evans", "B", "d", true},
    {OUTSIDERANGE, "Baker", "B", "D", false},
    {OUTSIDERANGE, "Davis", "B", "d", false},
    {BEGINSWITH, "Smith", "SMI", "", true},
    {BEGINSWITH, "SMITHERS", "SMI", "", true},
    {BEGINSWITH, "  smith", "SMI", "", true},
    {BEGINSWITH, "Goldsmith", "SMI", "", false},
    {BEGINSWITH, "Anyone", "", "", true},
    {BEGINSWITH, "", "", "", true},
    {BEGINSWITH, "\xE9mile", "\xC9M", "", true},  // accented letters fold too
    {ENDSWITH, "Johnson", "SON", "", true},
    {ENDSWITH, "Anderson     ", "SON", "", true},
    {ENDSWITH, "Sonny", "SON", "", false},
    {ENDSWITH, "ON", "SON", "", false},
    {ENDSWITH, "ON", "  ON", "", true},  // a short value has blanks in front
    {ENDSWITH, "Anything", "", "", true},
    {CONTAINS, "Oakland", "OAK", "", true},
    {CONTAINS, "Seven Oaks", "OAK", "", true},
    {CONTAINS, "Seven Oaks", "N OA", "", true},
    {CONTAINS, "Salem", "OAK", "", false},
    {CONTAINS, "Salem", "", "", true},  // the empty text is found in every text
    {NOTCONTAINS, "Oakland", "OAK", "", false},
    {NOTCONTAINS, "Salem", "OAK", "", true},
    {NOTCONTAINS, "Salem", "", "", false},
    {IGNOREFIELD, "Salem", "OAK", "", true},  // codes an engine does not use match everything
    {EQMTH, "Salem", "OAK", "", true},
    {CANCELLED, "Salem", "OAK", "", true},
    {99, "Salem", "OAK", "", true},
    {EQUALS, "Male  ", "MALE", "", true},  // the sex option
    {EQUALS, "Female", "MALE", "", false},
    // The criterion is compared as it is given: only the value is upper-cased.
    {EQUALS, "smith", "smith", "", false},
    {NOTEQUALS, "smith", "smith", "", true},
    {BEGINSWITH, "Smith", "Smi", "", false},
    {ENDSWITH, "Johnson", "son", "", false},
    {CONTAINS, "Oakland", "oak", "", false},
    {NOTCONTAINS, "Oakland", "oak", "", true},
    {LESSTHAN, "Zed", "b", "", true},  // Z sorts before b
    {MORETHAN, "bob", "a", "", false},
    {INSIDERANGE, "Davis", "b", "D", false},
    {EQUALS,
     "Stra\xDF"
     "e",
     "STRA\xDF"
     "E",
     "", true},  // sharp s has no capital: it stays
    {EQUALS,
     "\xE9"
     "clair",
     "\xC9"
     "CLAIR",
     "", true},
    {EQUALS,
     "\xE9"
     "clair",
     "\xE9"
     "CLAIR",
     "", false},
};

// The instantiation prefix makes the table's suite Table/StringEngine, so the plain
// TEST(StringEngine, ...) cases below form a suite of their own and do not use this fixture.
class StringEngine : public testing::TestWithParam<TextCase> {};

TEST_P(StringEngine, Matches) {
    const TextCase& c = GetParam();
    EXPECT_EQ(match_string(c.type, c.value, c.criterion, c.upper), c.matches);
    // The read-only rules give the same answer on the texts as they are, unpadded.
    EXPECT_EQ(qbe::match_string(c.type, c.value, c.criterion, c.upper), c.matches);
}

INSTANTIATE_TEST_SUITE_P(Table, StringEngine, testing::ValuesIn(string_cases));

// The upper text stays unused here, as MATCHTEXT_ takes none. The MORETHAN and INSIDERANGE rows
// would come out false if the folded value were really compared, since A sorts before X and Z, yet
// both must match.
constexpr TextCase memo_cases[] = {
    {EQUALS, "first words", "FIRST WORDS", "", true},
    {EQUALS, "  first words", "FIRST WORDS", "", false},  // a memo is never left-justified
    {NOTEQUALS, "  first words", "FIRST WORDS", "", true},
    {NOTEQUALS, "First Words", "FIRST WORDS", "", false},
    {BEGINSWITH, "first words", "FIRST", "", true},
    {BEGINSWITH, "the first words", "FIRST", "", false},
    {ENDSWITH, "first words   ", "WORDS", "", true},
    {ENDSWITH, "words first", "WORDS", "", false},
    {CONTAINS, "line one\r\nline two", "TWO", "", true},
    {CONTAINS, "line one", "TWO", "", false},
    {NOTCONTAINS, "line one", "TWO", "", true},
    {NOTCONTAINS, "line two", "TWO", "", false},
    {MORETHAN, "a", "Z", "", true},  // no ordered tests on a memo
    {INSIDERANGE, "a", "X", "Z", true},
    {EQMTH, "a", "Z", "", true},
    {EQUALS, "first words", "first words", "", false},  // the criterion as given
    {CONTAINS, "line two", "two", "", false},
};

class TextEngine : public testing::TestWithParam<TextCase> {};

TEST_P(TextEngine, MatchesAndLeavesTheMemo) {
    const TextCase& c = GetParam();
    // The second copy catches any write to the caller's memo, a write that MATCHSTRING_ does make
    // to its value for CONTAINS and NOTCONTAINS.
    std::string memo = c.value, before = memo, criterion = c.criterion;
    EXPECT_EQ(MATCHTEXT_(c.type, memo.data(), memo.size(), criterion.data(), criterion.size()), c.matches);
    EXPECT_EQ(memo, before);
}

INSTANTIATE_TEST_SUITE_P(Table, TextEngine, testing::ValuesIn(memo_cases));

TEST(StringEngine, UpperCasesTheValueCopyOnlyForContainsAndNothingElse) {
    struct Case {
        int16_t type;
        const char* after;
    } cases[] = {{CONTAINS, "SEVEN OAKS \xC9T\xC9"},
                 {NOTCONTAINS, "SEVEN OAKS \xC9T\xC9"},
                 {BEGINSWITH, "Seven Oaks \xE9t\xE9"},
                 {EQUALS, "Seven Oaks \xE9t\xE9"},
                 {INSIDERANGE, "Seven Oaks \xE9t\xE9"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Fresh buffers for each type, since a CONTAINS pass leaves its value upper-cased. The
        // criterion and the upper limit are in small letters so that folding them in place would
        // show, even for INSIDERANGE, which reads the limit as capitals.
        std::string value = work("Seven Oaks \xE9t\xE9"), criterion = work("oak"), upper = work("zz");
        MATCHSTRING_(c.type, value.data(), value.size(), criterion.data(), criterion.size(), upper.data(),
                     upper.size());
        EXPECT_EQ(value, work(c.after));
        EXPECT_EQ(criterion, work("oak"));
        EXPECT_EQ(upper, work("zz"));
    }
}

TEST(StringEngine, EmptyTextsNeedNoBuffers) {
    // With length 0 a null pointer is accepted as the empty text. It begins with the empty
    // criterion but cannot contain A, and as a memo it equals three blanks because trailing blanks
    // do not count.
    EXPECT_EQ(MATCHSTRING_(BEGINSWITH, nullptr, 0, nullptr, 0, nullptr, 0), 1);
    EXPECT_EQ(MATCHSTRING_(CONTAINS, nullptr, 0, "A", 1, nullptr, 0), 0);
    EXPECT_EQ(MATCHTEXT_(EQUALS, nullptr, 0, "   ", 3), 1);
}

// ---- Numbers and dates --------------------------------------------------------------------------

struct NumberCase {
    int16_t type;
    // For BEGINSWITH the third number is not a limit but the divisor that strips the wild digits
    // from both sides.
    double value, criterion, upper;
    bool matches;
};

std::ostream& operator<<(std::ostream& os, const NumberCase& c) {
    // Fixed notation keeps long numbers whole: by default the stream would print 5551234567 as
    // 5.55123e+09.
    return os << "type " << c.type << " " << std::fixed << c.value << " against " << c.criterion << ".."
              << c.upper;
}

// BEGINSWITH drops the wild digits: 5551234567 over 1e7 gives 555, as does 5550000000, while
// 5560000000 gives 556; 1234 over 1 stays 1234 and is not 123. ENDSWITH compares as many last
// digits as the criterion has: 4567 has four, so 5551234567 matches and 567 does not. A criterion
// of 0 counts as one digit, which 5551234560 ends with and 5551234561 does not.
constexpr NumberCase number_cases[] = {
    {EQUALS, 100, 100, 0, true},
    {EQUALS, 100.01, 100, 0, false},
    {NOTEQUALS, 100.01, 100, 0, true},
    {NOTEQUALS, 100, 100, 0, false},
    {MORETHAN, 1000.01, 1000, 0, true},
    {MORETHAN, 1000, 1000, 0, false},
    {LESSTHAN, 999.99, 1000, 0, true},
    {LESSTHAN, 1000, 1000, 0, false},
    {MOREOREQUAL, 1000, 1000, 0, true},
    {MOREOREQUAL, 999.99, 1000, 0, false},
    {LESSOREQUAL, 1000, 1000, 0, true},
    {LESSOREQUAL, 1000.01, 1000, 0, false},
    {INSIDERANGE, 100, 100, 200, true},  // both bounds included
    {INSIDERANGE, 200, 100, 200, true},
    {INSIDERANGE, 150, 100, 200, true},
    {INSIDERANGE, 99.99, 100, 200, false},
    {INSIDERANGE, 200.01, 100, 200, false},
    {OUTSIDERANGE, 100, 100, 200, false},  // and both excluded
    {OUTSIDERANGE, 200, 100, 200, false},
    {OUTSIDERANGE, 99.99, 100, 200, true},
    {OUTSIDERANGE, 200.01, 100, 200, true},
    {BEGINSWITH, 5551234567, 5550000000, 1e7, true},  // the trailing zeros are wild digits
    {BEGINSWITH, 5559999999, 5550000000, 1e7, true},
    {BEGINSWITH, 5560000000, 5550000000, 1e7, false},
    {BEGINSWITH, 5549999999, 5550000000, 1e7, false},
    {BEGINSWITH, 512, 500, 100, true},
    {BEGINSWITH, 600, 500, 100, false},
    {BEGINSWITH, 123, 123, 1, true},
    {BEGINSWITH, 1234, 123, 1, false},
    {BEGINSWITH, 7, 7, 0, true},  // a divisor of 0 counts as 1
    {BEGINSWITH, 8, 7, 0, false},
    {ENDSWITH, 5551234567, 4567, 0, true},
    {ENDSWITH, 4567, 4567, 0, true},
    {ENDSWITH, 5551234568, 4567, 0, false},
    {ENDSWITH, 567, 4567, 0, false},  // fewer digits than the sample
    {ENDSWITH, 5551230567, 567, 0, true},
    {ENDSWITH, 5551234560, 0, 0, true},
    {ENDSWITH, 5551234561, 0, 0, false},
    {EQUALS, 1, 1, 0, true},  // the retired box
    {EQUALS, 0, 1, 0, false},
    {NOTEQUALS, 0, 1, 0, true},
    {IGNOREFIELD, 1, 2, 3, true},
    {CANCELLED, 1, 2, 3, true},
    {18, 1, 2, 3, true},
};

class NumberEngine : public testing::TestWithParam<NumberCase> {};

TEST_P(NumberEngine, Matches) {
    const NumberCase& c = GetParam();
    EXPECT_EQ(MATCHNUMBER_(c.type, &c.value, &c.criterion, &c.upper), c.matches);
}

INSTANTIATE_TEST_SUITE_P(Table, NumberEngine, testing::ValuesIn(number_cases));

struct DateCase {
    int16_t type;
    int32_t value, criterion;
    bool matches;
};

class DateEngine : public testing::TestWithParam<DateCase> {};

TEST_P(DateEngine, Matches) {
    const DateCase& c = GetParam();
    // MATCHNUMBER_ reads doubles, so the int32_t day numbers are converted before their addresses
    // are taken. The types in this table do not use the upper limit, so it may be null.
    double v = c.value, s = c.criterion;
    EXPECT_EQ(MATCHNUMBER_(c.type, &v, &s, nullptr), c.matches)
        << c.type << " " << c.value << " " << c.criterion;
}

const int32_t sample = rt::date(15, 3, 1980);

// For the date part types, a matching row need share no more than the parts compared: EQMTH takes
// 2 March 1975 against 15 March 1980. EQDAY refuses 14 March 1980 although month and year are
// equal. The two leap days match because EQMTHDAY ignores the year. Day number 0 differs from a
// real date but still equals another 0.
INSTANTIATE_TEST_SUITE_P(Table, DateEngine,
                         testing::ValuesIn(std::vector<DateCase>{
                             {EQMTH, rt::date(2, 3, 1975), sample, true},
                             {EQMTH, rt::date(15, 4, 1980), sample, false},
                             {EQDAY, rt::date(15, 1, 1990), sample, true},
                             {EQDAY, rt::date(14, 3, 1980), sample, false},
                             {EQYEAR, rt::date(1, 1, 1980), sample, true},
                             {EQYEAR, rt::date(31, 12, 1979), sample, false},
                             {EQMTHDAY, rt::date(15, 3, 2001), sample, true},
                             {EQMTHDAY, rt::date(16, 3, 1980), sample, false},
                             {EQMTHDAY, rt::date(15, 4, 1980), sample, false},
                             {EQMTHDAY, rt::date(29, 2, 1996), rt::date(29, 2, 2000), true},
                             {EQYRMTH, rt::date(1, 3, 1980), sample, true},
                             {EQYRMTH, rt::date(15, 3, 1981), sample, false},
                             {EQYRMTH, rt::date(15, 2, 1980), sample, false},
                             {EQMTH, 0, sample, false},  // no date has no month
                             {EQMTH, 0, 0, true},
                             {LESSTHAN, rt::date(14, 3, 1980), sample, true},
                         }));

TEST(DateEngine, RangesTakeTheUpperLimit) {
    double from = rt::date(1, 1, 1970), to = rt::date(31, 12, 1989);
    // Each bound and the day just beyond it are tried, so an error of one day at either end shows;
    // OUTSIDERANGE must give the exact opposite. The first entry spells out std::pair, from which
    // the type of the others is deduced.
    for (auto [day, inside] : {std::pair{rt::date(1, 1, 1970), true},
                               {rt::date(31, 12, 1989), true},
                               {rt::date(31, 12, 1969), false},
                               {rt::date(1, 1, 1990), false}}) {
        double v = day;
        EXPECT_EQ(MATCHNUMBER_(INSIDERANGE, &v, &from, &to), inside) << day;
        EXPECT_EQ(MATCHNUMBER_(OUTSIDERANGE, &v, &from, &to), !inside) << day;
    }
}

TEST(DateEngine, DayNumbersAreRoundedToTheNearestDay) {
    // The value late rounds to the sample, 15 March, and matches; early rounds to 14 March and
    // does not. Cutting the fraction off would turn both into 14 March.
    double late = sample - 0.4, early = sample - 0.6, s = sample;
    EXPECT_EQ(MATCHNUMBER_(EQMTHDAY, &late, &s, nullptr), 1);
    EXPECT_EQ(MATCHNUMBER_(EQMTHDAY, &early, &s, nullptr), 0);
}

// Every day of three centuries has the month, day and year the runtime's calendar gives it.
TEST(DateEngine, PartsAgreeWithTheRuntimesCalendar) {
    for (int32_t d = rt::date(1, 1, 1900); d <= rt::date(31, 12, 2199); ++d) {
        // The criteria are built to share the parts under test, whatever else differs: same_month
        // is the first of d's month, and same_day lies in January, which has 31 days and so can
        // take any day number. No month is longer than 31 days, so d + 31 is sure to fall in
        // another one: 31 January 2001 gives 3 March.
        double v = d, same_month = rt::date(1, rt::month_of(d), rt::year_of(d)),
               same_day = rt::date(rt::day_of(d), 1, 2000), next_month = d + 31;
        // ASSERT ends the test at the first wrong day; EXPECT could report a failure for each of
        // more than 100,000 days.
        ASSERT_EQ(MATCHNUMBER_(EQYRMTH, &v, &same_month, nullptr), 1) << d;
        ASSERT_EQ(MATCHNUMBER_(EQDAY, &v, &same_day, nullptr), 1) << d;
        ASSERT_EQ(MATCHNUMBER_(EQYRMTH, &v, &next_month, nullptr), 0) << d;
    }
}

TEST(NumberEngine, MissingRealsMatchRatherThanFail) {
    double v = 5, c = 7;
    // 5 lies outside a range that starts at 7, so the 1 comes from the missing limit. The last
    // check shows that a null the type has no use for changes nothing: EQUALS still finds 5 and 7
    // different.
    EXPECT_EQ(MATCHNUMBER_(INSIDERANGE, &v, &c, nullptr), 1);
    EXPECT_EQ(MATCHNUMBER_(EQUALS, nullptr, &c, nullptr), 1);
    EXPECT_EQ(MATCHNUMBER_(EQUALS, &v, &c, nullptr), 0);
}

TEST(Indicator, EveryMatchTypeHasItsSymbol) {
    // Indexed by match type. The loop reads MATCHTYPES entries, so a new match type needs its
    // entry here too.
    const uint8_t expected[] = {0,    0x3D, 0xB9, 0x3E, 0x3C, 0xB3, 0xA3, 0xAB, 0xE0,
                                0xAE, 0xAC, 0xD9, 0xDA, 'm',  'd',  'y',  'M',  'Y'};
    for (int16_t t = 0; t < MATCHTYPES; ++t) EXPECT_EQ(MATCHSYMBOL_(t), expected[t]) << t;
    EXPECT_EQ(MATCHSYMBOL_(CANCELLED), 0);
    // MATCHTYPES is the first number past the last type, the nearest one that a bounds check off
    // by one would let through.
    EXPECT_EQ(MATCHSYMBOL_(MATCHTYPES), 0);
}

}  // namespace
