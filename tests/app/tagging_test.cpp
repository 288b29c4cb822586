// The tagged customers as a working set, through the real windows of the frame: tagging by hand in
// the browse with its marks, the count in the status bar, Undo Tagging as a swap, Invert Tags and
// Clear All Tags from the Edit menu, with the tag file read as any SQLite tool reads it.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QEvent>
#include <QTableView>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/controls.h"
#include "app/program.h"
#include "app/tag_steps.h"
#include "runtime/window/message.h"
#include "runtime/window/window.h"
#include "tests/app/frame_fixture.h"
#include "tests/sql_peek.h"
#include "v_taglib/v_taglib.h"

using namespace rt;

namespace {

using namespace BROWSECUSTOMERS_BROWSEWINDOW;

// Calls `seen` for every event of one type that reaches any object, while it lives.
class EventSpy : public QObject {
  public:
    EventSpy(QEvent::Type type, std::function<void(QObject*)> seen) : type_(type), seen_(std::move(seen)) {
        qApp->installEventFilter(this);
    }
    ~EventSpy() override { qApp->removeEventFilter(this); }

  protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == type_) seen_(o);
        return false;
    }

  private:
    QEvent::Type type_;
    std::function<void(QObject*)> seen_;
};
using Pointers = std::vector<int>;

// Customer n is "C00n", record pointer n, on row n of a browse that starts at the top.
class TaggingTest : public FrameTest {
  protected:
    static Pointers Stored() {
        Pointers out;
        for (const std::string& p : SqlPeek("TagFile_.TPS").column("select PTR from TAGFILE order by PTR"))
            out.push_back(std::stoi(p));
        return out;
    }
    static Pointers Range(int first, int last) {
        Pointers out;
        for (int p = first; p <= last; ++p) out.push_back(p);
        return out;
    }
    static void Tag(const Pointers& pointers) {
        for (int p : pointers) SETTAG_(1, p, "", 0);
    }
    // Whether row `row` shows the check mark in the first column.
    bool Marked(ThreadId t, int row) {
        QAbstractItemModel* m = View(t)->model();
        return m->data(m->index(row - 1, 0)).toString() == QString(QChar(0x2713));
    }
    std::vector<int> MarkedRows(ThreadId t) {
        std::vector<int> out;
        for (int r = 1; r <= driver.rows(t, LIST); ++r)
            if (Marked(t, r)) out.push_back(r);
        return out;
    }
    // Whether every row's mark says what the tag file holds of its customer.
    bool MarksAreStored(ThreadId t) {
        Pointers stored = Stored();
        for (int r = 1; r <= driver.rows(t, LIST); ++r) {
            int p = std::stoi(driver.cell(t, LIST, r, 2).substr(1));
            if (Marked(t, r) != (std::find(stored.begin(), stored.end(), p) != stored.end())) return false;
        }
        return true;
    }
    static std::string Count() { return status_section(); }
    void Space(ThreadId t) { ListKey(t, Qt::Key_Space); }
    void Undo(ThreadId t) { ListKey(t, Qt::Key_Z, Qt::ControlModifier); }
    bool UndoEnabled() { return driver.enabled(main_thread, MAIN_APPFRAME::UNDOTAGGING); }
    // A search from the browse on the last name's beginning, answered with the task's button and,
    // when asked, whether to clear the old selections.
    void Search(ThreadId t, const char* begins, int task, int clear = BUTTON_NO) {
        driver.click(t, QBE);
        driver.type(t, UPDATECUSTOMER_FORMWINDOW::CUS_LNAME, begins);
        driver.click(t, UPDATECUSTOMER_FORMWINDOW::QBEWORK);
        ASSERT_EQ(driver.title(t), "What do you want to do?");
        driver.click(t, task);
        if (driver.box(t) && driver.box(t)->text == "Clear old selections first?") driver.answer(clear, t);
        ASSERT_TRUE(driver.run_until([&] { return driver.title(t) == "Browse Customers"; }));
    }
    void ShowTagged(ThreadId t) {
        driver.click(t, OPTFILTERBUTTON);
        ASSERT_EQ(driver.text(t, OPTFILTERBUTTON), "Sho&w All");
    }
};

// ---- By hand ------------------------------------------------------------------------------------

TEST_F(TaggingTest, SpaceTagsOrUntagsTheHighlightedCustomerAndMovesOn) {
    ThreadId t = OpenBrowse();
    EXPECT_EQ(Count(), "Tagged: 0 of 60");
    Space(t);
    Space(t);
    EXPECT_EQ(Stored(), (Pointers{1, 2}));
    EXPECT_EQ(MarkedRows(t), (std::vector<int>{1, 2}));
    EXPECT_EQ(Row(t), 3);
    EXPECT_EQ(Count(), "Tagged: 2 of 60");
    ListKey(t, Qt::Key_Up);
    Space(t);  // untags C002
    EXPECT_EQ(Stored(), (Pointers{1}));
    EXPECT_EQ(MarkedRows(t), (std::vector<int>{1}));
    EXPECT_EQ(Row(t), 3);
    EXPECT_EQ(Count(), "Tagged: 1 of 60");
    // On the page's last row the page moves on by one, and the mark stays with its customer.
    for (int r = Row(t); r < Visible(t); ++r) ListKey(t, Qt::Key_Down);
    std::string last = Highlighted(t);
    Space(t);
    EXPECT_EQ(Highlighted(t), "C" + std::to_string(1000 + Visible(t) + 1).substr(1));
    EXPECT_TRUE(Marked(t, Visible(t) - 1));
    EXPECT_EQ(Stored(), (Pointers{1, Visible(t)}));
    EXPECT_EQ(last, "C" + std::to_string(1000 + Visible(t)).substr(1));
}

// The count after a tagging by hand, or a range, is the library's, followed through each write:
// no "Counting Tags" window reads the tags again.
TEST_F(TaggingTest, AHandTaggingNeedsNoCountingOfTheTags) {
    Tag(Range(30, 60));
    ThreadId t = OpenBrowse();
    ASSERT_EQ(Count(), "Tagged: 31 of 60");
    int counted = 0;
    EventSpy spy(QEvent::Show, [&](QObject* o) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w && w->windowTitle() == "Counting Tags") ++counted;  // in the frame: a sub-window
    });
    Space(t);
    driver.click_row(t, LIST, 4, false, Qt::ShiftModifier);
    ListKey(t, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(Count(), "Tagged: 36 of 60");
    EXPECT_EQ(counted, 0);
}

TEST_F(TaggingTest, CtrlClickTogglesARowAndShiftTagsTheRangeFromTheRowLastToggled) {
    ThreadId t = OpenBrowse();
    ASSERT_GE(Visible(t), 7);
    driver.click_row(t, LIST, 2, false, Qt::ControlModifier);
    EXPECT_EQ(Row(t), 2);  // the highlight stays
    EXPECT_EQ(Stored(), (Pointers{2}));
    driver.click_row(t, LIST, 4, false, Qt::ShiftModifier);
    EXPECT_EQ(Row(t), 4);
    EXPECT_EQ(Stored(), Range(2, 4));
    ListKey(t, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(Stored(), Range(2, 5));
    // Upwards from the row last toggled.
    driver.click_row(t, LIST, 7, false, Qt::ControlModifier);
    ListKey(t, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(Row(t), 6);
    EXPECT_EQ(Stored(), Range(2, 7));
    driver.click_row(t, LIST, 7, false, Qt::ControlModifier);  // off again
    EXPECT_EQ(Stored(), Range(2, 6));
    EXPECT_EQ(MarkedRows(t), (std::vector<int>{2, 3, 4, 5, 6}));
    // A plain click only moves the highlight.
    driver.click_row(t, LIST, 1);
    EXPECT_EQ(Row(t), 1);
    EXPECT_EQ(Stored(), Range(2, 6));
}

TEST_F(TaggingTest, TheMarkShowsInBothViewsAndFollowsAnotherThreadsTagging) {
    Tag({2, 4});
    ThreadId a = OpenBrowse(), b = OpenBrowse();
    EXPECT_EQ(MarkedRows(a), (std::vector<int>{2, 4}));
    ShowTagged(b);
    ASSERT_EQ(driver.rows(b, LIST), 2);
    EXPECT_EQ(MarkedRows(b), (std::vector<int>{1, 2}));

    Space(a);  // C001, in the other browse's tagged view at once
    EXPECT_EQ(driver.rows(b, LIST), 3);
    EXPECT_EQ(MarkedRows(b), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Highlighted(b), "C002");  // it stays on its customer

    // Untagged by hand in the tagged view, a row leaves the page and the next takes its place.
    Space(b);
    EXPECT_EQ(Stored(), (Pointers{1, 4}));
    ASSERT_EQ(driver.rows(b, LIST), 2);
    EXPECT_EQ(Highlighted(b), "C004");
    EXPECT_EQ(MarkedRows(a), (std::vector<int>{1, 4}));
    Space(b);  // the last one: nothing after it, the page closes up to the one before
    EXPECT_EQ(driver.rows(b, LIST), 1);
    EXPECT_EQ(Highlighted(b), "C001");
    EXPECT_EQ(Count(), "Tagged: 1 of 60");
}

// A search selects, the space bar drops the first of the tagged customers from the tagged view, and
// Ctrl+Z brings it back, with its mark and the count.
TEST_F(TaggingTest, DroppedFromTheTaggedViewAndBackAgain) {
    ThreadId t = OpenBrowse();
    Search(t, "C00", QBETASK_WINDOW::SELECTBUTTON);
    ASSERT_EQ(driver.text(t, OPTFILTERBUTTON), "Sho&w All");
    ASSERT_EQ(Highlighted(t), "C001");
    EXPECT_EQ(Count(), "Tagged: 9 of 60");
    Space(t);
    EXPECT_EQ(Highlighted(t), "C002");
    EXPECT_EQ(driver.cell(t, LIST, 1, 2), "C002");
    EXPECT_EQ(Count(), "Tagged: 8 of 60");
    Undo(t);
    EXPECT_EQ(driver.cell(t, LIST, 1, 2), "C001");
    EXPECT_TRUE(Marked(t, 1));
    EXPECT_EQ(std::min(9, Visible(t)), driver.rows(t, LIST));
    EXPECT_EQ(Count(), "Tagged: 9 of 60");
}

// ---- The count ----------------------------------------------------------------------------------

TEST_F(TaggingTest, TheCountFollowsEveryKindOfChangeFromAnyWindow) {
    ThreadId a = OpenBrowse();
    struct Case {
        const char* what;
        std::function<void()> change;
        const char* count;
    };
    const Case cases[] = {
        {"hand tagging", [&] { Space(a); }, "Tagged: 1 of 60"},
        {"a search", [&] { Search(a, "C00", QBETASK_WINDOW::SELECTBUTTON); }, "Tagged: 9 of 60"},
        {"another thread's search", [&] { Search(OpenBrowse(), "C01", QBETASK_WINDOW::SELECTBUTTON); },
         "Tagged: 19 of 60"},
        {"invert", [&] { driver.menu(MAIN_APPFRAME::INVERTTAGS); }, "Tagged: 41 of 60"},
        {"clear all", [&] { driver.menu(MAIN_APPFRAME::CLEARTAGS); }, "Tagged: 0 of 60"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        driver.settle();
        EXPECT_EQ(Count(), c.count);
        EXPECT_EQ(int(Stored().size()), std::stoi(std::string(c.count).substr(8)));
    }
    // The count stands while a browse is open.
    for (ThreadId t : Browses()) driver.close(t);
    EXPECT_EQ(Count(), "");
}

// ---- Undo ---------------------------------------------------------------------------------------

// From C002, C004 and C012 tagged, each kind of step; Undo puts the three back, a second Undo the step.
TEST_F(TaggingTest, UndoSwapsEveryKindOfStepWithWhatWasBefore) {
    const Pointers start{2, 4, 12};
    struct Case {
        const char* what;
        std::function<void(ThreadId)> step;
        Pointers after;
    };
    const Case cases[] = {
        {"space", [this](ThreadId t) { Space(t); }, {1, 2, 4, 12}},
        {"shift range",  // from C001, toggled on and off again: the range is the last step
         [this](ThreadId t) {
             driver.click_row(t, LIST, 1, false, Qt::ControlModifier);
             driver.click_row(t, LIST, 1, false, Qt::ControlModifier);
             driver.click_row(t, LIST, 3, false, Qt::ShiftModifier);
         },
         {1, 2, 3, 4, 12}},
        {"select",
         [this](ThreadId t) { Search(t, "C00", QBETASK_WINDOW::SELECTBUTTON); },
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 12}},
        {"select after clearing",
         [this](ThreadId t) { Search(t, "C00", QBETASK_WINDOW::SELECTBUTTON, BUTTON_YES); },
         {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"unselect", [this](ThreadId t) { Search(t, "C00", QBETASK_WINDOW::UNSELECTBUTTON); }, {12}},
        {"narrow", [this](ThreadId t) { Search(t, "C00", QBETASK_WINDOW::NARROWBUTTON); }, {2, 4}},
        {"invert", [this](ThreadId) { driver.menu(MAIN_APPFRAME::INVERTTAGS); }, {}},
        {"clear all", [this](ThreadId) { driver.menu(MAIN_APPFRAME::CLEARTAGS); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pointers after = c.after;
        if (std::string(c.what) == "invert") {
            for (int p = 1; p <= 60; ++p)
                if (std::find(start.begin(), start.end(), p) == start.end()) after.push_back(p);
        }
        SqlPeek("TagFile_.TPS").exec("delete from TAGFILE");
        Tag(start);
        ThreadId t = OpenBrowse();
        c.step(t);
        ASSERT_EQ(Stored(), after);
        ASSERT_TRUE(UndoEnabled());
        Undo(t);
        EXPECT_EQ(Stored(), start);
        EXPECT_TRUE(MarksAreStored(t));
        Undo(t);
        EXPECT_EQ(Stored(), after);
        EXPECT_TRUE(MarksAreStored(t));
        EXPECT_FALSE(driver.box(t)) << driver.box(t)->text;
        driver.close(t);
    }
}

TEST_F(TaggingTest, UndoIsGreyedUntilAStepAndMenuAndBrowseBothUndo) {
    ThreadId t = OpenBrowse();
    EXPECT_FALSE(UndoEnabled());
    Undo(t);  // nothing to undo: nothing happens
    EXPECT_EQ(Stored(), Pointers{});
    Space(t);
    EXPECT_TRUE(UndoEnabled());
    driver.menu(MAIN_APPFRAME::UNDOTAGGING);
    EXPECT_EQ(Stored(), Pointers{});
    EXPECT_FALSE(Marked(t, 1));
    EXPECT_EQ(Count(), "Tagged: 0 of 60");
    EXPECT_TRUE(UndoEnabled());  // the step can be put back
}

// Another station untags C003 and tags C010 after a range from C001 to C005: Undo takes back only
// the range's own tags (C002 to C005) that stand as it left them, and says how many it left; C010 is
// not the step's.
TEST_F(TaggingTest, UndoAfterAnotherStationChangedTagsTakesBackOnlyTheStepsOwn) {
    ThreadId t = OpenBrowse();
    driver.click_row(t, LIST, 1, false, Qt::ControlModifier);
    driver.click_row(t, LIST, 5, false, Qt::ShiftModifier);
    ASSERT_EQ(Stored(), Range(1, 5));
    {
        SqlPeek station("TagFile_.TPS");
        station.exec("delete from TAGFILE where PTR = 3");
        station.exec("insert into TAGFILE (USR, TBL, PTR, VAL) values (0, 1, 10, '')");
    }
    driver.menu(MAIN_APPFRAME::UNDOTAGGING);
    ASSERT_TRUE(driver.box(main_thread));
    EXPECT_EQ(driver.box(main_thread)->text,
              "1 tag was changed at another station meanwhile: Undo left it as it is.");
    driver.answer(BUTTON_OK, main_thread);
    EXPECT_EQ(Stored(), (Pointers{1, 10}));
    driver.menu(MAIN_APPFRAME::UNDOTAGGING);  // the step again, without the tag it left
    EXPECT_EQ(Stored(), (Pointers{1, 2, 4, 5, 10}));
    EXPECT_FALSE(driver.box(main_thread));
}

// An undo whose second write is refused is reported and undone whole: the step stands, and once the
// file takes writes again the same Undo takes it back.
TEST_F(TaggingTest, AnUndoThatCannotWriteIsReportedAndChangesNothing) {
    ThreadId t = OpenBrowse();
    driver.click_row(t, LIST, 1, false, Qt::ControlModifier);
    driver.click_row(t, LIST, 1, false, Qt::ControlModifier);
    driver.click_row(t, LIST, 3, false, Qt::ShiftModifier);
    ASSERT_EQ(Stored(), Range(1, 3));
    SqlPeek("TagFile_.TPS")
        .exec(
            "CREATE TRIGGER KEEP BEFORE DELETE ON TAGFILE WHEN OLD.PTR = 2 BEGIN SELECT RAISE(ABORT, "
            "'kept'); "
            "END");
    driver.menu(MAIN_APPFRAME::UNDOTAGGING);
    ASSERT_TRUE(driver.box(main_thread));
    EXPECT_EQ(driver.box(main_thread)->text,
              "Unexpected Error #90: \"File Driver Error\" at Code Position: \"ClrTag_/DELETE\".");
    driver.answer(BUTTON_OK, main_thread);
    EXPECT_EQ(Stored(), Range(1, 3));
    EXPECT_TRUE(MarksAreStored(t));
    EXPECT_EQ(Count(), "Tagged: 3 of 60");
    SqlPeek("TagFile_.TPS").exec("DROP TRIGGER KEEP");
    Undo(t);
    EXPECT_EQ(Stored(), Pointers{});
}

// ---- Invert -------------------------------------------------------------------------------------

// Slices of 10 customers, held after each: the progress window stands after the first, its Cancel
// after the third leaves the tags as they were.
TEST_F(TaggingTest, ACancelledInvertLeavesTheTagsAsTheyWere) {
    Tag({3, 33});
    ThreadId t = OpenBrowse();
    driver.pace(10, true);
    driver.menu(MAIN_APPFRAME::INVERTTAGS);
    ASSERT_TRUE(driver.held(main_thread));
    ASSERT_EQ(driver.title(main_thread), "Inverting Tags");
    EXPECT_EQ(driver.text(main_thread, INVERTTAGS_PROGRESSWINDOW::PROGRESS_USERSTRING), "10 of 60");
    EXPECT_EQ(Stored().size(), 10u);  // C003 untagged, nine more tagged, C033
    driver.release(main_thread);
    driver.release(main_thread);
    ASSERT_TRUE(driver.held(main_thread));
    EXPECT_EQ(driver.text(main_thread, INVERTTAGS_PROGRESSWINDOW::PROGRESS_PCTTEXT), "50% Completed");
    driver.click(main_thread, INVERTTAGS_PROGRESSWINDOW::PROGRESS_CANCEL);
    ASSERT_TRUE(driver.run_until([&] { return driver.window(main_thread) == driver.frame(); }));
    EXPECT_EQ(Stored(), (Pointers{3, 33}));
    EXPECT_EQ(MarkedRows(t), (std::vector<int>{3}));
    EXPECT_EQ(Count(), "Tagged: 2 of 60");
    EXPECT_FALSE(UndoEnabled());  // nothing happened
}

// While an invert waits between two of its slices, a tagging by hand in a browse is refused with a
// word why, and the highlight stays; the invert then goes on to its end.
TEST_F(TaggingTest, OneStepAtATime) {
    ThreadId t = OpenBrowse();
    driver.pace(10, true);
    driver.menu(MAIN_APPFRAME::INVERTTAGS);
    ASSERT_TRUE(driver.held(main_thread));
    Space(t);
    ASSERT_TRUE(driver.box(t));
    EXPECT_EQ(driver.box(t)->text,
              "The tags are being changed in another window.  Try again when it has finished.");
    driver.answer(BUTTON_OK, t);
    EXPECT_EQ(Row(t), 1);
    driver.pace(0, false);
    driver.release(main_thread);
    ASSERT_TRUE(driver.run_until([&] { return driver.window(main_thread) == driver.frame(); }));
    EXPECT_EQ(Stored(), Range(1, 60));
    EXPECT_TRUE(MarksAreStored(t));
}

// A tag file that refuses the tag of C025: the invert's slice is reported where it failed, and the
// slices stored before it are taken back with it.
TEST_F(TaggingTest, AFailedWriteMidStepIsReportedAndTheStepIsUndoneWhole) {
    Tag({7});
    SqlPeek("TagFile_.TPS")
        .exec(
            "CREATE TRIGGER REFUSE BEFORE INSERT ON TAGFILE WHEN NEW.PTR = 25 BEGIN SELECT RAISE(ABORT, "
            "'refused'); END");
    ThreadId t = OpenBrowse();
    driver.pace(10, false);
    driver.menu(MAIN_APPFRAME::INVERTTAGS);
    ASSERT_TRUE(driver.run_until([&] { return driver.box(main_thread).has_value(); }));
    EXPECT_NE(driver.box(main_thread)->text.find("at Code Position: \"InvertTags/TAGS\""), std::string::npos)
        << driver.box(main_thread)->text;
    driver.answer(BUTTON_OK, main_thread);
    ASSERT_TRUE(driver.run_until([&] { return driver.window(main_thread) == driver.frame(); }));
    EXPECT_EQ(Stored(), (Pointers{7}));
    EXPECT_EQ(MarkedRows(t), (std::vector<int>{7}));
    EXPECT_EQ(Count(), "Tagged: 1 of 60");
    EXPECT_FALSE(UndoEnabled());
}

}  // namespace
