// What a window reports to its procedure: the event codes, the key codes as events carry them, and
// the event itself. Shared by the window and the controls that raise events of their own (the
// paging list), so that neither needs the other.
#pragma once

#include <QtCore/qnamespace.h>

namespace rt {

// Event codes.
enum : int {
    EVENT_ACCEPTED = 1,
    EVENT_NEWSELECTION = 2,
    EVENT_SCROLLUP = 3,
    EVENT_SCROLLDOWN = 4,
    EVENT_PAGEUP = 5,
    EVENT_PAGEDOWN = 6,
    EVENT_SCROLLTOP = 7,
    EVENT_SCROLLBOTTOM = 8,
    EVENT_ALERTKEY = 15,
    EVENT_SCROLLDRAG = 20,
    EVENT_ROOMFORROWS = 21,  // a list grew and now fits more whole rows than its page holds
    EVENT_SELECTED = 0x101,  // a control received the focus
    EVENT_CLOSEWINDOW = 0x201,
    EVENT_CLOSEDOWN = 0x202,
    EVENT_OPENWINDOW = 0x203,
    EVENT_GAINFOCUS = 0x206,  // the window became active, coming from another thread's window
    EVENT_TIMER = 0x20B,
    EVENT_COMPLETED = 0x225,  // every entry passed accept_all()
};

// Key codes as events report them: the key's virtual code plus KEY_SHIFT, KEY_CTRL, KEY_ALT; the
// left button's click is KEY_MOUSELEFT (a list raises it with Ctrl or Shift), its double click
// KEY_MOUSELEFT2. Letters and digits are their own upper-case
// character, F1 ... F12 are KEY_F1 ... KEY_F1 + 11.
enum : int {
    KEY_MOUSELEFT = 1,
    KEY_MOUSELEFT2 = 5,
    KEY_BACKSPACE = 0x08,
    KEY_TAB = 0x09,
    KEY_ENTER = 0x0D,
    KEY_ESC = 0x1B,
    KEY_SPACE = 0x20,
    KEY_PGUP = 0x21,
    KEY_PGDN = 0x22,
    KEY_END = 0x23,
    KEY_HOME = 0x24,
    KEY_LEFT = 0x25,
    KEY_UP = 0x26,
    KEY_RIGHT = 0x27,
    KEY_DOWN = 0x28,
    KEY_INSERT = 0x2D,
    KEY_DELETE = 0x2E,
    KEY_F1 = 0x70,
    KEY_SHIFT = 0x100,
    KEY_CTRL = 0x200,
    KEY_ALT = 0x400,
    KEY_CTRLENTER = KEY_CTRL | KEY_ENTER,
    KEY_CTRLEND = KEY_CTRL | KEY_END,
    KEY_CTRLHOME = KEY_CTRL | KEY_HOME,
};

struct Event {
    int code = 0;
    int control = 0;
    int keycode = 0;
    char keychar = 0;
    bool quiet = false;  // an entry left for another window: refused input shows no message
};

// Key codes from Qt's keys, and back (for hot keys in definitions).
int key_code(int qt_key, Qt::KeyboardModifiers mods);
int qt_key(int keycode);  // the Qt key sequence value for a key code, 0 when unknown

}  // namespace rt
