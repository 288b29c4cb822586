// Drives the real windows the way a person does, for behaviour tests on Qt's offscreen platform:
// start procedures on window threads, find a thread's window, type, click, press keys, answer
// message boxes, and run until every window thread waits. Input goes through Qt's event path.
// The queries tell what a person sees and where it stands; they need no driver of their own, so
// that benchmarks ask them too. A window is named by its handle (Window::impl()), which only the
// runtime looks into; a closed window's handle gives nothing.
#pragma once

#include <QMessageBox>
#include <QRect>
#include <QSizeF>
#include <QString>
#include <Qt>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/threads.h"
#include "runtime/window/window.h"

class QDialog;
class QMainWindow;
class QMdiArea;
class QMdiSubWindow;
class QWidget;

namespace rt {
class ListBox;
class Queue;
}  // namespace rt

namespace rt::test {

struct Box {
    std::string text, caption;
    int buttons = 0;
    ThreadId owner = 0;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int default_button = 0;  // the button Enter presses, 0 when none
};

// A control as a test looks at it.
struct ControlView {
    int number = 0;
    std::string kind;  // as definitions name it: "button", "group", ...
    QString use;
    QString text;  // its caption with its hot letter's '&', or an entry's picture
    bool hidden = false;
    QWidget* widget = nullptr;
    ListBox* list = nullptr;  // a list's own, and the queue it shows
    const Queue* queue = nullptr;
};

class Driver {
  public:
    Driver();   // starts the run-time, offscreen
    ~Driver();  // unwinds every window thread still waiting and closes what they left open
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    ThreadId start(std::function<void()> procedure, std::size_t stack = 25000);
    // Yields: other window threads may run.
    void settle();  // run until every window thread waits
    // Yields: other window threads may run.
    bool run_until(const std::function<bool()>& done, int timeout_ms = 10000);
    static bool finished(ThreadId t);

    // The window a thread shows on top (0 when it has none), and one by title.
    static Window::Impl* window(ThreadId t);
    static Window::Impl* titled(std::string_view title);
    static Window& win(ThreadId t);  // the program's own handle of that window
    static QWidget* widget(ThreadId t, int control);
    static QWidget* widget(const Window::Impl* window, int control);
    static ListBox* list(ThreadId t, int control);  // a list's own widget, nullptr for another kind
    static ListBox* list(const Window::Impl* window, int control);
    // Every open window, the oldest first, and the application frame (nullptr while none is open).
    static std::vector<Window::Impl*> windows();
    static Window::Impl* frame();
    static ThreadId owner(const Window::Impl* window);
    static std::string structure(const Window::Impl* window);  // "PROC$WINDOW"
    static std::string title(const Window::Impl* window);
    static Window::Impl* covered(const Window::Impl* window);  // its thread's window it makes wait
    static std::vector<ControlView> controls(const Window::Impl* window);  // in number order
    // Holds the timers of the windows opened from now on, until the driver ends, so that their
    // ticks come only as the test posts them. A timer of the shortest period ticks whenever its
    // thread has nothing else to do: settle() returns only once such a window has gone, unless
    // its timer is held.
    void hold_timers();

    // Input; each settles afterwards. Yields: other window threads may run.
    void click(ThreadId t, int control);
    void type(ThreadId t, int control, std::string_view text);  // replace the text, then Tab on
    void key(ThreadId t, int control, int qt_key, Qt::KeyboardModifiers mods = Qt::NoModifier);
    void keys(ThreadId t, int control, std::string_view text);  // characters typed where the focus is
    void menu(int item);                                        // a frame menu item by number
    void close(ThreadId t);                                     // the window's own close button
    void activate(const Window::Impl* window);  // brought to the front, as a click on its title does
    void click_row(ThreadId t, int list, int row, bool twice = false,
                   Qt::KeyboardModifiers mods = Qt::NoModifier);
    void wheel(QWidget* w, int notches,
               Qt::KeyboardModifiers mods = Qt::NoModifier);  // away from the user: up

    // What a person sees.
    static std::string text(ThreadId t, int control);  // caption, entry text or label
    static std::string cell(ThreadId t, int list, int row, int column);
    static int rows(ThreadId t, int list);
    static bool enabled(ThreadId t, int control);  // a control, or a menu item of t's window
    static bool visible(ThreadId t, int control);
    static std::string title(ThreadId t);
    // Where the keyboard is: the widget, the window it is in (nullptr when none of the threads'
    // windows has it) and, when it is in thread t's top window, the control's number (0 otherwise).
    static QWidget* focus();
    static Window::Impl* active();
    static int focused(ThreadId t);
    // Where a window stands, with its frame, in screen pixels; and the screen's room for windows.
    static QRect placed(const QWidget* window);
    static QRect placed(const Window::Impl* window);
    static QRect screen_area();
    // The widgets a window is made of: its client area, which its controls lie on (for the frame,
    // its main window); its sub-window in the frame when it is an MDI child; what the user moves
    // and resizes (the sub-window, or else the client area); the frame's main window with its menu
    // bar and status bar, and its MDI area.
    static QWidget* client(const Window::Impl* window);
    static QMdiSubWindow* mdi_child(const Window::Impl* window);
    static QWidget* outer(const Window::Impl* window);
    static QMainWindow* main_window();
    static QMdiArea* mdi_area();
    // Dialog units of a window in its pixels; and its place and size in dialog units, as its
    // definition gives them or its procedure set them since.
    static QRect pixels(const Window::Impl* window, const QRect& dialog_units);
    static QSizeF dialog_unit(const Window::Impl* window);  // its pixels per dialog unit
    static QRect defined(const Window::Impl* window);

    static std::optional<Box> box(ThreadId t = -1);  // the open message box (of thread t)
    // Yields: other window threads may run.
    void answer(int button, ThreadId t = -1);  // press one of its buttons, then settle
    // Closes the box as its title bar's close button does, then settles.
    // Yields: other window threads may run.
    void close_box(ThreadId t = -1);
    // The printer's dialogs: the print dialog a thread waits on, or the printer set-up.
    static QDialog* printer_dialog();  // the one open last, nullptr when none is
    // Answers the print dialog: Print into the PDF file (Yes to its question whether a file that
    // is there may be overwritten), or Cancel when no file is given; then settles.
    // Yields: other window threads may run.
    void answer_print(std::string_view pdf_file = {});

    // The save dialog a thread waits on: whether one is open, and choosing `file` in it (Save),
    // or Cancel when no file is given; then settles.
    static bool save_dialog_open();
    // Yields: other window threads may run.
    void answer_save(std::string_view file = {});

    static bool halted();
    static std::string halt_text();

    // The pace of long work on window threads (a search): slices of `units` units of work each,
    // and with `hold` the work waits after each slice until released, so a test sees it still
    // running, at a point of its choosing. The driver's end puts the program's own pace back.
    void pace(int64_t units, bool hold);
    static bool held(ThreadId t);  // t's work waits in a hold
    // Lets t's held work go on with one more slice, then settles: it is held again after that
    // slice, unless it ended.
    // Yields: other window threads may run.
    void release(ThreadId t);
};

}  // namespace rt::test
