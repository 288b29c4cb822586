// Query mode of the customer form as a person works it, for the tests of the search: the form
// started as the browse starts it, its indicators, Search Type, Begin Search and the boxes it
// shows, and the tags a run leaves.
#pragma once

#include <gtest/gtest.h>

#include <QLabel>

#include <optional>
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
#include "tests/scratch_dir.h"
#include "tests/sql_peek.h"
#include "v_taglib/v_taglib.h"

// Record pointers follow this order, from 1.
inline const std::vector<CustomerRow> KnownCustomers = {
    {"Smith", "John", "Springfield", "IL", 5551234567, rt::date(15, 3, 1980), 10000, "Male", 0, "Likes oak"},
    {"Davis", "Eve", "Boston", "MA", 6175550000, rt::date(1, 6, 1970), 50000, "Female", 0, ""},
    {"Smithers", "Ann", "Oakland", "CA", 5105550000, rt::date(4, 7, 1975), 25000, "Female", 1, ""},
    {"Goldsmith", "Bob", "Seven Oaks", "CA", 4155551111, rt::date(2, 3, 1980), 20000, "Male", 0, ""},
    {"Johnson", "Carl", "Austin", "TX", 5125551234, rt::date(25, 12, 1990), 150000, "Male", 0, ""},
    {"Anderson", "Dora", "Oakland", "CA", 5105551234, rt::date(30, 3, 1962), 5000, "Female", 1, ""},
};

class QueryFormTest : public ::testing::Test {
  protected:
    using ThreadId = rt::ThreadId;

    void SetUp() override { InitModuleData(); }

    void Add(const std::vector<CustomerRow>& customers) { AddCustomers(customers); }

    // UPDATECUSTOMER in query mode, as the browse calls it; its response lands in `response`.
    ThreadId Query() {
        response = 0;
        form = driver.start([this] {
            RequestCode = RequestQuery;
            UPDATECUSTOMER();
            response = ResponseCode;
        });
        return form;
    }
    std::string Shown(int control) { return driver.text(form, control); }
    QString Indicator(int field) {
        auto* label = qobject_cast<QLabel*>(driver.widget(form, QueryMode::IndicatorOf(field)));
        return label ? label->text() : QString("(none)");
    }
    static QString Glyph(int16_t type) { return type ? QString(QChar(MATCHGLYPH_(type))) : QString(); }
    void Focus(int field) {
        driver.widget(form, field)->setFocus(Qt::TabFocusReason);
        driver.settle();
    }
    // Search Type on a field, answering the match-type dialog with `type`.
    void ChooseType(int field, int16_t type) {
        Focus(field == UPDATECUSTOMER_FORMWINDOW::CUS_SEX ? UPDATECUSTOMER_FORMWINDOW::CUS_SEX_RADIO1
                                                          : field);
        driver.click(form, UPDATECUSTOMER_FORMWINDOW::QBEHELP);
        ASSERT_EQ(driver.title(form).rfind("Match Type for", 0), 0u) << driver.title(form);
        driver.click(form, MatchTypeChoices[type]);
        driver.click(form, ASKMATCHTYPE_WINDOW::OKBUTTON);
    }
    // Begin Search, answering what to do with the task's button.
    void Begin(int task_button) {
        driver.click(form, UPDATECUSTOMER_FORMWINDOW::QBEWORK);
        ASSERT_EQ(driver.title(form), "What do you want to do?");
        driver.click(form, task_button);
    }
    void ExpectBox(const std::string& text, int answer = rt::BUTTON_OK) {
        std::optional<rt::test::Box> box = driver.box(form);
        ASSERT_TRUE(box) << "no box, expected " << text;
        EXPECT_EQ(box->text, text);
        driver.answer(answer, form);
    }
    std::vector<std::string> Tagged() {
        return SqlPeek("TagFile_.TPS").column("select PTR from TAGFILE order by PTR");
    }
    void Tag(std::initializer_list<int32_t> pointers) {
        for (int32_t p : pointers) SETTAG_(1, p, "", 0);
    }

    ScratchDir dir;
    rt::test::Driver driver;
    ThreadId form = 0;
    int32_t response = 0;
};
