// The widgets of a window, made and wired by their control types (control_types.cpp), and the
// ways the user's input becomes an event that belong to the window rather than to one kind: its
// event filter (Enter, focus, closes, resizes), hot letters, the timer, menu items and activation
// by another thread's window; and where each control stands.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QShortcut>
#include <QTableView>
#include <QTimer>

#include <algorithm>

#include "runtime/window/control_types.h"
#include "runtime/window/impl.h"
#include "runtime/window/listbox.h"
#include "runtime/window/page_view.h"

namespace rt {

namespace {

bool timers_held = false;  // the timers of windows built now start held (for tests)

struct Activation {
    QPointer<QWidget> root;
    ThreadId owner = -1;
};

// Routes the widgets' own events into the window's queue.
class Hub : public QObject {
  public:
    Hub(QObject* parent, Window::Impl* w) : QObject(parent), w_(w) {}

  protected:
    bool eventFilter(QObject* o, QEvent* e) override;

  private:
    Window::Impl* w_;
};

int control_of(Window::Impl* w, QObject* o) {
    for (auto& [n, c] : w->controls)
        if (c.widget == o || (c.list && (o == c.list->view() || o == c.list->view()->viewport()))) return n;
    return 0;
}

bool leaves_for_another_window(const QFocusEvent* e) {
    return e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason;
}

// A read-only check box or radio (or a radio of a read-only option) shows its value and keeps the
// focus, but no click or key changes it.
bool held(Window::Impl* w, const Control& c) {
    if (!c.type->presses || !c.type->chooses) return false;
    const Control* option = w->find(c.parent);
    return c.read_only || (option && option->read_only);
}

bool changes_a_choice(QEvent* e) {
    switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            // Space toggles; the arrows move through an option's radios and choose as they go.
            static constexpr int keys[] = {Qt::Key_Space, Qt::Key_Select, Qt::Key_Up,
                                           Qt::Key_Down,  Qt::Key_Left,   Qt::Key_Right};
            int key = static_cast<QKeyEvent*>(e)->key();
            return std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
        }
        default:
            return false;
    }
}

bool Hub::eventFilter(QObject* o, QEvent* e) {
    switch (e->type()) {
        case QEvent::Close:
            if (o == w_->root || o == w_->sub || (w_->frame && o == w_->frame)) {
                e->ignore();
                w_->enqueue({EVENT_CLOSEWINDOW});
                return true;
            }
            break;
        case QEvent::Resize:
            if (o == w_->root) w_->layout_anchored();
            break;
        case QEvent::WindowStateChange:
            // The frame maximises a child that becomes active over a maximised one; a window whose
            // layout cannot grow stays as it is defined.
            if (o == w_->sub && !w_->resizable && w_->sub->isMaximized()) w_->sub->showNormal();
            break;
        case QEvent::FocusIn:
            if (int n = control_of(w_, o)) {
                // A list's text is the message the status bar shows while it has the focus.
                const Control& c = w_->controls[n];
                show_status(c.type->status_text ? c.text : QString());
                w_->enqueue({EVENT_SELECTED, n});
            }
            break;
        case QEvent::FocusOut:
            if (int n = control_of(w_, o))
                w_->accept_typed(w_->controls[n], leaves_for_another_window(static_cast<QFocusEvent*>(e)));
            break;
        case QEvent::KeyPress: {
            auto* k = static_cast<QKeyEvent*>(e);
            int n = control_of(w_, o);
            Control* c = n ? w_->find(n) : nullptr;
            bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
            if (c && enter && c->type->enter && c->type->enter(*w_, *c, k->modifiers())) return true;
            if (c && held(w_, *c) && changes_a_choice(e)) return true;
            break;
        }
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            if (const Control* c = w_->find(control_of(w_, o)); c && held(w_, *c) && changes_a_choice(e))
                return true;
            break;
        default:
            break;
    }
    return false;
}

// A window's own hot letters (the '&' of its captions) win over the frame's menu titles: Alt and a
// letter go to the active window's control that claims it, and open a menu only when none does.
class HotLetters : public QObject {
  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::ShortcutOverride && e->type() != QEvent::KeyPress) return false;
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->modifiers() != Qt::AltModifier) return false;
        Window::Impl* w = window_of(QApplication::focusWidget());
        if (!w || w->is_frame || QApplication::activePopupWidget()) return false;
        std::vector<Control*> claims = claimants(*w, QKeySequence(k->keyCombination()));
        if (claims.empty()) return false;
        e->accept();  // no shortcut: the key comes as a key press, taken here
        if (e->type() == QEvent::KeyPress) press(*w, claims);
        return true;
    }

  private:
    static std::vector<Control*> claimants(Window::Impl& w, const QKeySequence& key) {
        std::vector<Control*> out;
        for (auto& [n, c] : w.controls)
            if (c.type->captioned && c.widget && c.widget->isVisible() && c.widget->isEnabled() &&
                QKeySequence::mnemonic(c.text) == key && target(w, c))
                out.push_back(&c);
        return out;
    }
    // The control a hot letter acts on: a caption's own control, or the one its type gives the
    // keyboard to (an option's chosen radio, the control after a prompt or a group box).
    static QWidget* target(Window::Impl& w, Control& c) {
        return c.type->keyboard ? c.type->keyboard(w, c) : c.widget.data();
    }
    // A control that is pressed wins the letter over captions that only label another control
    // (prompts, group boxes, options). One claimant left is pressed, or given the focus when it
    // only labels; several take the focus in turn.
    static void press(Window::Impl& w, std::vector<Control*> claims) {
        auto presses = [](const Control* c) { return c->type->presses; };
        if (std::any_of(claims.begin(), claims.end(), presses))
            std::erase_if(claims, [&](const Control* c) { return !presses(c); });
        if (claims.size() > 1) {
            std::size_t next = 0;
            for (std::size_t i = 0; i < claims.size(); ++i)
                if (target(w, *claims[i])->hasFocus()) next = (i + 1) % claims.size();
            target(w, *claims[next])->setFocus(Qt::ShortcutFocusReason);
            return;
        }
        Control& c = *claims.front();
        QWidget* t = target(w, c);
        if (c.type->presses) {
            // As a click does, the key takes the focus to the control first, so that the field it
            // leaves is accepted before the control acts.
            if (t->focusPolicy() & Qt::TabFocus) t->setFocus(Qt::ShortcutFocusReason);
            if (!held(&w, c)) static_cast<QAbstractButton*>(t)->click();
        } else {
            t->setFocus(Qt::ShortcutFocusReason);
        }
    }
};

// The frame's menus and the message boxes are no windows of a thread: looking at them and leaving
// them is no change of window.
bool passing_through(const QWidget* w) {
    return qobject_cast<const QMenuBar*>(w) || qobject_cast<const QMenu*>(w->window()) ||
           qobject_cast<const QMessageBox*>(w->window());
}

}  // namespace

void track_activation() {
    static bool connected = false;
    if (connected) return;
    connected = true;
    static Activation last;
    qApp->installEventFilter(new HotLetters);
    // Coming back from another program counts as coming from another window.
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp, [](Qt::ApplicationState s) {
        if (s != Qt::ApplicationActive) last = {};
    });
    QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget*, QWidget* now) {
        if (!now || passing_through(now)) return;
        Window::Impl* w = window_of(now);
        if (!w || w->root == last.root) return;
        bool other_thread = !last.root || last.owner != w->owner;
        last = {w->root, w->owner};
        if (other_thread) w->enqueue({EVENT_GAINFOCUS});
    });
}

void connect_menu_item(Window::Impl& w, const MenuItem& item) {
    QObject::connect(item.action, &QAction::triggered, w.hub, [p = &w, item] {
        if (item.std_action)
            p->perform(item.std_action);
        else if (item.number)
            p->enqueue({EVENT_ACCEPTED, item.number});
    });
}

void alert_window_key(Window::Impl& w, int keycode) {
    auto* s = new QShortcut(QKeySequence(qt_key(keycode)), w.root, nullptr, nullptr,
                            Qt::WidgetWithChildrenShortcut);
    QObject::connect(s, &QShortcut::activated, w.hub, [p = &w, keycode] {
        Event e{EVENT_ALERTKEY};
        e.keycode = keycode;
        p->enqueue(e);
    });
}

void Window::Impl::wire(Control& c) {
    c.widget->installEventFilter(hub);
    if (c.type->connect) c.type->connect(*this, c, hub);
}

void Window::Impl::accept_typed(Control& c, bool quiet) {
    if (c.pending || !entry_changed(c)) return;
    c.pending = true;
    Event e{EVENT_ACCEPTED, c.number};
    e.quiet = quiet;
    enqueue(e);
}

bool Window::Impl::press_default() {
    for (auto& [m, d] : controls)
        if (d.is_default && d.type->push_button && !d.hidden && !d.disabled) {
            enqueue({EVENT_ACCEPTED, m});
            return true;
        }
    return false;
}

void Window::Impl::build(Impl* frame) {
    QSize size = pixels(QRect(0, 0, at.width(), at.height())).size();
    hub = new Hub(nullptr, this);
    if (is_frame) {
        open_frame(*this);
    } else {
        root = new QWidget;
        root->setFont(font);
        root->setWindowTitle(title);
        bool in_mdi = frame && frame->owner != owner && frame->mdi;
        // A window whose layout cannot grow offers no maximise; one without a title has no title bar.
        Qt::WindowFlags fixed = Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
        if (in_mdi) {
            sub = frame->mdi->addSubWindow(root, resizable ? Qt::WindowFlags() : Qt::SubWindow | fixed);
            sub->setAttribute(Qt::WA_DeleteOnClose, false);
            sub->setWindowTitle(title);
        } else {
            Qt::WindowFlags flags = Qt::Dialog;
            if (title.isEmpty()) flags |= Qt::CustomizeWindowHint;
            root->setParent(frame && frame->frame ? frame->frame : nullptr, flags);
        }
        // A window is never smaller than its definition: the user, Tile and Cascade may only make one
        // that can grow bigger.
        root->resize(size);
        if (resizable)
            root->setMinimumSize(size);
        else
            root->setFixedSize(size);
    }

    auto* h = static_cast<Hub*>(hub);
    root->installEventFilter(h);
    if (sub) sub->installEventFilter(h);
    for (auto& [n, c] : controls) c.widget = c.type->make(*this, c, root);
    for (auto& [n, c] : controls) wire(c);
    for (auto& [n, c] : controls) apply(c);
    for (int key : alerts) alert_window_key(*this, key);
    if (std::any_of(controls.begin(), controls.end(), [](const auto& c) {
            return c.second.widget && qobject_cast<PageView*>(c.second.widget);
        }))
        PageView::add_zoom_keys(root);
    // The shortest period ticks whenever the thread has nothing else to do (loop.cpp); a longer
    // one is a timer of so many hundredths of a second.
    ticking = timer_interval == 1 && !timers_held;
    if (timer_interval > 1) {
        timer = new QTimer(h);
        QObject::connect(timer, &QTimer::timeout, h, [this] { enqueue({EVENT_TIMER}); });
        if (!timers_held) timer->start(timer_interval * 10);
    }
}

void hold_new_timers(bool held) {
    timers_held = held;
}

void Window::create(int control, int type) {
    Impl& i = *impl_;
    Control c;
    c.number = control;
    if (type != CREATE_STRING) qFatal("controls of type %d cannot be made at run time", type);
    c.type = control_type("string");
    c.hidden = true;
    auto [it, fresh] = i.controls.insert_or_assign(control, std::move(c));
    if (i.opened && i.root) {
        Control& made = it->second;
        made.widget = made.type->make(i, made, i.root);
        i.wire(made);
        i.apply(made);
    }
}

QRect Window::Impl::placed(const Control& c) const {
    QRect r = pixels(c.at);
    QWidget* wd = c.widget;
    if (!wd) return r;
    QSize own = c.type->own_size ? c.type->own_size(*this, c) : wd->sizeHint();
    if (c.at.width() == 0) r.setWidth(own.width());
    if (c.at.height() == 0) r.setHeight(own.height());
    if (!root || base_size.isEmpty()) return r;
    QSize grow = root->size() - base_size;
    r.translate(qRound(grow.width() * c.grow_x), qRound(grow.height() * c.grow_y));
    r.setWidth(r.width() + qRound(grow.width() * c.grow_w));
    r.setHeight(r.height() + qRound(grow.height() * c.grow_h));
    return r;
}

void Window::Impl::layout_anchored() {
    for (auto& [n, c] : controls)
        if (c.widget && (c.grow_x || c.grow_y || c.grow_w || c.grow_h)) c.widget->setGeometry(placed(c));
}

}  // namespace rt
