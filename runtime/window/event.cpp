// Key codes to and from Qt's keys.
#include "runtime/window/event.h"

namespace rt {
namespace {

// Translates between Qt key values and the key codes that events and hot keys carry. Both
// directions share one table of named keys and one of modifiers, and handle letters, digits and
// function keys by range. The low byte of a code is the key, and the modifier bits lie above it.
// The two are not exact inverses, because several Qt keys can share one code.
struct KeyName {
    int qt;
    int code;
};

// Keys whose virtual code is not their character.
constexpr KeyName named_keys[] = {
    {Qt::Key_Backspace, KEY_BACKSPACE},
    {Qt::Key_Tab, KEY_TAB},
    {Qt::Key_Backtab, KEY_TAB},
    {Qt::Key_Return, KEY_ENTER},
    {Qt::Key_Enter, KEY_ENTER},
    {Qt::Key_Escape, KEY_ESC},
    {Qt::Key_Space, KEY_SPACE},
    {Qt::Key_PageUp, KEY_PGUP},
    {Qt::Key_PageDown, KEY_PGDN},
    {Qt::Key_End, KEY_END},
    {Qt::Key_Home, KEY_HOME},
    {Qt::Key_Left, KEY_LEFT},
    {Qt::Key_Up, KEY_UP},
    {Qt::Key_Right, KEY_RIGHT},
    {Qt::Key_Down, KEY_DOWN},
    {Qt::Key_Insert, KEY_INSERT},
    {Qt::Key_Delete, KEY_DELETE},
};

constexpr int function_keys = 12;

struct Modifier {
    Qt::KeyboardModifier qt_mod;
    int qt_key;
    int code;
};

constexpr Modifier modifiers[] = {{Qt::ShiftModifier, Qt::SHIFT, KEY_SHIFT},
                                  {Qt::ControlModifier, Qt::CTRL, KEY_CTRL},
                                  {Qt::AltModifier, Qt::ALT, KEY_ALT}};

}  // namespace

int key_code(int key, Qt::KeyboardModifiers mods) {
    int code = 0;
    for (const KeyName& k : named_keys)
        if (k.qt == key) code = k.code;
    if (!code && ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z)))
        code = key;
    if (!code && key >= Qt::Key_F1 && key < Qt::Key_F1 + function_keys) code = KEY_F1 + (key - Qt::Key_F1);
    if (!code && key > 0 && key <= 0xFF) code = key;  // other Latin-1 characters: their own code
    // Modifiers are added even when no key matched, so an unknown key with Shift gives 0x100, not
    // 0.
    for (const Modifier& m : modifiers)
        if (mods & m.qt_mod) code |= m.code;
    return code;
}

int qt_key(int keycode) {
    // Drops the modifier bits: Ctrl+F5 is 0x274, its base 0x74, which lies 4 past KEY_F1 and so
    // becomes Qt::Key_F5.
    int base = keycode & 0xFF;
    int key = 0;
    // The first match wins, so table order matters: KEY_TAB gives Key_Tab rather than Key_Backtab,
    // and KEY_ENTER gives Key_Return.
    for (const KeyName& k : named_keys)
        if (k.code == base && !key) key = k.qt;
    if (!key && ((base >= '0' && base <= '9') || (base >= 'A' && base <= 'Z'))) key = base;
    if (!key && base >= KEY_F1 && base < KEY_F1 + function_keys) key = Qt::Key_F1 + (base - KEY_F1);
    // Returns before modifiers are added, so that callers can test for 0 even when the code
    // carries some.
    if (!key) return 0;
    for (const Modifier& m : modifiers)
        if (keycode & m.code) key |= m.qt_key;
    return key;
}

}  // namespace rt
