// The kinds of control a definition names, each a control type: how its widget is made, how what
// the user does on it becomes events, how it shows its variable and takes it back, how its own
// properties show on its widget, and what the window's rules (the keyboard, hot letters, Enter,
// the default button) ask of it. The table in control_types.cpp holds one entry per kind, so that
// a new kind is one new entry. Internal to the runtime.
#pragma once

#include <QSize>
#include <QString>
#include <Qt>

#include <string>

#include "runtime/window/window.h"

class QObject;
class QWidget;

namespace rt {

struct Control;

struct ControlType {
    const char* name = nullptr;  // the kind in definitions: "entry", "button", ...

    // What the window's rules ask of it.
    bool focusable = false;     // it takes the keyboard; a prompt or a group box gives it its hot letter
    bool captioned = false;     // its text is a caption whose hot letter ('&') the window answers
    bool presses = false;       // its hot letter presses it, rather than giving it the keyboard only
    bool chooses = false;       // a choice: Enter on it means the choice is made, accept_all takes it
    bool push_button = false;   // it can be the window's default button; Esc and a hot key press it
    bool picture_text = false;  // its text is its picture
    bool status_text = false;   // its text is the message the status bar shows while it has the keyboard
    bool fills = false;         // a colour fills it, not only its text
    bool holds_radios = false;  // the radios whose parent it is are its choices, and it stores theirs

    // What it does; a hook the kind has no use for is null.
    QWidget* (*make)(Window::Impl& w, Control& c, QWidget* parent) = nullptr;
    // Input to events, once every control of the window has its widget.
    void (*connect)(Window::Impl& w, Control& c, QObject* hub) = nullptr;
    // Its variable into the widget.
    void (*show)(Window::Impl& w, Control& c) = nullptr;
    // The widget into its variable; false, with the message, when the input does not fit.
    bool (*take)(Window::Impl& w, Control& c, std::string* message) = nullptr;
    // Its own properties onto the widget, the caption among them.
    void (*apply)(Window::Impl& w, Control& c, const QString& caption) = nullptr;
    // What the user has typed into it, for a kind that is typed into.
    QString (*typed)(const Control& c) = nullptr;
    // Enter pressed on it: true when the kind answered it.
    bool (*enter)(Window::Impl& w, Control& c, Qt::KeyboardModifiers mods) = nullptr;
    // The widget a hot letter of its caption gives the keyboard to (null: its own).
    QWidget* (*keyboard)(Window::Impl& w, Control& c) = nullptr;
    // The size its content needs where the definition gives none (null: its widget's own hint).
    QSize (*own_size)(const Window::Impl& w, const Control& c) = nullptr;
};

// The type of the kind a definition names; nullptr when there is no such kind.
const ControlType* control_type(const QString& name);
// Its number, as the type property gives it: its place in the table.
int type_number(const ControlType& type);

}  // namespace rt
