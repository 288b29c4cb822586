// The registry of open windows, and modality: a window opened by a thread makes that thread's
// window under it wait, and nothing else.
#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>

#include <algorithm>

#include "runtime/core/scheduler.h"
#include "runtime/window/impl.h"

namespace rt {

std::vector<Window::Impl*>& open_windows() {
    static std::vector<Window::Impl*> all;
    return all;
}

bool is_open_window(const Window::Impl* w) {
    return w && std::find(open_windows().begin(), open_windows().end(), w) != open_windows().end();
}

Window::Impl* window_of(const QWidget* w) {
    for (; w; w = w->parentWidget())
        for (Window::Impl* i : open_windows())
            if (i->root == w || (i->sub && i->sub == w)) return i;
    return nullptr;
}

Window::Impl* top_window(ThreadId t) {
    auto& all = open_windows();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if ((*it)->owner == t) return *it;
    return nullptr;
}

Window::Impl* frame_window() {
    for (Window::Impl* i : open_windows())
        if (i->is_frame) return i;
    return nullptr;
}

void activate(Window::Impl* w) {
    if (!is_open_window(w)) return;
    if (w->sub && w->sub->mdiArea()) {
        w->sub->mdiArea()->setActiveSubWindow(w->sub);
        w->sub->window()->activateWindow();
    } else if (w->root) {
        w->root->activateWindow();
    }
}

namespace {
ThreadId watcher = -1;
}

void watch_windows(ThreadId t) {
    watcher = t;
}

void windows_changed() {
    if (watcher >= 0) sched::wake(watcher);
}

// A frame only loses its menu, so that other threads' windows in it stay usable. A window gives up
// the keyboard before it is disabled, so that it does not pass it on to another thread's window
// meanwhile.
void block(Window::Impl* w, bool blocked) {
    if (!w) return;
    if (w->is_frame) {
        if (w->frame && w->frame->menuBar()) w->frame->menuBar()->setEnabled(!blocked);
    } else if (w->root) {
        QWidget* focus = QApplication::focusWidget();
        if (blocked && focus && w->root->isAncestorOf(focus)) focus->clearFocus();
        w->root->setEnabled(!blocked);
    }
}

void give_keyboard_back(QWidget* to, Window::Impl* otherwise) {
    Window::Impl* w = to ? window_of(to) : nullptr;
    if (!w || !to->isEnabled() || !to->isVisible()) {
        w = otherwise;
        to = nullptr;
    }
    activate(w);
    if (to) to->setFocus(Qt::OtherFocusReason);
}

}  // namespace rt
