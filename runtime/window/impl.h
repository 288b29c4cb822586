// The inside of a window: its controls, widgets and event queue, shared by the files of this
// folder that do the window's jobs (load, control_types, widgets, values, props, registry, loop,
// frame, message) and the test driver; nothing outside the runtime includes it. Each declaration
// below names the file that defines it.
#pragma once

#include <QColor>
#include <QFont>
#include <QJsonObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "runtime/core/picture.h"
#include "runtime/core/threads.h"
#include "runtime/window/window.h"

class QAbstractButton;
class QAction;
class QButtonGroup;
class QLabel;
class QMainWindow;
class QMdiArea;
class QMdiSubWindow;
class QMessageBox;
class QShortcut;
class QTimer;
class QWidget;

namespace rt {

class ListBox;
struct ControlType;

struct Control {
    int number = 0;
    const ControlType* type = nullptr;  // what its kind makes of it (control_types.cpp)
    QString use;
    Var var;
    Queue* queue = nullptr;
    std::optional<Picture> picture;
    QString text;   // caption, or an entry's picture text
    QString value;  // what a radio stores in its option's variable
    QString tip;
    QString format;  // a list's columns
    QString image;
    int parent = 0;  // the option a radio belongs to
    int std_action = 0;
    int key = 0;  // hot key, as a key code
    QRect at;     // dialog units; width or height 0 means the content's own size
    // The shares of what the window grew that the control moves by (x, y) and grows by (width,
    // height): 0 stays, 1 follows the edge.
    double grow_x = 0, grow_y = 0, grow_w = 0, grow_h = 0;
    bool hidden = false, disabled = false, read_only = false, is_default = false, transparent = false;
    bool has_font = false;
    QFont font;
    std::optional<QColor> color;
    std::vector<int> alerts;

    QPointer<QWidget> widget;
    QShortcut* shortcut = nullptr;
    QButtonGroup* radios = nullptr;  // an option's exclusive group
    ListBox* list = nullptr;
    std::string shown;     // the text an entry was last displayed with, to see whether it changed
    bool pending = false;  // its accepted event is queued and not yet taken
};

struct MenuItem {
    int number = 0;
    QString use;
    int std_action = 0;
    QAction* action = nullptr;
};

struct Window::Impl {
    Window* self = nullptr;
    ThreadId owner = 0;
    QString module, structure;
    QJsonObject def;
    bool is_frame = false;

    QString title;
    QRect at;  // dialog units; a null x or y is placed by the system
    bool centered = false, resizable = false;
    int timer_interval = 0;  // hundredths of a second
    QFont font;
    double du_x = 1.5, du_y = 1.625;  // pixels per dialog unit

    std::map<int, Control> controls;
    std::vector<MenuItem> items;
    std::vector<int> alerts;  // keys alerted on the window itself

    QObject* hub = nullptr;  // routes widget events here; owned, gone once the window closes
    QPointer<QWidget> root;  // the window's client area (for a frame, the main window)
    QPointer<QMdiSubWindow> sub;
    QMainWindow* frame = nullptr;
    QMdiArea* mdi = nullptr;
    QLabel* status = nullptr;   // a frame's status bar message
    QLabel* section = nullptr;  // and the program's own section after it
    QTimer* timer = nullptr;    // the timer of a period longer than the shortest
    bool ticking = false;       // the shortest period: a tick whenever the queue is empty
    QSize base_size;            // client size at open, for anchored controls

    std::deque<Event> queue;
    Event current;
    bool opened = false, loop_done = false, pass_open = false, suppress = false;
    bool idle = false;                // its thread waits in accept() for its next event
    uint64_t opening = 0;             // which opening of the window this is, counted over all windows
    Window::Impl* covered = nullptr;  // the thread's window this one made wait

    // loop.cpp: the queue and the pass.
    void enqueue(Event e);  // queues an event from a widget and wakes the owning thread
    Control* find(int number);
    const MenuItem* item(int number) const;  // a menu item (numbers below 0), nullptr for none
    const Control* find(int number) const;
    QRect pixels(const QRect& du) const;
    void finish_pass();
    bool take(bool wait);  // the next event for accept() (waiting) and poll() (not waiting)
    // widgets.cpp: the widgets and every way their input becomes an event.
    void build(Impl* frame);  // the widgets of a window being opened, wired to the queue
    void wire(Control& c);    // a control's widget wired to the queue through its type
    // A typed control is accepted when the user leaves it (or presses Enter) after changing it.
    // Left for another window or a box it is accepted quietly: what does not fit stays typed,
    // unreported, until the user comes back, so that nothing typed is lost and no box answers
    // another box.
    void accept_typed(Control& c, bool quiet = false);
    bool press_default();  // Enter in a dialog presses its default button; false when it has none
    // Where a control stands: its place in the definition, its content's size where the place
    // gives none, moved and stretched by what the window grew since it opened.
    QRect placed(const Control& c) const;
    void layout_anchored();
    // props.cpp: push a control's properties onto its widget, or only its text.
    void apply(Control& c);
    void apply_text(Control& c);
    // values.cpp: values between variables and controls.
    void show_value(Control& c, bool keep_edits = false);
    bool take_value(Control& c, std::string* message);  // widget to variable
    // frame.cpp: the standard actions.
    void perform(int std_action);
    int64_t geometry(int prop) const;  // the window's own position and size
    void set_geometry(int prop, int64_t v);
};

// load.cpp: what definitions say.
std::optional<Picture> picture_of(const QString& text);  // none for an empty text
double dialog_unit_x(const QFont& font);                 // pixels per horizontal dialog unit of a font
int parse_key(const QJsonValue& v);  // a key as a definition names it ("Ctrl+Z"), as its key code

// widgets.cpp: a window that becomes active after another thread's raises EVENT_GAINFOCUS.
void track_activation();
// A menu item's action raises its event or does its standard action.
void connect_menu_item(Window::Impl& w, const MenuItem& item);
// A key alerted on an open window raises EVENT_ALERTKEY for the window (control 0) wherever the
// focus is in it.
void alert_window_key(Window::Impl& w, int keycode);

// values.cpp: whether the user changed a typed control's text since it was last displayed.
bool entry_changed(const Control& c);

// registry.cpp: the process-wide registry of open windows, for activation tracking,
// modality and the test driver.
std::vector<Window::Impl*>& open_windows();
bool is_open_window(const Window::Impl* w);
Window::Impl* window_of(const QWidget* w);
Window::Impl* top_window(ThreadId t);
Window::Impl* frame_window();
// Makes an open window the active one again (after a window or box over it has gone).
void activate(Window::Impl* w);
// Makes a window wait for the one its thread opened over it, or lets it go on.
void block(Window::Impl* w, bool blocked);
// Gives the keyboard back to a control of an open window, or where it cannot take it (gone,
// disabled), to the window `otherwise`.
void give_keyboard_back(QWidget* to, Window::Impl* otherwise);
// A thread that waits for windows to close or their threads to wait again: it is woken whenever
// a window closes or a window's thread begins to wait for its next event (-1: none).
void watch_windows(ThreadId watcher);
void windows_changed();

// widgets.cpp: whether the timers of the windows built from now on are held, so that their ticks
// come only as they are posted (for tests).
void hold_new_timers(bool held);

// message.cpp: a message box a window thread is waiting on.
struct OpenBox {
    QMessageBox* box = nullptr;
    ThreadId owner = 0;
    int buttons = 0;
    std::map<int, QAbstractButton*> by_value;
};
std::vector<OpenBox*>& open_boxes();

// frame.cpp: the application frame, a main window with an MDI area and the menu of its definition.
void open_frame(Window::Impl& w);
// Puts a newly built window on the screen: MDI children in the frame, others over it.
void place(Window::Impl& w, Window::Impl* frame);
// Before the frame closes, every window of the other threads is asked to close, one after the
// other, by a shut-down request (EVENT_CLOSEDOWN); false as soon as one stays open.
// Yields: other window threads may run.
bool close_thread_windows(const Window::Impl& frame);
// The message of the control with the focus, on the frame's status bar under its menu tips.
void show_status(const QString& message);

}  // namespace rt
