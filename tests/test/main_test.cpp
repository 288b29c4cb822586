// The application frame, its menu and the About box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QProcess>
#include <QTemporaryDir>

#include "runtime/app.h"
#include "runtime/testdriver.h"
#include "runtime/window_impl.h"
#include "test/test.h"

using namespace rt;

namespace {

enum Menu { BrowseCustomers = -2, PrintCustomers = -4, Exit = -6, About = -18 };
enum AboutControl { AboutOk = 6 };

class MainTest : public ::testing::Test {
  protected:
    // The directory changes before InitModuleData and MAIN run, so relative paths they use resolve
    // inside the temporary one. MAIN runs on a driver thread, and main_response keeps its -1 until
    // MAIN has returned.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QDir::setCurrent(dir.path());
        InitModuleData();
        main_thread = driver.start([this] {
            MAIN();
            main_response = ResponseCode;
        });
    }
    // The About box that opens with the frame, closed.
    void dismiss_about() {
        ASSERT_EQ(driver.titled(""), driver.window(main_thread));
        driver.click(main_thread, AboutOk);
        ASSERT_TRUE(frame_window());
        ASSERT_EQ(driver.window(main_thread), frame_window());
    }

    // Declared before the driver, so it is destroyed after it: the directory is removed once the
    // driver is gone.
    QTemporaryDir dir;
    test::Driver driver;
    ThreadId main_thread = 0;
    int32_t main_response = -1;
};

TEST_F(MainTest, FrameOpensWithTheAboutBoxOverIt) {
    Window::Impl* frame = frame_window();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->frame->windowTitle(), "Quillon VelaQBE Templates Demo");
    EXPECT_FALSE(frame->frame->windowIcon().isNull());
    Window::Impl* about = driver.window(main_thread);
    ASSERT_NE(about, frame);
    EXPECT_EQ(driver.text(main_thread, 1), "VelaQBE");
    EXPECT_EQ(driver.text(main_thread, 7), "Distrubuted by");
    // Its only control that takes the focus is OK; the frame's menu waits for the box.
    EXPECT_EQ(QApplication::focusWidget(), driver.widget(main_thread, AboutOk));
    EXPECT_FALSE(frame->frame->menuBar()->isEnabled());

    dismiss_about();
    EXPECT_TRUE(frame->frame->menuBar()->isEnabled());
    // Even a click on OK ends in ResponseCancelled, the same code that closing the box gives in
    // the next test.
    EXPECT_EQ(ResponseCode, ResponseCancelled);
}

TEST_F(MainTest, ClosingTheAboutBoxItselfIsLikeOk) {
    driver.close(main_thread);
    EXPECT_EQ(driver.window(main_thread), frame_window());
    EXPECT_TRUE(frame_window()->frame->menuBar()->isEnabled());
    EXPECT_EQ(ResponseCode, ResponseCancelled);
}

TEST_F(MainTest, MenuTheadsStartIndependentlyAndAboutStillShows) {
    dismiss_about();
    // Static, so the lambdas can reach it without a capture; the clear drops what an earlier run
    // in the same process, such as a repeated test, left behind.
    static std::vector<ThreadId> started;
    started.clear();
    MenuThreads[0].procedure = [] {
        started.push_back(current_thread());
        Window w = Window::load("TEST$test005", "ABOUT$WINDOW");
        w.open();
        // Closing the window makes accept() return false, which ends the procedure and with it the
        // thread.
        while (w.accept()) {
        }
    };
    // The negated id tells this procedure's entry from those of the first; it opens no window and
    // returns at once.
    MenuThreads[1].procedure = [] { started.push_back(-current_thread()); };
    driver.menu(BrowseCustomers);
    driver.menu(BrowseCustomers);
    driver.menu(PrintCustomers);
    // Two picks of the same item give two entries with different ids, so each pick starts a thread
    // of its own.
    ASSERT_EQ(started.size(), 3u);
    EXPECT_NE(started[0], started[1]);
    EXPECT_NE(started[0], main_thread);
    EXPECT_LT(started[2], 0);
    EXPECT_TRUE(driver.window(started[0]) && driver.window(started[1]));

    // About runs on the frame's thread while the other threads' windows stay usable.
    driver.menu(About);
    EXPECT_NE(driver.window(main_thread), frame_window());
    EXPECT_TRUE(driver.window(started[0])->root->isEnabled());
    driver.close(started[0]);
    EXPECT_TRUE(driver.finished(started[0]));
    EXPECT_FALSE(driver.finished(started[1]));
    driver.click(main_thread, AboutOk);
    EXPECT_EQ(driver.window(main_thread), frame_window());
    // MenuThreads outlives the test, so the procedures are cleared for the tests after it.
    MenuThreads[0].procedure = MenuThreads[1].procedure = nullptr;
}

TEST_F(MainTest, ExitEndsMain) {
    dismiss_about();
    driver.menu(Exit);
    EXPECT_TRUE(driver.finished(main_thread));
    EXPECT_EQ(main_response, ResponseCancelled);
    EXPECT_EQ(frame_window(), nullptr);
}

TEST_F(MainTest, SecondStartBringsTheFirstToTheFrontAndEnds) {
    dismiss_about();
    serve_instance();
    QMainWindow* frame = frame_window()->frame;
    // The frame is minimized first so that its return to the front at the end is a visible effect
    // of the second start.
    frame->showMinimized();
    driver.settle();
    ASSERT_TRUE(frame->isMinimized());

    QProcess second;
    second.setWorkingDirectory(dir.path());
    second.start(TEST_BINARY, {});
    // QProcess notices the end of the child through this process's event handling, so the wait
    // runs through the driver.
    ASSERT_TRUE(driver.run_until([&] { return second.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_FALSE(frame->isMinimized());
    EXPECT_TRUE(frame->isActiveWindow());
}

}  // namespace
