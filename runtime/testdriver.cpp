// The test driver: procedures started on window threads and worked through Qt's own input events.
#include "runtime/testdriver.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <cstdlib>

#include "runtime/core/program.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/slices.h"
#include "runtime/window/control_types.h"
#include "runtime/window/impl.h"
#include "runtime/window/listbox.h"

namespace rt::test {

namespace {

// Searches from the back, so among several boxes the last one in the list wins. A negative t
// matches a box of any thread, which is what box(), answer() and close_box() pass by default.
const OpenBox* find_box(ThreadId t) {
    const auto& all = open_boxes();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (t < 0 || (*it)->owner == t) return *it;
    return nullptr;
}

// Only a window that is open is looked into: a handle may outlive its window.
Window::Impl* open(const Window::Impl* w) {
    // The handle is checked before anything is read through it. The const is dropped here so that
    // the const queries and the input methods can share this one check.
    return is_open_window(w) ? const_cast<Window::Impl*>(w) : nullptr;
}

// nullptr means either that the window is closed or that it has no control of this number, so
// callers need only one test.
Control* control_in(const Window::Impl* w, int number) {
    Window::Impl* i = open(w);
    return i ? i->find(number) : nullptr;
}

// Latin-1 text as a keyboard types it: a character beyond ASCII (the é of a French layout) comes
// as its own key with its text, which QTest's ASCII keys cannot give.
void type_keys(QWidget* w, std::string_view text) {
    for (char c : text) {
        // The cast matters where char is signed: é is 0xE9, which would read as -23, pass a plain
        // comparison with 0x80 and go out as an ASCII key. Qt numbers the keys of Latin-1 letters
        // by their capitals, hence upper() for the key while the text keeps its case.
        if (uint8_t(c) < 0x80)
            QTest::keyClick(w, c);
        else
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key(uint8_t(upper(c))), from_latin1({&c, 1}),
                                Qt::NoModifier);
    }
}

}  // namespace

Driver::Driver() {
    // Qt reads this variable when the application object is made, so it has to be set before
    // ensure_started(). A platform already chosen in the environment is kept, which lets a test be
    // watched on a real screen.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ensure_started();
    // A program name that is already set stays, so a test may name its program before it makes the
    // driver.
    if (program().name.empty()) set_program({"TEST", ""});
}

// The slice policy and the timer hold are kept outside the driver, which has no fields of its own.
// They would outlast it and reach the next driver in the same process if they were not put back
// here.
Driver::~Driver() {
    set_slice_policy({});
    hold_new_timers(false);
    sched::end_all_threads();
    settle();
}

// Because it settles before returning, the procedure has already run up to its first wait, or to
// its end: its window can be asked for at once, and finished() may already be true.
ThreadId Driver::start(std::function<void()> procedure, std::size_t stack) {
    ThreadId t = rt::start(std::move(procedure), stack);
    settle();
    return t;
}

void Driver::settle() {
    sched::settle();
}

bool Driver::run_until(const std::function<bool()>& done, int timeout_ms) {
    return sched::run_until(done, timeout_ms);
}

bool Driver::finished(ThreadId t) {
    return !thread_alive(t);
}

Window::Impl* Driver::window(ThreadId t) {
    return top_window(t);
}

// The whole title must match, compared as Latin-1. When two windows share a title the older one is
// found, since the list runs from the oldest.
Window::Impl* Driver::titled(std::string_view title) {
    for (Window::Impl* w : open_windows())
        if (to_latin1(w->title) == title) return w;
    return nullptr;
}

// Thread t must have a window on top: the result is a reference, so there is no way to answer
// "none". Use window() where that is in doubt.
Window& Driver::win(ThreadId t) {
    return *window(t)->self;
}

QWidget* Driver::widget(ThreadId t, int control) {
    return widget(window(t), control);
}

QWidget* Driver::widget(const Window::Impl* w, int control) {
    Control* c = control_in(w, control);
    return c ? c->widget.data() : nullptr;
}

ListBox* Driver::list(ThreadId t, int control) {
    return list(window(t), control);
}

ListBox* Driver::list(const Window::Impl* w, int control) {
    Control* c = control_in(w, control);
    return c ? c->list : nullptr;
}

std::vector<Window::Impl*> Driver::windows() {
    return open_windows();
}

Window::Impl* Driver::frame() {
    return frame_window();
}

// A closed window gives -1, which box() and answer() read as "any thread"; check it before passing
// it on to them.
ThreadId Driver::owner(const Window::Impl* w) {
    return open(w) ? w->owner : -1;
}

std::string Driver::structure(const Window::Impl* w) {
    return open(w) ? to_latin1(w->structure) : std::string();
}

std::string Driver::title(const Window::Impl* w) {
    return open(w) ? to_latin1(w->title) : std::string();
}

Window::Impl* Driver::covered(const Window::Impl* w) {
    return open(w) ? w->covered : nullptr;
}

// The texts and flags are copies and stay as they were when asked, while widget, list and queue
// point at the live objects and must not be kept beyond the window's life.
std::vector<ControlView> Driver::controls(const Window::Impl* w) {
    std::vector<ControlView> out;
    if (!open(w)) return out;
    for (const auto& [n, c] : w->controls)
        out.push_back({n, c.type->name, c.use, c.text, c.hidden, c.widget.data(), c.list, c.queue});
    return out;
}

void Driver::hold_timers() {
    hold_new_timers(true);
}

void Driver::click(ThreadId t, int control) {
    // A control that is not there is passed over without a word, so a test has to check the effect
    // of its click.
    if (QWidget* w = widget(t, control)) QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    settle();
}

// Goes through the steps of a person: click into the field, select all, delete, type, Tab. An
// entry's validator sees each key by itself, so characters its picture refuses never arrive and
// the text may end up shorter than the one given.
void Driver::type(ThreadId t, int control, std::string_view text) {
    QWidget* w = widget(t, control);
    if (!w) return;
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(4, w->height() / 2));
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    // Deleting, instead of typing over the selection, makes an empty text clear the field.
    QTest::keyClick(w, Qt::Key_Delete);
    type_keys(w, text);
    // Leaving the field is what gets its text checked against the picture; without the Tab it
    // would stay typed but not taken.
    QTest::keyClick(w, Qt::Key_Tab);
    settle();
}

void Driver::key(ThreadId t, int control, int qt_key, Qt::KeyboardModifiers mods) {
    // Control 0 stands for the widget that has the keyboard now, whichever thread's window it is
    // in.
    QWidget* w = control ? widget(t, control) : QApplication::focusWidget();
    // A list's widget only holds the table view; the window's event filter for its keys is
    // installed on the view, so the keys must be sent there.
    if (Control* c = control_in(window(t), control); c && c->list) w = c->list->view();
    if (w) QTest::keyClick(w, Qt::Key(qt_key), mods);
    settle();
}

// Unlike type(), this neither clicks, clears nor tabs on: the characters go in at the cursor and
// the control keeps the keyboard.
void Driver::keys(ThreadId t, int control, std::string_view text) {
    QWidget* w = control ? widget(t, control) : QApplication::focusWidget();
    if (Control* c = control_in(window(t), control); c && c->list) w = c->list->view();
    if (w) type_keys(w, text);
    settle();
}

void Driver::menu(int item) {
    if (Window::Impl* f = frame_window())
        for (const MenuItem& m : f->items)
            if (m.number == item && m.action) m.action->trigger();
    settle();
}

void Driver::close(ThreadId t) {
    if (Window::Impl* w = window(t)) {
        // An MDI child is closed by its sub-window, which carries the title bar; any other window
        // by its own top widget. Either way close() only asks: a window that refuses the close
        // event is still open afterwards.
        if (w->sub)
            w->sub->close();
        else if (w->root)
            w->root->close();
    }
    settle();
}

void Driver::activate(const Window::Impl* w) {
    rt::activate(open(w));
    settle();
}

void Driver::click_row(ThreadId t, int list, int row, bool twice, Qt::KeyboardModifiers mods) {
    Control* c = control_in(window(t), list);
    if (!c || !c->list) return;
    QTableView* v = c->list->view();
    // Rows count from 1 here and from 0 in the model, so row 1 is index 0. The point is in
    // viewport coordinates, which is why the clicks go to the viewport; the row must be scrolled
    // into view for the point to lie inside it.
    QPoint p = v->visualRect(v->model()->index(row - 1, 0)).center();
    QTest::mouseClick(v->viewport(), Qt::LeftButton, mods, p);
    if (twice) QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, p);  // a double click follows a click
    settle();
}

// Over the middle of the widget, as the mouse wheel sends it.
void Driver::wheel(QWidget* w, int notches, Qt::KeyboardModifiers mods) {
    // A scroll area handles the wheel on its viewport, not on the outer widget.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) w = area->viewport();
    if (!w) return;
    QPointF at = QPointF(w->rect().center());
    // Qt counts wheel turns in eighths of a degree, and a usual notch is 15 degrees, so 120: two
    // notches give 240, and a negative count turns the wheel towards the user.
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, mods,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
    settle();
}

std::string Driver::text(ThreadId t, int control) {
    QWidget* w = widget(t, control);
    if (auto* e = qobject_cast<QLineEdit*>(w)) return to_latin1(e->text());
    if (auto* l = qobject_cast<QLabel*>(w)) return to_latin1(l->text());
    // Push buttons, radios and checks all come through this base class. Captions keep the '&' of
    // their hot letter, so a test compares with "&Save", not "Save".
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return to_latin1(b->text());
    if (auto* g = qobject_cast<QGroupBox*>(w)) return to_latin1(g->title());
    if (auto* p = qobject_cast<QPlainTextEdit*>(w)) return to_latin1(p->toPlainText());
    return {};
}

std::string Driver::cell(ThreadId t, int list, int row, int column) {
    Control* c = control_in(window(t), list);
    if (!c || !c->list) return {};
    auto* m = c->list->view()->model();
    // Row and column both count from 1: row 1, column 2 reads the model's index (0, 1).
    return to_latin1(m->data(m->index(row - 1, column - 1)).toString());
}

int Driver::rows(ThreadId t, int list) {
    Control* c = control_in(window(t), list);
    // 0 stands for an empty list as well as for a control that is missing or is no list.
    return c && c->list ? c->list->view()->model()->rowCount() : 0;
}

bool Driver::enabled(ThreadId t, int control) {
    // Menu items have negative numbers, controls positive ones, so the sign tells which is meant.
    if (control < 0) {
        const Window::Impl* w = window(t);
        const MenuItem* m = w ? w->item(control) : nullptr;
        return m && m->action->isEnabled();
    }
    QWidget* w = widget(t, control);
    // Qt reports a widget as disabled when a parent is, so a control in a disabled window or group
    // counts as disabled too.
    return w && w->isEnabled();
}

bool Driver::visible(ThreadId t, int control) {
    QWidget* w = widget(t, control);
    // isHidden() asks only whether the control itself was hidden. isVisible() would also be false
    // whenever a window around it is not shown.
    return w && !w->isHidden();
}

std::string Driver::title(ThreadId t) {
    return title(window(t));
}

QWidget* Driver::focus() {
    return QApplication::focusWidget();
}

Window::Impl* Driver::active() {
    return window_of(QApplication::focusWidget());
}

int Driver::focused(ThreadId t) {
    QWidget* f = QApplication::focusWidget();
    Window::Impl* w = window(t);
    if (!f || !w) return 0;
    // When a list has the keyboard, Qt names its table view or the viewport as the focus widget,
    // not the list's own widget, so these count as the list.
    for (const auto& [n, c] : w->controls)
        if (c.widget == f || (c.list && (f == c.list->view() || f == c.list->view()->viewport()))) return n;
    return 0;
}

// An MDI child stands in the frame's area; anything else on the screen.
QRect Driver::placed(const QWidget* window) {
    if (!window) return {};
    if (window->isWindow()) return window->frameGeometry();
    // geometry() of a child would be relative to its parent; mapping the corner gives screen
    // pixels, comparable with those of a top-level window. A sub-window draws its frame inside its
    // own widget, so its size already includes it.
    return QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
}

QRect Driver::placed(const Window::Impl* w) {
    if (!open(w)) return {};
    if (w->sub) return placed(static_cast<QWidget*>(w->sub));
    return placed(w->is_frame ? static_cast<QWidget*>(w->frame) : w->root.data());
}

QRect Driver::screen_area() {
    return QApplication::primaryScreen()->availableGeometry();
}

QWidget* Driver::client(const Window::Impl* w) {
    return open(w) ? w->root.data() : nullptr;
}

QMdiSubWindow* Driver::mdi_child(const Window::Impl* w) {
    return open(w) ? w->sub.data() : nullptr;
}

QWidget* Driver::outer(const Window::Impl* w) {
    if (!open(w)) return nullptr;
    return w->sub ? static_cast<QWidget*>(w->sub) : w->root.data();
}

QMainWindow* Driver::main_window() {
    Window::Impl* f = frame_window();
    return f ? f->frame : nullptr;
}

QMdiArea* Driver::mdi_area() {
    Window::Impl* f = frame_window();
    return f ? f->mdi : nullptr;
}

QRect Driver::pixels(const Window::Impl* w, const QRect& du) {
    return open(w) ? w->pixels(du) : QRect();
}

QSizeF Driver::dialog_unit(const Window::Impl* w) {
    // A closed window gives a default QSizeF, which is -1 by -1 and not zero; test it with
    // isValid().
    return open(w) ? QSizeF(w->du_x, w->du_y) : QSizeF();
}

QRect Driver::defined(const Window::Impl* w) {
    return open(w) ? w->at : QRect();
}

std::optional<Box> Driver::box(ThreadId t) {
    const OpenBox* b = find_box(t);
    if (!b || !b->box) return std::nullopt;
    // The answer is a copy, so it can still be read after the box has been answered and is gone.
    Box shown{to_latin1(b->box->text()), to_latin1(b->box->windowTitle()), b->buttons, b->owner,
              b->box->icon()};
    // The default button is known only as a widget, so its value is looked up backwards through
    // the map; without a match default_button stays 0.
    for (const auto& [value, button] : b->by_value)
        if (button == b->box->defaultButton()) shown.default_button = value;
    return shown;
}

void Driver::answer(int button, ThreadId t) {
    const OpenBox* b = find_box(t);
    if (!b) return;
    auto it = b->by_value.find(button);
    // A value the box does not offer presses nothing, and the box stays open.
    if (it != b->by_value.end()) QTest::mouseClick(it->second, Qt::LeftButton);
    settle();
}

void Driver::close_box(ThreadId t) {
    // QMessageBox ignores a close when none of its buttons can serve as its escape button; the box
    // then remains and box() still finds it.
    if (const OpenBox* b = find_box(t); b && b->box) b->box->close();
    settle();
}

namespace {

// The visible dialog of type D opened last, nullptr when none is.
template <class D>
D* shown_dialog() {
    D* last = nullptr;
    // Dialogs that were closed but not deleted are still top-level widgets, hence the test for
    // visibility. QMessageBox derives from QDialog and would otherwise be taken for a printer
    // dialog.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<D*>(w); d && d->isVisible() && !qobject_cast<QMessageBox*>(d)) last = d;
    return last;
}

}  // namespace

QDialog* Driver::printer_dialog() {
    return shown_dialog<QDialog>();
}

bool Driver::save_dialog_open() {
    return shown_dialog<QFileDialog>() != nullptr;
}

void Driver::answer_save(std::string_view file) {
    QFileDialog* d = shown_dialog<QFileDialog>();
    // The dialog is worked through the child widgets of Qt's own dialog, found by class and object
    // name; a native dialog of the desktop has none of these.
    auto* buttons = d ? d->findChild<QDialogButtonBox*>() : nullptr;
    if (!buttons) return;
    // The name goes where a person types it.
    auto* name = d->findChild<QLineEdit*>("fileNameEdit");
    // File names are decoded as the file system encodes them, unlike the Latin-1 of the texts
    // typed into controls.
    if (!file.empty() && name)
        name->setText(QFile::decodeName(QByteArray(file.data(), qsizetype(file.size()))));
    QTest::mouseClick(buttons->button(file.empty() ? QDialogButtonBox::Cancel : QDialogButtonBox::Save),
                      Qt::LeftButton);
    settle();
}

// Through the dialog's own widgets: the file printer is the last entry of its printer list.
void Driver::answer_print(std::string_view pdf_file) {
    auto* d = shown_dialog<QPrintDialog>();
    auto* buttons = d ? d->findChild<QDialogButtonBox*>() : nullptr;
    if (!buttons) return;
    if (pdf_file.empty()) {
        QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    } else {
        auto* printers = d->findChild<QComboBox*>("printers");
        auto* file = d->findChild<QLineEdit*>("filename");
        if (!printers || !file) return;
        // With two real printers and the file entry, count() is 3 and index 2 is chosen. The entry
        // is chosen before the name is filled in, since the name belongs to it.
        printers->setCurrentIndex(printers->count() - 1);
        file->setText(from_latin1(pdf_file));
        // The dialog asks in a box of its own, in a loop of its own, whether a file that is there
        // may be overwritten: Yes.
        QTimer overwrite;
        // The timer repeats because the question is not up yet when it starts: ticks find no
        // message box until it appears, then one presses Yes. Being local, the timer ends with
        // this block and cannot answer a later box.
        QObject::connect(&overwrite, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                if (QAbstractButton* yes = box->button(QMessageBox::Yes)) yes->click();
        });
        // It must run before the click on Ok, which does not return while the question is waiting
        // in its own loop.
        overwrite.start(5);
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    }
    settle();
}

bool Driver::halted() {
    return sched::halted();
}
std::string Driver::halt_text() {
    return sched::halt_text();
}

// Each call replaces the whole policy, so a hold from an earlier call does not carry over. With
// pace(100, true), work of 250 units is held after 100 and after 200, and the second release()
// lets it finish.
void Driver::pace(int64_t units, bool hold) {
    SlicePolicy p;
    p.units = units;
    p.hold = hold;
    set_slice_policy(p);
}

bool Driver::held(ThreadId t) {
    return slice_held(t);
}

void Driver::release(ThreadId t) {
    release_slice(t);
    settle();
}

}  // namespace rt::test
