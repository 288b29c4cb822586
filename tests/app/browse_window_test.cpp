// The browse and the form in the application frame, as a person meets them: layouts that survive
// tiling, cascading and maximising, the highlight kept across menus and boxes, the window's own hot
// letters before the menu's, the status bar, and entries that refuse keys their picture never takes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTableView>
#include <QTest>

#include <string>
#include <vector>

#include "app/controls.h"
#include "app/kit.h"
#include "app/program.h"
#include "runtime/testdriver.h"
#include "runtime/window/listbox.h"
#include "runtime/window/message.h"
#include "tests/app/frame_fixture.h"
#include "tests/scratch_dir.h"

using namespace rt;

namespace {

using namespace BROWSECUSTOMERS_BROWSEWINDOW;

// ---- Layout ---------------------------------------------------------------------------------------

using LayoutTest = FrameTest;

// The browse as its definition places it, grown by what the window grew: the list stretches, the
// buttons under it keep their distance from the bottom, nothing is cut off or lies over the list,
// and the list shows exactly the whole rows it reports.
void ExpectDefinedLayout(Window::Impl* w, const std::string& when) {
    SCOPED_TRACE(when);
    QSize defined = test::Driver::pixels(w, QRect(0, 0, 247, 147)).size();
    QSize size = test::Driver::client(w)->size();
    ASSERT_GE(size.width(), defined.width());
    ASSERT_GE(size.height(), defined.height());
    QSize grow = size - defined;
    QRect list = test::Driver::widget(w, LIST)->geometry();
    EXPECT_EQ(list,
              test::Driver::pixels(w, QRect(5, 5, 235, 100)).adjusted(0, 0, grow.width(), grow.height()));
    struct Place {
        int control, x, y;
    };
    for (Place p : {Place{INSERT, 5, 110},
                    {CHANGE, 50, 110},
                    {DELETE, 95, 110},
                    {CLOSE, 200, 110},
                    {QBE, 5, 126},
                    {OPTFILTERBUTTON, 50, 126}}) {
        QRect r = test::Driver::widget(w, p.control)->geometry();
        EXPECT_EQ(r.topLeft(),
                  test::Driver::pixels(w, QRect(p.x, p.y, 0, 0)).topLeft() + QPoint(0, grow.height()))
            << p.control;
        EXPECT_TRUE(test::Driver::client(w)->rect().contains(r)) << p.control;
        EXPECT_FALSE(r.intersects(list)) << p.control;
    }
    ListBox* box = test::Driver::list(w, LIST);
    int row = box->view()->verticalHeader()->defaultSectionSize();
    int room = box->view()->viewport()->height();
    EXPECT_EQ(box->rows_visible(), room / row);
    EXPECT_LE(box->view()->model()->rowCount(), box->rows_visible());
}

TEST_F(LayoutTest, TiledAndCascadedBrowsesKeepTheirDefinedLayoutAndSize) {
    driver.main_window()->resize(600, 420);  // too small for two browses side by side
    driver.settle();
    ThreadId a = OpenBrowse(), b = OpenBrowse();
    for (int item : {MAIN_APPFRAME::TILE, MAIN_APPFRAME::CASCADE}) {
        driver.menu(item);
        for (ThreadId t : {a, b}) {
            ExpectDefinedLayout(W(t), item == MAIN_APPFRAME::TILE ? "tiled" : "cascaded");
            ListKey(t, Qt::Key_Home, Qt::ControlModifier);  // a page loaded at the new size
            EXPECT_EQ(driver.rows(t, LIST), Visible(t));
        }
    }
}

TEST_F(LayoutTest, MaximisedBrowseKeepsItsGrownListAndOnlyWholeRows) {
    ThreadId t = OpenBrowse();
    int defined_rows = Visible(t);
    driver.mdi_child(W(t))->showMaximized();
    driver.settle();
    ExpectDefinedLayout(W(t), "maximised");
    ListKey(t, Qt::Key_Home, Qt::ControlModifier);
    ExpectDefinedLayout(W(t), "maximised, first page");
    ASSERT_GT(Visible(t), defined_rows);
    EXPECT_EQ(driver.rows(t, LIST), Visible(t));
    // Down to the last row and past it: the highlight never leaves the rows the list shows.
    for (int i = 0; i <= Visible(t); ++i) {
        ListKey(t, Qt::Key_Down);
        EXPECT_TRUE(View(t)->viewport()->rect().contains(View(t)->visualRect(View(t)->currentIndex()))) << i;
    }
    EXPECT_EQ(Row(t), Visible(t));

    // Back to the defined size with the big page still loaded: the list shows whole rows only and
    // the page is cut to them at the next key.
    driver.mdi_child(W(t))->showNormal();
    driver.settle();
    ExpectDefinedLayout(W(t), "restored");
    for (int i = 0; i <= Visible(t); ++i) {
        ListKey(t, Qt::Key_Down);
        EXPECT_TRUE(View(t)->viewport()->rect().contains(View(t)->visualRect(View(t)->currentIndex()))) << i;
    }
    EXPECT_EQ(driver.rows(t, LIST), Visible(t));
}

// The frame opens a browse maximised over a maximised one: it lays itself out grown from the
// start, its list full of whole rows.
TEST_F(LayoutTest, ABrowseOpenedOverAMaximisedOneOpensGrown) {
    ThreadId a = OpenBrowse();
    int defined_rows = Visible(a);
    driver.mdi_child(W(a))->showMaximized();
    driver.settle();
    ThreadId b = OpenBrowse();
    ASSERT_TRUE(driver.mdi_child(W(b))->isMaximized());
    ExpectDefinedLayout(W(b), "opened maximised");
    EXPECT_GT(Visible(b), defined_rows);
    EXPECT_EQ(driver.rows(b, LIST), Visible(b));
}

TEST_F(LayoutTest, TheFormHasAFixedSizeAndNoMaximiseEvenOverAMaximisedBrowse) {
    ThreadId t = OpenBrowse();
    driver.mdi_child(W(t))->showMaximized();
    driver.settle();
    driver.click(t, CHANGE);
    Window::Impl* form = W(t);
    ASSERT_EQ(driver.structure(form), "UPDATECUSTOMER$FORMWINDOW");
    EXPECT_FALSE(driver.mdi_child(form)->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(driver.mdi_child(form)->isMaximized());
    EXPECT_EQ(driver.client(form)->size(), driver.pixels(form, QRect(0, 0, 281, 188)).size());
    EXPECT_EQ(driver.client(form)->minimumSize(), driver.client(form)->maximumSize());
    driver.click(t, UPDATECUSTOMER_FORMWINDOW::CANCEL);
}

// ---- The focus a window gains ---------------------------------------------------------------------

using FocusTest = FrameTest;

TEST_F(FocusTest, LookingAtTheFrameMenuAndLeavingItKeepsTheHighlight) {
    ThreadId t = OpenBrowse();
    for (int i = 0; i < 3; ++i) ListKey(t, Qt::Key_Down);
    std::string name = Highlighted(t);
    Key(View(t), Qt::Key_F, Qt::AltModifier);
    ASSERT_TRUE(QApplication::activePopupWidget());  // the File menu is open
    LeaveMenus();
    EXPECT_EQ(Row(t), 4);
    EXPECT_EQ(Highlighted(t), name);
}

TEST_F(FocusTest, AMessageBoxOfTheFormKeepsTheHighlightedCustomer) {
    ThreadId t = OpenBrowse();
    for (int i = 0; i < 3; ++i) ListKey(t, Qt::Key_Down);
    std::string name = Highlighted(t);
    driver.click(t, CHANGE);
    driver.type(t, UPDATECUSTOMER_FORMWINDOW::CUS_FNAME, "Zoe");
    driver.click(t, UPDATECUSTOMER_FORMWINDOW::CANCEL);
    ASSERT_TRUE(driver.box(t));  // do you want to save the changes?
    driver.answer(BUTTON_NO, t);
    ASSERT_EQ(driver.structure(W(t)), "BROWSECUSTOMERS$BROWSEWINDOW");
    EXPECT_EQ(Highlighted(t), name);
}

TEST_F(FocusTest, ComingFromAnotherThreadsWindowRebuildsTheFirstPage) {
    ThreadId a = OpenBrowse(), b = OpenBrowse();
    for (int i = 0; i < 3; ++i) ListKey(a, Qt::Key_Down);
    ASSERT_EQ(Row(a), 4);
    driver.activate(W(b));
    driver.activate(W(a));
    EXPECT_EQ(Row(a), 1);
    EXPECT_EQ(Highlighted(a), "C001");
}

TEST_F(FocusTest, DeleteKeepsTheSameRowNumberHighlighted) {
    ThreadId t = OpenBrowse();
    for (int i = 0; i < 2; ++i) ListKey(t, Qt::Key_Down);
    ASSERT_EQ(Highlighted(t), "C003");
    driver.click(t, DELETE);
    driver.answer(BUTTON_OK, t);
    EXPECT_EQ(Row(t), 3);
    EXPECT_EQ(Highlighted(t), "C004");
}

// ---- Hot keys -------------------------------------------------------------------------------------

using HotKeyTest = FrameTest;

TEST_F(HotKeyTest, TheBrowsesOwnLettersWinOverTheMenusAndTheOthersOpenThem) {
    ThreadId t = OpenBrowse();
    Key(View(t), Qt::Key_W, Qt::AltModifier);  // "Sho&w Tagged", not the "&Window" menu
    EXPECT_FALSE(QApplication::activePopupWidget());
    EXPECT_EQ(driver.text(t, OPTFILTERBUTTON), "Sho&w All");
    Key(View(t), Qt::Key_H, Qt::AltModifier);  // no control claims it: the "&Help" menu opens
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->title(), "&Help");
    LeaveMenus();
}

TEST_F(HotKeyTest, TheOptionsLetterFocusesItsChosenRadioOrItsFirst) {
    ThreadId t = OpenBrowse();
    struct Case {
        int row;
        int radio;
    };
    // C001 has no sex chosen; C003, the third row still after the form on C001, is a woman.
    for (Case c : {Case{1, UPDATECUSTOMER_FORMWINDOW::CUS_SEX_RADIO1},
                   Case{3, UPDATECUSTOMER_FORMWINDOW::CUS_SEX_RADIO2}}) {
        driver.click_row(t, LIST, c.row);
        driver.click(t, CHANGE);
        Key(QApplication::focusWidget(), Qt::Key_X, Qt::AltModifier);
        EXPECT_EQ(QApplication::focusWidget(), driver.widget(t, c.radio)) << c.row;
        driver.click(t, UPDATECUSTOMER_FORMWINDOW::CANCEL);
    }
}

// ---- The status bar -------------------------------------------------------------------------------

using StatusBarTest = FrameTest;

TEST_F(StatusBarTest, ShowsTheFocusedListsMessageAndAMenuItemsTipWhileTheMenuIsOpen) {
    ThreadId t = OpenBrowse();
    QStatusBar* bar = driver.main_window()->statusBar();
    QLabel* message = bar->findChild<QLabel*>();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text(), "Browsing Records");
    Key(View(t), Qt::Key_Tab);  // on to a button, which has no message
    EXPECT_EQ(message->text(), "");
    driver.click_row(t, LIST, 2);
    EXPECT_EQ(message->text(), "Browsing Records");

    Key(View(t), Qt::Key_F, Qt::AltModifier);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    Key(menu, Qt::Key_Up);  // round to "E&xit"
    ASSERT_TRUE(menu->activeAction());
    EXPECT_EQ(menu->activeAction()->text(), "E&xit");
    EXPECT_EQ(bar->currentMessage(), "Exit this application");
    LeaveMenus();
    EXPECT_EQ(bar->currentMessage(), "");
    EXPECT_EQ(message->text(), "Browsing Records");
}

// ---- Entries --------------------------------------------------------------------------------------

using EntryTest = FrameTest;

TEST_F(EntryTest, EntriesRefuseKeysTheirPictureNeverTakesAndStillCheckTheWholeValue) {
    ThreadId t = OpenBrowse();
    driver.click(t, INSERT);
    struct Case {
        int entry;
        const char* typed;
        const char* kept;
    };
    const Case cases[] = {
        {UPDATECUSTOMER_FORMWINDOW::CUS_PHONE, "(555)a01b-2345", "(555)01-2345"},
        {UPDATECUSTOMER_FORMWINDOW::CUS_SALES, "12x.5.0", "12.50"},
        {UPDATECUSTOMER_FORMWINDOW::CUS_BIRTHDAY, "2001-0q2-03", "2001-02-03"},
        {UPDATECUSTOMER_FORMWINDOW::CUS_LNAME, "O'Hara 2", "O'Hara 2"},
    };
    for (const Case& c : cases) {
        auto* e = static_cast<QLineEdit*>(driver.widget(t, c.entry));
        e->setFocus();
        e->clear();
        QTest::keyClicks(e, c.typed);
        EXPECT_EQ(e->text().toStdString(), c.kept) << c.typed;
    }
    // What only the whole value can show is still refused on leaving the field.
    auto* sales = static_cast<QLineEdit*>(driver.widget(t, UPDATECUSTOMER_FORMWINDOW::CUS_SALES));
    sales->setFocus();
    sales->clear();
    QTest::keyClicks(sales, "99999999999999");
    Key(sales, Qt::Key_Tab);
    ASSERT_TRUE(driver.box(t));
    driver.answer(BUTTON_OK, t);
    EXPECT_EQ(QApplication::focusWidget(), sales);
    sales->clear();
    driver.click(t, UPDATECUSTOMER_FORMWINDOW::CANCEL);
}

}  // namespace
