// Window threads, event loops, controls and message boxes, driven through the test driver.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QScrollBar>
#include <QTableView>
#include <QWheelEvent>
#include <QWidget>

#include <string>
#include <vector>

#include "runtime/core/queue.h"
#include "runtime/testdriver.h"
#include "runtime/window/listbox.h"
#include "runtime/window/message.h"
#include "runtime/window/window.h"

using namespace rt;

namespace {

// Both windows used below, PROBE$WINDOW and CALLED$WINDOW, are loaded from this module. The tests
// depend on the control numbers, texts and sizes defined there, so a change to either definition
// has to be matched here.
constexpr const char* module = "RTTEST$windows";

// Control numbers of PROBE$WINDOW, in definition order.
enum Probe {
    // Numbering starts at 1 because control 0 stands for the window itself, both in set() and
    // prop_int() and in window events such as EVENT_OPENWINDOW. The rest count up, so OK is 11 and
    // LIST is 13; a control inserted in the definition must be inserted here at the same place.
    MESSAGE = 1,
    NAME_PROMPT,
    NAME,
    DAY,
    AMOUNT,
    NOTE,
    SEX,
    SEX_RADIO1,
    SEX_RADIO2,
    FLAG,
    OK,
    CLOSE,
    LIST,
    LINE,
    BOX,
    GROUP,
    KEYED
};

// The record buffer of the queue in Vars. The queue's field list gives each field's place by
// offset, so AMOUNT's 20 holds only while name comes first and takes 20 bytes.
struct Row {
    Str<20> name;
    Decimal<6, 2> amount;
};

// The variables a probe window shows.
struct Vars {
    Str<40> message;
    Str<20> name;
    int32_t day = 0;
    Decimal<6, 2> amount{};
    // Plain characters without a terminator, which is why load() passes the size along with the
    // array.
    char note[60];
    Str<6> sex;
    uint8_t flag = 0;
    Row row{};
    // The queue works on row by address: a test fills row and then calls append() with no
    // argument. A Vars object must therefore stay where it was built; a copy's queue could still
    // point at the first one's row.
    Queue queue{&row, sizeof(Row), {{"NAME", Type::String, 0, 20}, {"AMOUNT", Type::Decimal, 20, 6, 2}}};

    // note has no initializer of its own, so it is blanked over its full length here. The text
    // "Ready" is what the display test reads back from MESSAGE.
    Vars() {
        message = "Ready";
        name.clear();
        std::memset(note, ' ', sizeof note);
        sex.clear();
    }
    // Ties controls to these members by name. Input typed into the window ends up in the members
    // themselves, so the Vars must outlive the window; each test declares it before the Window for
    // that reason. ?LIST has an empty variable and takes the queue instead.
    Window load() {
        return Window::load(module, "PROBE$WINDOW",
                            {{"?MESSAGE", var(message)},
                             {"?NAME", var(name)},
                             {"?DAY", date_var(day)},
                             {"?AMOUNT", var(amount)},
                             {"?NOTE", text_var(note, sizeof note)},
                             {"?SEX", var(sex)},
                             {"?FLAG", var(flag)},
                             {"?LIST", {}, &queue}});
    }
};

// Events of a window, without the focus traffic that the window system adds on its own.
struct Log {
    // Pairs of event and control in the order accept() delivered them, compared as whole lists by
    // the tests.
    std::vector<std::pair<int, int>> events;
    // Free-form remarks of a test: which caller got control back, or which key was pressed.
    std::vector<std::string> notes;
    void record(const Window& w) {
        // Focus events depend on when the window system activates a window, so keeping them would
        // make the exact comparisons of events unstable.
        if (w.event() != EVENT_SELECTED && w.event() != EVENT_GAINFOCUS)
            events.emplace_back(w.event(), w.control());
    }
};

// Opens CALLED$WINDOW over the caller's window and waits until its OK closes it.
void call_window(Log& log, const std::string& who) {
    // A second window with an accept loop of its own, run inside the caller's handling of an
    // event. The caller's loop stands still until this function returns.
    Window inner = Window::load(module, "CALLED$WINDOW");
    inner.open();
    // Control 1 is counted in CALLED$WINDOW's own definition and has nothing to do with MESSAGE.
    // The close is only posted here; the loop ends after a later accept() has delivered it.
    while (inner.accept())
        if (inner.event() == EVENT_ACCEPTED && inner.control() == 1) inner.post(EVENT_CLOSEWINDOW);
    inner.close();
    // Written after close(), so the note proves that control really came back to this caller and
    // not just that the button was pressed.
    log.notes.push_back(who + " back");
}

// The driver is a fixture member, so each test gets a fresh one and it is still there when the
// locals of the test body are destroyed.
class WindowTest : public ::testing::Test {
  protected:
    test::Driver driver;
};

// ---- Window threads -----------------------------------------------------------------------------

class TwoThreads : public WindowTest, public ::testing::WithParamInterface<bool> {};

// The parameter says which of the two called windows closes first: false for A, true for B. A was
// opened first, so closing it first is the harder order: with event loops nested on one stack, A
// could not return before B did.
TEST_P(TwoThreads, EachCalledWindowReturnsToItsOwnThreadAtOnce) {
    driver.hold_timers();  // the called window's ticks would keep its thread busy
    Log log;
    auto browse = [&log](std::string who) {
        // who is captured by value because the returned function outlives the call to browse. log
        // is captured by reference and lives in the test body.
        return [&log, who] {
            Vars v;
            Window w = v.load();
            w.open();
            while (w.accept())
                if (w.event() == EVENT_ACCEPTED && w.control() == OK) call_window(log, who);
        };
    };
    ThreadId a = driver.start(browse("A"));
    ThreadId b = driver.start(browse("B"));
    // Both calls are open before either is closed, so each thread is waiting inside call_window
    // when the checks begin.
    driver.click(a, OK);
    driver.click(b, OK);
    ASSERT_EQ(driver.title(a), "Called");
    ASSERT_EQ(driver.title(b), "Called");

    // The called window waits for its own thread only: A's probe is blocked, B's called one is not.
    EXPECT_FALSE(driver.client(driver.covered(driver.window(a)))->isEnabled());
    EXPECT_TRUE(driver.enabled(b, 1));

    bool b_first = GetParam();
    ThreadId first = b_first ? b : a, second = b_first ? a : b;
    driver.click(first, 1);
    // Exactly one note at this point: the first thread has returned while the second is still in
    // its called window, as the titles below confirm.
    ASSERT_EQ(log.notes, std::vector<std::string>{b_first ? "B back" : "A back"});
    EXPECT_EQ(driver.title(first), "Probe");
    EXPECT_TRUE(driver.enabled(first, OK));
    EXPECT_EQ(driver.title(second), "Called");

    driver.click(second, 1);
    EXPECT_EQ(log.notes.size(), 2u);
    EXPECT_EQ(driver.title(second), "Probe");
}

INSTANTIATE_TEST_SUITE_P(EitherOrder, TwoThreads, ::testing::Bool());

// Thread A waits inside message() while thread B must go on handling clicks. The answer variable
// shows when the call in A returns.
TEST_F(WindowTest, MessageBoxWaitsForItsOwnThreadOnly) {
    int answer = 0;
    std::vector<std::string> b_log;
    ThreadId a = driver.start([&answer] {
        Vars v;
        Window w = v.load();
        w.open();
        while (w.accept())
            if (w.event() == EVENT_ACCEPTED && w.control() == OK)
                answer = message("Save it?", "Question", ICON_ASTERISK, BUTTON_YES | BUTTON_NO, BUTTON_NO);
    });
    ThreadId b = driver.start([&b_log] {
        Vars v;
        Window w = v.load();
        w.open();
        while (w.accept())
            if (w.event() == EVENT_ACCEPTED && w.control() == OK) b_log.push_back("B pressed");
    });
    driver.click(a, OK);
    auto box = driver.box(a);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, "Save it?");
    EXPECT_EQ(box->caption, "Question");
    EXPECT_EQ(box->buttons, BUTTON_YES | BUTTON_NO);
    // Holds if either the button or the whole client area is disabled, so the test does not fix
    // which of the two blocks the window.
    EXPECT_FALSE(driver.enabled(a, OK) && driver.client(driver.window(a))->isEnabled());

    driver.click(b, OK);
    EXPECT_EQ(b_log, std::vector<std::string>{"B pressed"});
    // Still the starting value: B handled its click while A's call to message() had not yet
    // returned.
    EXPECT_EQ(answer, 0);

    driver.answer(BUTTON_YES, a);
    EXPECT_EQ(answer, BUTTON_YES);
    EXPECT_FALSE(driver.box(a));
    EXPECT_TRUE(driver.client(driver.window(a))->isEnabled());
}

TEST_F(WindowTest, ClosingABoxAnswersCancelOrNo) {
    struct Case {
        int buttons, expected;
    };
    // Closing the box answers Cancel where that button is offered, and No for a box with Yes and
    // No. In both cases the call returns and the thread finishes.
    for (Case c : {Case{BUTTON_OK | BUTTON_CANCEL, BUTTON_CANCEL}, Case{BUTTON_YES | BUTTON_NO, BUTTON_NO}}) {
        int answer = 0;
        ThreadId t = driver.start([&] { answer = message("Sure?", "", {}, c.buttons); });
        auto box = driver.box(t);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->caption, "TEST");  // a box without a caption of its own shows the program's name
        driver.close_box();
        EXPECT_EQ(answer, c.expected) << c.buttons;
        EXPECT_TRUE(driver.finished(t));
    }
}

// ---- Event loop ---------------------------------------------------------------------------------

TEST_F(WindowTest, PostedEventsArriveInOrderAfterTheOpening) {
    // The events are posted before the first accept(), yet EVENT_OPENWINDOW must come ahead of
    // them. The posted close is itself delivered to the loop before accept() ends it, so it is
    // last in the log.
    Log log;
    driver.start([&log] {
        Vars v;
        Window w = v.load();
        w.open();
        w.post(EVENT_ACCEPTED, OK);
        w.post(0x500, 0);
        w.post(EVENT_NEWSELECTION, LIST);
        w.post(EVENT_CLOSEWINDOW);
        while (w.accept()) log.record(w);
    });
    std::vector<std::pair<int, int>> expected{{EVENT_OPENWINDOW, 0},
                                              {EVENT_ACCEPTED, OK},
                                              {0x500, 0},
                                              {EVENT_NEWSELECTION, LIST},
                                              {EVENT_CLOSEWINDOW, 0}};
    EXPECT_EQ(log.events, expected);
}

TEST_F(WindowTest, CycleKeepsTheWindowOpenOnACloseRequest) {
    Log log;
    int refused = 0;
    ThreadId t = driver.start([&] {
        Vars v;
        Window w = v.load();
        w.open();
        while (w.accept()) {
            log.record(w);
            // The first request finds refused at 0, raises it to 1 and calls cycle(), which keeps
            // the loop going. The second finds 1, raises it to 2 and skips cycle(), so the window
            // closes.
            if (w.event() == EVENT_CLOSEWINDOW && refused++ == 0) w.cycle();
        }
    });
    driver.click(t, CLOSE);  // its standard action asks the window to close
    EXPECT_FALSE(driver.finished(t));
    EXPECT_EQ(refused, 1);
    driver.close(t);  // the window's own close button asks the same
    EXPECT_TRUE(driver.finished(t));
    EXPECT_EQ(refused, 2);
}

// A window that was never loaded, or was moved from, has nothing to close.
TEST_F(WindowTest, ClosingAnEmptyWindowDoesNothing) {
    Window never;
    never.close();
    EXPECT_FALSE(never.is_open());
    Window loaded = Window::load(module, "CALLED$WINDOW");
    loaded.open();
    Window moved = std::move(loaded);
    // The use after the move is deliberate. Closing the emptied object must leave alone the window
    // that moved now holds.
    loaded.close();
    EXPECT_TRUE(moved.is_open());
}

// The shortest period ticks whenever the window's thread has nothing else to do, on a window thread
// and in the main context alike, and an event posted meanwhile comes before the next tick.
TEST_F(WindowTest, TheShortestTimerTicksWheneverTheThreadHasNothingElseToDo) {
    std::string seen;
    auto run = [&seen] {
        Window w = Window::load(module, "CALLED$WINDOW");
        w.open();
        int ticks = 0;
        while (w.accept()) {
            if (w.event() == EVENT_ACCEPTED) seen += "ok;";
            if (w.event() != EVENT_TIMER) continue;
            seen += "tick;";
            // The second tick posts an accept, which must arrive before the third tick; the third
            // posts the close. That gives tick, tick, ok, tick. A tick overtaking the posted event
            // would move "ok" later in the string.
            if (++ticks == 2) w.post(EVENT_ACCEPTED, 1);
            if (ticks == 3) w.post(EVENT_CLOSEWINDOW);
        }
    };
    ThreadId t = driver.start(run);
    EXPECT_TRUE(driver.finished(t));
    EXPECT_EQ(seen, "tick;tick;ok;tick;");
    seen.clear();
    // Called directly, without driver.start(), so the same loop now runs in the main context.
    run();
    EXPECT_EQ(seen, "tick;tick;ok;tick;");
}

// ---- Controls -----------------------------------------------------------------------------------

TEST_F(WindowTest, TheProgramMovesAndResizesAWindowInDialogUnits) {
    Window w = Window::load(module, "CALLED$WINDOW");
    w.open();
    QWidget* root = driver.client(w.impl());
    // Pixels per dialog unit, kept as fractions; rounding them here would throw off the pixel
    // sizes worked out below.
    double du_x = driver.dialog_unit(w.impl()).width(), du_y = driver.dialog_unit(w.impl()).height();
    int64_t x = w.prop_int(0, PROP_XPOS), y = w.prop_int(0, PROP_YPOS);
    EXPECT_EQ(x, qRound(root->x() / du_x));  // where centring put it
    EXPECT_EQ(w.prop_int(0, PROP_WIDTH), 100);
    w.set(0, PROP_WIDTH, 75);
    w.set(0, PROP_HEIGHT, 33);
    w.set(0, PROP_XPOS, x + 12);
    w.set(0, PROP_YPOS, y - 4);
    EXPECT_EQ(w.prop_int(0, PROP_WIDTH), 75);
    EXPECT_EQ(w.prop_int(0, PROP_HEIGHT), 33);
    EXPECT_EQ(w.prop_int(0, PROP_XPOS), x + 12);
    EXPECT_EQ(w.prop_int(0, PROP_YPOS), y - 4);
    // A size in dialog units becomes pixels by cutting off the fraction, while the position read
    // back above is rounded. The two conversions are not interchangeable in these checks.
    EXPECT_EQ(root->size(), QSize(int(75 * du_x), int(33 * du_y)));
    EXPECT_EQ(root->minimumSize(), root->maximumSize());  // still not resizable by the user
}

// A new text leaves a control of a fixed size where and as large as it was, even anchored in a
// window that grew; a control sized by its content takes the new text's width.
TEST_F(WindowTest, ANewTextResizesOnlyAControlWithoutAFixedSize) {
    Vars v;
    Window w = v.load();
    w.open();
    Window::Impl* i = w.impl();
    QWidget* root = driver.client(i);
    root->resize(root->width(), root->height() + 30);
    // Measured after the window has grown, so this is the button's anchored place. A new text that
    // laid the button out again from its definition would show up as a difference.
    QRect button = driver.widget(i, OK)->geometry();
    int prompt = driver.widget(i, NAME_PROMPT)->width();
    const std::string long_text(60, 'W');
    for (int c : {OK, NAME_PROMPT}) w.set(c, PROP_TEXT, long_text);
    EXPECT_EQ(driver.widget(i, OK)->geometry(), button);
    EXPECT_EQ(driver.widget(i, OK)->property("text").toString().toStdString(), long_text);
    EXPECT_GT(driver.widget(i, NAME_PROMPT)->width(), 2 * prompt);
    EXPECT_EQ(w.prop(OK, PROP_TEXT), long_text);
}

TEST_F(WindowTest, PropertiesRoundTripOnEveryKind) {
    Vars v;
    Window w = v.load();
    w.open();
    struct Case {
        int control, prop;
        int64_t value;
    };
    // Each case takes one control and one property, so that the different kinds of control all
    // pass through both set() and prop_int().
    const Case cases[] = {
        {MESSAGE, PROP_XPOS, 12}, {NAME_PROMPT, PROP_YPOS, 22}, {NAME, PROP_WIDTH, 70},
        {DAY, PROP_HEIGHT, 11},   {AMOUNT, PROP_READONLY, 1},   {NOTE, PROP_HIDE, 1},
        {SEX, PROP_DISABLE, 1},   {SEX_RADIO1, PROP_XPOS, 158}, {FLAG, PROP_HIDE, 1},
        {OK, PROP_DEFAULT, 1},    {CLOSE, PROP_DISABLE, 1},     {LIST, PROP_VSCROLLPOS, 100},
        {LINE, PROP_HEIGHT, 50},  {BOX, PROP_WIDTH, 200},       {GROUP, PROP_TRN, 1},
        {KEYED, PROP_FONT, 255},
    };
    for (const Case& c : cases) {
        // PROP_FONT has several elements: number 3 takes a numeric value here, and number 1 takes
        // the typeface name further down. The other properties use element 0.
        int element = c.prop == PROP_FONT ? 3 : 0;
        w.set(c.control, c.prop, c.value, element);
        EXPECT_EQ(w.prop_int(c.control, c.prop, element), c.value)
            << "control " << c.control << " prop " << c.prop;
    }
    Window::Impl* i = w.impl();
    // Reading a property back could succeed from a stored value alone, so these checks look at the
    // widgets themselves.
    EXPECT_TRUE(driver.widget(i, NOTE)->isHidden());
    EXPECT_FALSE(driver.widget(i, SEX)->isEnabled());
    EXPECT_TRUE(static_cast<QLineEdit*>(driver.widget(i, AMOUNT))->isReadOnly());
    EXPECT_EQ(driver.widget(i, MESSAGE)->x(), int(12 * driver.dialog_unit(i).width()));

    const std::pair<int, std::string> texts[] = {{NAME_PROMPT, "&Who:"}, {OK, "&Go"},      {SEX, "Gender"},
                                                 {FLAG, "&Set"},         {GROUP, "Other"}, {0, "Renamed"}};
    for (const auto& [c, t] : texts) {
        w.set(c, PROP_TEXT, t);
        EXPECT_EQ(w.prop(c, PROP_TEXT), t);
    }
    w.set(KEYED, PROP_FONT, "Symbol", 1);
    EXPECT_EQ(w.prop(KEYED, PROP_FONT, 1), "Symbol");
    // In the Symbol font's encoding the byte B3 is the greater-or-equal sign. The widget must
    // receive the matching Unicode character, because the raw byte would show as a different one.
    w.set(KEYED, PROP_TEXT, "\xB3");
    EXPECT_EQ(driver.widget(i, KEYED)->property("text").toString(), QString::fromUtf8("≥"));
    EXPECT_EQ(w.prop(NAME, PROP_TEXT), "s20");  // an entry's text is its picture
}

TEST_F(WindowTest, DisplayShowsVariablesAndAcceptStoresTheChangedOnes) {
    Vars v;
    v.name = "Smith";
    // set() and get() count in hundredths: 123456 is shown as $1,234.56, and typing 12.5 below
    // stores 1250.
    v.amount.set(123456);
    // The arguments are day, month, year, so this is shown as 2001-04-03.
    v.day = date(3, 4, 2001);
    v.flag = 1;
    v.sex = "Female";
    Log log;
    ThreadId t = driver.start([&] {
        Window w = v.load();
        w.open();
        while (w.accept()) log.record(w);
    });
    EXPECT_EQ(driver.text(t, MESSAGE), "Ready");
    EXPECT_EQ(driver.text(t, NAME), "Smith");
    EXPECT_EQ(driver.text(t, AMOUNT), "$1,234.56");
    EXPECT_EQ(driver.text(t, DAY), "2001-04-03");
    driver.type(t, NAME, "Jones");
    driver.type(t, AMOUNT, "12.5");
    // The radio button stores its choice in the variable of its option group, and the event names
    // SEX, not SEX_RADIO1.
    driver.click(t, SEX_RADIO1);
    driver.click(t, FLAG);
    EXPECT_EQ(v.name.str(), "Jones");
    EXPECT_EQ(v.amount.get(), 1250);
    EXPECT_EQ(v.sex.str(), "Male");
    EXPECT_EQ(v.flag, 0);
    EXPECT_EQ(driver.text(t, AMOUNT), "$12.50");
    std::vector<std::pair<int, int>> accepted;
    for (auto e : log.events)
        if (e.first == EVENT_ACCEPTED) accepted.push_back(e);
    EXPECT_EQ(accepted, (std::vector<std::pair<int, int>>{{EVENT_ACCEPTED, NAME},
                                                          {EVENT_ACCEPTED, AMOUNT},
                                                          {EVENT_ACCEPTED, SEX},
                                                          {EVENT_ACCEPTED, FLAG}}));
}

TEST_F(WindowTest, InputThatDoesNotFitIsRefusedAndNeverStored) {
    Vars v;
    v.day = date(1, 2, 1990);
    Log log;
    Window* form = nullptr;
    ThreadId t = driver.start([&] {
        Window w = v.load();
        form = &w;
        w.open();
        while (w.accept()) {
            log.record(w);
            // accept_all() checks all entries again, including ones refused earlier, and
            // EVENT_COMPLETED follows only when they all pass.
            if (w.event() == EVENT_ACCEPTED && w.control() == OK) w.accept_all();
        }
    });
    // February has no 30th. The message must name the expected format, and the variable keeps its
    // earlier date.
    driver.type(t, DAY, "2023-02-30");
    auto box = driver.box(t);
    ASSERT_TRUE(box);
    EXPECT_NE(box->text.find("yyyy-mm-dd"), std::string::npos) << box->text;
    EXPECT_EQ(v.day, date(1, 2, 1990));
    driver.answer(BUTTON_OK);
    EXPECT_EQ(QApplication::focusWidget(), driver.widget(t, DAY));

    // OK validates every entry again: still refused, and nothing completes.
    driver.click(t, OK);
    ASSERT_TRUE(driver.box(t));
    driver.answer(BUTTON_OK);
    EXPECT_EQ(v.day, date(1, 2, 1990));
    for (auto e : log.events) EXPECT_NE(e.first, EVENT_COMPLETED);

    driver.type(t, DAY, "2023-02-28");
    driver.click(t, OK);
    EXPECT_FALSE(driver.box(t));
    EXPECT_EQ(v.day, date(28, 2, 2023));
    EXPECT_EQ(log.events.back(), std::make_pair(int(EVENT_COMPLETED), 0));
}

TEST_F(WindowTest, SelectingADisplayStringFocusesTheNextControlThatTakesIt) {
    Vars v;
    ThreadId t = driver.start([&] {
        Window w = v.load();
        w.open();
        // MESSAGE only displays text and so does the prompt after it, so the focus passes over
        // controls 1 and 2 and lands on NAME, number 3.
        w.select(MESSAGE);
        while (w.accept()) {
        }
    });
    EXPECT_EQ(QApplication::focusWidget(), driver.widget(t, NAME));
}

// ---- The paging list ----------------------------------------------------------------------------

TEST_F(WindowTest, ListTurnsKeysWheelAndScrollBarIntoEvents) {
    Vars v;
    for (const char* n : {"Adams", "Baker", "Clark"}) {
        v.row.name = n;
        v.queue.append();
    }
    Log log;
    ThreadId t = driver.start([&] {
        Window w = v.load();
        w.open();
        // Asks for the Insert key to be reported as EVENT_ALERTKEY when the list has the focus.
        w.alert(LIST, KEY_INSERT);
        w.select(LIST);
        w.display();
        while (w.accept()) {
            log.record(w);
            if (w.event() == EVENT_ALERTKEY)
                log.notes.push_back(std::to_string(w.keycode()) + ":" +
                                    (w.keychar() ? std::string(1, w.keychar()) : ""));
        }
    });
    EXPECT_EQ(driver.rows(t, LIST), 3);
    EXPECT_EQ(driver.cell(t, LIST, 2, 1), "Baker");
    log.events.clear();
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        int event;
    };
    // The list does not page by itself: each key becomes one event for the program to act on. Top
    // and bottom need Ctrl with Home and End.
    const Case keys[] = {{Qt::Key_Up, {}, EVENT_SCROLLUP},
                         {Qt::Key_Down, {}, EVENT_SCROLLDOWN},
                         {Qt::Key_PageUp, {}, EVENT_PAGEUP},
                         {Qt::Key_PageDown, {}, EVENT_PAGEDOWN},
                         {Qt::Key_Home, Qt::ControlModifier, EVENT_SCROLLTOP},
                         {Qt::Key_End, Qt::ControlModifier, EVENT_SCROLLBOTTOM}};
    for (const Case& k : keys) {
        log.events.clear();
        driver.key(t, LIST, k.key, k.mods);
        ASSERT_EQ(log.events.size(), 1u) << k.key;
        EXPECT_EQ(log.events[0], std::make_pair(k.event, int(LIST)));
    }
    // An alerted key reaches the list, not the button that has it as its hot key; letters too.
    log.events.clear();
    driver.key(t, LIST, Qt::Key_Insert);
    driver.keys(t, LIST, "s");
    EXPECT_EQ(log.events, (std::vector<std::pair<int, int>>{{EVENT_ALERTKEY, LIST}, {EVENT_ALERTKEY, LIST}}));
    // Insert has a key code but no character, so nothing follows the colon. For the letter the
    // code is 83, that of capital S, while the character stays the small s that was typed.
    EXPECT_EQ(log.notes, (std::vector<std::string>{"45:", "83:s"}));

    ListBox* list = driver.list(t, LIST);
    log.events.clear();
    // Qt counts 120 for one notch of the wheel, so -240 must give two separate scroll events, not
    // one.
    for (int notch : {120, -240}) {  // one notch up, two down
        QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), {}, QPoint(0, notch), Qt::NoButton, {},
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(list->view()->viewport(), &wheel);
    }
    // The wheel events went straight to Qt and not through the driver, so the window's thread must
    // be given its turn before the log is read.
    driver.settle();
    EXPECT_EQ(log.events, (std::vector<std::pair<int, int>>{
                              {EVENT_SCROLLUP, LIST}, {EVENT_SCROLLDOWN, LIST}, {EVENT_SCROLLDOWN, LIST}}));
    log.events.clear();
    list->scroll_bar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    list->scroll_bar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    driver.settle();
    EXPECT_EQ(log.events, (std::vector<std::pair<int, int>>{{EVENT_PAGEDOWN, LIST}, {EVENT_SCROLLUP, LIST}}));
}

TEST_F(WindowTest, ListShowsMoreRowsWhenTheWindowGrows) {
    Vars v;
    Window w = v.load();
    w.open();
    driver.settle();
    // Taken after settling, so that the count belongs to the finished first layout.
    int before = int(w.prop_int(LIST, PROP_ITEMS));
    QWidget* top = driver.outer(w.impl());
    top->resize(top->width(), top->height() + 200);
    driver.settle();
    EXPECT_GT(w.prop_int(LIST, PROP_ITEMS), before);
    // y() is in pixels, so the limit of 180 dialog units is converted before comparing.
    EXPECT_GT(driver.widget(w.impl(), OK)->y(), int(180 * driver.dialog_unit(w.impl()).height()));
}

// ---- Ending -------------------------------------------------------------------------------------

TEST_F(WindowTest, HaltEndsThePassAndNothingAfterItRuns) {
    bool after = false;
    ThreadId t = driver.start([&after] {
        // halt() shows its text and does not come back to the caller: once the box is answered the
        // thread ends, and the assignment below is never reached.
        halt("Invalid File!");
        after = true;
    });
    auto box = driver.box(t);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, "Invalid File!");
    driver.answer(BUTTON_OK);
    EXPECT_TRUE(driver.halted());
    EXPECT_EQ(driver.halt_text(), "Invalid File!");
    EXPECT_TRUE(driver.finished(t));
    EXPECT_FALSE(after);
}

TEST_F(WindowTest, StopReturnsWhenTheUserGoesOn) {
    bool after = false;
    ThreadId t = driver.start([&after] {
        // Unlike halt(), stop() leaves the choice to the user. Answering that the program should
        // go on makes the call return, so the next line runs and the driver reports no halt.
        stop("Unexpected Error #5");
        after = true;
    });
    ASSERT_TRUE(driver.box(t));
    driver.answer(1);  // go on
    EXPECT_TRUE(after);
    EXPECT_FALSE(driver.halted());
}

}  // namespace
