// The engines inside the driver's walk against the engines in C++: on a randomized file of
// customer-like records and randomized criteria of every match type on every field kind, a walk
// through a row test that calls qbe::match_* on what the driver hands it, behind the filters the
// search gives the driver for those criteria (in SQLite's step, or in the server's WHERE when
// VQ_DATABASE names one), returns exactly the records that a plain walk keeps when it calls the C
// entry points on work copies of the record buffer: the filters never drop a record the engines
// keep, and the server sends fewer rows than the plain walks read: where it reads a text as Row
// does (the text comparisons and ranges) and for a date's parts, exactly the records the engines keep. Some
// records hold what another tool may write where the program writes numbers and texts of its own: NULLs,
// texts in number columns (SQLite only), numbers too large for the field, values between two of its steps,
// characters beyond Latin-1, LIKE's wild cards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "app/qbe_dialogs.h"
#include "runtime/app.h"
#include "runtime/core/values.h"
#include "runtime/file/file.h"
#include "tests/scratch_dir.h"
#include "tests/sql_peek.h"
#include "v_qbe/match.h"
#include "v_qbe/v_qbe.h"

namespace {

#pragma pack(push, 1)
struct Client {
    rt::Str<20> LNAME;
    rt::Str<20> CITY;
    rt::Str<2> STATE;
    rt::Decimal<6, 0> PHONE;
    rt::Str<6> SEX;
    uint8_t RETIRED;
    int32_t BIRTHDAY;
    rt::Decimal<6, 2> SALES;
};
#pragma pack(pop)

enum { LNAME, CITY, STATE, PHONE, SEX, RETIRED, BIRTHDAY, SALES, FIELDS };
constexpr int MEMO = rt::Row::memo;

const rt::FileDef client_def{
    "CLIENT",
    "CLI",
    sizeof(Client),
    {
        {"LNAME", rt::Type::String, offsetof(Client, LNAME), 20},
        {"CITY", rt::Type::String, offsetof(Client, CITY), 20},
        {"STATE", rt::Type::String, offsetof(Client, STATE), 2},
        {"PHONE", rt::Type::Decimal, offsetof(Client, PHONE), 6, 0},
        {"SEX", rt::Type::String, offsetof(Client, SEX), 6},
        {"RETIRED", rt::Type::Byte, offsetof(Client, RETIRED), 1},
        {"BIRTHDAY", rt::Type::Date, offsetof(Client, BIRTHDAY), 4},
        {"SALES", rt::Type::Decimal, offsetof(Client, SALES), 6, 2},
    },
    {{"NAMEKEY", {LNAME, CITY}, false, true}},
    "COMMENTS",
    60,
};

// The kind of each field, the memo last, and the match types each kind takes.
const int kinds[FIELDS + 1] = {qbe::STRING, qbe::STRING, qbe::STRING, qbe::PICTURE, qbe::OPTION,
                               qbe::CHECK,  qbe::DATE,   qbe::NUMBER, qbe::TEXT};
std::vector<int16_t> types_of(int kind) {
    switch (kind) {
        case qbe::STRING:
            return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        case qbe::NUMBER:
            return {0, 1, 2, 3, 4, 5, 6, 7, 8};
        case qbe::PICTURE:
            return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        case qbe::DATE:
            return {0, 1, 2, 3, 4, 5, 6, 7, 8, 13, 14, 15, 16, 17};
        case qbe::TEXT:
            return {0, 1, 2, 9, 10, 11, 12};
        default:  // CHECK, OPTION
            return {0, 1, 2};
    }
}

struct Criterion {
    int field;  // MEMO for the memo
    int16_t type;
    std::string text, upper_text;  // texts, blank-padded to a work text as the search keeps them
    double number = 0, upper = 0;
};

struct Random {
    std::mt19937 rng{11};
    int below(int n) { return int(rng() % unsigned(n)); }
    bool chance(int percent) { return below(100) < percent; }

    // Mixed case, blanks and Latin-1 letters; sometimes leading blanks.
    std::string text(int max) {
        static const char letters[] = "aAbBnNoOsSmMtT \xE9\xC9\xFC\xDC\xDF\xFF\xE5%_?\\";
        std::string s(std::size_t(below(max + 1)), ' ');
        for (char& c : s) c = letters[below(int(sizeof letters) - 1)];
        if (chance(10)) s = "  " + s;
        return s.substr(0, std::size_t(max));
    }
    // A criterion text: a piece of a value or a text of its own, mostly upper-cased as the search
    // takes it from the user, sometimes with its small letters left.
    std::string criterion(const std::vector<std::string>& values) {
        std::string s = text(4);
        if (!chance(30)) {
            std::string v = values[std::size_t(below(int(values.size())))];
            std::size_t at = v.empty() ? 0 : std::size_t(below(int(v.size())));
            s = v.substr(chance(50) ? 0 : at, std::size_t(1 + below(4)));
        }
        if (chance(80)) s = rt::upper(s);
        return s;
    }
};

class SqlAgreement : public ::testing::Test {
  protected:
    ScratchDir scratch_;
    Client rec{};
    rt::Str<60> memo{};
    char name_[6] = {'C', 'L', 'I', 'E', 'N', 'T'};
    rt::File file{client_def, &rec, memo.b, rt::text_var(name_, sizeof name_)};
    Random random;
    std::vector<std::string> texts[FIELDS + 1];  // values of each text field, for criteria
    std::vector<double> numbers[FIELDS];         // and of each number field

    void SetUp() override {
        file.create();
        file.open();
        ASSERT_EQ(rt::error_code(), 0) << rt::error_text();
        const char* sexes[] = {"Male", "Female", "male", ""};
        const int64_t phones[] = {5551234000, 5550000000, 2125550100, 0, 5551234567};
        for (int i = 0; i < 300; ++i) {
            rec.LNAME = random.text(20);
            rec.CITY = random.text(12);
            rec.STATE = random.text(2);
            rec.PHONE.set(random.chance(50) ? phones[random.below(5)]
                                            : int64_t(random.rng() % 10000000000ull));
            rec.SEX = sexes[random.below(4)];
            rec.RETIRED = uint8_t(random.below(2));
            rec.BIRTHDAY = random.chance(10) ? 0 : 2430000 + random.below(30000);
            rec.SALES.set(int64_t(random.below(1000000)) - 300000);
            memo = random.chance(20) ? std::string() : random.text(30) + " son " + random.text(20);
            file.add();
            ASSERT_EQ(rt::error_code(), 0) << rt::error_text();
        }
        WriteAsAnotherToolMight();
        // The values as the buffer reads them, for criteria to take theirs.
        file.set_physical();
        for (file.next(); rt::error_code() == 0; file.next()) {
            for (int f : {LNAME, CITY, STATE, SEX})
                texts[f].push_back(rt::get_text(rt::field_var(&rec, client_def.fields[std::size_t(f)])));
            texts[FIELDS].push_back(std::string(memo.clipped()));
            for (int f : {PHONE, RETIRED, BIRTHDAY, SALES}) numbers[f].push_back(buffer_number(f));
        }
    }

    // The edits a server's typed columns take run there too.
    void WriteAsAnotherToolMight() {
        SqlPeek tool("CLIENT");
        struct Edit {
            const char* sql;
            bool on_server;
        };
        const Edit edits[] = {
            {"UPDATE CLIENT SET SALES = 999.996 WHERE rowid = 1", true},  // reads as 1000.00
            {"UPDATE CLIENT SET SALES = 1000.004 WHERE rowid = 2", true},
            {"UPDATE CLIENT SET SALES = -0.004 WHERE rowid = 3", true},
            {"UPDATE CLIENT SET SALES = NULL WHERE rowid % 29 = 4", true},
            {"UPDATE CLIENT SET SALES = '12abc' WHERE rowid = 5", false},
            {"UPDATE CLIENT SET SALES = 1e12, PHONE = -1e12 WHERE rowid = 6", true},  // beyond the fields: 0
            {"UPDATE CLIENT SET SALES = -1e12, PHONE = 1e15 WHERE rowid = 7", true},
            {"UPDATE CLIENT SET SALES = x'0102', PHONE = NULL WHERE rowid = 8", false},
            {"UPDATE CLIENT SET BIRTHDAY = 2440000.9, RETIRED = 300 WHERE rowid = 9", true},
            {"UPDATE CLIENT SET BIRTHDAY = -2440000.9, RETIRED = -1 WHERE rowid = 10", true},
            {"UPDATE CLIENT SET BIRTHDAY = 5e9, RETIRED = 'yes' WHERE rowid = 11", false},
            {"UPDATE CLIENT SET BIRTHDAY = NULL, RETIRED = NULL, PHONE = 5551234000.7 WHERE rowid % 31 = 12",
             true},
            {"UPDATE CLIENT SET BIRTHDAY = 'x', PHONE = '555' WHERE rowid = 13", false},
            // Beyond Latin-1, which the server's case-blind keys refuse.
            {"UPDATE CLIENT SET LNAME = 'S\u20acON', STATE = 12 WHERE rowid = 14", false},
            {"UPDATE CLIENT SET COMMENTS = 'son \u20ac ' || COMMENTS WHERE rowid % 23 = 14", true},
            {"UPDATE CLIENT SET STATE = NULL, SEX = 'SON\u00e9' WHERE rowid = 15", true},
            {"UPDATE CLIENT SET LNAME = 'a%b_c\\d', COMMENTS = 'x_y%z\\son' WHERE rowid = 16", true},
            {"UPDATE CLIENT SET LNAME = 'abc%', COMMENTS = NULL WHERE rowid = 17", true},
            {"UPDATE CLIENT SET STATE = 'toolong', SEX = 42 WHERE rowid = 18", true},
            {"UPDATE CLIENT SET STATE = 'S\u20ac', SEX = 'son i\u0307' WHERE rowid = 19", true},
            {"UPDATE CLIENT SET CITY = 'SO\u00dfN', SEX = 'I\u0131' WHERE rowid = 20", true},
        };
        for (const Edit& e : edits)
            if (e.on_server || !on_server()) {
                EXPECT_EQ(tool.exec(e.sql), SQLITE_OK) << e.sql;
            }
    }

    double buffer_number(int field) {
        const rt::Field& f = client_def.fields[std::size_t(field)];
        return double(rt::get_scaled(rt::field_var(&rec, f))) / double(rt::pow10(f.places));
    }

    Criterion make(int field) {
        std::vector<int16_t> types = types_of(kinds[field == MEMO ? FIELDS : field]);
        return make(field, types[std::size_t(random.below(int(types.size())))]);
    }
    Criterion make(int field, int16_t type) {
        int kind = kinds[field == MEMO ? FIELDS : field];
        Criterion c{field, type, {}, {}};
        if (kind == qbe::STRING || kind == qbe::OPTION || kind == qbe::TEXT) {
            const auto& values = texts[field == MEMO ? FIELDS : field];
            c.text = random.criterion(values);
            c.upper_text = random.chance(50) ? random.criterion(values) : c.text + "\xFF";
            return c;
        }
        switch (field) {
            case PHONE: {
                const double samples[] = {5551234000, 5550000000, 2125550100, 4567, 0};
                c.number = samples[random.below(5)];
                const double divisors[] = {1, 1000, 1e6, 0};
                c.upper =
                    c.type == qbe::BEGINSWITH ? divisors[random.below(4)] : c.number + random.below(4) * 1e9;
                break;
            }
            case RETIRED:
                c.number = random.below(2);
                break;
            case BIRTHDAY:
                c.number = random.chance(10) ? 0 : 2430000 + random.below(30000);
                c.upper = c.number + random.below(8000);
                break;
            default:  // SALES, in cents
                c.number = (random.below(1000000) - 300000) / 100.0;
                c.upper = c.number + random.below(500000) / 100.0;
        }
        // Often a value a record holds, the edges of the filters' bounds.
        if (random.chance(40) && c.type != qbe::BEGINSWITH) {
            const auto& held = numbers[std::size_t(field)];
            c.number = held[std::size_t(random.below(int(held.size())))];
            if (random.chance(50)) c.upper = held[std::size_t(random.below(int(held.size())))];
        }
        return c;
    }

    // The C++ side: the C entry points on work texts of 255 as the search keeps them, with a
    // work copy of the field as the value.
    bool matches_buffer(const Criterion& c) {
        auto work = [](std::string_view s) {
            std::string w(255, ' ');
            w.replace(0, std::min(s.size(), w.size()), s);
            return w;
        };
        std::string crit = work(c.text), upper = work(c.upper_text);
        if (c.field == MEMO) return MATCHTEXT_(c.type, memo.b, sizeof memo.b, crit.data(), crit.size());
        const rt::Field& f = client_def.fields[std::size_t(c.field)];
        rt::Var v = rt::field_var(&rec, f);
        if (f.type == rt::Type::String) {
            std::string value(static_cast<char*>(v.p), f.size);
            return MATCHSTRING_(c.type, value.data(), value.size(), crit.data(), crit.size(), upper.data(),
                                upper.size());
        }
        double value = double(rt::get_scaled(v)) / double(rt::pow10(f.places));
        return MATCHNUMBER_(c.type, &value, &c.number, &c.upper);
    }

    // The search's filters for the criterion.
    static void add_filters(const Criterion& c, std::vector<rt::RowFilter>& filters) {
        ::Criterion compiled;
        compiled.field = c.field;
        compiled.kind = uint8_t(kinds[c.field == MEMO ? FIELDS : c.field]);
        compiled.type = c.type;
        compiled.text = c.text;
        compiled.upper = c.upper_text;
        compiled.number = c.number;
        compiled.upper_number = c.upper;
        AddRowFilters(compiled, filters);
        AddKeyBound(compiled, filters);  // the search's for the name key's, a filter like the others
    }

    // Whether the server's filters for the criterion keep exactly the records it matches: the
    // text comparisons and a date's parts, which the server reads as Row does (the bounds keep
    // a unit's room, Contains and EndsWith a superset, and the numbers a field cannot hold stay).
    static bool exact_on_server(const Criterion& c) {
        static const std::vector<int16_t> texts = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12},
                                          memos = {0, 1, 2, 9, 12}, dates = {0, 13, 14, 15, 16, 17};
        const auto& exact = c.field == MEMO ? memos : c.field == BIRTHDAY ? dates : texts;
        bool text = c.field == MEMO || client_def.fields[std::size_t(c.field)].type == rt::Type::String;
        return (text || c.field == BIRTHDAY) && std::count(exact.begin(), exact.end(), c.type);
    }

    // The SQL side: qbe::match_* on what the row hands over.
    static bool matches_row(const Criterion& c, const rt::Row& row) {
        if (c.field == MEMO) return qbe::match_text(c.type, row.text(MEMO), c.text);
        if (client_def.fields[std::size_t(c.field)].type == rt::Type::String)
            return qbe::match_string(c.type, row.text(c.field), c.text, c.upper_text);
        return qbe::match_number(c.type, row.number(c.field), c.number, c.upper);
    }

    // The records a criterion of every match type keeps, by the engines on the buffer and through
    // the filters on the driver, and the rows the driver received and tested for the second.
    struct Outcome {
        std::vector<int32_t> want, got;
        int64_t received = 0, tested = 0;
        int dropped = 0;
    };
    Outcome walk_both(const std::vector<Criterion>& criteria, int round) {
        rt::RowTest test;
        for (const Criterion& c : criteria) {
            test.fields.push_back(c.field);
            add_filters(c, test.filters);
        }
        test.test = [&](const rt::Row& row) {
            for (const Criterion& c : criteria)
                if (!matches_row(c, row)) return false;
            return true;
        };
        Outcome o;
        test.dropped = [&](const rt::Row&) {
            ++o.dropped;
            return false;
        };
        // Half the rounds read only the pointers, which leaves the buffer as it was.
        test.pointers_only = round % 4 >= 2;
        bool by_name = round % 2;
        auto start = [&] { by_name ? file.set(file.key(0)) : file.set_physical(); };

        // On a window thread, as the search runs, a walk steps one statement from page to page.
        auto walk = [&](const rt::RowTest* through, bool engines) {
            std::vector<int32_t> kept;
            rt::run_on_window_thread([&] {
                file.test_rows(through);
                start();
                for (file.next(); rt::error_code() == 0; file.next()) {
                    bool all = true;
                    for (const Criterion& c : criteria) all = all && (!engines || matches_buffer(c));
                    if (all) kept.push_back(file.pointer());
                }
                o.tested = file.rows_tested();
                return 0;
            });
            return kept;
        };
        int64_t received = rt::fpg::rows_received();
        o.want = walk(nullptr, true);
        plain_rows_ += rt::fpg::rows_received() - received;
        rec.LNAME = "untouched";
        received = rt::fpg::rows_received();
        o.got = walk(&test, false);
        o.received = rt::fpg::rows_received() - received;
        EXPECT_EQ(o.got, o.want);
        // SQLite runs the test or its filters on every record; the server sends only the records
        // its filters keep, and the walk tests each of them.
        if (on_server()) {
            EXPECT_EQ(o.tested, o.received);
            EXPECT_GE(o.received, int64_t(o.want.size()));
        } else {
            EXPECT_EQ(o.tested, 300);
            if (test.pointers_only) {
                EXPECT_EQ(rec.LNAME, "untouched");
            }
        }
        if (on_server() && std::all_of(criteria.begin(), criteria.end(), exact_on_server)) {
            EXPECT_EQ(o.received, int64_t(o.want.size()));
            ++exact_rounds_;
        }
        return o;
    }

    int64_t plain_rows_ = 0;
    int exact_rounds_ = 0;
};

TEST_F(SqlAgreement, AWalkThroughTheEnginesInSqlReturnsTheRecordsTheCEnginesKeep) {
    int nonempty = 0, partial = 0, filtered = 0;
    int64_t tested_rows = 0;  // received from the server
    std::vector<int> counts_by_type(qbe::MATCHTYPES);
    for (int round = 0; round < 400; ++round) {
        std::vector<Criterion> criteria;
        int n = 1 + random.below(3);
        for (int i = 0; i < n; ++i) {
            int field = random.below(FIELDS + 1);
            criteria.push_back(make(field == FIELDS ? MEMO : field));
            ++counts_by_type[std::size_t(criteria.back().type)];
        }
        SCOPED_TRACE(round);
        Outcome o = walk_both(criteria, round);
        if (HasFailure()) return;
        tested_rows += o.received;
        filtered += on_server() ? o.received < 300 : o.dropped > 0;
        nonempty += !o.want.empty();
        partial += !o.want.empty() && o.want.size() < 300;
    }
    // The criteria are neither all hopeless nor all trivial, and every match type came up.
    EXPECT_GT(partial, 100);
    EXPECT_GT(nonempty, partial);
    EXPECT_GT(filtered, 100);
    if (on_server()) {
        EXPECT_EQ(plain_rows_, 400 * 300);
        EXPECT_LT(tested_rows, plain_rows_);
        EXPECT_GT(exact_rounds_, 40);
        std::printf("rows received: %lld by the plain walks, %lld through the filters\n",
                    static_cast<long long>(plain_rows_), static_cast<long long>(tested_rows));
    }
    for (int type = 0; type < qbe::MATCHTYPES; ++type)
        EXPECT_GT(counts_by_type[std::size_t(type)], 2) << type;
}

// Every match type on every field kind that takes it, one criterion at a time: the server's
// filters hold each type, on one kind or another, to fewer rows than the file has.
TEST_F(SqlAgreement, EachMatchTypeHasAFilterTheServerHolds) {
    std::vector<int> narrowed(qbe::MATCHTYPES);
    int round = 0;
    for (int field = 0; field <= FIELDS; ++field) {
        int f = field == FIELDS ? MEMO : field;
        for (int16_t type : types_of(kinds[field])) {
            for (int sample = 0; sample < 3; ++sample) {
                SCOPED_TRACE(testing::Message() << "field " << f << " type " << type << " sample " << sample);
                Outcome o = walk_both({make(f, type)}, round++);
                if (HasFailure()) return;
                narrowed[std::size_t(type)] += o.received < 300;
            }
        }
    }
    if (!on_server()) return;
    for (int type = qbe::EQUALS; type < qbe::MATCHTYPES; ++type)
        EXPECT_GT(narrowed[std::size_t(type)], 0) << type;
}

}  // namespace
