// Drives the real windows the way a person does, for behaviour tests on Qt's offscreen platform:
// start procedures on window threads, find a thread's window, type, click, press keys, answer
// message boxes, and run until every window thread waits. Input goes through Qt's event path.
#pragma once

#include <QRect>
#include <Qt>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/core/threads.h"
#include "runtime/window/window.h"

class QDialog;
class QWidget;

namespace rt::test {

struct Box {
    std::string text, caption;
    int buttons = 0;
    ThreadId owner = 0;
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
    bool finished(ThreadId t) const;

    // The window a thread shows on top (0 when it has none), and one by title.
    Window::Impl* window(ThreadId t) const;
    Window::Impl* titled(std::string_view title) const;
    Window& win(ThreadId t) const;  // the program's own handle of that window
    QWidget* widget(ThreadId t, int control) const;

    // Input; each settles afterwards. Yields: other window threads may run.
    void click(ThreadId t, int control);
    void type(ThreadId t, int control, std::string_view text);  // replace the text, then Tab on
    void key(ThreadId t, int control, int qt_key, Qt::KeyboardModifiers mods = Qt::NoModifier);
    void keys(ThreadId t, int control, std::string_view text);  // characters typed where the focus is
    void menu(int item);                                        // a frame menu item by number
    void close(ThreadId t);                                     // the window's own close button
    void click_row(ThreadId t, int list, int row, bool twice = false);
    void wheel(QWidget* w, int notches,
               Qt::KeyboardModifiers mods = Qt::NoModifier);  // away from the user: up

    // What a person sees.
    std::string text(ThreadId t, int control) const;  // caption, entry text or label
    std::string cell(ThreadId t, int list, int row, int column) const;
    int rows(ThreadId t, int list) const;
    bool enabled(ThreadId t, int control) const;
    bool visible(ThreadId t, int control) const;
    std::string title(ThreadId t) const;
    // Where the keyboard is: the widget, the window it is in (nullptr when none of the threads'
    // windows has it) and, when it is in thread t's top window, the control's number (0 otherwise).
    QWidget* focus() const;
    Window::Impl* active() const;
    int focused(ThreadId t) const;
    // Where a window stands, with its frame, in screen pixels; and the screen's room for windows.
    QRect placed(const QWidget* window) const;
    QRect placed(const Window::Impl* window) const;
    QRect screen_area() const;

    std::optional<Box> box(ThreadId t = -1) const;  // the open message box (of thread t)
    // Yields: other window threads may run.
    void answer(int button, ThreadId t = -1);  // press one of its buttons, then settle
    // The printer's dialogs: the print dialog a thread waits on, or the printer set-up.
    QDialog* printer_dialog() const;  // the one open last, nullptr when none is
    // Answers the print dialog: Print into the PDF file (Yes to its question whether a file that
    // is there may be overwritten), or Cancel when no file is given; then settles.
    // Yields: other window threads may run.
    void answer_print(std::string_view pdf_file = {});

    bool halted() const;
    std::string halt_text() const;

    // The pace of long work on window threads (a search): slices of `units` units of work each,
    // and with `hold` the work waits after each slice until released, so a test sees it still
    // running, at a point of its choosing. The driver's end puts the program's own pace back.
    void pace(int64_t units, bool hold);
    bool held(ThreadId t) const;  // t's work waits in a hold
    // Lets t's held work go on with one more slice, then settles: it is held again after that
    // slice, unless it ended.
    // Yields: other window threads may run.
    void release(ThreadId t);
};

}  // namespace rt::test
