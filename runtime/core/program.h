// The program the runtime serves, and the application object: made by the program's start, or on
// first use by a host that calls in without starting it (a plain C program loading a library of
// ours). Also the window the program's dialogs stand over.
#pragma once

#include <string>

class QWidget;

namespace rt {

struct ProgramInfo {
    std::string name;  // shown where a box has no caption of its own; names the single instance
    std::string help;  // resource path of the program's help text (HTML)
};

// Makes sure the application object exists; without a display it starts headless.
void ensure_started();

const ProgramInfo& program();
void set_program(const ProgramInfo& info);

// The window that message boxes and dialogs stand over: the application frame while it is open,
// none otherwise. The frame sets it when it opens and takes it back when it closes.
QWidget* dialog_parent();
void set_dialog_parent(QWidget* window);

}  // namespace rt
