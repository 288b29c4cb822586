// The application frame, its menu and the About box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPointer>
#include <QPrintDialog>
#include <QProcess>
#include <QTest>
#include <QTextBrowser>

#include "app/controls.h"
#include "app/frame.h"
#include "app/program.h"
#include "runtime/app.h"
#include "runtime/testdriver.h"
#include "tests/scratch_dir.h"

using namespace rt;

namespace {

// Runs the whole program inside the test process: MAIN works on a thread of the driver, and the
// tests act on it through menu choices, clicks and keys, then look at the Qt widgets behind its
// windows. SetUp copies the global MenuThreads table before MAIN starts and TearDown copies it
// back, so a test can put procedures of its own behind the menu items without changing the next
// test. MAIN opens the About box over the frame and the menu is disabled until it closes, so tests
// that use the menu call dismiss_about first. StandardActionTest fills the same table with entry
// forms.
class MainTest : public ::testing::Test {
  protected:
    // Tests may start procedures of their own from the menu.
    void TearDown() override { std::copy(std::begin(menu_threads), std::end(menu_threads), MenuThreads); }
    // MAIN is started last, so the module data, the program's name and its help page are in place
    // before its first window opens.
    void SetUp() override {
        std::copy(std::begin(MenuThreads), std::end(MenuThreads), menu_threads);
        InitModuleData();
        set_program({"TEST", ":/TEST/help.html"});
        main_thread = driver.start([this] {
            MAIN();
            // Taken on the program's own thread as soon as MAIN returns; until then main_response
            // keeps its -1.
            main_response = ResponseCode;
        });
    }
    // The About box that opens with the frame, closed.
    void dismiss_about() {
        // A failed assertion here leaves only this helper; the test that called it goes on.
        ASSERT_EQ(driver.titled(""), driver.window(main_thread));
        driver.click(main_thread, ABOUT_WINDOW::OK);
        ASSERT_TRUE(driver.frame());
        ASSERT_EQ(driver.window(main_thread), driver.frame());
    }

    // Sized from the global table itself, so the two copies stay in bounds when entries are added
    // there.
    MenuThread menu_threads[std::size(MenuThreads)];
    // Declared before the driver and therefore destroyed after it, so the directory object
    // outlives the driver.
    ScratchDir dir;
    test::Driver driver;
    ThreadId main_thread = 0;
    int32_t main_response = -1;
};

TEST_F(MainTest, FrameOpensWithTheAboutBoxOverIt) {
    Window::Impl* frame = driver.frame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(driver.main_window()->windowTitle(), "Quillon VelaQBE Templates Demo");
    EXPECT_FALSE(driver.main_window()->windowIcon().isNull());
    Window::Impl* about = driver.window(main_thread);
    ASSERT_NE(about, frame);
    // Centred over the frame, which stands inside the screen.
    QRect box = driver.placed(about), under = driver.placed(frame);
    EXPECT_TRUE(driver.screen_area().contains(under));
    // The gaps on both sides may differ by the odd pixel: a box 301 wide over a frame 800 wide
    // leaves 249 on one side and 250 on the other.
    EXPECT_LE(std::abs((box.left() - under.left()) - (under.right() - box.right())), 1);
    EXPECT_LE(std::abs((box.top() - under.top()) - (under.bottom() - box.bottom())), 1);
    EXPECT_EQ(driver.text(main_thread, ABOUT_WINDOW::STRING7), "VelaQBE");
    EXPECT_EQ(driver.text(main_thread, 7), "Distrubuted by");
    // Its only control that takes the focus is OK; the frame's menu waits for the box.
    EXPECT_EQ(QApplication::focusWidget(), driver.widget(main_thread, ABOUT_WINDOW::OK));
    EXPECT_FALSE(driver.main_window()->menuBar()->isEnabled());

    dismiss_about();
    EXPECT_TRUE(driver.main_window()->menuBar()->isEnabled());
    // OK leaves the same response as closing the box by its frame, so a caller cannot tell the two
    // apart by ResponseCode.
    EXPECT_EQ(ResponseCode, ResponseCancelled);
}

TEST_F(MainTest, EnterPressesTheFocusedOk) {
    driver.key(main_thread, ABOUT_WINDOW::OK, Qt::Key_Return);
    EXPECT_EQ(driver.window(main_thread), driver.frame());
}

TEST_F(MainTest, ClosingTheAboutBoxItselfIsLikeOk) {
    driver.close(main_thread);
    EXPECT_EQ(driver.window(main_thread), driver.frame());
    EXPECT_TRUE(driver.main_window()->menuBar()->isEnabled());
    EXPECT_EQ(ResponseCode, ResponseCancelled);
}

TEST_F(MainTest, MenuTheadsStartIndependentlyAndAboutStillShows) {
    dismiss_about();
    // Static, so that the lambdas below can reach it without a capture; it outlives the test,
    // hence the clear before use.
    static std::vector<ThreadId> started;
    started.clear();
    MenuThreads[0].procedure = [] {
        started.push_back(current_thread());
        Window w = Window::load("TEST$test005", "ABOUT$WINDOW");
        w.open();
        while (w.accept()) {
        }
    };
    // The negated id marks an entry as coming from this second procedure, which opens no window
    // and ends at once.
    MenuThreads[1].procedure = [] { started.push_back(-current_thread()); };
    driver.menu(MAIN_APPFRAME::BROWSECUSTOMERS);
    driver.menu(MAIN_APPFRAME::BROWSECUSTOMERS);
    driver.menu(MAIN_APPFRAME::PRINTCUSTOMERS);
    // Two choices of the first item and one of the second give three entries, such as 2, 3 and -4.
    // The size is asserted first because the lines below index into the list.
    ASSERT_EQ(started.size(), 3u);
    EXPECT_NE(started[0], started[1]);
    EXPECT_NE(started[0], main_thread);
    EXPECT_LT(started[2], 0);
    EXPECT_TRUE(driver.window(started[0]) && driver.window(started[1]));

    // About runs on the frame's thread while the other threads' windows stay usable.
    driver.menu(MAIN_APPFRAME::ABOUT);
    EXPECT_NE(driver.window(main_thread), driver.frame());
    EXPECT_TRUE(driver.client(driver.window(started[0]))->isEnabled());
    // Closing one window makes its accept loop end, and with it that thread alone; the second
    // thread from the same menu item keeps running.
    driver.close(started[0]);
    EXPECT_TRUE(driver.finished(started[0]));
    EXPECT_FALSE(driver.finished(started[1]));
    driver.click(main_thread, ABOUT_WINDOW::OK);
    EXPECT_EQ(driver.window(main_thread), driver.frame());
}

TEST_F(MainTest, ExitEndsMain) {
    dismiss_about();
    driver.menu(MAIN_APPFRAME::EXIT);
    EXPECT_TRUE(driver.finished(main_thread));
    // The lambda in SetUp has stored this by now, because the thread counts as finished only after
    // MAIN has returned and the assignment is done.
    EXPECT_EQ(main_response, ResponseCancelled);
    EXPECT_EQ(driver.frame(), nullptr);
}

// A window with entries, opened from the menu on a thread of its own.
void FormOfItsOwn() {
    // The window is a local of the procedure, so each thread that runs it has its own; the loop
    // holds it open until the window is closed.
    Window w = Window::load("TEST$test004", "UPDATECUSTOMER$FORMWINDOW");
    w.open();
    while (w.accept()) {
    }
}

// Adds what the Edit, Window and Help items need to act on: child windows with entries, the focus
// in a chosen entry, and a way to find windows that Qt opens at top level.
class StandardActionTest : public MainTest {
  protected:
    // Opens `count` windows from the menu, each on its own thread; returns their threads.
    std::vector<ThreadId> OpenForms(int count) {
        // Replaces the browse behind the menu item with the form; the inherited TearDown restores
        // it.
        MenuThreads[0].procedure = FormOfItsOwn;
        for (int i = 0; i < count; ++i) driver.menu(MAIN_APPFRAME::BROWSECUSTOMERS);
        std::vector<ThreadId> threads;
        // The frame is no MDI child and drops out here. The threads come in the order of the
        // driver's window list, which need not be the order of opening, and a child window that
        // was already open would be counted too.
        for (Window::Impl* w : driver.windows())
            if (driver.mdi_child(w)) threads.push_back(driver.owner(w));
        return threads;
    }
    // A real click moves the focus as a person would; 4 pixels from the left edge and at half
    // height it lands inside even a narrow entry.
    void Focus(ThreadId t, int control) {
        QWidget* w = driver.widget(t, control);
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(4, w->height() / 2));
        driver.settle();
    }
    template <class W>
    W* TopLevel() {
        // Returns the first visible match, so with QWidget as the type it only tells whether some
        // window is showing.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<W*>(w); found && found->isVisible()) return found;
        return nullptr;
    }
};

TEST_F(StandardActionTest, CutCopyAndPasteActOnTheFocusedEntry) {
    dismiss_about();
    ThreadId t = OpenForms(1).front();
    auto* first = static_cast<QLineEdit*>(driver.widget(t, UPDATECUSTOMER_FORMWINDOW::CUS_LNAME));
    auto* second = static_cast<QLineEdit*>(driver.widget(t, UPDATECUSTOMER_FORMWINDOW::CUS_FNAME));
    first->setText("Holloway");
    Focus(t, UPDATECUSTOMER_FORMWINDOW::CUS_LNAME);
    // Selected after the click, not before it, since a click into an entry drops its selection.
    first->selectAll();
    driver.menu(MAIN_APPFRAME::COPY);
    Focus(t, UPDATECUSTOMER_FORMWINDOW::CUS_FNAME);
    driver.menu(MAIN_APPFRAME::PASTE);
    EXPECT_EQ(second->text(), "Holloway");
    Focus(t, UPDATECUSTOMER_FORMWINDOW::CUS_LNAME);
    first->selectAll();
    driver.menu(MAIN_APPFRAME::CUT);
    EXPECT_EQ(first->text(), "");
    Focus(t, UPDATECUSTOMER_FORMWINDOW::CUS_CITY);
    driver.menu(MAIN_APPFRAME::PASTE);
    EXPECT_EQ(static_cast<QLineEdit*>(driver.widget(t, UPDATECUSTOMER_FORMWINDOW::CUS_CITY))->text(),
              "Holloway");
}

TEST_F(StandardActionTest, TileCascadeAndArrangeIconsPlaceTheChildWindows) {
    dismiss_about();
    driver.main_window()->resize(1000, 700);  // room for two forms side by side
    std::vector<ThreadId> threads = OpenForms(2);
    ASSERT_EQ(threads.size(), 2u);
    QMdiSubWindow* a = driver.mdi_child(driver.window(threads[0]));
    QMdiSubWindow* b = driver.mdi_child(driver.window(threads[1]));
    driver.menu(MAIN_APPFRAME::TILE);
    EXPECT_FALSE(a->geometry().intersects(b->geometry()));
    driver.menu(MAIN_APPFRAME::CASCADE);
    EXPECT_TRUE(a->geometry().intersects(b->geometry()));
    EXPECT_NE(a->pos(), b->pos());

    a->showMinimized();
    b->showMinimized();
    driver.menu(MAIN_APPFRAME::ARRANGE);
    int bottom = driver.mdi_area()->viewport()->height();
    // QRect's bottom is the last row inside the rectangle, hence the 1: an icon 24 high at the
    // foot of a viewport 600 high starts at 576 and has its bottom at 599.
    EXPECT_EQ(a->geometry().bottom() + 1, bottom);
    EXPECT_EQ(b->geometry().bottom() + 1, bottom);
    EXPECT_FALSE(a->geometry().intersects(b->geometry()));
}

TEST_F(StandardActionTest, HelpItemsOpenTheProgramsOwnHelp) {
    dismiss_about();
    driver.menu(MAIN_APPFRAME::HELPINDEX);
    auto* text = TopLevel<QWidget>() ? QApplication::activeWindow()->findChild<QTextBrowser*>() : nullptr;
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->toPlainText().contains("Browsing customers"));
    // The guide has the keys of each of the program's windows.
    QString guide = text->toPlainText();
    // Finds the second occurrence of the heading, searching from just past the first. With one
    // occurrence or none the result is -1 and the assertion below fails.
    int keys = guide.indexOf("The keys of each window", guide.indexOf("The keys of each window") + 1);
    ASSERT_GT(keys, 0);
    // Each title is looked for from that heading onwards, so a mention earlier in the guide does
    // not count.
    for (const char* window :
         {"Browse Customers", "Customer Information", "Edit This Record?", "Match Type for",
          "What do you want to do?", "Enter Upper Limit", "Generating Report",
          "Searching for Matching Records", "Print Preview", "Help"})
        EXPECT_GT(guide.indexOf(window, keys), keys) << window;
    driver.menu(MAIN_APPFRAME::HELPSEARCH);
    auto* search = text->window()->findChild<QLineEdit*>();
    ASSERT_TRUE(search);
    EXPECT_EQ(QApplication::focusWidget(), search);
    QTest::keyClicks(search, "tagged");
    QTest::keyClick(search, Qt::Key_Return);
    // Compared in lower case because the guide may write the word with a capital where the search
    // finds it.
    EXPECT_EQ(text->textCursor().selectedText().toLower(), "tagged");
    driver.menu(MAIN_APPFRAME::HELPONHELP);
    EXPECT_TRUE(text->window()->isVisible());
    // Esc closes it, as the Close of any other window.
    QPointer<QWidget> help = text->window();
    QTest::keyClick(text, Qt::Key_Escape);
    driver.settle();
    // The QPointer turns null if closing deletes the window, so both a deleted and a merely hidden
    // window pass.
    EXPECT_FALSE(help && help->isVisible());
}

// A printer set-up, not a print dialog; the report's test shows that its choice is printed with.
TEST_F(StandardActionTest, PrintSetupOpensThePrinterSetUpWithoutStoppingTheFrame) {
    dismiss_about();
    driver.menu(MAIN_APPFRAME::PRINTSETUP);
    QDialog* dialog = driver.printer_dialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), "Print Setup");
    EXPECT_FALSE(qobject_cast<QPrintDialog*>(dialog));
    // Unlike the About box, the set-up leaves the frame's menu enabled, which is what lets the
    // item be chosen again below.
    EXPECT_TRUE(driver.main_window()->menuBar()->isEnabled());
    // Chosen again, it comes forward instead of opening a second one.
    driver.menu(MAIN_APPFRAME::PRINTSETUP);
    EXPECT_EQ(driver.printer_dialog(), dialog);
    dialog->reject();
    driver.settle();
    EXPECT_EQ(driver.printer_dialog(), nullptr);
}

TEST_F(MainTest, SecondStartBringsTheFirstToTheFrontAndEnds) {
    dismiss_about();
    // Makes this test process the running instance that the second start will find.
    serve_instance();
    QMainWindow* frame = driver.main_window();
    frame->showMinimized();
    driver.settle();
    ASSERT_TRUE(frame->isMinimized());

    QProcess second;
    // The instance's socket is named after the working directory, so the second process has to
    // start in the same one to find this frame.
    second.setWorkingDirectory(QString::fromStdString(dir.str()));
    second.start(TEST_BINARY, {});
    // Waits by running this process's events, because the frame has to answer the second start
    // while it waits; blocking on the child would leave its request unanswered.
    ASSERT_TRUE(driver.run_until([&] { return second.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_FALSE(frame->isMinimized());
    EXPECT_TRUE(frame->isActiveWindow());
}

}  // namespace
