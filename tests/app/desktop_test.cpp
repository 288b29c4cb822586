// The program's windows as a person uses them together in the frame: Exit with forms still open,
// where the keyboard goes after a box or a button, Esc, hot letters that a button and a prompt
// share, tiling and where windows open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QTest>

#include <string>

#include "app/controls.h"
#include "app/program.h"
#include "runtime/window/message.h"
#include "tests/app/frame_fixture.h"
#include "tests/sql_peek.h"
#include "v_taglib/v_taglib.h"

using namespace rt;

namespace {

using namespace BROWSECUSTOMERS_BROWSEWINDOW;

class DesktopTest : public FrameTest {
  protected:
    std::string Structure(ThreadId t) { return W(t) ? driver.structure(W(t)) : std::string(); }
    std::string Stored(const std::string& sql) { return SqlPeek("CUSTOMER", true).rows(sql); }
    // The form of a browse's Change on its highlighted customer, with a letter typed after the city
    // and the field left as it is.
    void ChangeCity(ThreadId t, const char* letter) {
        driver.click(t, CHANGE);
        ASSERT_EQ(Structure(t), "UPDATECUSTOMER$FORMWINDOW");
        auto* city = static_cast<QLineEdit*>(driver.widget(t, UPDATECUSTOMER_FORMWINDOW::CUS_CITY));
        city->setFocus();
        city->end(false);
        driver.keys(t, UPDATECUSTOMER_FORMWINDOW::CUS_CITY, letter);
    }
    // The search form of a browse, and its "Edit This Record?" on the first customer whose last
    // name begins with the text.
    void EditFirstMatch(ThreadId t, const char* begins) {
        driver.click(t, QBE);
        driver.type(t, UPDATECUSTOMER_FORMWINDOW::CUS_LNAME, begins);
        driver.click(t, UPDATECUSTOMER_FORMWINDOW::QBEWORK);
        ASSERT_TRUE(driver.window(t) && driver.title(t) == "What do you want to do?");
        driver.click(t, QBETASK_WINDOW::EDITBUTTON);
        ASSERT_TRUE(driver.run_until(
            [&] { return driver.text(t, UPDATECUSTOMER_FORMWINDOW::ACTIONMESSAGE) == "Edit This Record?"; }));
    }
    bool MainEnded() {
        return driver.run_until([&] { return driver.finished(main_thread); });
    }
};

// ---- File, Exit ------------------------------------------------------------------------------------

TEST_F(DesktopTest, ExitAsksEveryChangedFormInTurnAndCancelKeepsTheProgramRunning) {
    ThreadId a = OpenBrowse(), b = OpenBrowse();
    ChangeCity(a, "x");
    driver.click(b, INSERT);
    driver.keys(b, UPDATECUSTOMER_FORMWINDOW::CUS_LNAME, "Newman");

    driver.menu(MAIN_APPFRAME::EXIT);
    ASSERT_TRUE(driver.box(a));
    EXPECT_EQ(driver.box(a)->caption, "Update Cancelled");
    EXPECT_FALSE(driver.box(b));  // one form after the other
    driver.answer(BUTTON_CANCEL, a);
    EXPECT_FALSE(driver.box());
    EXPECT_FALSE(driver.finished(main_thread));
    EXPECT_EQ(Structure(a), "UPDATECUSTOMER$FORMWINDOW");
    EXPECT_EQ(Structure(b), "UPDATECUSTOMER$FORMWINDOW");
    EXPECT_EQ(driver.text(a, UPDATECUSTOMER_FORMWINDOW::CUS_CITY), "x");  // what was typed is still there

    // Yes saves the first and goes on to the second; No leaves the second unsaved; then the end.
    driver.menu(MAIN_APPFRAME::EXIT);
    ASSERT_TRUE(driver.box(a));
    driver.answer(BUTTON_YES, a);
    ASSERT_TRUE(driver.box(b));
    EXPECT_EQ(driver.box(b)->caption, "Update Cancelled");
    driver.answer(BUTTON_NO, b);
    ASSERT_TRUE(MainEnded());
    EXPECT_TRUE(driver.finished(a) && driver.finished(b));
    EXPECT_EQ(driver.frame(), nullptr);
    EXPECT_EQ(Stored("select CITY from CUSTOMER where LNAME = 'C001'"), "x;");
    EXPECT_EQ(Stored("select count(*) from CUSTOMER"), "60;");
}

TEST_F(DesktopTest, ExitWithUnchangedWindowsEndsWithoutAQuestion) {
    ThreadId a = OpenBrowse(), b = OpenBrowse();
    driver.click(b, CHANGE);
    driver.menu(MAIN_APPFRAME::EXIT);
    EXPECT_FALSE(driver.box());
    ASSERT_TRUE(MainEnded());
    EXPECT_TRUE(driver.finished(a) && driver.finished(b));
}

// ---- Where the keyboard goes ---------------------------------------------------------------------

TEST_F(DesktopTest, ABoxGivesTheKeyboardBackToTheWindowAndControlItOpenedOver) {
    ThreadId a = OpenBrowse();
    for (int i = 0; i < 3; ++i) ListKey(a, Qt::Key_Down);
    ThreadId b = OpenBrowse();
    for (int answer : {BUTTON_CANCEL, BUTTON_OK}) {
        SCOPED_TRACE(answer);
        ListKey(b, Qt::Key_Delete);
        ASSERT_TRUE(driver.box(b));
        EXPECT_EQ(driver.box(b)->caption, "Confirm Delete");
        driver.answer(answer, b);
        EXPECT_EQ(driver.active(), W(b));
        EXPECT_EQ(driver.focused(b), LIST);
        EXPECT_EQ(driver.mdi_area()->activeSubWindow(), driver.mdi_child(W(b)));
    }
    EXPECT_EQ(Stored("select count(*) from CUSTOMER"), "59;");
    EXPECT_EQ(Highlighted(a), "C004");  // the other browse never had the keyboard meanwhile

    // In the search form, from Begin Search, Alt+S presses Search Type, whose box about a missing
    // field gives the keyboard back to it.
    driver.click(b, QBE);
    driver.widget(b, UPDATECUSTOMER_FORMWINDOW::QBEWORK)->setFocus();
    driver.key(b, 0, Qt::Key_S, Qt::AltModifier);
    ASSERT_TRUE(driver.box(b));
    EXPECT_EQ(driver.box(b)->text, "You must select a data field first!");
    driver.answer(BUTTON_OK, b);
    EXPECT_EQ(driver.active(), W(b));
    EXPECT_EQ(Structure(b), "UPDATECUSTOMER$FORMWINDOW");
    EXPECT_EQ(driver.focused(b), UPDATECUSTOMER_FORMWINDOW::QBEHELP);
    EXPECT_EQ(driver.mdi_area()->activeSubWindow(), driver.mdi_child(W(b)));
    EXPECT_FALSE(driver.mdi_child(W(a))->isActiveWindow() && driver.active() == W(a));
}

TEST_F(DesktopTest, TheListTakesTheKeyboardBackAfterShowTaggedAndShowAll) {
    USRTAG_(&TagOwner);
    for (int32_t pointer : {5, 10, 20}) SETTAG_(1, pointer, "", 0);
    ThreadId t = OpenBrowse();
    struct Case {
        const char* caption;  // after the press
        const char* last;     // the last customer of the view
    };
    for (const Case& c : {Case{"Sho&w All", "C020"}, Case{"Sho&w Tagged", "C060"}}) {
        SCOPED_TRACE(c.caption);
        driver.click(t, OPTFILTERBUTTON);
        EXPECT_EQ(driver.text(t, OPTFILTERBUTTON), c.caption);
        EXPECT_EQ(driver.focused(t), LIST);
        driver.key(t, 0, Qt::Key_End, Qt::ControlModifier);  // where the keyboard is
        EXPECT_EQ(Highlighted(t), c.last);
    }
}

// ---- Esc ------------------------------------------------------------------------------------------

TEST_F(DesktopTest, EscIsTheFormsCancelInEveryMode) {
    ThreadId t = OpenBrowse();
    struct Case {
        const char* mode;
        int button;         // the browse's button that opens the form
        const char* after;  // what the form's window shows after Esc, or the browse
    };
    for (const Case& c : {Case{"insert", INSERT, "BROWSECUSTOMERS$BROWSEWINDOW"},
                          Case{"change", CHANGE, "BROWSECUSTOMERS$BROWSEWINDOW"},
                          Case{"search", QBE, "BROWSECUSTOMERS$BROWSEWINDOW"}}) {
        SCOPED_TRACE(c.mode);
        driver.click(t, c.button);
        ASSERT_EQ(Structure(t), "UPDATECUSTOMER$FORMWINDOW");
        driver.key(t, 0, Qt::Key_Escape);
        EXPECT_FALSE(driver.box(t));
        EXPECT_EQ(Structure(t), c.after);
    }
    EXPECT_EQ(Stored("select count(*) from CUSTOMER"), "60;");  // the insert left nothing

    // Esc on a changed form asks as its close does.
    ChangeCity(t, "y");
    driver.key(t, 0, Qt::Key_Escape);
    ASSERT_TRUE(driver.box(t));
    EXPECT_EQ(driver.box(t)->caption, "Update Cancelled");
    driver.answer(BUTTON_NO, t);
    EXPECT_EQ(Structure(t), "BROWSECUSTOMERS$BROWSEWINDOW");

    // In "Edit This Record?" Esc is its Cancel: back to the criteria.
    EditFirstMatch(t, "C00");
    driver.key(t, 0, Qt::Key_Escape);
    EXPECT_EQ(driver.text(t, UPDATECUSTOMER_FORMWINDOW::ACTIONMESSAGE), "Enter Search Criteria");
    driver.key(t, 0, Qt::Key_Escape);
    EXPECT_EQ(Structure(t), "BROWSECUSTOMERS$BROWSEWINDOW");
}

// ---- Hot letters ----------------------------------------------------------------------------------

TEST_F(DesktopTest, AButtonsHotLetterWinsOverAPromptsThatSharesIt) {
    ThreadId t = OpenBrowse();
    EditFirstMatch(t, "C00");
    EXPECT_EQ(driver.text(t, UPDATECUSTOMER_FORMWINDOW::CUS_LNAME), "C001");
    driver.key(t, 0, Qt::Key_N, Qt::AltModifier);  // "Find &Next", not "&Name:"
    ASSERT_TRUE(
        driver.run_until([&] { return driver.text(t, UPDATECUSTOMER_FORMWINDOW::CUS_LNAME) == "C002"; }));
    EXPECT_EQ(driver.text(t, UPDATECUSTOMER_FORMWINDOW::ACTIONMESSAGE), "Edit This Record?");
    // The name stays reachable by Tab and the mouse: a click focuses it.
    QWidget* name = driver.widget(t, UPDATECUSTOMER_FORMWINDOW::CUS_LNAME);
    QTest::mouseClick(name, Qt::LeftButton, {}, QPoint(4, name->height() / 2));
    driver.settle();
    EXPECT_EQ(driver.focused(t), UPDATECUSTOMER_FORMWINDOW::CUS_LNAME);
}

// ---- Tiling and placing --------------------------------------------------------------------------

TEST_F(DesktopTest, TileNeverResizesTheFrameAndPlacesAFixedWindowWithoutStretchingIt) {
    QMainWindow* frame = driver.main_window();
    frame->resize(900, 640);
    driver.settle();
    QSize frame_size = frame->size();
    ThreadId a = OpenBrowse(), b = OpenBrowse();
    driver.click(b, CHANGE);  // the form: a window of a fixed size
    QSize form = driver.client(W(b))->size();
    driver.menu(MAIN_APPFRAME::TILE);
    EXPECT_EQ(frame->size(), frame_size);
    EXPECT_EQ(driver.client(W(b))->size(), form);
    QRect area = driver.mdi_area()->viewport()->rect();
    for (ThreadId t : {a, b}) {
        QRect r = driver.mdi_child(W(t))->geometry();
        EXPECT_TRUE(area.contains(r.topLeft())) << t;
        EXPECT_GE(driver.client(W(t))->width(), driver.pixels(W(t), driver.defined(W(t))).width()) << t;
    }
    EXPECT_FALSE(driver.mdi_child(W(a))->geometry().intersects(driver.mdi_child(W(b))->geometry()));
    driver.click(b, UPDATECUSTOMER_FORMWINDOW::CANCEL);
}

TEST_F(DesktopTest, EveryWindowOpensInsideTheScreensAvailableArea) {
    QRect screen = driver.screen_area();
    EXPECT_TRUE(screen.contains(driver.placed(driver.frame())));
    driver.menu(MAIN_APPFRAME::ABOUT);
    EXPECT_TRUE(screen.contains(driver.placed(W(main_thread))));
    // Centred over the frame from the menu as at the start.
    QRect about = driver.placed(W(main_thread)), frame = driver.placed(driver.frame());
    EXPECT_LE(std::abs((about.left() - frame.left()) - (frame.right() - about.right())), 1);
    EXPECT_LE(std::abs((about.top() - frame.top()) - (frame.bottom() - about.bottom())), 1);
    driver.click(main_thread, ABOUT_WINDOW::OK);
    driver.menu(MAIN_APPFRAME::HELPINDEX);
    QWidget* help = QApplication::activeWindow();
    ASSERT_TRUE(help && help->windowTitle() == "Help");
    EXPECT_TRUE(screen.contains(driver.placed(help)));
    ThreadId t = OpenBrowse();
    ListKey(t, Qt::Key_Delete);
    ASSERT_TRUE(driver.box(t));
    QWidget* box = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w) && w->isVisible()) box = w;
    ASSERT_TRUE(box);
    EXPECT_TRUE(screen.contains(driver.placed(box)));
    driver.answer(BUTTON_CANCEL, t);
}

}  // namespace
