// The program's description, the application object made on first use, and the window dialogs
// stand over.
#include "runtime/core/program.h"

#include <QApplication>

#include <cstdlib>

namespace rt {
namespace {
ProgramInfo info_;
QWidget* dialog_parent_ = nullptr;
}  // namespace

const ProgramInfo& program() {
    return info_;
}
void set_program(const ProgramInfo& info) {
    info_ = info;
}

QWidget* dialog_parent() {
    return dialog_parent_;
}
void set_dialog_parent(QWidget* window) {
    dialog_parent_ = window;
}

void ensure_started() {
    if (QCoreApplication::instance()) return;
    bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    if (!display && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "runtime";
    static char* argv[] = {name, nullptr};
    auto* app = new QApplication(argc, argv);
    app->setQuitOnLastWindowClosed(false);
}

}  // namespace rt
