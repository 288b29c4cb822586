// The name key and the state/city key in the order the search compares texts: a search that walks
// only a key's range finds exactly the customers a walk of the whole file finds, whatever Latin-1
// the names and states hold, and the browse lists them in that order. Through the real windows
// for the cases a user meets, and over random names, states and criteria below the windows.
#include <gtest/gtest.h>

#include <QString>
#include <QWidget>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "app/controls.h"
#include "app/kit.h"
#include "app/program.h"
#include "app/qbe_dialogs.h"
#include "runtime/app.h"
#include "runtime/testdriver.h"
#include "runtime/window/message.h"
#include "tests/app/customers.h"
#include "tests/scratch_dir.h"
#include "tests/sql_peek.h"

using namespace rt;

namespace {

using Names = std::vector<std::string>;

// The source's UTF-8 as the program holds it.
std::string Latin1(std::string_view utf8) {
    return to_latin1(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
}

std::vector<CustomerRow> Named(const Names& names) {
    std::vector<CustomerRow> rows;
    for (const std::string& n : names) rows.push_back({.last = Latin1(n)});
    return rows;
}

// ---- Through the windows ----------------------------------------------------------------------------

class SearchKeyOrderTest : public ::testing::Test {
  protected:
    void SetUp() override { InitModuleData(); }

    // A select from query mode with one criterion on the last name, typed as given; the last
    // names of the customers it tagged as the file holds them, or "none" when it found none.
    Names Select(const std::string& typed, int16_t type) {
        using namespace UPDATECUSTOMER_FORMWINDOW;
        ThreadId form = driver.start([] {
            RequestCode = RequestQuery;
            UPDATECUSTOMER();
        });
        driver.type(form, CUS_LNAME, Latin1(typed));
        if (type != qbe::BEGINSWITH) {  // what typing gives
            driver.widget(form, CUS_LNAME)->setFocus(Qt::TabFocusReason);
            driver.settle();
            driver.click(form, QBEHELP);
            driver.click(form, MatchTypeChoices[type]);
            driver.click(form, ASKMATCHTYPE_WINDOW::OKBUTTON);
        }
        driver.click(form, QBEWORK);
        driver.click(form, QBETASK_WINDOW::SELECTBUTTON);
        if (std::optional<test::Box> box = driver.box(form)) {
            EXPECT_EQ(box->text, "There are no matching records!");
            driver.answer(BUTTON_OK, form);
            driver.close(form);
            return {"none"};
        }
        EXPECT_TRUE(driver.finished(form));
        SqlPeek customers("CUSTOMER");
        customers.exec("attach 'TagFile_.TPS' as tags");
        return customers.column(
            "select LNAME from CUSTOMER where rowid in (select PTR from tags.TAGFILE) order by rowid");
    }

    ScratchDir dir;
    test::Driver driver;
};

TEST_F(SearchKeyOrderTest, ASearchOnTheNameKeyFindsAccentedAndPunctuatedNamesInEitherCase) {
    struct Case {
        Names customers;
        const char* typed;
        int16_t type;
        Names tagged;
    };
    const Case cases[] = {
        {{"Éclair", "éclair", "Zed"}, "écl", qbe::BEGINSWITH, {"Éclair", "éclair"}},
        {{"Éclair", "éclair", "Zed"}, "ÉCL", qbe::BEGINSWITH, {"Éclair", "éclair"}},
        {{"_under", "Abel", "Bob"}, "b", qbe::LESSTHAN, {"Abel"}},
        {{"_under", "Abel", "Bob"}, "b", qbe::MORETHAN, {"_under", "Bob"}},
        {{"Müller", "mÜLLER", "Muller"}, "müller", qbe::EQUALS, {"Müller", "mÜLLER"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ScratchDir own;  // files of this case alone
        AddCustomers(Named(c.customers));
        EXPECT_EQ(Select(c.typed, c.type), c.tagged);
    }
}

TEST_F(SearchKeyOrderTest, TheBrowseListsTheNamesInTheOrderTheSearchCompares) {
    AddCustomers(Named({"Zed", "_under", "éclair", "Abel", "bob", "Éclair", "10th"}));
    ThreadId browse = driver.start([] { BROWSECUSTOMERS(); });
    Names listed;
    for (int r = 1; r <= driver.rows(browse, BROWSECUSTOMERS_BROWSEWINDOW::LIST); ++r)
        listed.push_back(
            from_latin1(clip(driver.cell(browse, BROWSECUSTOMERS_BROWSEWINDOW::LIST, r, 2))).toStdString());
    // By the codes of the upper case: digits, letters, the underscore, accented capitals; equal
    // names by first name, then in the order they were added.
    EXPECT_EQ(listed, (Names{"10th", "Abel", "bob", "Zed", "_under", "éclair", "Éclair"}));
    driver.close(browse);
}

// ---- Random names, states and criteria ------------------------------------------------------------

constexpr int LastName = 2, State = 5;  // their fields in the customer file

struct Draw {
    std::mt19937 rng{15};
    int below(int n) { return int(rng() % unsigned(n)); }
    bool chance(int percent) { return below(100) < percent; }

    // Any character from the blank up, often one whose place the case, an accent or the
    // punctuation between the capitals and the small letters decides.
    char any() {
        static const char tricky[] = "aAeEzZ_`[^{~@09 \xE9\xC9\xE0\xC0\xFC\xDC\xDF\xFF\xF7\xD7";
        return chance(50) ? tricky[below(int(sizeof tricky) - 1)] : char(0x20 + below(0xE0));
    }
    std::string text(int max) {
        std::string s(std::size_t(below(max + 1)), ' ');
        for (char& c : s) c = any();
        return s;
    }
    // Letters in either case, at random.
    std::string recased(std::string s) {
        for (char& c : s) {
            auto small = char(uint8_t(c) + 0x20);
            if (chance(50)) c = chance(50) ? upper(c) : upper(small) == c && small != c ? small : c;
        }
        return s;
    }
    // A value from a few beginnings that many share, cased at random; with leading blanks only
    // when `blanks` allows them.
    std::string value(const Names& stems, int size, bool blanks) {
        std::string s =
            chance(15) ? text(size) : recased(stems[std::size_t(below(int(stems.size())))]) + text(size);
        s.resize(std::min<std::size_t>(s.size(), std::size_t(size)));
        if (!blanks)
            s.erase(0, std::min(s.find_first_not_of(' '), s.size()));
        else if (chance(5))
            s = (" " + s).substr(0, std::size_t(size));
        return s;
    }
    // A sample the user might type: a piece of a stored value in another case, or anything.
    std::string sample(const Names& values, int size) {
        if (chance(20)) return text(size);
        const std::string& v = values[std::size_t(below(int(values.size())))];
        std::string piece = v.substr(0, std::size_t(1 + below(size)));
        if (chance(20) && !v.empty())
            piece = v.substr(std::size_t(below(int(v.size()))), std::size_t(1 + below(3)));
        return recased(piece);
    }
};

// One criterion on the last name or the state, as query mode compiles it from the typed sample.
Criterion Compile(int control, int field, int16_t type, const std::string& typed, const std::string& limit) {
    const Field& f = CUSTOMER.def().fields[std::size_t(field)];
    std::string sample(f.size, ' ');
    sample.replace(0, std::min(typed.size(), sample.size()), typed.substr(0, sample.size()));
    return {control, field, qbe::STRING, type, upper(sample), limit};
}

class SearchKeyOrderRandomTest : public ::testing::Test {
  protected:
    void SetUp() override { InitModuleData(); }

    // A new file for the next rounds: `count` customers whose last names and states come from a
    // few beginnings each.
    void Fill(int count, bool blanks) {
        OPENORCREATE(CUSTOMER);
        CUSTOMER.empty();
        CUSTOMER.close();
        Names name_stems, state_stems;
        for (int i = 0; i < 10; ++i) name_stems.push_back(draw.text(3));
        for (int i = 0; i < 6; ++i) state_stems.push_back(draw.text(2));
        std::vector<CustomerRow> rows;
        for (int i = 0; i < count; ++i)
            rows.push_back({.last = draw.value(name_stems, 20, blanks),
                            .first = draw.text(15),
                            .city = draw.text(20),
                            .state = draw.value(state_stems, 2, blanks)});
        AddCustomers(rows);
        names.clear();
        states.clear();
        for (const CustomerRow& r : rows) {
            names.push_back(r.last);
            states.push_back(r.state);
        }
        OPENORCREATE(CUSTOMER);
    }

    // The search's walk: the name key, else the state/city key, bounded by its criterion where
    // the criterion allows, else the whole file; each record read is tested, the key-bounding
    // criterion first, whose first failure ends the walk. With `filtered`, through the filters
    // the search gives the file, the end of the key's range among them.
    std::vector<int32_t> KeyBounded(const Criteria& criteria, uint8_t& keyfield, bool filtered) {
        clear_record(&CUS, CUSTOMER.def().fields);
        CUS.LNAME = typed[0];
        CUS.STATE = typed[1];
        keyfield = 0;
        if (!SETQBEKEY_(CUSTOMER, CUS.NAMEKEY, type[0], UPDATECUSTOMER_FORMWINDOW::CUS_LNAME,
                        CUSTOMER.field("LNAME"), keyfield) &&
            !SETQBEKEY_(CUSTOMER, CUS.STATECITYKEY, type[1], UPDATECUSTOMER_FORMWINDOW::CUS_STATE,
                        CUSTOMER.field("STATE"), keyfield))
            CUSTOMER.set_physical();
        const Criterion* key = criteria.of(keyfield);
        rt::RowTest test{{}, [](const rt::Row&) { return true; }};
        for (const Criterion& c : criteria.active) {
            test.fields.push_back(c.field);
            &c == key ? AddKeyBound(c, test.filters) : AddRowFilters(c, test.filters);
        }
        if (filtered) CUSTOMER.test_rows(&test);
        BufferRow row{CUSTOMER.def(), reinterpret_cast<const char*>(&CUS), CUS.COMMENTS.view()};
        std::vector<int32_t> found;
        for (CUSTOMER.next(); error_code() == 0; CUSTOMER.next()) {
            if (key && !QBEMATCHFIELD(*key, row)) break;
            if (QBEMATCHES(criteria, row, keyfield)) found.push_back(CUSTOMER.pointer());
        }
        CUSTOMER.test_rows(nullptr);
        std::sort(found.begin(), found.end());
        return found;
    }

    // Every record in record order, tested as the search tests a record.
    std::vector<int32_t> FullWalk(const Criteria& criteria) {
        BufferRow row{CUSTOMER.def(), reinterpret_cast<const char*>(&CUS), CUS.COMMENTS.view()};
        std::vector<int32_t> found;
        CUSTOMER.set_physical();
        for (CUSTOMER.next(); error_code() == 0; CUSTOMER.next())
            if (QBEMATCHES(criteria, row)) found.push_back(CUSTOMER.pointer());
        return found;
    }

    // Every record in record order through the C entry points, on work texts of 255.
    std::vector<int32_t> Engines(const Criteria& criteria) {
        auto work = [](std::string_view s) {
            std::string w(255, ' ');
            w.replace(0, std::min<std::size_t>(s.size(), 255), s.substr(0, 255));
            return w;
        };
        std::vector<int32_t> found;
        CUSTOMER.set_physical();
        for (CUSTOMER.next(); error_code() == 0; CUSTOMER.next()) {
            bool all = true;
            for (const Criterion& c : criteria.active) {
                const Field& f = CUSTOMER.def().fields[std::size_t(c.field)];
                std::string v = work({reinterpret_cast<const char*>(&CUS) + f.offset, f.size});
                std::string k = work(c.text), u = work(c.upper);
                all = all && MATCHSTRING_(c.type, v.data(), v.size(), k.data(), k.size(), u.data(), u.size());
            }
            if (all) found.push_back(CUSTOMER.pointer());
        }
        return found;
    }

    ScratchDir dir;
    Draw draw;
    Names names, states;
    int16_t type[2] = {};
    std::string typed[2], limit[2];
};

TEST_F(SearchKeyOrderRandomTest, AKeyBoundedSearchFindsWhatTheWholeFileWalkAndTheEnginesFind) {
    int bounded = 0, bounded_found = 0;
    std::vector<int> bounded_by_type(qbe::MATCHTYPES);
    for (int file = 0; file < 6; ++file) {
        Fill(200, file % 2 == 1);
        for (int round = 0; round < 150; ++round) {
            SCOPED_TRACE(testing::Message() << "file " << file << " round " << round);
            Criteria criteria;
            const int controls[2] = {UPDATECUSTOMER_FORMWINDOW::CUS_LNAME,
                                     UPDATECUSTOMER_FORMWINDOW::CUS_STATE},
                      fields[2] = {LastName, State};
            const Names* values[2] = {&names, &states};
            bool on_state = draw.chance(60), on_name = !on_state || draw.chance(40);
            for (int i = 0; i < 2; ++i) {
                type[i] = (i == 0 ? on_name : on_state) ? int16_t(1 + draw.below(12)) : int16_t(qbe::IGNOREFIELD);
                typed[i] = draw.sample(*values[i], i == 0 ? 20 : 2);
                limit[i] = draw.chance(70) ? draw.sample(*values[i], i == 0 ? 20 : 2) : typed[i] + "\xFF";
                if (type[i])
                    criteria.active.push_back(Compile(controls[i], fields[i], type[i], typed[i], limit[i]));
            }
            // On a window thread, as the search walks, so that a walk steps one statement.
            uint8_t keyfield = 0;
            std::vector<int32_t> key_bounded, filtered, whole, engines;
            rt::run_on_window_thread([&] {
                key_bounded = KeyBounded(criteria, keyfield, false);
                filtered = KeyBounded(criteria, keyfield, true);
                whole = FullWalk(criteria);
                engines = Engines(criteria);
                return 0;
            });
            ASSERT_EQ(key_bounded, whole)
                << "last name " << type[0] << " '" << typed[0] << "'..'" << limit[0] << "', state " << type[1]
                << " '" << typed[1] << "'..'" << limit[1] << "', bounded by " << int(keyfield);
            ASSERT_EQ(filtered, whole);
            ASSERT_EQ(whole, engines);
            if (keyfield) {
                ++bounded;
                bounded_found += !whole.empty();
                ++bounded_by_type[std::size_t(
                    type[keyfield == UPDATECUSTOMER_FORMWINDOW::CUS_LNAME ? 0 : 1])];
            }
        }
    }
    // The walks that a key bounds are many, most of them find something, and every match type
    // that bounds a walk came up.
    EXPECT_GT(bounded, 200);
    EXPECT_GT(bounded_found, bounded / 2);
    for (int16_t t : {qbe::EQUALS, qbe::INSIDERANGE, qbe::BEGINSWITH, qbe::LESSTHAN, qbe::LESSOREQUAL})
        EXPECT_GT(bounded_by_type[std::size_t(t)], 20) << t;
}

}  // namespace
