// The program as a person starts it: the frame with 60 customers "C001" ... in name order (every
// third one a woman), the About box closed, and browses opened from the menu, each on its own
// thread.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

#include "app/controls.h"
#include "app/kit.h"
#include "app/program.h"
#include "runtime/testdriver.h"
#include "runtime/window/listbox.h"
#include "tests/scratch_dir.h"
#include "v_taglib/tagfiles.h"

class FrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        InitModuleData();
        AddCustomers(60);
        main_thread = driver.start([] { MAIN(); });
        driver.click(main_thread, ABOUT_WINDOW::OK);  // the About box that opens with the frame
        ASSERT_EQ(driver.window(main_thread), driver.frame());
    }

    // Customers "C001" ... in name order; every third one is a woman.
    static void AddCustomers(int count) {
        OPENORCREATE(CUSTOMER);
        for (int i = 1; i <= count; ++i) {
            rt::clear_record(&CUS, CUSTOMER.def().fields);
            CUS.COMMENTS.clear();
            CUS.NO = i;
            std::string digits = std::to_string(i);
            CUS.LNAME = "C" + std::string(3 - digits.size(), '0') + digits;
            CUS.SEX = i % 3 == 0 ? "Female" : "";
            CUSTOMER.add();
        }
        TagsBelongTo(1, CUSTOMER.identity());  // the tags a test sets are this file's
        CUSTOMER.close();
    }

    // A browse opened from the frame's menu, on a thread of its own.
    rt::ThreadId OpenBrowse() {
        std::vector<rt::ThreadId> before = Browses();
        driver.menu(MAIN_APPFRAME::BROWSECUSTOMERS);
        for (rt::ThreadId t : Browses())
            if (std::find(before.begin(), before.end(), t) == before.end()) return t;
        ADD_FAILURE() << "no browse opened";
        return 0;
    }
    static std::vector<rt::ThreadId> Browses() {
        std::vector<rt::ThreadId> out;
        for (rt::Window::Impl* w : rt::test::Driver::windows())
            if (rt::test::Driver::structure(w) == "BROWSECUSTOMERS$BROWSEWINDOW")
                out.push_back(rt::test::Driver::owner(w));
        return out;
    }

    rt::Window::Impl* W(rt::ThreadId t) { return driver.window(t); }
    QTableView* View(rt::ThreadId t) { return driver.list(t, BROWSECUSTOMERS_BROWSEWINDOW::LIST)->view(); }
    int Row(rt::ThreadId t) { return driver.win(t).choice(BROWSECUSTOMERS_BROWSEWINDOW::LIST); }
    int Visible(rt::ThreadId t) {
        return int(driver.win(t).prop_int(BROWSECUSTOMERS_BROWSEWINDOW::LIST, rt::PROP_ITEMS));
    }
    std::string Highlighted(rt::ThreadId t) {
        return driver.cell(t, BROWSECUSTOMERS_BROWSEWINDOW::LIST, Row(t),
                           2);  // the last name, after the mark
    }
    void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(w, Qt::Key(key), mods);
        driver.settle();
    }
    void ListKey(rt::ThreadId t, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        driver.key(t, BROWSECUSTOMERS_BROWSEWINDOW::LIST, key, mods);
    }
    // Leaves whatever menu is open, as Escape does.
    void LeaveMenus() {
        while (QWidget* popup = QApplication::activePopupWidget()) Key(popup, Qt::Key_Escape);
        if (QApplication::focusWidget() == driver.main_window()->menuBar())
            Key(driver.main_window()->menuBar(), Qt::Key_Escape);
    }

    ScratchDir dir;
    rt::test::Driver driver;
    rt::ThreadId main_thread = 0;
};
