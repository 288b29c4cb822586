// The customer browse and the customer form, driven through their real windows.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QTableView>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/controls.h"
#include "app/kit.h"
#include "app/program.h"
#include "runtime/core/scheduler.h"
#include "runtime/file/file.h"
#include "runtime/testdriver.h"
#include "runtime/window/listbox.h"
#include "runtime/window/message.h"
#include "tests/event_loop.h"
#include "tests/scratch_dir.h"
#include "tests/sql_peek.h"
#include "v_taglib/tagfiles.h"
#include "v_taglib/v_taglib.h"

using namespace rt;

namespace {

using namespace BROWSECUSTOMERS_BROWSEWINDOW;
using namespace UPDATECUSTOMER_FORMWINDOW;

// The last name comes first, as in the list's order: {"Adams", "Amy"} gives LNAME "Adams" and
// FNAME "Amy".
struct Name {
    std::string last, first;
};

// Reads the customer file the way any SQLite tool would, as another station.
struct Station : SqlPeek {
    Station() : SqlPeek("CUSTOMER") {}
    // std::stoi throws on text that does not start with a number, so an empty answer fails the
    // test instead of passing for a count of 0.
    int count() { return std::stoi(text("select count(*) from CUSTOMER")); }
};

class BrowseTest : public ::testing::Test {
  protected:
    // The record buffer, the file and the request codes are globals that outlive a test, so the
    // module's data goes back to its starting values before each one. A derived fixture with a
    // SetUp of its own has to call this one.
    void SetUp() override { InitModuleData(); }

    // Customers numbered from 1 in the order given; the file is closed again afterwards.
    void AddCustomers(const std::vector<Name>& names) {
        OPENORCREATE(CUSTOMER);
        // Numbering goes on from the records already there: an empty file starts at 1, and a
        // second call after five customers would start at 6.
        int32_t no = CUSTOMER.records();
        for (const Name& n : names) {
            // One global buffer serves all the names, so what is left in it from an earlier record
            // has to go first. COMMENTS is cleared by a call of its own, beside the fields of the
            // definition.
            clear_record(&CUS, CUSTOMER.def().fields);
            CUS.COMMENTS.clear();
            CUS.NO = ++no;
            CUS.LNAME = n.last;
            CUS.FNAME = n.first;
            CUS.CITY = "Springfield";
            CUSTOMER.add();
            // A fatal gtest assertion returns from the function it stands in, which is why this
            // helper has to return void.
            ASSERT_EQ(error_code(), 0) << error_text();
        }
        TagsBelongTo(1, CUSTOMER.identity());  // the tags a test sets are this file's
        // With the file closed here, the use count comes from the browse alone: a later test
        // expects CUSTOMER::USED to be 0 once the browse has ended.
        CUSTOMER.close();
    }
    // "C001" ... in name order.
    void AddNumbered(int count) {
        // On a fresh file customer number i is named C(i), so tests can go from a NO to a name and
        // back: number 250 is "C250". The first name is the same for all, which leaves the order
        // to the last name.
        std::vector<Name> names;
        for (int i = 1; i <= count; ++i) names.push_back({C(i), "Ann"});
        AddCustomers(names);
    }

    // The browse runs on a window thread of its own. The id returned here stands for whatever
    // window that thread has on top, so the same id reaches the form once the browse has opened
    // it.
    ThreadId OpenBrowse() {
        return driver.start([] { BROWSECUSTOMERS(); });
    }
    // The last names of the page: the second column, after the mark.
    std::vector<std::string> Page(ThreadId t) {
        std::vector<std::string> out;
        for (int r = 1; r <= driver.rows(t, LIST); ++r) out.push_back(driver.cell(t, LIST, r, 2));
        return out;
    }
    // Rows count from 1 and 0 means that none is highlighted, so this is for lists that have a
    // highlight.
    std::string Highlighted(ThreadId t) { return driver.cell(t, LIST, driver.win(t).choice(LIST), 2); }
    int Row(ThreadId t) { return driver.win(t).choice(LIST); }
    int Thumb(ThreadId t) { return int(driver.win(t).prop_int(LIST, PROP_VSCROLLPOS)); }
    // The scroll bar widget itself, where Thumb() reads the window's property; the tagged view
    // checks both, since the bar on the screen has to follow the property.
    QScrollBar* Bar(ThreadId t) { return driver.list(t, LIST)->scroll_bar(); }
    // The rows the list has room for, which is more than driver.rows() when the file is shorter
    // than a page. Tests work from this number, so they hold for whatever height the list gets.
    int Visible(ThreadId t) { return int(driver.win(t).prop_int(LIST, PROP_ITEMS)); }
    void Key(ThreadId t, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        driver.key(t, LIST, key, mods);
    }
    // Pads to three digits so that text order is number order: 7 has one digit and gets two zeros,
    // "C007". The min keeps the unsigned subtraction from wrapping at four digits, but "C1000"
    // would sort before "C101", so the order holds up to 999.
    static std::string C(int i) {
        std::string digits = std::to_string(i);
        return "C" + std::string(3 - std::min<std::size_t>(3, digits.size()), '0') + digits;
    }

    // Members are built in this order and destroyed in reverse, so the directory is there for as
    // long as the driver and the windows it runs.
    ScratchDir dir;
    test::Driver driver;
};

// ---- The list -----------------------------------------------------------------------------------

TEST_F(BrowseTest, EmptyFileGivesAnEmptyDisabledListAndEveryScrollDoesNothing) {
    ThreadId t = OpenBrowse();
    EXPECT_EQ(driver.title(t), "Browse Customers");
    EXPECT_EQ(driver.rows(t, LIST), 0);
    EXPECT_FALSE(driver.enabled(t, LIST));
    // Change and Delete need a customer to act on and Insert does not. Select shows only when a
    // caller asked for a selection, which OpenBrowse does not do.
    EXPECT_FALSE(driver.enabled(t, CHANGE));
    EXPECT_FALSE(driver.enabled(t, DELETE));
    EXPECT_TRUE(driver.enabled(t, INSERT));
    EXPECT_FALSE(driver.visible(t, SELECT));
    for (int e : {EVENT_SCROLLUP, EVENT_SCROLLDOWN, EVENT_PAGEUP, EVENT_PAGEDOWN, EVENT_SCROLLTOP,
                  EVENT_SCROLLBOTTOM}) {
        // Posted straight to the window, since the list is disabled here and the point is that the
        // procedure itself copes with a scroll over no records.
        driver.win(t).post(e, LIST);
        driver.settle();
        EXPECT_EQ(driver.rows(t, LIST), 0) << e;
    }
    // LNAME is 20 characters wide and padded with blanks, so all blanks means that no scroll left
    // a record in the buffer.
    EXPECT_TRUE(std::string(CUS.LNAME.view()) == std::string(20, ' '));
}

TEST_F(BrowseTest, ArrowsPagesAndEndsMoveThroughTheFileAPageAtATime) {
    // Enough customers that the page down below, from a page starting at the second one, still
    // finds a full page: it needs 2n + 1 of them, 21 for a list of ten rows.
    AddNumbered(300);
    ThreadId t = OpenBrowse();
    int n = Visible(t);
    ASSERT_GT(n, 3);
    ASSERT_EQ(driver.rows(t, LIST), n);
    EXPECT_EQ(Page(t).front(), C(1));
    EXPECT_EQ(Row(t), 1);

    // Scroll up on the first row of the first page: nothing moves, the thumb goes to the top.
    Key(t, Qt::Key_Up);
    EXPECT_EQ(Page(t).front(), C(1));
    EXPECT_EQ(Thumb(t), 0);

    // From row 1, n - 1 presses reach row n with the page standing still; only the press after
    // that moves the page.
    for (int i = 1; i < n; ++i) Key(t, Qt::Key_Down);
    EXPECT_EQ(Row(t), n);
    Key(t, Qt::Key_Down);  // on the last row the page moves by one
    EXPECT_EQ(Page(t).front(), C(2));
    EXPECT_EQ(Highlighted(t), C(n + 1));
    // The thumb does not measure the position: it is 0 at the start, 100 at the end and 50
    // anywhere between, even one customer down in 300.
    EXPECT_EQ(Thumb(t), 50);

    Key(t, Qt::Key_PageDown);
    // The page held customers 2 to n + 1, so the next one starts at n + 2, and the highlight keeps
    // its row. With ten rows, C002 to C011 gives way to C012 to C021.
    EXPECT_EQ(Page(t).front(), C(2 + n));
    EXPECT_EQ(Row(t), n);

    Key(t, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(Page(t).back(), C(300));
    EXPECT_EQ(Highlighted(t), C(300));
    EXPECT_EQ(Thumb(t), 100);
    Key(t, Qt::Key_Down);  // the last row of the last page: nothing moves
    EXPECT_EQ(Page(t).back(), C(300));
    EXPECT_EQ(Thumb(t), 100);

    Key(t, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(Page(t).front(), C(1));
    EXPECT_EQ(Row(t), 1);
    EXPECT_EQ(Thumb(t), 0);
}

TEST_F(BrowseTest, PageDownNearTheEndShiftsByWhatIsLeft) {
    AddNumbered(200);
    ThreadId t = OpenBrowse();
    int n = Visible(t);
    Key(t, Qt::Key_End, Qt::ControlModifier);
    Key(t, Qt::Key_Home);  // first row of the page
    // On the first row each press moves the page back by one, so the last row goes from C200 to
    // C197 and three customers are left below the page.
    for (int i = 0; i < 3; ++i) Key(t, Qt::Key_Up);
    ASSERT_EQ(Page(t).back(), C(197));
    ASSERT_EQ(Row(t), 1);

    Key(t, Qt::Key_PageDown);
    EXPECT_EQ(Page(t).front(), C(201 - n));
    EXPECT_EQ(Page(t).back(), C(200));
    // Only three customers are left, so the page shifts by three and the highlight makes up the
    // rest of the step. With ten rows the page goes from C188-C197 to C191-C200 and the highlight
    // from C188 on row 1 to C198 on row 8, ten customers on.
    EXPECT_EQ(Row(t), 1 + (n - 3));
    EXPECT_EQ(Thumb(t), 100);

    Key(t, Qt::Key_PageUp);
    // A full page lies before this one, so the page up is a whole step: with ten rows, C181 to
    // C190. Customers on both sides put the thumb back at 50.
    EXPECT_EQ(Page(t).front(), C(201 - 2 * n));
    EXPECT_EQ(Thumb(t), 50);
}

TEST_F(BrowseTest, FewerCustomersThanRowsShowsThemAllWithTheThumbAtTheTop) {
    AddNumbered(3);
    ThreadId t = OpenBrowse();
    Key(t, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(Page(t), (std::vector<std::string>{C(1), C(2), C(3)}));
    EXPECT_EQ(Row(t), 3);
    // A file that fits on one page has nowhere to scroll, so the thumb stays at the top even with
    // the last customer highlighted.
    EXPECT_EQ(Thumb(t), 0);
    Key(t, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(Page(t).size(), 3u);
    EXPECT_EQ(Thumb(t), 0);
}

TEST_F(BrowseTest, ThumbDraggedToAnEndJumpsThereAndElsewhereDoesNothing) {
    AddNumbered(100);
    ThreadId t = OpenBrowse();
    QScrollBar* bar = driver.list(t, LIST)->scroll_bar();
    // Holding the slider down while it moves makes this a drag as the user does it, and letting go
    // ends it; settle() then gives the browse its turn before the page is looked at.
    auto drag = [&](int to) {
        bar->setSliderDown(true);
        bar->setSliderPosition(to);
        bar->setSliderDown(false);
        driver.settle();
    };
    drag(40);
    EXPECT_EQ(Page(t).front(), C(1));
    drag(100);
    EXPECT_EQ(Page(t).back(), C(100));
    EXPECT_EQ(Thumb(t), 100);
    // Position 1 already counts as the top end, where 40 above was the middle and left the page
    // alone.
    drag(1);
    EXPECT_EQ(Page(t).front(), C(1));
    EXPECT_EQ(Thumb(t), 0);
}

TEST_F(BrowseTest, TypedLetterLocatesTheFirstNameAtOrAfterIt) {
    AddCustomers(
        {{"Adams", "Amy"}, {"Baker", "Bob"}, {"S", "Al"}, {"S", "Bo"}, {"Smith", "Al"}, {"Young", "Di"}});
    ThreadId t = OpenBrowse();
    driver.keys(t, LIST, "s");
    // The typed letter goes with the first name of the customer highlighted before ("Amy").
    EXPECT_EQ(Highlighted(t), "S");
    // The search is for "S" with "Amy": "S, Al" sorts before that and is passed over, so "S, Bo"
    // is the first at or after it. By the last name alone the search would stop at "Al".
    EXPECT_EQ(driver.cell(t, LIST, Row(t), 3), "Bo");
    // The search covers the whole file, so a letter before the highlighted name goes back to it.
    driver.keys(t, LIST, "b");
    EXPECT_EQ(Highlighted(t), "Baker");
    // No name is at or after "z", so the highlight goes to the last customer instead of staying
    // where it was.
    driver.keys(t, LIST, "z");
    EXPECT_EQ(Highlighted(t), "Young");
    EXPECT_EQ(Row(t), driver.rows(t, LIST));
}

TEST_F(BrowseTest, GrowingTheWindowLoadsBiggerPages) {
    AddNumbered(100);
    ThreadId t = OpenBrowse();
    int before = Visible(t);
    Window::Impl* w = driver.window(t);
    // Inside the frame the window to resize is the MDI child around the client widget; a window
    // that stands alone is resized itself.
    QWidget* top = driver.mdi_child(w) ? static_cast<QWidget*>(driver.mdi_child(w)) : driver.client(w);
    top->resize(top->width(), top->height() + 120);
    driver.settle();
    // The checks below mean something only if the extra height made room for at least one more
    // row.
    ASSERT_GT(Visible(t), before);
    // The room below the page is filled at once, the highlight staying where it was.
    EXPECT_EQ(driver.rows(t, LIST), Visible(t));
    EXPECT_EQ(Page(t).front(), C(1));
    EXPECT_EQ(Page(t).back(), C(Visible(t)));
    EXPECT_EQ(Row(t), 1);
    Key(t, Qt::Key_PageDown);
    EXPECT_EQ(driver.rows(t, LIST), Visible(t));
    EXPECT_EQ(Page(t).front(), C(1 + Visible(t)));
}

// At the end of the list, a list that grew takes the customers before its page.
TEST_F(BrowseTest, GrowingAtTheEndFillsWithTheCustomersBefore) {
    AddNumbered(100);
    ThreadId t = OpenBrowse();
    Key(t, Qt::Key_End, Qt::ControlModifier);
    ASSERT_EQ(Page(t).back(), C(100));
    ASSERT_EQ(Highlighted(t), C(100));
    Window::Impl* w = driver.window(t);
    QWidget* top = driver.mdi_child(w) ? static_cast<QWidget*>(driver.mdi_child(w)) : driver.client(w);
    top->resize(top->width(), top->height() + 120);
    driver.settle();
    int visible = Visible(t);
    EXPECT_EQ(driver.rows(t, LIST), visible);
    // Nothing follows C100, so the new rows are filled from before the page. If the list grows
    // from ten rows to fourteen, C091-C100 becomes C087-C100; the highlight stays on C100, whose
    // row number goes up.
    EXPECT_EQ(Page(t).front(), C(101 - visible));
    EXPECT_EQ(Page(t).back(), C(100));
    EXPECT_EQ(Highlighted(t), C(100));
}

TEST_F(BrowseTest, CalledToSelectItPicksTheHighlightedCustomer) {
    AddCustomers({{"Adams", "Amy"}, {"Baker", "Bob"}, {"Clark", "Cy"}});
    CUS.LNAME = "Baker";  // the caller's current customer
    CUS.FNAME = "Bob";
    int32_t response = 0;
    std::string picked;
    // The request is set right before the call and the response read right after it, because both
    // codes are globals shared by all procedures. The results go out through references, so they
    // may be read only once the thread has finished.
    ThreadId t = driver.start([&] {
        RequestCode = RequestSelect;
        BROWSECUSTOMERS();
        response = ResponseCode;
        picked = CUS.LNAME.str();  // the caller's buffer, on the caller's thread
    });
    EXPECT_TRUE(driver.visible(t, SELECT));
    EXPECT_EQ(Highlighted(t), "Baker");  // opened around the caller's customer
    Key(t, Qt::Key_Down);
    // One row below Baker is Clark, so the pick differs from the customer the caller came with and
    // a buffer merely left alone would not pass.
    driver.click_row(t, LIST, Row(t), true);  // a double click selects here
    EXPECT_TRUE(driver.finished(t));
    EXPECT_EQ(response, ResponseCompleted);
    EXPECT_EQ(picked, "Clark");
}

TEST_F(BrowseTest, DoubleClickOpensTheHighlightedCustomerForAChange) {
    AddCustomers({{"Adams", "Amy"}, {"Baker", "Bob"}});
    ThreadId t = OpenBrowse();
    driver.click_row(t, LIST, 2, true);
    ASSERT_EQ(driver.title(t), "Customer Information");
    EXPECT_EQ(driver.text(t, CUS_LNAME), "Baker");
    // CANCEL belongs to the form and CLOSE to the browse under it. Nothing was typed, so no
    // question comes between the two clicks.
    driver.click(t, CANCEL);
    driver.click(t, CLOSE);
    EXPECT_TRUE(driver.finished(t));
}

// ---- Insert, change, delete ---------------------------------------------------------------------

TEST_F(BrowseTest, InsertIntoAnEmptyFileNumbersOneAndHighlightsTheNewCustomer) {
    ThreadId t = OpenBrowse();
    driver.click(t, INSERT);
    ASSERT_EQ(driver.title(t), "Customer Information");
    EXPECT_EQ(driver.text(t, ACTIONMESSAGE), "Record will be Added");
    EXPECT_FALSE(driver.visible(t, QBEHELP));
    EXPECT_FALSE(driver.visible(t, QBEWORK));
    driver.type(t, CUS_LNAME, "Newman");
    driver.type(t, CUS_FNAME, "Nina");
    driver.click(t, OK);
    ASSERT_EQ(driver.title(t), "Browse Customers");
    EXPECT_EQ(Page(t), std::vector<std::string>{"Newman"});
    EXPECT_EQ(Row(t), 1);
    // The buttons were disabled over the empty file and have to come back with the first customer.
    EXPECT_TRUE(driver.enabled(t, CHANGE));
    EXPECT_TRUE(driver.enabled(t, DELETE));
    Station s;
    EXPECT_EQ(s.column("select NO || ' ' || LNAME || ' ' || FNAME from CUSTOMER"),
              std::vector<std::string>{"1 Newman Nina"});
}

TEST_F(BrowseTest, AbandonedInsertLeavesNoRecordBehind) {
    AddCustomers({{"Adams", "Amy"}, {"Baker", "Bob"}});
    ThreadId t = OpenBrowse();
    // Puts the highlight on the second customer, so that a browse rebuilt at its first row would
    // not pass for one rebuilt around the customer highlighted before.
    Key(t, Qt::Key_Down);
    struct Way {
        const char* name;
        std::function<void()> leave;
    };
    const Way ways[] = {
        {"Cancel at once", [&] { driver.click(t, CANCEL); }},
        {"close box, No",
         [&] {
             // Something has to be typed for the close box to ask; a form without changes closes
             // at once.
             driver.type(t, CUS_LNAME, "Gone");
             driver.close(t);
             ASSERT_TRUE(driver.box(t));
             EXPECT_EQ(driver.box(t)->caption, "Update Cancelled");
             driver.answer(BUTTON_NO, t);
         }},
    };
    for (const Way& w : ways) {
        driver.click(t, INSERT);
        ASSERT_EQ(driver.title(t), "Customer Information") << w.name;
        EXPECT_EQ(Station().count(), 3) << w.name;  // numbered and added before anything is typed
        w.leave();
        EXPECT_EQ(driver.title(t), "Browse Customers") << w.name;
        EXPECT_EQ(Station().count(), 2) << w.name;
        EXPECT_EQ(Highlighted(t), "Baker") << w.name;  // rebuilt around the customer highlighted before
    }
}

TEST_F(BrowseTest, ProgramEndingUnderAnOpenInsertLeavesNoRecordBehind) {
    AddCustomers({{"Adams", "Amy"}});
    ThreadId main = driver.start([] { MAIN(); });
    // MAIN shows the About window first, and it has to be answered before the frame's menu can be
    // used.
    driver.click(main, ABOUT_WINDOW::OK);
    driver.menu(MAIN_APPFRAME::BROWSECUSTOMERS);
    Window::Impl* browse = driver.titled("Browse Customers");
    ASSERT_TRUE(browse);
    // The menu starts the browse on a thread of its own, so the click goes to that window's owner
    // and not to MAIN's thread.
    driver.click(driver.owner(browse), INSERT);
    ASSERT_EQ(Station().count(), 2);
    driver.menu(MAIN_APPFRAME::EXIT);
    ASSERT_TRUE(driver.finished(main));
    sched::end_all_threads();  // what the program does once MAIN has returned
    // The record was added when the form opened, so it goes only when the form's thread is ended.
    // The count has to be taken after that, not as soon as MAIN is finished.
    EXPECT_EQ(Station().count(), 1);
}

TEST_F(BrowseTest, ChangeThatMovesTheCustomerRebuildsThePageAroundIt) {
    AddNumbered(60);
    ThreadId t = OpenBrowse();
    Key(t, Qt::Key_Down);
    ASSERT_EQ(Highlighted(t), C(2));
    driver.key(t, LIST, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(driver.title(t), "Customer Information");
    EXPECT_EQ(driver.text(t, ACTIONMESSAGE), "Record will be Changed");
    EXPECT_EQ(driver.text(t, CUS_LNAME), C(2));
    // Sorts between C055 and C056, far from the page that began at C001, so the new name can be
    // highlighted only if the page was read again around it.
    driver.type(t, CUS_LNAME, "C055b");
    driver.click(t, OK);
    ASSERT_EQ(driver.title(t), "Browse Customers");
    EXPECT_EQ(Highlighted(t), "C055b");
    // Asked for by NO, to show that the same record was renamed and no second one added.
    EXPECT_EQ(Station().column("select LNAME from CUSTOMER where NO = 2"), std::vector<std::string>{"C055b"});
}

TEST_F(BrowseTest, DeleteOfTheOnlyCustomerLeavesAnEmptyDisabledList) {
    AddCustomers({{"Lone", "Ranger"}});
    ThreadId t = OpenBrowse();
    driver.click(t, DELETE);
    auto box = driver.box(t);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->caption, "Confirm Delete");
    EXPECT_EQ(driver.title(t), "Browse Customers");  // the form never shows for a delete
    driver.answer(BUTTON_OK, t);
    EXPECT_EQ(driver.rows(t, LIST), 0);
    EXPECT_FALSE(driver.enabled(t, LIST));
    EXPECT_FALSE(driver.enabled(t, CHANGE));
    EXPECT_EQ(Station().count(), 0);
}

TEST_F(BrowseTest, DeleteCancelledDeletesNothing) {
    AddCustomers({{"Adams", "Amy"}, {"Baker", "Bob"}});
    ThreadId t = OpenBrowse();
    driver.key(t, LIST, Qt::Key_Delete);
    ASSERT_TRUE(driver.box(t));
    driver.answer(BUTTON_CANCEL, t);
    EXPECT_EQ(Station().count(), 2);
    EXPECT_EQ(Page(t).size(), 2u);
}

TEST_F(BrowseTest, CancelAfterChangingOnlyTheCommentsAsksToSave) {
    AddCustomers({{"Adams", "Amy"}});
    ThreadId t = OpenBrowse();
    driver.click(t, CHANGE);
    driver.type(t, CUS_COMMENTS, "Prefers mornings");
    driver.click(t, CANCEL);
    auto box = driver.box(t);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, "Do you want to save the changes to this record?");
    driver.answer(BUTTON_CANCEL, t);
    EXPECT_EQ(driver.title(t), "Customer Information");  // Cancel stays on the form
    // Staying on the form has not dropped the change, so a second Cancel asks again, and this time
    // the answer is Yes.
    driver.click(t, CANCEL);
    driver.answer(BUTTON_YES, t);  // Yes saves through OK
    EXPECT_EQ(driver.title(t), "Browse Customers");
    EXPECT_EQ(Station().column("select COMMENTS from CUSTOMER"),
              std::vector<std::string>{"Prefers mornings"});
}

TEST_F(BrowseTest, ChangeWithoutTypingClosesWithoutAsking) {
    AddCustomers({{"Adams", "Amy"}});
    ThreadId t = OpenBrowse();
    driver.click(t, CHANGE);
    driver.click(t, CANCEL);
    EXPECT_FALSE(driver.box(t));
    EXPECT_EQ(driver.title(t), "Browse Customers");
}

TEST_F(BrowseTest, TwoStationsInsertingAtOnceGetDifferentNumbers) {
    AddCustomers({{"Adams", "Amy"}});
    ThreadId a = OpenBrowse();
    ThreadId b = OpenBrowse();
    driver.click(a, INSERT);
    Station other;
    // The other station takes number 3 between the two inserts: the first form already holds 2, so
    // the second one has to find 4.
    ASSERT_EQ(
        other.exec("insert into CUSTOMER (NO, FLAG, LNAME, FNAME, CITY, STATE, ZIP, PHONE, SEX, RETIRED, "
                   "BIRTHDAY, SALES, COMMENTS) values (3, 0, 'Other', '', '', '', '', 0, '', 0, 0, 0, '')"),
        SQLITE_OK);
    driver.click(b, INSERT);
    driver.type(a, CUS_LNAME, "First");
    driver.type(b, CUS_LNAME, "Second");
    // Saved in the opposite order to show that a number belongs to the moment the form opens, not
    // to the moment of OK: the first form still has 2.
    driver.click(b, OK);
    driver.click(a, OK);
    EXPECT_EQ(other.column("select NO || LNAME from CUSTOMER order by NO"),
              (std::vector<std::string>{"1Adams", "2First", "3Other", "4Second"}));
}

TEST_F(BrowseTest, ChangeMadeMeanwhileByAnotherStationKeepsItsVersion) {
    AddCustomers({{"Adams", "Amy"}});
    ThreadId t = OpenBrowse();
    driver.click(t, CHANGE);
    Station other;
    // Written after the form has read the record and before it saves, so what the form started
    // from is no longer what the file holds.
    ASSERT_EQ(other.exec("update CUSTOMER set CITY = 'Elsewhere' where NO = 1"), SQLITE_OK);
    driver.type(t, CUS_FNAME, "Amelia");
    driver.click(t, OK);
    auto first = driver.box(t);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->caption, "Update Operation Error");
    EXPECT_NE(first->text.find("Probable Cause: Record Changed by Another Station."), std::string::npos)
        << first->text;
    driver.answer(BUTTON_OK, t);
    auto second = driver.box(t);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->caption, "Record Update Error");
    EXPECT_EQ(driver.text(t, CUS_CITY), "Elsewhere");  // the form shows the other station's version
    // No gives up the user's own change: "Amelia" is not written, and the other station's city
    // stays.
    driver.answer(BUTTON_NO, t);
    EXPECT_EQ(driver.title(t), "Browse Customers");
    EXPECT_EQ(other.column("select FNAME || ' ' || CITY from CUSTOMER"),
              std::vector<std::string>{"Amy Elsewhere"});
}

// The server ends the station's sessions, as a restart or a network cut would: saving the change
// then names the failure, and saving again connects anew and writes it.
TEST_F(BrowseTest, ASaveThatMeetsALostConnectionNamesItAndTheRetryConnectsAgain) {
    // Ending a session takes a database server, so on an SQLite file the test is skipped and not
    // failed.
    if (!on_server()) GTEST_SKIP() << "an SQLite file has no connection to lose";
    AddCustomers({{"Adams", "Amy"}});
    ThreadId t = OpenBrowse();
    driver.click(t, CHANGE);
    driver.type(t, CUS_FNAME, "Amelia");
    Station other;
    // Ends the sessions with this program's application name except the one asking, waiting up to
    // 5000 milliseconds for each to go. A count of 0 would mean that there was no connection to
    // lose and the test proved nothing.
    ASSERT_NE(
        other.text("select count(pg_terminate_backend(pid, 5000)) from pg_stat_activity where "
                   "application_name = current_setting('application_name') and pid <> pg_backend_pid()"),
        "0");
    driver.click(t, OK);
    auto first = driver.box(t);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->caption, "Update Operation Error");
    // The server's word alone, not the lines libpq adds after it.
    EXPECT_NE(first->text.find("An error (terminating connection due to administrator command ("),
              std::string::npos)
        << first->text;
    EXPECT_NE(first->text.find("Probable Cause: Database Failure."), std::string::npos) << first->text;
    driver.answer(BUTTON_OK, t);
    auto second = driver.box(t);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->caption, "Record Update Error");
    EXPECT_EQ(other.text("select fname from customer"), "Amy");  // nothing written
    // Yes tries the save again with what is still typed in the form; no second error box means
    // that a new connection was made on the way.
    driver.answer(BUTTON_YES, t);
    EXPECT_FALSE(driver.box(t));
    EXPECT_EQ(driver.title(t), "Browse Customers");
    EXPECT_EQ(other.text("select fname from customer"), "Amelia");
}

// ---- Another station's changes, told by the server -------------------------------------------

// A browse on the server and a station that writes behind it: the browse hears of the change
// through the event loop, whenever the server's notice arrives.
class StationChangeTest : public BrowseTest {
  protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test bodies from running, and it comes before any customers
        // are added or a browse is opened.
        if (!on_server()) GTEST_SKIP() << "stations on SQLite files hear of no other station's change";
        BrowseTest::SetUp();
        AddNumbered(300);
        t = OpenBrowse();
        ASSERT_EQ(Page(t).front(), C(1));
    }
    // Runs the event loop until `done` holds, for at most ten seconds.
    bool Until(const std::function<bool()>& done) {
        // Each round lets the window threads run before it looks, because a notice that has
        // arrived changes the page only once the browse has handled its event.
        return RunEventsUntil([&] {
            driver.settle();
            return done();
        });
    }
    bool Listed(const std::string& name) {
        std::vector<std::string> page = Page(t);
        return std::find(page.begin(), page.end(), name) != page.end();
    }
    // A change the server tells nobody of: it shows only if the page is read again.
    void Unannounced(const std::string& sql) {
        // In the replica role PostgreSQL does not fire ordinary triggers, so the change goes by
        // without a notice. SET LOCAL ends with the transaction, which leaves the connection's
        // later changes announced as usual.
        ASSERT_EQ(other.exec("BEGIN; SET LOCAL session_replication_role = replica; " + sql + "; COMMIT"),
                  SQLITE_OK);
    }
    std::string Pointer(int no) {
        return other.text("select rowid from customer where no = " + std::to_string(no));
    }
    void Tag(int no) {
        // Table 1 is the number the customer file's tags go by throughout these tests, and the
        // pointer is the customer's rowid, not its NO.
        ASSERT_EQ(
            other.exec("insert into tagfile (usr, tbl, ptr, val) values (0, 1, " + Pointer(no) + ", 'X')"),
            SQLITE_OK);
    }
    static std::string Count() { return status_section(); }

    Station other;
    ThreadId t = 0;
};

TEST_F(StationChangeTest, AChangeThatTouchesThePageReloadsIt) {
    struct Case {
        const char* what;
        std::string sql;
        std::string listed, gone;  // on the page afterwards, and no longer
    };
    int last = Visible(t);
    // The cases build on one another, so their order matters. With ten rows, C0015 pushes C010
    // off; C003b takes the place of C003; C004a pushes C009 off; deleting C002 brings C009 back;
    // and A000 pushes it off again.
    const Case cases[] = {
        {"an insert among its rows",
         "insert into customer (no, flag, lname, fname, city, state, zip, phone, sex, "
         "retired, birthday, sales, comments) values (301, 0, 'C0015', 'Ann', '', '', '', "
         "0, '', 0, 0, 0, '')",
         "C0015", C(last)},
        {"a change of a listed customer", "update customer set lname = 'C003b' where no = 3", "C003b", C(3)},
        {"a customer renamed onto the page", "update customer set lname = 'C004a' where no = 250", "C004a",
         C(last - 1)},
        {"a listed customer deleted", "delete from customer where no = 2", C(last - 1), C(2)},
        {"an insert before the first row of the list's first page",
         "insert into customer (no, flag, lname, fname, city, state, zip, phone, sex, retired, birthday, "
         "sales, "
         "comments) values (302, 0, 'A000', 'Ann', '', '', '', 0, '', 0, 0, 0, '')",
         "A000", C(last - 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(other.exec(c.sql), SQLITE_OK);
        // Both names are checked in one look at the page, so a page caught halfway through a
        // change does not count.
        EXPECT_TRUE(Until([&] { return Listed(c.listed) && !Listed(c.gone); }))
            << "page: " << ::testing::PrintToString(Page(t));
        EXPECT_EQ(driver.rows(t, LIST), last);
    }
    EXPECT_EQ(Page(t).front(), "A000");

    // Two changes heard at once: the one on the page must not hide an insert before the first row.
    std::string bottom = Page(t).back();
    // One transaction, so both notices go out together at its commit. '0AA' sorts before 'A000'
    // and has to become the first row, pushing the bottom one off.
    ASSERT_EQ(other.exec("BEGIN; update customer set fname = 'Bo' where no = 1; "
                         "insert into customer (no, flag, lname, fname, city, state, zip, phone, sex, "
                         "retired, birthday, sales, comments) values (303, 0, '0AA', 'Ann', '', '', '', "
                         "0, '', 0, 0, 0, ''); COMMIT"),
              SQLITE_OK);
    EXPECT_TRUE(Until([&] { return Page(t).front() == "0AA" && !Listed(bottom); }))
        << "page: " << ::testing::PrintToString(Page(t));
}

TEST_F(StationChangeTest, AChangeBeyondThePageLeavesItAsItWasAndATagShowsInTheCount) {
    EXPECT_EQ(Count(), "Tagged: 0 of 300");
    // This works as a probe: the page goes on showing C002 until something makes the browse read
    // it again, and then C002q appears.
    Unannounced("update customer set lname = 'C002q' where no = 2");
    ASSERT_EQ(other.exec("update customer set city = 'Elsewhere' where no = 250"), SQLITE_OK);
    ASSERT_EQ(other.exec("delete from customer where no = 260"), SQLITE_OK);
    Tag(1);  // told after the changes beyond the page, so heard after them
    // 299 shows that the delete was heard and 1 that the tag was, so by now the changes beyond the
    // page have been dealt with and the page can be judged.
    ASSERT_TRUE(Until([] { return Count() == "Tagged: 1 of 299"; })) << Count();
    QAbstractItemModel* marks = driver.list(t, LIST)->view()->model();
    // The model counts rows and columns from 0, unlike driver.cell(): this is the mark column of
    // the first row.
    EXPECT_EQ(marks->data(marks->index(0, 0)).toString(), QString(QChar(0x2713)))
        << "the tagged customer's mark";
    EXPECT_TRUE(Listed(C(2))) << "the page was read again for changes beyond it";
    // A change on the page reads it again, the unannounced one with it.
    ASSERT_EQ(other.exec("update customer set lname = 'C005e' where no = 5"), SQLITE_OK);
    EXPECT_TRUE(Until([&] { return Listed("C005e"); }));
    EXPECT_TRUE(Listed("C002q"));
}

TEST_F(BrowseTest, TwoBrowsesEachWithItsOwnFormFinishInEitherOrder) {
    AddCustomers({{"Adams", "Amy"}, {"Baker", "Bob"}});
    ThreadId main = driver.start([] { MAIN(); });
    driver.click(main, ABOUT_WINDOW::OK);
    driver.menu(MAIN_APPFRAME::BROWSECUSTOMERS);
    // Choosing the item twice starts two threads with a browse each.
    driver.menu(MAIN_APPFRAME::BROWSECUSTOMERS);
    std::vector<ThreadId> browses;
    for (Window::Impl* w : driver.windows())
        if (driver.title(w) == "Browse Customers") browses.push_back(driver.owner(w));
    ASSERT_EQ(browses.size(), 2u);
    driver.click(browses[0], CHANGE);
    driver.click(browses[1], CHANGE);
    driver.type(browses[0], CUS_FNAME, "Amelia");
    driver.click(browses[0], OK);
    EXPECT_EQ(driver.title(browses[0]), "Browse Customers");
    EXPECT_EQ(driver.title(browses[1]), "Customer Information");
    EXPECT_EQ(driver.text(browses[1], CUS_FNAME), "Amy");  // its own buffer, untouched by the other
    // Nothing was typed in the second form, so it closes without a question and does not write its
    // older "Amy" over the saved "Amelia".
    driver.click(browses[1], CANCEL);
    EXPECT_EQ(driver.title(browses[1]), "Browse Customers");
    EXPECT_EQ(Station().column("select FNAME from CUSTOMER where NO = 1"),
              std::vector<std::string>{"Amelia"});
}

// ---- The tagged view ----------------------------------------------------------------------------

class TaggedViewTest : public BrowseTest {
  protected:
    // Tags the customers with these numbers (the record pointers of a fresh file).
    void Tag(std::initializer_list<int32_t> pointers) {
        // Static, so that the address handed over stays valid after this helper has returned.
        static int32_t owner = 0;
        USRTAG_(&owner);
        for (int32_t p : pointers) SETTAG_(1, p, "", 0);
    }
};

// The customer file deleted and made anew by the sample generator: its record pointers name other
// customers, so the tags made for the old file are cleared when the browse opens, with a word
// said once.
TEST_F(TaggedViewTest, TagsOfACustomerFileMadeAnewAreClearedOnceWithAWord) {
    AddNumbered(5);
    Tag({1, 2, 3});
    // The -wal and -shm files hold SQLite's state for the old database and must not meet the new
    // one. Those that do not exist are passed over.
    for (const char* f : {"CUSTOMER", "CUSTOMER-wal", "CUSTOMER-shm"}) std::remove(f);
    // The new file has five customers too, so tags 1 to 3 would still find records there; only the
    // file's identity tells that they mean other customers.
    ASSERT_EQ(std::system(CUSTGEN_BINARY " --count 5 --seed 3 CUSTOMER > /dev/null"), 0);
    ThreadId t = OpenBrowse();
    ASSERT_TRUE(driver.box(t));
    EXPECT_EQ(driver.box(t)->text, "The tags were made for another customer file and have been cleared.");
    driver.answer(BUTTON_OK, t);
    EXPECT_EQ(SqlPeek("TagFile_.TPS").text("select count(*) from TAGFILE"), "0");
    driver.click(t, OPTFILTERBUTTON);
    EXPECT_EQ(driver.rows(t, LIST), 0);
    driver.close(t);
    ASSERT_TRUE(driver.run_until([&] { return driver.finished(t); }));
    t = OpenBrowse();
    // The tags now belong to the new file, so a second opening finds nothing to clear and shows
    // all five customers.
    EXPECT_FALSE(driver.box(t));
    EXPECT_EQ(driver.rows(t, LIST), 5);
}

// Files made before files had an identity: the tags go on as they were.
TEST_F(TaggedViewTest, TagsOfFilesMadeBeforeIdentitiesAreKept) {
    AddNumbered(5);
    Tag({2, 4});
    // Without FILEINFO neither file can say which one it is or belongs to, and that must not be
    // taken for a mismatch.
    for (const char* f : {"CUSTOMER", "TagFile_.TPS"}) SqlPeek(f).exec("DROP TABLE FILEINFO");
    ThreadId t = OpenBrowse();
    EXPECT_FALSE(driver.box(t));
    driver.click(t, OPTFILTERBUTTON);
    EXPECT_EQ(driver.rows(t, LIST), 2);
}

TEST_F(TaggedViewTest, NoTagsGivesAnEmptyListAndSwitchingBackRestoresIt) {
    AddNumbered(30);
    ThreadId t = OpenBrowse();
    Key(t, Qt::Key_Down);
    ASSERT_EQ(Bar(t)->value(), 50);  // a full first page with more after it
    driver.click(t, OPTFILTERBUTTON);
    EXPECT_EQ(driver.text(t, OPTFILTERBUTTON), "Sho&w All");
    EXPECT_EQ(driver.rows(t, LIST), 0);
    EXPECT_FALSE(driver.enabled(t, LIST));
    EXPECT_FALSE(driver.enabled(t, CHANGE));
    EXPECT_FALSE(driver.enabled(t, DELETE));
    EXPECT_EQ(Thumb(t), 0);
    EXPECT_EQ(Bar(t)->value(), Bar(t)->minimum());  // the empty list's thumb stands at the top
    driver.click(t, OPTFILTERBUTTON);
    EXPECT_EQ(driver.text(t, OPTFILTERBUTTON), "Sho&w Tagged");
    EXPECT_GT(driver.rows(t, LIST), 1);
    EXPECT_EQ(Bar(t)->value(), 50);
}

TEST_F(TaggedViewTest, TagsOnlyBeforeTheHighlightShowTheLastTaggedPage) {
    AddNumbered(120);
    Tag({2, 5, 9});
    ThreadId t = OpenBrowse();
    Key(t, Qt::Key_End, Qt::ControlModifier);
    driver.click(t, OPTFILTERBUTTON);
    EXPECT_EQ(Page(t), (std::vector<std::string>{C(2), C(5), C(9)}));
    // The highlight was on C120, with no tagged customer at or after it, so the list falls back to
    // the last tagged one, C009 on row 3.
    EXPECT_EQ(Row(t), 3);
}

TEST_F(TaggedViewTest, CustomerUntaggedElsewhereWhileHighlightedRebuildsFromTheFirstTag) {
    AddNumbered(40);
    Tag({3, 7, 11, 20});
    ThreadId t = OpenBrowse();
    driver.click(t, OPTFILTERBUTTON);
    ASSERT_EQ(Page(t).front(), C(3));
    Key(t, Qt::Key_Down);
    Key(t, Qt::Key_Down);
    ASSERT_EQ(Highlighted(t), C(11));
    // Called from the test and not through the browse, whose page still lists C011 until it reads
    // the customer again.
    CLRTAG_(1, 11);
    driver.click(t, CHANGE);  // any action re-reads the highlighted customer afterwards
    driver.click(t, CANCEL);
    // The page starts again at the first tag; going on from where C011 stood would have left only
    // C020.
    EXPECT_EQ(Page(t), (std::vector<std::string>{C(3), C(7), C(20)}));
}

TEST_F(TaggedViewTest, BrowseHoldsTheTagFileOpenForItsLife) {
    AddNumbered(5);
    ThreadId t = OpenBrowse();
    EXPECT_EQ(TAGFILE::USED, 1);
    driver.click(t, CHANGE);
    // The form opens the tag file for itself on top of the browse's own use and gives it back on
    // leaving, so the file stays open under the browse until the browse ends too.
    EXPECT_EQ(TAGFILE::USED, 2);
    driver.click(t, CANCEL);
    EXPECT_EQ(TAGFILE::USED, 1);
    driver.click(t, CLOSE);
    EXPECT_TRUE(driver.finished(t));
    EXPECT_EQ(TAGFILE::USED, 0);
    EXPECT_EQ(CUSTOMER::USED, 0);
    EXPECT_FALSE(CUSTOMER.is_open());
}

}  // namespace
