// A window's life and its event loop: opening and closing it, the queue its widgets fill, the
// passes of accept(), and the focus and selection the procedure moves.
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>

#include "runtime/core/program.h"
#include "runtime/core/scheduler.h"
#include "runtime/window/control_types.h"
#include "runtime/window/impl.h"
#include "runtime/window/listbox.h"
#include "runtime/window/message.h"

namespace rt {

namespace {

// A window thread queues behind the ready ones; the main context runs the event loop once round.
// Yields: other window threads may run.
void give_turn() {
    if (on_window_thread()) return yield_turn();
    QTimer::singleShot(0, [] { sched::wake(0); });
    sched::park();
}

}  // namespace

void Window::Impl::enqueue(Event e) {
    if (e.code == EVENT_TIMER)
        for (const Event& q : queue)
            if (q.code == EVENT_TIMER) return;  // ticks do not pile up behind a busy thread
    queue.push_back(e);
    sched::wake(owner);
}

Control* Window::Impl::find(int number) {
    auto it = controls.find(number);
    return it == controls.end() ? nullptr : &it->second;
}

const Control* Window::Impl::find(int number) const {
    auto it = controls.find(number);
    return it == controls.end() ? nullptr : &it->second;
}

const MenuItem* Window::Impl::item(int number) const {
    if (number >= 0) return nullptr;
    for (const MenuItem& m : items)
        if (m.number == number) return &m;
    return nullptr;
}

QRect Window::Impl::pixels(const QRect& du) const {
    return QRect(int(du.x() * du_x), int(du.y() * du_y), int(du.width() * du_x), int(du.height() * du_y));
}

void Window::Impl::finish_pass() {
    pass_open = false;
    const Event& e = current;
    if (e.code == EVENT_SCROLLDRAG)
        if (Control* c = find(e.control); c && c->list) c->list->end_drag();
    if (suppress) return;
    if ((e.code == EVENT_CLOSEWINDOW || e.code == EVENT_CLOSEDOWN) && e.control == 0)
        loop_done = !is_frame || close_thread_windows(*this);
}

Window::Window() = default;
Window::Window(Window&& o) noexcept : impl_(std::move(o.impl_)) {
    if (impl_) impl_->self = this;
}
Window& Window::operator=(Window&& o) noexcept {
    if (this != &o) {
        if (impl_) close();
        impl_ = std::move(o.impl_);
        if (impl_) impl_->self = this;
    }
    return *this;
}
Window::~Window() {
    if (impl_) close();
}

void Window::open() {
    Impl& i = *impl_;
    if (i.opened) return;
    i.owner = current_thread();
    i.covered = top_window(i.owner);
    Impl* frame = frame_window();
    i.build(frame);

    static uint64_t openings = 0;
    i.opened = true;
    i.opening = ++openings;
    i.loop_done = false;
    open_windows().push_back(&i);
    block(i.covered, true);
    place(i, frame);
    for (auto& [n, c] : i.controls) i.show_value(c);
    // The layout grows from the defined size, also for a window the frame opens maximised.
    i.base_size = i.at.isEmpty() ? i.root->size() : i.pixels(QRect(0, 0, i.at.width(), i.at.height())).size();
    if (i.root->size() != i.base_size) i.layout_anchored();
    i.enqueue({EVENT_OPENWINDOW});
}

void Window::close() {
    if (!impl_) return;  // never loaded, or moved from
    Impl& i = *impl_;
    if (!i.opened) return;
    i.opened = false;
    i.loop_done = true;
    i.queue.clear();
    auto& all = open_windows();
    all.erase(std::remove(all.begin(), all.end(), &i), all.end());
    delete i.hub;  // no widget event reaches this window any more
    i.hub = nullptr;
    for (auto& [n, c] : i.controls) {
        c.widget = nullptr;
        c.list = nullptr;
        c.shortcut = nullptr;
        c.radios = nullptr;
    }
    // The window this one covered becomes active before this one goes, so that the focus passes
    // straight back to it, never through another thread's window.
    if (is_open_window(i.covered)) {
        block(i.covered, false);
        activate(i.covered);
    }
    i.covered = nullptr;
    QWidget* top = i.sub        ? static_cast<QWidget*>(i.sub)
                   : i.is_frame ? static_cast<QWidget*>(i.frame)
                                : i.root.data();
    if (top) {
        top->hide();
        top->deleteLater();
    }
    if (i.is_frame) set_dialog_parent(nullptr);
    i.root = nullptr;
    i.sub = nullptr;
    i.frame = nullptr;
    i.mdi = nullptr;
    i.status = nullptr;
    i.section = nullptr;
    i.timer = nullptr;
    i.ticking = false;
    windows_changed();
}

bool Window::is_open() const {
    return impl_ && impl_->opened;
}

bool Window::accept() {
    return impl_->take(true);
}

bool Window::poll() {
    return impl_->take(false);
}

bool Window::Impl::take(bool wait) {
    Impl& i = *this;
    if (i.pass_open) i.finish_pass();
    // A list shows its table as the pass left it.
    for (auto& [n, c] : i.controls)
        if (c.list) c.list->refresh();
    for (;;) {
        if (!i.opened || i.loop_done) return false;
        if (i.queue.empty()) {
            if (!wait) return false;
            i.idle = true;
            windows_changed();
            if (i.ticking) {
                // The event loop and the other threads have their turn first: every event that
                // comes meanwhile is taken before the tick.
                give_turn();
                if (i.opened && i.ticking && i.queue.empty()) i.queue.push_back({EVENT_TIMER});
            } else {
                sched::park();
            }
            i.idle = false;
            continue;
        }
        i.current = i.queue.front();
        i.queue.pop_front();
        i.pass_open = true;
        i.suppress = false;
        // A changed entry reaches the program only once its text fits the picture.
        if (i.current.code == EVENT_ACCEPTED && i.current.control > 0) {
            Control* c = i.find(i.current.control);
            if (c) c->pending = false;
            std::string message;
            if (c && !i.take_value(*c, &message)) {
                i.pass_open = false;
                if (i.current.quiet) continue;
                // The field keeps the focus: what the user did to leave it does not happen.
                std::erase_if(i.queue, [](const Event& e) { return e.code == EVENT_ACCEPTED; });
                rt::message(message, to_latin1(i.title), ICON_EXCLAMATION);
                self->select(c->number);
                continue;
            }
        }
        // A close request takes what is typed into the field being edited, when it fits.
        if (i.current.code == EVENT_CLOSEWINDOW || i.current.code == EVENT_CLOSEDOWN) {
            std::string ignored;
            for (auto& [n, c] : i.controls)
                if (entry_changed(c)) i.take_value(c, &ignored);
        }
        return true;
    }
}

int Window::event() const {
    return impl_->current.code;
}
int Window::control() const {
    return impl_->current.control;
}
int Window::keycode() const {
    return impl_->current.keycode;
}
char Window::keychar() const {
    return impl_->current.keychar;
}
void Window::cycle() {
    impl_->suppress = true;
}
void Window::post(int event, int control) {
    impl_->enqueue({event, control});
}

int Window::number(std::string_view use) const {
    QLatin1String u(use.data(), qsizetype(use.size()));
    for (const auto& [n, c] : impl_->controls)
        if (c.use == u) return n;
    for (const MenuItem& m : impl_->items)
        if (m.use == u) return m.number;
    return 0;
}

void Window::select(int control) {
    Impl& i = *impl_;
    if (i.controls.empty()) return;
    auto takes_focus = [](const Control& c) {
        return c.type->focusable && c.widget && !c.hidden && !c.disabled && !c.type->holds_radios;
    };
    auto it = i.controls.lower_bound(std::max(1, control));
    for (std::size_t tries = 0; tries < i.controls.size(); ++tries, ++it) {
        if (it == i.controls.end()) it = i.controls.begin();
        if (it->second.type->holds_radios) {
            // An option gives the focus to its checked radio, or to its first.
            for (auto& [n, r] : i.controls)
                if (r.parent == it->first && takes_focus(r) &&
                    static_cast<QRadioButton*>(r.widget.data())->isChecked()) {
                    r.widget->setFocus(Qt::OtherFocusReason);
                    return;
                }
            continue;
        }
        if (takes_focus(it->second)) {
            it->second.widget->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void Window::select(int list, int row) {
    if (Control* c = impl_->find(list); c && c->list) c->list->highlight(row);
}

int Window::choice(int list) const {
    const Control* c = impl_->find(list);
    return c && c->list ? c->list->highlighted() : 0;
}

}  // namespace rt
