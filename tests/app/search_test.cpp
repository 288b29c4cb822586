// The search by example, worked through the real windows: query mode of the customer form with its
// indicators and Search Type, and the search run that edits, selects or unselects the customers it
// finds, on a small file of known customers and on big ones made on the spot.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "app/controls.h"
#include "app/form_query.h"
#include "app/kit.h"
#include "app/program.h"
#include "app/qbe_dialogs.h"
#include "runtime/testdriver.h"
#include "runtime/window/message.h"
#include "tests/app/customers.h"
#include "tests/app/query_form.h"
#include "tests/scratch_dir.h"
#include "tests/small_disk.h"
#include "tests/sql_peek.h"
#include "v_taglib/tagfiles.h"
#include "v_taglib/v_taglib.h"

using namespace rt;
using namespace UPDATECUSTOMER_FORMWINDOW;

namespace {

class SearchTest : public QueryFormTest {
  protected:
    // `count` customers of last names "A1000000", "Z1000001" ..., every `every`-th of them named
    // `name` instead, in the middle of the name order.
    void AddMany(int count, int every = 0, const char* name = "SMITH") {
        std::vector<CustomerRow> many;
        for (int i = 0; i < count; ++i) {
            std::string last =
                every && i % every == 0 ? name : (i % 2 ? "Z" : "A") + std::to_string(1000000 + i);
            many.push_back({.last = last, .phone = 0, .birthday = 0, .sales = 0});
        }
        Add(many);
    }
};

using Strings = std::vector<std::string>;

// ---- Query mode -----------------------------------------------------------------------------------

TEST_F(SearchTest, QueryModeStartsBlankWithTheSearchButtonsAndEmptyIndicators) {
    Add(KnownCustomers);
    CUS.LNAME = "Smith";  // what the browse left in the buffer is cleared
    Query();
    EXPECT_EQ(Shown(ACTIONMESSAGE), "Enter Search Criteria");
    EXPECT_FALSE(driver.visible(form, OK));
    for (int button : {QBEHELP, QBEWORK, CANCEL}) EXPECT_TRUE(driver.visible(form, button)) << button;
    EXPECT_EQ(driver.win(form).prop_int(QBEWORK, PROP_DEFAULT), 1);
    EXPECT_EQ(Shown(CUS_LNAME), "");
    for (int f : {CUS_LNAME, CUS_FNAME, CUS_CITY, CUS_STATE, CUS_ZIP, CUS_PHONE, CUS_BIRTHDAY, CUS_SALES,
                  CUS_SEX, CUS_RETIRED, CUS_COMMENTS}) {
        EXPECT_TRUE(driver.visible(form, QueryMode::IndicatorOf(f))) << f;
        EXPECT_EQ(Indicator(f), "") << f;
        // Left of its field, in red.
        EXPECT_EQ(driver.win(form).prop_int(QueryMode::IndicatorOf(f), PROP_XPOS),
                  driver.win(form).prop_int(f, PROP_XPOS) - 11);
        EXPECT_EQ(driver.win(form).prop_int(QueryMode::IndicatorOf(f), PROP_FONT, 3), 255);
    }
    driver.close(form);
    EXPECT_TRUE(driver.finished(form));
    EXPECT_EQ(response, ResponseCancelled);
}

TEST_F(SearchTest, EnteringAValueGivesTheFieldItsKindsDefaultAndAChosenTypeStays) {
    Query();
    struct Case {
        int field;
        const char* typed;
        int16_t type;
    };
    const Case cases[] = {{CUS_LNAME, "smi", qbe::BEGINSWITH},
                          {CUS_SALES, "100", qbe::EQUALS},
                          {CUS_COMMENTS, "oak", qbe::CONTAINS}};
    for (const Case& c : cases) {
        driver.type(form, c.field, c.typed);
        EXPECT_EQ(Indicator(c.field), Glyph(c.type)) << c.field;
    }
    auto* label = qobject_cast<QLabel*>(driver.widget(form, QueryMode::IndicatorOf(CUS_LNAME)));
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::red));
    driver.click(form, CUS_SEX_RADIO2);  // a radio is the option's value
    EXPECT_EQ(Indicator(CUS_SEX), Glyph(qbe::EQUALS));

    ChooseType(CUS_LNAME, qbe::NOTEQUALS);
    EXPECT_EQ(Indicator(CUS_LNAME), Glyph(qbe::NOTEQUALS));
    driver.type(form, CUS_LNAME, "jones");
    EXPECT_EQ(Indicator(CUS_LNAME), Glyph(qbe::NOTEQUALS));
}

// Search Type by its hot letter right after typing, without leaving the field: the key takes the
// focus to the button as a click does, so the field is accepted first and keeps its default.
TEST_F(SearchTest, SearchTypesHotLetterAcceptsTheFieldJustTypedFirst) {
    Query();
    Focus(CUS_LNAME);
    driver.keys(form, CUS_LNAME, "smi");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
    driver.settle();
    ASSERT_EQ(driver.title(form), "Match Type for STRING Field");
    driver.click(form, ASKMATCHTYPE_WINDOW::OKBUTTON);
    EXPECT_EQ(Indicator(CUS_LNAME), Glyph(qbe::BEGINSWITH));
    EXPECT_EQ(Shown(CUS_LNAME), "smi");
}

TEST_F(SearchTest, SearchTypeSetsIgnoresAndShowsTheDatePartsInLetters) {
    Query();
    ChooseType(CUS_BIRTHDAY, qbe::EQMTH);
    EXPECT_EQ(Indicator(CUS_BIRTHDAY), "m");
    EXPECT_EQ(driver.win(form).prop(QueryMode::IndicatorOf(CUS_BIRTHDAY), PROP_FONT, 1), "System");
    EXPECT_EQ(QApplication::focusWidget(), driver.widget(form, CUS_BIRTHDAY));

    // The option is asked about as an option, from its radio.
    ChooseType(CUS_SEX, qbe::NOTEQUALS);
    EXPECT_EQ(Indicator(CUS_SEX), Glyph(qbe::NOTEQUALS));

    driver.type(form, CUS_CITY, "Oakland");
    ChooseType(CUS_CITY, qbe::IGNOREFIELD);
    EXPECT_EQ(Indicator(CUS_CITY), "");
    EXPECT_EQ(Shown(CUS_CITY), "");
}

TEST_F(SearchTest, ACancelledRangeKeepsTheOldTypeAndAConfirmedOneIsUsed) {
    Add(KnownCustomers);
    Query();
    driver.type(form, CUS_LNAME, "b");
    ChooseType(CUS_LNAME, qbe::INSIDERANGE);
    ASSERT_EQ(driver.title(form), "Enter Upper Limit");
    EXPECT_EQ(driver.text(form, GETUPPERLIMIT_WINDOW::LOC_LOWER), "B");
    driver.click(form, GETUPPERLIMIT_WINDOW::CANCELBUTTON);
    EXPECT_EQ(Indicator(CUS_LNAME), Glyph(qbe::BEGINSWITH));

    // From B to d: Davis and every B name; not Evans nor Anderson, not Smith.
    ChooseType(CUS_LNAME, qbe::INSIDERANGE);
    driver.type(form, GETUPPERLIMIT_WINDOW::LOC_UPPER, "d");
    driver.click(form, GETUPPERLIMIT_WINDOW::OKBUTTON);
    EXPECT_EQ(Indicator(CUS_LNAME), Glyph(qbe::INSIDERANGE));
    Begin(QBETASK_WINDOW::SELECTBUTTON);
    EXPECT_TRUE(driver.finished(form));
    EXPECT_EQ(response, -1);
    EXPECT_EQ(Tagged(), Strings{"2"});
}

TEST_F(SearchTest, SearchTypeWithoutADataFieldAsksForOne) {
    Query();
    driver.type(form, CUS_LNAME, "smi");
    Focus(QBEWORK);
    driver.click(form, QBEHELP);
    ExpectBox("You must select a data field first!");
    EXPECT_EQ(driver.title(form), "Customer Information");
}

TEST_F(SearchTest, BeginSearchWithoutCriteriaOrWithNoMatchStaysInQueryMode) {
    Add(KnownCustomers);
    Query();
    driver.click(form, QBEWORK);
    ExpectBox("You must specify at least one search field!");
    driver.type(form, CUS_LNAME, "zz");
    Begin(QBETASK_WINDOW::SELECTBUTTON);
    ExpectBox("There are no matching records!");
    EXPECT_FALSE(driver.finished(form));
    EXPECT_EQ(Shown(CUS_LNAME), "ZZ");  // the criteria come back, upper-cased
    EXPECT_EQ(Shown(ACTIONMESSAGE), "Enter Search Criteria");
}

TEST_F(SearchTest, AnEmptyFileFindsNothingWithoutFailing) {
    Query();
    driver.type(form, CUS_CITY, "x");
    Begin(QBETASK_WINDOW::EDITBUTTON);
    ExpectBox("There are no matching records!");
    EXPECT_EQ(LastSearch.total, 0);
    EXPECT_EQ(LastSearch.processed, 0);
}

// ---- Select and unselect --------------------------------------------------------------------------

TEST_F(SearchTest, SelectAsksToClearOldTagsAndEndsWithMinusTheMatches) {
    Add(KnownCustomers);
    Tag({2});
    for (auto [answer, tagged] :
         {std::pair{BUTTON_YES, Strings{"1", "3"}}, {BUTTON_NO, Strings{"1", "2", "3"}}}) {
        if (answer == BUTTON_NO) Tag({2});
        Query();
        driver.type(form, CUS_LNAME, "smi");
        Begin(QBETASK_WINDOW::SELECTBUTTON);
        ExpectBox("Clear old selections first?", answer);
        EXPECT_TRUE(driver.finished(form));
        EXPECT_EQ(response, -2);
        EXPECT_EQ(Tagged(), tagged);
    }
}

// A tag file that takes no writes: the slice's tags are reported as the tag library reports its
// own failed writes, and the run ends instead of going on as if they were stored.
TEST_F(SearchTest, ASliceWhoseTagsCannotBeWrittenIsReported) {
    Add(KnownCustomers);
    Tag({2});
    uint8_t access = TAGFILE::ACCESS;
    TAGFILE::ACCESS = 0x40;  // read only, deny none
    Query();
    driver.type(form, CUS_LNAME, "smi");
    Begin(QBETASK_WINDOW::SELECTBUTTON);
    ExpectBox("Clear old selections first?", BUTTON_NO);
    std::optional<test::Box> box = driver.box(form);
    ASSERT_TRUE(box);
    EXPECT_NE(box->text.find("at Code Position: \"QBE/TAGS\""), std::string::npos) << box->text;
    driver.answer(BUTTON_OK, form);
    // Nothing of the slice was stored, so no match is claimed: the form is back in query mode.
    EXPECT_EQ(LastSearch.found, 0);
    EXPECT_EQ(Shown(ACTIONMESSAGE), "Enter Search Criteria");
    TAGFILE::ACCESS = access;
    EXPECT_FALSE(driver.halted());
    EXPECT_EQ(Tagged(), Strings{"2"});
}

// A select whose tags do not fit on the disk of the tag file: the message names the system's word
// for it, and the run counts only the tags that were stored, which is none of the slice that
// failed. Once there is room the same search tags them all.
TEST_F(SearchTest, ASelectOnAFullDiskSaysWhyAndCountsOnlyTheStoredTags) {
    if (on_server()) GTEST_SKIP() << "the full disk is the SQLite file's";
    EXPECT_EQ(RunOnSmallDisk("SearchTest.OnASmallDiskSelect", (dir.path() / "disk").string(), 64 * 1024), 0);
}

TEST_F(SearchTest, OnASmallDiskSelect) {
    SmallDisk disk;
    if (!disk.active()) GTEST_SKIP() << "run by ASelectOnAFullDiskSaysWhyAndCountsOnlyTheStoredTags";
    // From the working directory: the name holds 50 characters, which a temporary folder's path may pass.
    std::string tags = std::filesystem::relative(disk.folder()).string() + "/TagFile_.TPS";
    TAGFILE::NAME = tags;
    AddMany(3000, 1);
    auto stored = [&] { return std::stoi(SqlPeek(tags, true).text("select count(*) from TAGFILE")); };
    disk.fill();
    Query();
    driver.type(form, CUS_LNAME, "smith");
    Begin(QBETASK_WINDOW::SELECTBUTTON);
    std::optional<test::Box> box = driver.box(form);
    ASSERT_TRUE(box);
    // Where files are only limited, SQLite keeps no word of the system's: its own stands.
    std::string cause = disk.mounted() ? disk.full() : "disk I/O error";
    EXPECT_NE(box->text.find("at Code Position: \"QBE/TAGS\".  Cause: " + cause + "."), std::string::npos)
        << box->text;
    driver.answer(BUTTON_OK, form);
    EXPECT_FALSE(driver.box(form)) << driver.box(form)->text;
    EXPECT_LT(LastSearch.found, 3000);
    EXPECT_EQ(LastSearch.found, stored());
    if (LastSearch.found == 0) {
        EXPECT_EQ(Shown(ACTIONMESSAGE), "Enter Search Criteria");
    }

    disk.free_space();
    if (LastSearch.found > 0) {  // an earlier slice was stored: the run ended as a finished one
        ASSERT_TRUE(driver.finished(form));
        Query();
        driver.type(form, CUS_LNAME, "smith");
    }
    Begin(QBETASK_WINDOW::SELECTBUTTON);
    if (driver.box(form)) ExpectBox("Clear old selections first?", BUTTON_NO);
    ASSERT_TRUE(driver.run_until([&] { return driver.finished(form); }));
    EXPECT_EQ(response, -3000);
    EXPECT_EQ(stored(), 3000);
}

TEST_F(SearchTest, EveryCriterionMustHold) {
    Add(KnownCustomers);
    Query();
    driver.type(form, CUS_STATE, "ca");  // the state/city key
    driver.type(form, CUS_CITY, "oak");  // Oakland, not Seven Oaks
    driver.click(form, CUS_RETIRED);     // ticked: retired only
    Begin(QBETASK_WINDOW::SELECTBUTTON);
    EXPECT_EQ(response, -2);
    EXPECT_EQ(Tagged(), (Strings{"3", "6"}));
    // SQLite reads the three of CA and the first record after them; the server sends only the
    // two that every criterion's filter keeps, and reads nothing beyond CA.
    EXPECT_EQ(LastSearch.processed, on_server() ? 2 : 4);
}

// Criteria SQLite runs first as filters still select exactly the customers the engines choose,
// also one whose sales another tool left NULL, which reads as 0.
TEST_F(SearchTest, ASelectThroughTheFiltersTagsWhatTheEnginesChoose) {
    Add(KnownCustomers);
    Add({{.last = "Nilsson", .sales = 0}});
    ASSERT_EQ(SqlPeek("CUSTOMER").exec("update CUSTOMER set SALES = NULL where rowid = 7"), SQLITE_OK);
    struct Case {
        const char* what;
        std::function<void()> criteria;
        Strings tagged;
        int32_t read_from_server;  // the records the filters keep, a NULL among them
    };
    const Case cases[] = {
        {"last name contains SON, sales more than 150",
         [&] {
             driver.type(form, CUS_LNAME, "son");
             ChooseType(CUS_LNAME, qbe::CONTAINS);
             driver.type(form, CUS_SALES, "150");
             ChooseType(CUS_SALES, qbe::MORETHAN);
         },
         {"5"},
         2},
        {"sales less than 100",
         [&] {
             driver.type(form, CUS_SALES, "100");
             ChooseType(CUS_SALES, qbe::LESSTHAN);
         },
         {"6", "7"},
         3},
        {"comments contain oak", [&] { driver.type(form, CUS_COMMENTS, "oak"); }, {"1"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool tagged = FSTTAG_(1) != 0;
        Query();
        driver.click(form, CLEARSEARCH);  // query mode opens with the case before
        c.criteria();
        Begin(QBETASK_WINDOW::SELECTBUTTON);
        if (tagged) ExpectBox("Clear old selections first?", BUTTON_YES);
        EXPECT_TRUE(driver.finished(form));
        EXPECT_EQ(response, -int32_t(c.tagged.size()));
        EXPECT_EQ(Tagged(), c.tagged);
        // SQLite reads the records the filters drop, which count; the server sends only the others.
        EXPECT_EQ(LastSearch.processed, on_server() ? c.read_from_server : 7);
    }
}

TEST_F(SearchTest, UnselectWithoutAKeyCriterionWalksOnlyTheTagsAndSkipsTheGoneOnes) {
    Add(KnownCustomers);
    Tag({1, 3, 6, 99, 4, 2});  // 99 names no customer
    Query();
    driver.type(form, CUS_CITY, "oakland");
    Begin(QBETASK_WINDOW::UNSELECTBUTTON);
    EXPECT_EQ(response, -2);
    EXPECT_EQ(Tagged(), (Strings{"1", "2", "4", "99"}));
    EXPECT_EQ(LastSearch.total, 6);
    EXPECT_EQ(LastSearch.processed, 6);  // every tag reached, though two went on the way
}

// Narrowing walks only the tags, even with a criterion on the last name, and keeps exactly the
// tagged customers that match; untagged matches stay untagged. One that nothing matches leaves
// the tags as they were.
TEST_F(SearchTest, NarrowKeepsExactlyTheTaggedCustomersThatMatch) {
    struct Case {
        const char* field_text;
        int field;
        std::initializer_list<int32_t> tagged;
        int32_t response;
        Strings after;
    };
    const Case cases[] = {
        {"smi", CUS_LNAME, {1, 2, 4, 5}, -1, {"1"}},              // Smithers is a match, but untagged
        {"oakland", CUS_CITY, {1, 3, 6, 99, 2}, -2, {"3", "6"}},  // and the tag of no customer goes
        {"ca", CUS_STATE, {3, 4, 6}, -3, {"3", "4", "6"}},        // all of them match
    };
    Add(KnownCustomers);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field_text);
        SqlPeek("TagFile_.TPS").exec("delete from TAGFILE");
        TagCountsUnknown();  // cleared behind the library's back
        Tag(c.tagged);
        Query();
        driver.click(form, CLEARSEARCH);  // query mode opens with the case before
        driver.type(form, c.field, c.field_text);
        Begin(QBETASK_WINDOW::NARROWBUTTON);
        EXPECT_TRUE(driver.finished(form));
        EXPECT_EQ(response, c.response);
        EXPECT_EQ(Tagged(), c.after);
        EXPECT_EQ(LastSearch.total, int32_t(c.tagged.size()));
    }
}

TEST_F(SearchTest, ANarrowingThatNothingMatchesLeavesTheTags) {
    Add(KnownCustomers);
    Tag({2, 5});
    Query();
    driver.type(form, CUS_LNAME, "smi");
    Begin(QBETASK_WINDOW::NARROWBUTTON);
    ExpectBox("There are no matching records!");
    EXPECT_EQ(Shown(ACTIONMESSAGE), "Enter Search Criteria");
    EXPECT_EQ(Tagged(), (Strings{"2", "5"}));
}

// Slices of 10 customers, all matching: the third one's tags are refused, and the two stored
// before it are taken back with it.
TEST_F(SearchTest, ASelectWhoseLaterSliceFailsIsTakenBackWhole) {
    AddMany(40);
    Tag({35});
    ASSERT_EQ(
        SqlPeek("TagFile_.TPS")
            .exec(on_server() ? "ALTER TABLE tagfile ADD CONSTRAINT refuse CHECK (ptr <> 25)"
                              : "CREATE TRIGGER REFUSE BEFORE INSERT ON TAGFILE WHEN NEW.PTR = 25 BEGIN "
                                "SELECT RAISE(ABORT, 'refused'); END"),
        0);
    driver.pace(10, false);
    Query();
    driver.type(form, CUS_CITY, "spring");
    Begin(QBETASK_WINDOW::SELECTBUTTON);
    ExpectBox("Clear old selections first?", BUTTON_NO);
    ASSERT_TRUE(driver.run_until([&] { return driver.box(form).has_value(); }));
    EXPECT_NE(driver.box(form)->text.find("at Code Position: \"QBE/TAGS\""), std::string::npos);
    driver.answer(BUTTON_OK, form);
    EXPECT_EQ(Tagged(), Strings{"35"});
    EXPECT_EQ(LastSearch.found, 0);
    EXPECT_EQ(Shown(ACTIONMESSAGE), "Enter Search Criteria");
}

// The phone's trailing zeros are wild digits for Begins with: (510)555-0000 finds every number
// that starts with 510555.
TEST_F(SearchTest, ThePhonesTrailingZerosAreWildDigits) {
    Add(KnownCustomers);
    Query();
    driver.type(form, CUS_PHONE, "5105550000");
    ChooseType(CUS_PHONE, qbe::BEGINSWITH);
    EXPECT_EQ(Indicator(CUS_PHONE), Glyph(qbe::BEGINSWITH));
    Begin(QBETASK_WINDOW::SELECTBUTTON);
    EXPECT_EQ(response, -2);
    EXPECT_EQ(Tagged(), (Strings{"3", "6"}));
}

TEST_F(SearchTest, TheBrowseShowsTheTaggedCustomersAfterASelect) {
    Add(KnownCustomers);
    ThreadId browse = driver.start([] { BROWSECUSTOMERS(); });
    EXPECT_EQ(driver.rows(browse, BROWSECUSTOMERS_BROWSEWINDOW::LIST), 6);
    driver.click(browse, BROWSECUSTOMERS_BROWSEWINDOW::QBE);
    form = browse;
    ASSERT_EQ(Shown(ACTIONMESSAGE), "Enter Search Criteria");
    driver.type(form, CUS_LNAME, "smi");
    Begin(QBETASK_WINDOW::SELECTBUTTON);
    ASSERT_EQ(driver.title(browse), "Browse Customers");
    EXPECT_EQ(driver.text(browse, BROWSECUSTOMERS_BROWSEWINDOW::OPTFILTERBUTTON), "Sho&w All");
    ASSERT_EQ(driver.rows(browse, BROWSECUSTOMERS_BROWSEWINDOW::LIST), 2);
    EXPECT_EQ(driver.cell(browse, BROWSECUSTOMERS_BROWSEWINDOW::LIST, 1, 2), "Smith");
    EXPECT_EQ(driver.cell(browse, BROWSECUSTOMERS_BROWSEWINDOW::LIST, 2, 2), "Smithers");
}

// ---- Edit one by one ------------------------------------------------------------------------------

TEST_F(SearchTest, EditOffersEachMatchUntilThereAreNoMore) {
    Add(KnownCustomers);
    Query();
    driver.type(form, CUS_LNAME, "smi");
    Begin(QBETASK_WINDOW::EDITBUTTON);
    EXPECT_EQ(Shown(ACTIONMESSAGE), "Edit This Record?");
    EXPECT_EQ(Shown(QBEHELP), "&Edit This");
    EXPECT_EQ(Shown(QBEWORK), "Find &Next");
    EXPECT_EQ(Shown(CUS_LNAME), "Smith");
    EXPECT_TRUE(driver.win(form).prop_int(CUS_LNAME, PROP_READONLY));
    driver.click(form, QBEWORK);
    EXPECT_EQ(Shown(CUS_LNAME), "Smithers");
    EXPECT_EQ(Shown(CUS_COMMENTS), "");
    driver.click(form, QBEWORK);
    ExpectBox("There are no more matching records!");
    EXPECT_EQ(Shown(ACTIONMESSAGE), "Enter Search Criteria");
    EXPECT_EQ(Shown(QBEHELP), "&Search Type");
    EXPECT_EQ(Shown(CUS_LNAME), "SMI");
    EXPECT_FALSE(driver.win(form).prop_int(CUS_LNAME, PROP_READONLY));

    // Cancel goes back to query mode without a word; a second search starts afresh.
    Begin(QBETASK_WINDOW::EDITBUTTON);
    EXPECT_EQ(Shown(CUS_LNAME), "Smith");
    driver.click(form, CANCEL);
    EXPECT_FALSE(driver.box(form));
    EXPECT_EQ(Shown(ACTIONMESSAGE), "Enter Search Criteria");
    EXPECT_FALSE(driver.finished(form));
}

TEST_F(SearchTest, TheOfferedRecordsChoicesCannotBeChangedUntilItIsEdited) {
    Add(KnownCustomers);
    Query();
    driver.type(form, CUS_LNAME, "smith");
    ChooseType(CUS_LNAME, qbe::EQUALS);
    Begin(QBETASK_WINDOW::EDITBUTTON);
    ASSERT_EQ(Shown(CUS_LNAME), "Smith");  // a man, not retired
    auto checked = [&](int control) {
        return static_cast<QAbstractButton*>(driver.widget(form, control))->isChecked();
    };
    ASSERT_TRUE(checked(CUS_SEX_RADIO1));
    // Mouse, Space, the arrows through the option and the hot letter all leave the choices alone.
    driver.click(form, CUS_SEX_RADIO2);
    driver.click(form, CUS_RETIRED);
    driver.key(form, CUS_RETIRED, Qt::Key_Space);
    driver.key(form, CUS_SEX_RADIO1, Qt::Key_Down);
    driver.key(form, CUS_RETIRED, Qt::Key_R, Qt::AltModifier);
    EXPECT_TRUE(checked(CUS_SEX_RADIO1));
    EXPECT_FALSE(checked(CUS_SEX_RADIO2));
    EXPECT_FALSE(checked(CUS_RETIRED));
    EXPECT_EQ(Shown(ACTIONMESSAGE), "Edit This Record?");
    // Edited as a change, they take clicks again; what was clicked before is not saved.
    driver.click(form, QBEHELP);
    ASSERT_EQ(Shown(ACTIONMESSAGE), "Record will be Changed");
    driver.click(form, CUS_RETIRED);
    EXPECT_TRUE(checked(CUS_RETIRED));
    driver.click(form, OK);
    ASSERT_TRUE(driver.finished(form));
    EXPECT_EQ(SqlPeek("CUSTOMER").rows("select SEX, RETIRED from CUSTOMER where rowid = 1"), "Male|1;");
}

TEST_F(SearchTest, EnterOnACheckBoxPressesBeginSearch) {
    Query();
    Focus(CUS_RETIRED);
    driver.key(form, CUS_RETIRED, Qt::Key_Return);
    ExpectBox("You must specify at least one search field!");
    EXPECT_FALSE(static_cast<QAbstractButton*>(driver.widget(form, CUS_RETIRED))->isChecked());
}

TEST_F(SearchTest, EditThisOpensTheChangeFormAndSavingCompletesIt) {
    Add(KnownCustomers);
    Query();
    driver.type(form, CUS_COMMENTS, "OAK");
    Begin(QBETASK_WINDOW::EDITBUTTON);
    EXPECT_EQ(Shown(CUS_COMMENTS), "Likes oak");  // as stored, though compared upper-cased
    driver.click(form, QBEHELP);
    EXPECT_EQ(Shown(ACTIONMESSAGE), "Record will be Changed");
    EXPECT_TRUE(driver.visible(form, OK));
    EXPECT_FALSE(driver.visible(form, QBEWORK));
    EXPECT_EQ(driver.widget(form, QueryMode::IndicatorOf(CUS_LNAME)), nullptr);
    driver.type(form, CUS_FNAME, "Johnny");
    driver.click(form, OK);
    EXPECT_TRUE(driver.finished(form));
    EXPECT_EQ(response, ResponseCompleted);
    EXPECT_EQ(SqlPeek("CUSTOMER").text("select FNAME from CUSTOMER where rowid = 1"), "Johnny");
}

// ---- Big files ------------------------------------------------------------------------------------

TEST_F(SearchTest, AKeyBoundedSearchEndsAtItsRange) {
    AddMany(100000, 2500);
    Query();
    driver.type(form, CUS_LNAME, "smith");
    ChooseType(CUS_LNAME, qbe::EQUALS);
    Begin(QBETASK_WINDOW::SELECTBUTTON);
    EXPECT_EQ(response, -40);
    EXPECT_EQ(LastSearch.found, 40);
    EXPECT_EQ(LastSearch.processed, on_server() ? 40 : 41);  // the server stops at the range's end
    EXPECT_EQ(LastSearch.total, 100000);
}

// The run goes in slices of 1,000 records and waits after each one, so the test looks at it at
// known points: 30,000 customers that all match, held after 1,000 and again after 2,000.
TEST_F(SearchTest, CancelStopsALongSelectWhichKeepsWhatItTagged) {
    AddMany(30000);
    driver.pace(1000, true);
    Query();
    driver.type(form, CUS_CITY, "spring");
    Begin(QBETASK_WINDOW::SELECTBUTTON);
    ASSERT_TRUE(driver.held(form));
    ASSERT_EQ(driver.title(form), "Searching for Matching Records");
    auto expect_shown = [&](const char* percent, const char* found, int64_t width) {
        EXPECT_EQ(Shown(UPDATECUSTOMER_PROGRESSWINDOW::PROGRESS_PCTTEXT), percent);
        EXPECT_EQ(Shown(UPDATECUSTOMER_PROGRESSWINDOW::PROGRESS_USERSTRING), found);
        EXPECT_EQ(driver.win(form).prop_int(UPDATECUSTOMER_PROGRESSWINDOW::PROGRESS_THERMOMETER, PROP_WIDTH),
                  width);
    };
    expect_shown("  3.3% Completed", "1000 Found", 3);
    EXPECT_EQ(Tagged().size(), 1000u);  // a slice's tags are stored when it ends

    // Another thread's window comes up and takes its input while the run waits.
    ThreadId other = rt::start([] { rt::message("still here"); }, 0);
    driver.settle();
    ASSERT_TRUE(driver.box(other).has_value());
    driver.answer(BUTTON_OK, other);
    EXPECT_TRUE(driver.finished(other));
    EXPECT_TRUE(driver.held(form));

    driver.release(form);
    ASSERT_TRUE(driver.held(form));
    expect_shown("  6.6% Completed", "2000 Found", 6);

    QTest::mouseClick(driver.widget(form, UPDATECUSTOMER_PROGRESSWINDOW::PROGRESS_CANCEL), Qt::LeftButton);
    driver.settle();
    ASSERT_TRUE(driver.finished(form));
    EXPECT_EQ(LastSearch.found, 2000);
    EXPECT_EQ(LastSearch.processed, 2000);
    EXPECT_EQ(response, -2000);
    EXPECT_EQ(Tagged().size(), 2000u);
}

}  // namespace
