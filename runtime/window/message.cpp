// Message boxes: a box is an ordinary non-modal box that its thread waits on; the thread's window
// under it waits too, every other window thread goes on. Also the stop and halt services, the
// busy cursor and the alert.
#include "runtime/window/message.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>
#include <cstdlib>

#include "runtime/core/program.h"
#include "runtime/core/scheduler.h"
#include "runtime/window/impl.h"

namespace rt {

std::vector<OpenBox*>& open_boxes() {
    static std::vector<OpenBox*> all;
    return all;
}

namespace {

struct ButtonKind {
    int value;
    QMessageBox::StandardButton button;
};
constexpr ButtonKind button_kinds[] = {{BUTTON_OK, QMessageBox::Ok},
                                       {BUTTON_YES, QMessageBox::Yes},
                                       {BUTTON_NO, QMessageBox::No},
                                       {BUTTON_RETRY, QMessageBox::Retry},
                                       {BUTTON_CANCEL, QMessageBox::Cancel}};

struct IconKind {
    uint16_t stock;
    QMessageBox::Icon icon;
};
constexpr IconKind icon_kinds[] = {{32513, QMessageBox::Critical},
                                   {32514, QMessageBox::Question},
                                   {32515, QMessageBox::Warning},
                                   {32516, QMessageBox::Information}};

QMessageBox::Icon icon_of(std::string_view designator) {
    if (designator.size() != 4 || uint8_t(designator[0]) != 0xFF || designator[1] != 0x01)
        return QMessageBox::NoIcon;
    auto stock = uint16_t(uint8_t(designator[2]) | (uint8_t(designator[3]) << 8));
    for (const IconKind& k : icon_kinds)
        if (k.stock == stock) return k.icon;
    return QMessageBox::NoIcon;
}

// The box lives as long as the call: a thread that is unwound while it waits takes it away too.
// When it goes, the keyboard goes back to the control that had it when the box opened.
struct BoxGuard {
    OpenBox open;
    Window::Impl* covered = nullptr;
    QPointer<QWidget> focus;
    QMetaObject::Connection clicked;

    ~BoxGuard() {
        QObject::disconnect(clicked);
        auto& all = open_boxes();
        all.erase(std::remove(all.begin(), all.end(), &open), all.end());
        if (is_open_window(covered)) block(covered, false);
        if (open.box) {
            open.box->hide();
            open.box->deleteLater();
        }
        if (focus || top_window(open.owner)) give_keyboard_back(focus, top_window(open.owner));
    }
};

int show_box(std::string_view text, std::string_view caption, std::string_view icon,
             const std::vector<std::pair<int, QString>>& buttons, int default_button, int escape_button) {
    ensure_started();
    BoxGuard g;
    g.open.owner = current_thread();
    g.focus = QApplication::focusWidget();
    auto* box = new QMessageBox(dialog_parent());
    g.open.box = box;
    box->setWindowModality(Qt::NonModal);
    box->setIcon(icon_of(icon));
    box->setText(from_latin1(text));
    box->setWindowTitle(caption.empty() ? QString::fromStdString(program().name) : from_latin1(caption));
    std::map<QAbstractButton*, int> values;
    for (const auto& [value, label] : buttons) {
        QAbstractButton* b = nullptr;
        for (const ButtonKind& k : button_kinds)
            if (k.value == value) b = box->addButton(k.button);
        if (!b) b = box->addButton(label, QMessageBox::AcceptRole);
        if (!label.isEmpty()) b->setText(label);
        values[b] = value;
        g.open.by_value[value] = b;
        if (value == default_button) box->setDefaultButton(static_cast<QPushButton*>(b));
        if (value == escape_button) box->setEscapeButton(b);
    }
    int result = 0;
    ThreadId owner = g.open.owner;
    // A box closed by its close button or Escape answers with its escape button.
    g.clicked = QObject::connect(box, &QDialog::finished, [&result, &values, owner, box, escape_button] {
        auto it = values.find(box->clickedButton());
        result = it != values.end() ? it->second : escape_button;
        sched::wake(owner);
    });
    // The box waits for its own thread only; a window of that thread under it waits too.
    Window::Impl* top = top_window(owner);
    if (top && !top->is_frame && top->root && top->root->isEnabled()) {
        g.covered = top;
        block(top, true);
    }
    g.open.buttons = 0;
    for (const auto& b : buttons) g.open.buttons |= b.first;
    open_boxes().push_back(&g.open);
    box->show();
    box->raise();
    box->activateWindow();
    while (result == 0) sched::park();
    return result;
}

[[noreturn]] void end_program(std::string_view text) {
    std::fprintf(stderr, "%.*s\n", int(text.size()), text.data());
    sched::set_halted(std::string(text));
    if (on_window_thread()) sched::end_thread();
    std::exit(0);
}

}  // namespace

int message(std::string_view text, std::string_view caption, std::string_view icon, int buttons,
            int default_button) {
    std::vector<std::pair<int, QString>> list;
    for (const ButtonKind& k : button_kinds)
        if (buttons & k.value) list.emplace_back(k.value, QString());
    if (list.empty()) list.emplace_back(BUTTON_OK, QString());
    // Closing the box by Escape or its close button answers Cancel, else No, else the last button.
    int escape = buttons & BUTTON_CANCEL ? BUTTON_CANCEL
                 : buttons & BUTTON_NO   ? BUTTON_NO
                                         : list.back().first;
    return show_box(text, caption, icon, list, default_button ? default_button : list.front().first, escape);
}

void stop(std::string_view text) {
    enum { GO_ON = 1, END = 2 };
    int r =
        show_box(text, {}, ICON_EXCLAMATION, {{GO_ON, "&Go on"}, {END, "&End the program"}}, GO_ON, GO_ON);
    if (r == END) end_program(text);
}

void halt(std::string_view text) {
    show_box(text, {}, ICON_EXCLAMATION, {{BUTTON_OK, QString()}}, BUTTON_OK, BUTTON_OK);
    end_program(text);
}

void set_cursor(std::string_view designator) {
    static bool busy = false;
    bool want = designator == CURSOR_WAIT;
    if (want == busy || !QGuiApplication::instance()) return;
    busy = want;
    if (want)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

namespace {
int alerts = 0;
}

void alert() {
    ++alerts;
    QApplication::beep();
}

int alerts_sounded() {
    return alerts;
}

}  // namespace rt
