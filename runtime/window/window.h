// Windows built from definitions, their controls and their event loops. A window procedure loads
// a structure by module identifier and name, binding controls to its variables, opens it and runs
// `while (w.accept()) { ... }`; waiting in accept() lets the other window threads run.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/core/definitions.h"
#include "runtime/core/threads.h"
#include "runtime/core/values.h"
#include "runtime/window/event.h"

namespace rt {

class Queue;

// Properties, read and set by number. Positions and sizes are in dialog units.
enum : int {
    PROP_TEXT = 0x7C00,  // text, or an entry's picture
    PROP_XPOS = 0x7C02,
    PROP_YPOS = 0x7C03,
    PROP_WIDTH = 0x7C04,
    PROP_HEIGHT = 0x7C05,
    PROP_TRN = 0x7C0C,   // transparent: drawn without a background of its own
    PROP_FONT = 0x7C10,  // element 1 name, 2 size, 3 colour (0xBBGGRR), 4 style (1 bold, 2 italic)
    PROP_DEFAULT = 0x7C5E,
    PROP_HIDE = 0x7C65,
    PROP_READONLY = 0x7C7B,
    PROP_DISABLE = 0x7C80,
    PROP_SELECTED = 0x7C81,    // a list's highlighted row (1-based, 0 none)
    PROP_ITEMS = 0x7C82,       // rows a list shows
    PROP_VSCROLLPOS = 0x7C83,  // a list's thumb position: 0 at the top, 100 at the bottom
    PROP_TIP = 0x7C84,
    PROP_USE = 0x7C85,
    PROP_TYPE = 0x7C86,
};

// Control types for create().
enum : int { CREATE_STRING = 2 };

// The bytes of the "Symbol" font that the search indicators use, as the Unicode glyphs they stand
// for (0xB9 is the not-equal sign, 0xAE the right arrow ...); other characters stay as they are.
// A control whose font is "Symbol" shows its text this way.
QString symbol_text(const QString& s);

// The frame's status bar holds, after the message of the control with the keyboard, a section
// that the program keeps to say something of its own (an empty text leaves it blank).
void set_status_section(std::string_view text);
std::string status_section();

class Window {
  public:
    Window();
    Window(Window&&) noexcept;
    Window& operator=(Window&&) noexcept;
    ~Window();  // closes the window if it is open

    // Definitions are JSON documents compiled into the deliverable that owns them: module
    // "PROG$mod" is the resource ":/PROG/mod.json". A missing structure is a programming error.
    static Window load(std::string_view module, std::string_view structure,
                       std::initializer_list<Bind> binds = {});

    void open();
    void close();
    bool is_open() const;

    // The event loop. Each call ends the previous pass (running its default action unless
    // cycle() suppressed it) and waits for the next event; false once the window has closed.
    // Yields: other window threads may run.
    bool accept();
    // The next event when one is already queued, without waiting: false when none is (or the
    // window has closed). Ends the previous pass as accept() does. For a procedure busy with long
    // work that looks for a Cancel between two of its steps.
    // Yields: only when the event is an entry its picture refuses (its message box).
    bool poll();
    int event() const;
    int control() const;  // 0 = the window itself
    int keycode() const;
    char keychar() const;
    void cycle();  // end this pass with the default action suppressed
    void post(int event, int control = 0);

    // Controls, by number (1, 2, 3 ... in definition order, counting those with a use name; menu
    // items -1, -2 ...).
    int number(std::string_view use) const;     // 0 when there is no such control
    void select(int control);                   // focus; a control that cannot take it passes it on
    void select(int list, int row);             // highlight a list's row
    int choice(int list) const;                 // a list's highlighted row
    void display(int first = 0, int last = 0);  // redraw controls from their variables (0: all)
    void draw();              // paint the window on the screen now, without waiting for the event loop
    void clear(int control);  // clear a control's variable and redraw it
    // Validates every entry through its picture, then posts EVENT_COMPLETED; an entry that does not
    // fit is refused in a message box. Yields: other window threads may run.
    void accept_all();
    void hide(int control, bool hidden = true);
    void enable(int control, bool enabled = true);
    void create(int control, int type);  // a control made at run time
    // A key that raises EVENT_ALERTKEY with its key code: on a list while it has the focus, or on
    // the window itself (control 0) wherever the focus is in it.
    void alert(int control, int keycode);

    std::string prop(int control, int prop, int element = 0) const;
    int64_t prop_int(int control, int prop, int element = 0) const;
    void set(int control, int prop, std::string_view value, int element = 0);
    void set(int control, int prop, int64_t value, int element = 0);

    struct Impl;
    Impl* impl() const { return impl_.get(); }

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace rt
