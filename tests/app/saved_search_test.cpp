// Saved searches and the last search again, worked through the real windows: saving the criteria
// of query mode under a name, the list that opens, renames and deletes them, a saved search filled
// into the form exactly and finding what the typed one found, the last search after a restart,
// Clear, and saved rows that no longer fit the form.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/form_query.h"
#include "app/search_fields.h"
#include "app/search_store.h"
#include "tests/app/query_form.h"

using namespace rt;
using namespace UPDATECUSTOMER_FORMWINDOW;

namespace {

using Strings = std::vector<std::string>;
namespace List = UPDATECUSTOMER_SEARCHLISTWINDOW;
namespace Name = UPDATECUSTOMER_SEARCHNAMEWINDOW;

class SavedSearchTest : public QueryFormTest {
  protected:
    void SetUp() override {
        QueryFormTest::SetUp();
        Add(KnownCustomers);
    }

    // Sa&ve Search... under `name`.
    void SaveAs(const std::string& name) {
        driver.click(form, SAVESEARCH);
        ASSERT_EQ(driver.title(form), "Save Search");
        driver.type(form, Name::SEARCHNAME, name);
        driver.click(form, Name::SEARCHNAME_OK);
    }
    // &Open Search..., leaving the list open.
    void OpenList() {
        driver.click(form, OPENSEARCH);
        ASSERT_EQ(driver.title(form), "Open Search");
    }
    std::string Cell(int row, int column) { return driver.cell(form, List::SEARCHLIST, row, column); }
    // The search in the list's row, opened into the form.
    void OpenRow(int row) {
        OpenList();
        driver.click_row(form, List::SEARCHLIST, row);
        driver.click(form, List::SEARCHLIST_OPEN);
    }
    // A range's upper limit typed into its dialog.
    void Upper(const std::string& upper) {
        ASSERT_EQ(driver.title(form), "Enter Upper Limit");
        driver.type(form, GETUPPERLIMIT_WINDOW::LOC_UPPER, upper);
        driver.click(form, GETUPPERLIMIT_WINDOW::OKBUTTON);
    }
    std::string Rows(const std::string& sql) { return SqlPeek(SearchStoreName).rows(sql); }

    // What a person sees of every search field: its text and its indicator.
    Strings Seen() {
        Strings out;
        for (const SearchField& s : SearchFields)
            out.push_back(Shown(s.control) + "|" + Indicator(s.control).toStdString());
        return out;
    }
    Strings Tags() {
        Strings t = Tagged();
        NEWTAG_(1);
        return t;
    }
};

TEST_F(SavedSearchTest, SavedListedOpenedRenamedAndDeleted) {
    Query();
    for (int b : {SAVESEARCH, OPENSEARCH, CLEARSEARCH}) EXPECT_TRUE(driver.visible(form, b)) << b;
    driver.type(form, CUS_LNAME, "smi");
    driver.type(form, CUS_SALES, "1000");
    ChooseType(CUS_SALES, qbe::MORETHAN);
    SaveAs("  Big Smiths ");  // the blanks around a name go
    EXPECT_EQ(Rows("select NAME, TASK from SEARCH"), "Big Smiths|edit;");
    EXPECT_EQ(Rows("select FIELD, MATCH, VALUE, UPPER from CRITERION order by PLACE"),
              "LNAME|begins with|smi|;SALES|more than|1000.00|;");

    driver.click(form, CLEARSEARCH);
    EXPECT_EQ(Shown(CUS_LNAME), "");
    EXPECT_EQ(Indicator(CUS_SALES), "");

    OpenList();
    EXPECT_EQ(Cell(1, 1), "Big Smiths");
    EXPECT_EQ(Cell(1, 2), "Last Name begins with smi; Sales more than 1,000.00");
    driver.click(form, List::SEARCHLIST_OPEN);
    EXPECT_EQ(Shown(ACTIONMESSAGE), "Enter Search Criteria");  // back in query mode
    EXPECT_EQ(Shown(CUS_LNAME), "smi");                        // as typed
    EXPECT_EQ(Indicator(CUS_LNAME), Glyph(qbe::BEGINSWITH));
    EXPECT_EQ(Indicator(CUS_SALES), Glyph(qbe::MORETHAN));

    // A second search of the same name asks before it replaces the first.
    driver.type(form, CUS_CITY, "oak");
    driver.click(form, SAVESEARCH);
    EXPECT_EQ(driver.text(form, Name::SEARCHNAME), "Big Smiths");  // the one opened is offered
    driver.click(form, Name::SEARCHNAME_OK);
    ExpectBox("Replace the saved search \"Big Smiths\"?", BUTTON_NO);
    EXPECT_EQ(Rows("select count(*) from CRITERION"), "2;");
    SaveAs("Oak Smiths");

    OpenList();
    EXPECT_EQ(Cell(2, 1), "Oak Smiths");
    driver.click_row(form, List::SEARCHLIST, 1);
    driver.click(form, List::SEARCHLIST_RENAME);
    ASSERT_EQ(driver.title(form), "Rename Search");
    driver.type(form, Name::SEARCHNAME, "Oak Smiths");  // taken
    driver.click(form, Name::SEARCHNAME_OK);
    ExpectBox("The search cannot be renamed: A search named \"Oak Smiths\" is saved already");
    driver.click(form, List::SEARCHLIST_RENAME);
    driver.type(form, Name::SEARCHNAME, "Smiths over 1000");
    driver.click(form, Name::SEARCHNAME_OK);
    EXPECT_EQ(Cell(2, 1), "Smiths over 1000");
    EXPECT_EQ(Rows("select SEARCH, count(*) from CRITERION group by SEARCH order by 1"),
              "Oak Smiths|3;Smiths over 1000|2;");

    driver.click_row(form, List::SEARCHLIST, 1);
    driver.click(form, List::SEARCHLIST_DELETE);
    ExpectBox("Delete the saved search \"Oak Smiths\"?", BUTTON_YES);
    EXPECT_EQ(Cell(1, 1), "Smiths over 1000");
    EXPECT_EQ(driver.rows(form, List::SEARCHLIST), 1);
    driver.click(form, List::SEARCHLIST_DELETE);
    ExpectBox("Delete the saved search \"Smiths over 1000\"?", BUTTON_YES);
    EXPECT_EQ(Shown(ACTIONMESSAGE), "Enter Search Criteria");  // nothing left to list
    EXPECT_EQ(Rows("select count(*) from SEARCH where NAME <> ''; select count(*) from CRITERION"), "0;0;");
    driver.click(form, OPENSEARCH);
    ExpectBox("No search has been saved yet.");
}

// More searches than the list shows: it pages through them, and the one highlighted is opened.
TEST_F(SavedSearchTest, TheListPagesThroughMoreSearchesThanItShows) {
    std::string error;
    for (char c = 'a'; c <= 't'; ++c)
        ASSERT_TRUE(StoreSearch(
            {std::string("search ") + c, "edit", {{"CITY", "equals", std::string(1, c), ""}}}, &error));
    Query();
    OpenList();
    int shown = driver.rows(form, List::SEARCHLIST);
    ASSERT_LT(shown, 20);
    EXPECT_EQ(Cell(1, 1), "search a");
    driver.key(form, List::SEARCHLIST, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(Cell(driver.win(form).choice(List::SEARCHLIST), 1), "search t");
    EXPECT_EQ(driver.rows(form, List::SEARCHLIST), shown);
    driver.key(form, List::SEARCHLIST, Qt::Key_PageUp);
    driver.key(form, List::SEARCHLIST, Qt::Key_Up);
    std::string at = Cell(driver.win(form).choice(List::SEARCHLIST), 1);
    EXPECT_EQ(at, std::string("search ") + char('t' - shown - 1));
    driver.key(form, List::SEARCHLIST, Qt::Key_Return);  // Enter opens it, as a person expects
    EXPECT_EQ(Shown(CUS_CITY), std::string(1, at.back()));
}

// Each search typed as a person types it (every match type among them), saved, then run: the row
// keeps exactly what was typed (limits and the phone's divisor too); opened into an empty form, it shows the
// same and finds the same customers.
TEST_F(SavedSearchTest, ASavedSearchFillsTheFormExactlyAndFindsWhatTheTypedOneFound) {
    struct Typed {
        int field;
        const char* value;
        int16_t type;
        const char* upper = nullptr;
    };
    struct Case {
        std::vector<Typed> typed;
        const char* rows;  // FIELD|MATCH|VALUE|UPPER; ...
        Strings found;
    };
    const Case cases[] = {
        {{{CUS_LNAME, "b", qbe::INSIDERANGE, "d"}}, "LNAME|inside range|b|d;", {"2"}},
        {{{CUS_FNAME, "eve", qbe::NOTEQUALS}}, "FNAME|does not equal|eve|;", {"1", "3", "4", "5", "6"}},
        {{{CUS_CITY, "oak", qbe::BEGINSWITH}}, "CITY|begins with|oak|;", {"3", "6"}},
        {{{CUS_CITY, "oak", qbe::CONTAINS}}, "CITY|contains|oak|;", {"3", "4", "6"}},
        {{{CUS_SALES, "200", qbe::MORETHAN}}, "SALES|more than|200.00|;", {"2", "3", "5"}},
        {{{CUS_SALES, "100", qbe::LESSTHAN}}, "SALES|less than|100.00|;", {"6"}},
        {{{CUS_SALES, "200", qbe::MOREOREQUAL}},
         "SALES|more than or equal to|200.00|;",
         {"2", "3", "4", "5"}},
        {{{CUS_PHONE, "5125551234", qbe::EQUALS}}, "PHONE|equals|5125551234|;", {"5"}},
        {{{CUS_BIRTHDAY, "2000-01-15", qbe::EQDAY}}, "BIRTHDAY|on the day of|2000-01-15|;", {"1"}},
        {{{CUS_BIRTHDAY, "1999-03-30", qbe::EQMTHDAY}},
         "BIRTHDAY|on the month and day of|1999-03-30|;",
         {"6"}},
        {{{CUS_BIRTHDAY, "1980-03-01", qbe::EQYRMTH}},
         "BIRTHDAY|in the year and month of|1980-03-01|;",
         {"1", "4"}},
        {{{CUS_LNAME, "d", qbe::OUTSIDERANGE, "j"}, {CUS_FNAME, "n", qbe::ENDSWITH}},
         "LNAME|outside range|d|j;FNAME|ends with|n|;",
         {"1", "3"}},
        {{{CUS_SALES, "200", qbe::INSIDERANGE, "500.00"}},
         "SALES|inside range|200.00|500.00;",
         {"2", "3", "4"}},
        {{{CUS_PHONE, "5105550000", qbe::BEGINSWITH}}, "PHONE|begins with|5105550000|10000;", {"3", "6"}},
        {{{CUS_BIRTHDAY, "1980-03-20", qbe::EQMTH}},
         "BIRTHDAY|in the month of|1980-03-20|;",
         {"1", "4", "6"}},
        {{{CUS_BIRTHDAY, "1975-01-01", qbe::EQYEAR}}, "BIRTHDAY|in the year of|1975-01-01|;", {"3"}},
        {{{CUS_BIRTHDAY, "1970-01-01", qbe::LESSOREQUAL}},
         "BIRTHDAY|less than or equal to|1970-01-01|;",
         {"6"}},
        {{{CUS_COMMENTS, "oak", qbe::NOTCONTAINS}, {CUS_STATE, "ca", qbe::EQUALS}},
         "STATE|equals|ca|;COMMENTS|does not contain|oak|;",
         {"3", "4", "6"}},
        {{{CUS_RETIRED, nullptr, qbe::EQUALS}, {CUS_SEX, nullptr, qbe::EQUALS}},
         "SEX|equals|Female|;RETIRED|equals|1|;",
         {"3", "6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        std::string error;
        ASSERT_TRUE(DeleteSearch("case", &error)) << error;
        Query();
        driver.click(form, CLEARSEARCH);  // the last search of the case before
        for (const Typed& t : c.typed) {
            if (t.field == CUS_RETIRED)
                driver.click(form, CUS_RETIRED);
            else if (t.field == CUS_SEX)
                driver.click(form, CUS_SEX_RADIO2);
            else
                driver.type(form, t.field, t.value);
            if (Indicator(t.field) != Glyph(t.type)) ChooseType(t.field, t.type);
            if (t.upper) Upper(t.upper);
        }
        Strings typed = Seen();
        SaveAs("case");
        EXPECT_EQ(
            Rows("select FIELD, MATCH, VALUE, UPPER from CRITERION where SEARCH = 'case' order by PLACE"),
            c.rows);
        Begin(QBETASK_WINDOW::SELECTBUTTON);
        ASSERT_TRUE(driver.finished(form));
        Strings found_typed = Tags();
        EXPECT_EQ(found_typed, c.found);

        Query();
        driver.click(form, CLEARSEARCH);
        OpenRow(1);
        EXPECT_EQ(Seen(), typed);
        Begin(QBETASK_WINDOW::SELECTBUTTON);
        ASSERT_TRUE(driver.finished(form));
        EXPECT_EQ(Tags(), found_typed);
    }
}

// The last search comes back in the next query mode, also of a program started anew on the same
// folder, with its task offered first; Clear starts empty.
TEST_F(SavedSearchTest, TheLastSearchComesBackAfterARestart) {
    Query();
    driver.type(form, CUS_STATE, "ca");
    driver.type(form, CUS_SALES, "100");
    ChooseType(CUS_SALES, qbe::MOREOREQUAL);
    Begin(QBETASK_WINDOW::SELECTBUTTON);
    ASSERT_TRUE(driver.finished(form));
    EXPECT_EQ(Tags(), (Strings{"3", "4"}));
    EXPECT_EQ(Rows("select NAME, TASK from SEARCH"), "|select;");

    InitModuleData();  // as a new start of the program does
    Query();
    EXPECT_EQ(Shown(CUS_STATE), "ca");
    EXPECT_EQ(Indicator(CUS_STATE), Glyph(qbe::BEGINSWITH));
    EXPECT_EQ(Indicator(CUS_SALES), Glyph(qbe::MOREOREQUAL));
    EXPECT_EQ(Indicator(CUS_LNAME), "");
    driver.click(form, QBEWORK);
    EXPECT_EQ(driver.win(form).prop_int(QBETASK_WINDOW::SELECTBUTTON, PROP_DEFAULT), 1);
    driver.click(form, QBETASK_WINDOW::SELECTBUTTON);
    EXPECT_EQ(Tags(), (Strings{"3", "4"}));

    // A narrowing is kept as the search's task too, and offered first the next time.
    Tag({3, 4, 6});
    Query();
    Begin(QBETASK_WINDOW::NARROWBUTTON);
    EXPECT_EQ(Tags(), (Strings{"3", "4"}));
    EXPECT_EQ(Rows("select TASK from SEARCH where NAME = ''"), "narrow;");
    Tag({4});
    Query();
    driver.click(form, QBEWORK);
    EXPECT_EQ(driver.win(form).prop_int(QBETASK_WINDOW::NARROWBUTTON, PROP_DEFAULT), 1);
    driver.click(form, QBETASK_WINDOW::CANCELBUTTON);
    driver.close(form);

    Query();
    driver.click(form, CLEARSEARCH);
    for (const SearchField& s : SearchFields) EXPECT_EQ(Indicator(s.control), "") << s.label;
    EXPECT_EQ(Shown(CUS_STATE), "");
    driver.click(form, QBEWORK);
    ExpectBox("You must specify at least one search field!");
}

// Rows changed by hand, or by a version of the form with other fields: refused whole, with what
// does not fit, the form keeping what it showed.
TEST_F(SavedSearchTest, ASavedSearchThatNoLongerFitsTheFormIsRefusedWhole) {
    struct Case {
        SavedCriterion damaged;
        const char* task;
        const char* why;
    };
    const Case cases[] = {
        {{"NICKNAME", "equals", "BOB", ""}, "select", "the form has no field \"NICKNAME\""},
        {{"SALES", "begins with", "10.00", ""}, "select", "the field Sales cannot match by \"begins with\""},
        {{"SALES", "equals", "12.345", ""}, "select", "the value \"12.345\" does not fit the field Sales"},
        {{"BIRTHDAY", "equals", "1980-02-30", ""},
         "select",
         "the value \"1980-02-30\" does not fit the field Birthday"},
        {{"STATE", "equals", "CAL", ""}, "select", "the value \"CAL\" does not fit the field State"},
        {{"SEX", "equals", "Other", ""}, "select", "the value \"Other\" does not fit the field Sex"},
        {{"RETIRED", "equals", "2", ""}, "select", "the value \"2\" does not fit the field Retired"},
        {{"SALES", "inside range", "1.00", ""}, "select", "the limit \"\" does not fit the field Sales"},
        {{"PHONE", "begins with", "5105550000", "300"},
         "select",
         "the limit \"300\" does not fit the field Phone"},
        {{"CITY", "equals", "OAK", "Z"}, "select", "the field City has a limit it cannot use"},
        {{"CITY", "equals", "OAK", ""}, "tidy up", "its task \"tidy up\" is none the search offers"},
    };
    Query();
    driver.type(form, CUS_ZIP, "9");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::string error;
        // A good criterion before the damaged one: nothing of it may reach the form either.
        ASSERT_TRUE(StoreSearch({"bad", c.task, {{"LNAME", "equals", "SMITH", ""}, c.damaged}}, &error))
            << error;
        OpenRow(1);
        ExpectBox("The saved search \"bad\" cannot be opened: " + std::string(c.why) + ".");
        EXPECT_EQ(Shown(CUS_LNAME), "");
        EXPECT_EQ(Indicator(CUS_LNAME), "");
        EXPECT_EQ(Shown(CUS_ZIP), "9");
        EXPECT_EQ(Indicator(CUS_ZIP), Glyph(qbe::BEGINSWITH));
    }
    driver.close(form);

    // A damaged last search leaves query mode empty and says why.
    std::string error;
    ASSERT_TRUE(StoreSearch({"", "select", {{"LNAME", "sounds like", "SMITH", ""}}}, &error)) << error;
    Query();
    ExpectBox("The last search cannot be filled in: the field Last Name cannot match by \"sounds like\".");
    EXPECT_EQ(Indicator(CUS_LNAME), "");
}

// The store on its own: a folder without it holds no search, and what it keeps comes back byte
// for byte, quotes and SQL's own words among it.
TEST(SearchStoreTest, KeepsTextsAsTheyAreAndReadsNothingFromAFolderWithoutIt) {
    ScratchDir dir;
    std::vector<SavedSearch> all{{"x", "", {}}};
    std::string error;
    EXPECT_TRUE(ListSearches(all, &error)) << error;
    EXPECT_TRUE(all.empty());
    EXPECT_FALSE(LoadSearch("x", &error));
    EXPECT_EQ(error, "");
    EXPECT_FALSE(std::filesystem::exists(SearchStoreName));  // reading makes nothing
    SavedSearch s{"Café, \"quoted\"", "select", {{"LNAME", "equals", "É'; drop table SEARCH; --", ""}}};
    ASSERT_TRUE(StoreSearch(s, &error)) << error;
    EXPECT_EQ(LoadSearch(s.name, &error), s);
    ASSERT_TRUE(ListSearches(all, &error)) << error;
    EXPECT_EQ(all, std::vector<SavedSearch>{s});
}

}  // namespace
