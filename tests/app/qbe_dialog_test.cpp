// The search by example's three dialogs, worked the way a person works them: the match types each
// field kind is offered and how the window fits them, what each button answers, and the checks of
// the upper-limit entry.
#include <gtest/gtest.h>

#include <QApplication>
#include <QRadioButton>
#include <QScreen>

#include <functional>
#include <string>
#include <vector>

#include "app/controls.h"
#include "app/qbe_dialogs.h"
#include "runtime/testdriver.h"
#include "runtime/window/message.h"

using namespace rt;

namespace {

using ASKMATCHTYPE_WINDOW::LOC_MATCHTYPE;
using GETUPPERLIMIT_WINDOW::LOC_LOWER;
using GETUPPERLIMIT_WINDOW::LOC_UPPER;
// All three windows have a CANCELBUTTON and two have an OKBUTTON, so each gets a name here that
// tells which window it belongs to.
constexpr int ASK_OK = ASKMATCHTYPE_WINDOW::OKBUTTON, ASK_CANCEL = ASKMATCHTYPE_WINDOW::CANCELBUTTON;
constexpr int EDIT = QBETASK_WINDOW::EDITBUTTON, SELECT = QBETASK_WINDOW::SELECTBUTTON,
              UNSELECT = QBETASK_WINDOW::UNSELECTBUTTON, NARROW = QBETASK_WINDOW::NARROWBUTTON,
              TASK_CANCEL_BUTTON = QBETASK_WINDOW::CANCELBUTTON;
constexpr int LIMIT_OK = GETUPPERLIMIT_WINDOW::OKBUTTON, LIMIT_CANCEL = GETUPPERLIMIT_WINDOW::CANCELBUTTON;

// Turns a match type code into its radio button. There is no range check, so a code must lie from
// 0 to below qbe::MATCHTYPES.
int radio(int code) {
    return MatchTypeChoices[code];
}

// A test calls ask(), works the controls through the driver, then calls finish() for the answer.
// `thread` and `answer` hold one dialog at a time, so a dialog has to be finished before the next
// is asked.
class QbeDialogTest : public testing::Test {
  protected:
    // Runs a dialog on a window thread of its own, as the form would call it; its answer lands in
    // `answer` once the thread ends.
    void ask(std::function<int()> dialog) {
        // No test here expects -99, so a dialog that ended without storing its answer shows up as
        // a wrong result.
        answer = -99;
        // The dialog is copied into the thread's function because ask() returns while the dialog
        // is still open. What the caller's own lambda captures by reference must live until
        // finish().
        thread = driver.start([this, dialog] { answer = dialog(); });
        // The dialog must be waiting for input at this point. One that answers without opening a
        // window fails here, which is why the test of a search that cannot tag starts its thread
        // itself.
        ASSERT_FALSE(driver.finished(thread));
    }
    int finish() {
        // A wait that runs out is recorded as a failure but does not stop the test; `answer` is
        // returned as it stands.
        EXPECT_TRUE(driver.run_until([&] { return driver.finished(thread); }));
        return answer;
    }
    Window& win() { return driver.win(thread); }
    // Control 0 stands for the window itself, as in prop(0, PROP_WIDTH).
    int64_t prop(int control, int p) { return win().prop_int(control, p); }
    bool checked(int control) {
        auto* r = qobject_cast<QRadioButton*>(driver.widget(thread, control));
        return r && r->isChecked();
    }
    // Whether the window is still centred on the screen, within the rounding of its moves.
    testing::AssertionResult centred() {
        Window::Impl* w = driver.window(thread);
        QPoint off = driver.client(w)->geometry().center() -
                     QApplication::primaryScreen()->availableGeometry().center();
        // The window is placed in dialog units, so the tolerance is two of them, converted to
        // pixels for each direction.
        if (std::abs(off.x()) <= 2 * driver.dialog_unit(w).width() &&
            std::abs(off.y()) <= 2 * driver.dialog_unit(w).height())
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "off centre by " << off.x() << ", " << off.y() << " pixels";
    }

    test::Driver driver;
    ThreadId thread = 0;
    int answer = -99;
};

// ---- ASKMATCHTYPE_ ------------------------------------------------------------------------------

struct KindCase {
    uint8_t kind;
    const char* title;
    // In ascending order, because the test gathers the visible codes by counting up and compares
    // the two lists whole.
    std::vector<int> offered;
    // Height against the window that offers every type, in dialog units. The group ends 7 units
    // below the top of its last choice: for NUMBER that is 104 + 7 = 111, which is 204 - 93.
    int dh;
    // Pairs of a code and its top edge. They show that choices close up over those left out: in a
    // TEXT field code 9 follows code 2, at 59 after 38.
    std::vector<std::pair<int, int>> tops;  // where some choices stand
};

// The last row, kind 0, is offered all eighteen types and has a dh of 0; the other rows' heights
// are counted from it.
const KindCase kind_cases[] = {
    {qbe::STRING,
     "Match Type for STRING Field",
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
     -51,
     {{12, 146}}},
    {qbe::NUMBER, "Match Type for NUMBER Field", {0, 1, 2, 3, 4, 5, 6, 7, 8}, -93, {{8, 104}}},
    {qbe::PICTURE, "Match Type for PICTURE Field", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, -69, {{10, 128}}},
    {qbe::DATE,
     "Match Type for DATE Field",
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 13, 14, 15, 16, 17},
     -42,
     {{13, 119}, {17, 155}}},
    {qbe::TEXT, "Match Type for TEXT Field", {0, 1, 2, 9, 10, 11, 12}, -111, {{9, 59}, {12, 86}}},
    {qbe::CHECK, "Match Type for CHECK Field", {0, 1, 2}, -159, {{2, 38}}},
    {qbe::OPTION, "Match Type for OPTION Field", {0, 1, 2}, -159, {{2, 38}}},
    {0, "Match Type for ...", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, 0, {{17, 197}}},
};

TEST_F(QbeDialogTest, EachKindIsOfferedItsMatchTypesInAWindowFittedToThem) {
    for (const KindCase& k : kind_cases) {
        SCOPED_TRACE(k.title);
        ask([&] { return ASKMATCHTYPE_(k.kind, 1); });
        EXPECT_EQ(driver.title(thread), k.title);
        std::vector<int> visible;
        // Measured in pixels over the visible choices alone, since a hidden wider one must not
        // count towards the group's width.
        int widest_right = 0;
        for (int code = 0; code < qbe::MATCHTYPES; ++code)
            if (driver.visible(thread, radio(code))) {
                visible.push_back(code);
                widest_right = std::max(widest_right, driver.widget(thread, radio(code))->geometry().right());
            }
        EXPECT_EQ(visible, k.offered);
        for (auto [code, y] : k.tops) EXPECT_EQ(prop(radio(code), PROP_YPOS), y) << code;
        EXPECT_EQ(prop(LOC_MATCHTYPE, PROP_HEIGHT), 204 + k.dh);
        EXPECT_EQ(prop(0, PROP_HEIGHT), 222 + k.dh);
        // The group is as wide as its widest choice with the same margin on both sides; the buttons
        // keep their distance from it and from the window's edge, and the window stays centred.
        QRect group = driver.widget(thread, LOC_MATCHTYPE)->geometry();
        // The left margin, from the group's edge to its first choice, is the measure for the right
        // one. The two may differ by 2 pixels, as dialog units are rounded to pixels.
        int margin = driver.widget(thread, radio(0))->x() - group.x();
        EXPECT_NEAR(group.right() - widest_right, margin, 2);
        // The gap from the group's right edge to OK is 8 units for every kind, however narrow the
        // group became.
        EXPECT_EQ(prop(ASK_OK, PROP_XPOS) - prop(LOC_MATCHTYPE, PROP_XPOS) - prop(LOC_MATCHTYPE, PROP_WIDTH),
                  131 - 123);
        // From the left edge of Cancel to the window's right edge it is 44 units.
        EXPECT_EQ(prop(0, PROP_WIDTH) - prop(ASK_CANCEL, PROP_XPOS), 175 - 131);
        EXPECT_EQ(prop(ASK_CANCEL, PROP_XPOS), prop(ASK_OK, PROP_XPOS));
        EXPECT_TRUE(centred());
        EXPECT_TRUE(checked(radio(qbe::EQUALS)));
        // The dialog has to end before the next round, because ask() overwrites `thread`.
        driver.click(thread, ASK_CANCEL);
        EXPECT_EQ(finish(), qbe::CANCELLED);
    }
}

TEST_F(QbeDialogTest, TheMatchTypeIsTheLastChoiceOnOkAndMinusOneOtherwise) {
    struct Case {
        const char* what;
        uint8_t kind, current;
        std::vector<int> clicks;  // the codes chosen, in order
        std::function<void(test::Driver&, ThreadId)> end;
        int answer;
    };
    // The endings capture nothing and are handed the thread when called, since each case runs its
    // dialog on a new one.
    auto ok = [](test::Driver& d, ThreadId t) { d.click(t, ASK_OK); };
    auto cancel = [](test::Driver& d, ThreadId t) { d.click(t, ASK_CANCEL); };
    auto close = [](test::Driver& d, ThreadId t) { d.close(t); };
    auto escape = [](test::Driver& d, ThreadId t) { d.key(t, 0, Qt::Key_Escape); };
    // Enter where the focus is, on the radio last chosen (or the current one): it presses OK.
    auto enter = [](test::Driver& d, ThreadId t) {
        // Makes sure that Enter is pressed on a radio button. With the focus on OK the key would
        // prove nothing about the radios.
        ASSERT_TRUE(qobject_cast<QRadioButton*>(QApplication::focusWidget()));
        d.key(t, 0, Qt::Key_Return);
    };
    // Where a choice is made before Cancel, the close box or Esc, it differs from the current
    // type, so an answer that leaked either of them would be noticed.
    const Case cases[] = {
        {"check box, OK at once", qbe::CHECK, qbe::EQUALS, {}, ok, qbe::EQUALS},
        {"check box, Cancel", qbe::CHECK, qbe::EQUALS, {}, cancel, qbe::CANCELLED},
        {"date, month of each year", qbe::DATE, qbe::IGNOREFIELD, {qbe::EQMTH}, ok, qbe::EQMTH},
        {"text, ends with", qbe::TEXT, qbe::BEGINSWITH, {qbe::ENDSWITH}, ok, qbe::ENDSWITH},
        {"two choices, the last counts",
         qbe::STRING,
         qbe::BEGINSWITH,
         {qbe::NOTEQUALS, qbe::CONTAINS},
         ok,
         qbe::CONTAINS},
        {"chosen, then Cancel", qbe::NUMBER, qbe::EQUALS, {qbe::INSIDERANGE}, cancel, qbe::CANCELLED},
        {"chosen, then the close box", qbe::NUMBER, qbe::EQUALS, {qbe::MORETHAN}, close, qbe::CANCELLED},
        {"chosen, then Esc", qbe::PICTURE, qbe::EQUALS, {qbe::ENDSWITH}, escape, qbe::CANCELLED},
        {"ignore the field", qbe::OPTION, qbe::EQUALS, {qbe::IGNOREFIELD}, ok, qbe::IGNOREFIELD},
        {"Enter on the current choice", qbe::CHECK, qbe::NOTEQUALS, {}, enter, qbe::NOTEQUALS},
        {"chosen, then Enter on it", qbe::STRING, qbe::EQUALS, {qbe::CONTAINS}, enter, qbe::CONTAINS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ask([&] { return ASKMATCHTYPE_(c.kind, c.current); });
        // Without clicks the current type stays chosen, and OK gives it back.
        for (int code : c.clicks) driver.click(thread, radio(code));
        c.end(driver, thread);
        EXPECT_EQ(finish(), c.answer);
    }
}

TEST_F(QbeDialogTest, TheCurrentMatchTypeStartsChosenWithTheFocus) {
    ask([] { return ASKMATCHTYPE_(qbe::TEXT, qbe::BEGINSWITH); });
    EXPECT_TRUE(checked(radio(qbe::BEGINSWITH)));
    EXPECT_EQ(prop(radio(qbe::BEGINSWITH), PROP_YPOS), 59);
    EXPECT_EQ(QApplication::focusWidget(), driver.widget(thread, radio(qbe::BEGINSWITH)));
    // This answer is not checked; the dialog is closed to make room for the next one.
    driver.close(thread);
    finish();

    ask([] { return ASKMATCHTYPE_(qbe::STRING, 40); });  // no such type: nothing is chosen
    for (int code = 0; code < qbe::MATCHTYPES; ++code) EXPECT_FALSE(checked(radio(code))) << code;
    // With no radio chosen, OK hands back the code that was passed in. The dialog does not check
    // it, so 40 comes out as 40 and not as CANCELLED.
    driver.click(thread, ASK_OK);
    EXPECT_EQ(finish(), 40);
}

// ---- QBETASK_ -----------------------------------------------------------------------------------

TEST_F(QbeDialogTest, EachTaskButtonGivesItsAnswer) {
    // Each way of leaving is paired with its answer. Alt+N stands for the Narrow button, and the
    // close box and Esc count as Cancel.
    const std::pair<std::function<void(test::Driver&, ThreadId)>, int> cases[] = {
        {[](test::Driver& d, ThreadId t) { d.click(t, EDIT); }, TASK_EDIT},
        {[](test::Driver& d, ThreadId t) { d.click(t, SELECT); }, TASK_SELECT},
        {[](test::Driver& d, ThreadId t) { d.click(t, UNSELECT); }, TASK_UNSELECT},
        {[](test::Driver& d, ThreadId t) { d.click(t, NARROW); }, TASK_NARROW},
        {[](test::Driver& d, ThreadId t) { d.key(t, 0, Qt::Key_N, Qt::AltModifier); }, TASK_NARROW},
        {[](test::Driver& d, ThreadId t) { d.click(t, TASK_CANCEL_BUTTON); }, TASK_CANCEL},
        {[](test::Driver& d, ThreadId t) { d.close(t); }, TASK_CANCEL},
        {[](test::Driver& d, ThreadId t) { d.key(t, 0, Qt::Key_Escape); }, TASK_CANCEL},
    };
    for (const auto& [press, expected] : cases) {
        // The first argument says that the search can tag, the second how many records are tagged.
        // Each press ends the dialog, so every case opens a new one.
        ask([] { return QBETASK_(1, 17); });
        EXPECT_EQ(driver.title(thread), "What do you want to do?");
        EXPECT_TRUE(driver.visible(thread, UNSELECT));
        EXPECT_TRUE(driver.visible(thread, NARROW));
        EXPECT_EQ(prop(0, PROP_WIDTH), 271);
        // Sized by its label, Unselect is as high as its neighbours.
        EXPECT_EQ(driver.widget(thread, UNSELECT)->height(), driver.widget(thread, SELECT)->height());
        press(driver, thread);
        EXPECT_EQ(finish(), expected);
    }
}

TEST_F(QbeDialogTest, WithNothingTaggedUnselectAndNarrowAreLeftOutAndCancelTakesTheirPlace) {
    ask([] { return QBETASK_(1, 0); });
    EXPECT_FALSE(driver.visible(thread, UNSELECT));
    EXPECT_FALSE(driver.visible(thread, NARROW));
    for (int button : {EDIT, SELECT, TASK_CANCEL_BUTTON})
        EXPECT_TRUE(driver.visible(thread, button)) << button;
    EXPECT_EQ(prop(TASK_CANCEL_BUTTON, PROP_XPOS), 113);
    // 100 units less than the 271 of the window with all five buttons.
    EXPECT_EQ(prop(0, PROP_WIDTH), 171);
    EXPECT_TRUE(centred());
    driver.click(thread, SELECT);
    EXPECT_EQ(finish(), TASK_SELECT);
}

TEST_F(QbeDialogTest, ASearchThatCannotTagEditsWithoutAsking) {
    // Neither a count of windows nor the expected 0, so it shows whether the thread got past the
    // call.
    int shown = -1;
    thread = driver.start([&] {
        answer = QBETASK_(0, 17);
        shown = int(driver.windows().size());
    });
    // Nothing was pressed, so the thread can have ended only if the call returned by itself. The
    // 17 tagged records make no difference when the first argument is 0.
    EXPECT_TRUE(driver.finished(thread));
    EXPECT_EQ(answer, TASK_EDIT);
    EXPECT_EQ(shown, 0);
}

// ---- GETUPPERLIMIT_ -----------------------------------------------------------------------------

TEST_F(QbeDialogTest, AnUpperLimitBelowTheLowerOneStartsAsTheLowerOne) {
    double upper = 50;
    ask([&] { return GETUPPERLIMIT_(100.0, upper, "n$14.2b"); });
    EXPECT_EQ(driver.title(thread), "Enter Upper Limit");
    EXPECT_EQ(driver.text(thread, LOC_LOWER), "$100.00");
    EXPECT_EQ(driver.text(thread, LOC_UPPER), "$100.00");
    driver.click(thread, LIMIT_OK);
    EXPECT_EQ(finish(), 1);
    // OK writes back the raised limit although nothing was typed: 50 went in and 100 comes out.
    EXPECT_EQ(upper, 100);

    Str<255> text;
    text.clear();
    ask([&] { return GETUPPERLIMIT_("SMITH", var(text), "s20"); });
    EXPECT_EQ(driver.text(thread, LOC_LOWER), "SMITH");
    EXPECT_EQ(driver.text(thread, LOC_UPPER), "SMITH");
    driver.click(thread, LIMIT_CANCEL);
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(text.str(), "");  // a cancelled dialog changes nothing
}

TEST_F(QbeDialogTest, TheUpperLimitComesBackInTheFieldsOwnType) {
    double birthday_to = 0;
    ask([&] { return GETUPPERLIMIT_(double(date(15, 3, 1980)), birthday_to, "D9b"); });
    EXPECT_EQ(driver.text(thread, LOC_UPPER), "1980-03-15");
    // Typed the way the picture shows it; the variable receives the number of the date, not its
    // text.
    driver.type(thread, LOC_UPPER, "1980-12-31");
    driver.click(thread, LIMIT_OK);
    EXPECT_EQ(finish(), 1);
    EXPECT_EQ(birthday_to, date(31, 12, 1980));

    Str<255> text;
    text = "Dz";
    ask([&] { return GETUPPERLIMIT_("B", var(text), "s20"); });
    EXPECT_EQ(driver.text(thread, LOC_UPPER), "Dz");  // above B, so it stays
    driver.type(thread, LOC_UPPER, "davis");
    driver.click(thread, LIMIT_OK);
    EXPECT_EQ(finish(), 1);
    // The comparison ignores case, so "davis" lies above "B", but the entry itself is not turned
    // into capitals.
    EXPECT_EQ(text.str(), "davis");  // as typed

    double sales_to = 500;
    ask([&] { return GETUPPERLIMIT_(100.0, sales_to, "n$14.2b"); });
    // A valid entry above the lower limit, so it is the closing alone that keeps sales_to at 500.
    driver.type(thread, LOC_UPPER, "$1,234.50");
    driver.close(thread);
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(sales_to, 500);
}

// Accepting the upper entry sounds the alert unless it lies above the lower limit: numbers and
// dates compare as numbers, texts as texts, case-blind.
TEST_F(QbeDialogTest, AnUpperEntryNotAboveTheLowerLimitSoundsTheAlert) {
    struct Case {
        const char* picture;
        // Held as text in every row; the rows with a number or date picture convert it with
        // std::stod.
        const char* lower;
        const char* typed;
        bool alert;
    };
    const Case cases[] = {
        {"s20", "SMITH", "SMITH", true},
        {"s20", "SMITH", "smith", true},
        {"s20", "B", "a", true},
        {"s20", "B", "d", false},
        {"s20", "50", "100", true},   // a text range from 50 to 100 would hold nothing
        {"s20", "100", "50", false},  // as texts, 50 lies above 100
        {"n$14.2b", "50", "100", false},
        {"n$14.2b", "100", "99.99", true},
        {"n$14.2b", "100", "100", true},
        {"D9b", "2444314", "1980-12-31", false},
        {"p(<<<)###-####pb", "5550000000", "5559999999", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.picture) + " " + c.lower + " " + c.typed);
        // The upper limit starts well above the lower one, so that what is typed changes it.
        Str<80> text;
        text = "ZZZ";
        // Every picture except s20 takes the call with doubles; s20 takes the one with texts.
        bool numeric = std::string(c.picture) != "s20";
        // With a lower limit of 100 the entry starts at 1100, so typing 100 is a change and gets
        // checked.
        double number = numeric ? std::stod(c.lower) + 1000 : 0;
        ask([&] {
            return numeric ? GETUPPERLIMIT_(std::stod(c.lower), number, c.picture)
                           : GETUPPERLIMIT_(c.lower, var(text), c.picture);
        });
        // The count runs on from case to case, so only the difference across the typing tells
        // whether this entry sounded the alert.
        int before = alerts_sounded();
        driver.type(thread, LOC_UPPER, c.typed);
        EXPECT_EQ(alerts_sounded() - before, c.alert ? 1 : 0);
        if (c.alert) {
            // After the alert the focus is on the upper entry, ready for another value.
            EXPECT_EQ(QApplication::focusWidget(), driver.widget(thread, LOC_UPPER));
        }
        driver.click(thread, LIMIT_OK);  // OK takes the entry all the same
        EXPECT_EQ(finish(), 1);
        // Texts must come back exactly as typed, even those that sounded the alert, such as "a"
        // under "B".
        if (!numeric) {
            EXPECT_EQ(text.str(), c.typed);
        }
    }
}

// ---- Indicators ---------------------------------------------------------------------------------

TEST(Indicator, EachMatchTypeShowsItsCharacter) {
    // Indexed by match type code, so the order matters: code 1 is the equals sign and 13 to 17 are
    // the letters m, d, y, M and Y. The leading zero is the entry of code 0 and does not end the
    // array.
    const char16_t glyphs[] = u"\0=≠><≥≤↔◊→←∧∨mdyMY";
    for (int16_t t = 0; t < qbe::MATCHTYPES; ++t) EXPECT_EQ(MATCHGLYPH_(t), glyphs[t]) << t;
    // The code of a cancelled dialog is no match type and gives no character.
    EXPECT_EQ(MATCHGLYPH_(qbe::CANCELLED), 0);
}

}  // namespace
