// The widgets of a window and every way the user's input on them becomes an event for the
// procedure: building and wiring the widgets, the window's event filter (keys, focus, closes,
// resizes), clicks and hot keys, the timer, menu items, activation by another thread's window, and
// the paging list's own events handed on to the window's queue.
#include <qdrawutil.h>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStyleOptionGroupBox>
#include <QTableView>
#include <QTimer>
#include <QValidator>
#include <QtMath>

#include <algorithm>

#include "runtime/window/listbox.h"
#include "runtime/window/page_view.h"
#include "runtime/window/impl.h"

namespace rt {

namespace {

struct Activation {
    QPointer<QWidget> root;
    ThreadId owner = -1;
};

// Draws a group box as the definitions place what lies in it: the title at the box's top, the
// frame's line through the middle of the title, broken by it. A control a few units below the
// box's top is then inside the frame, not on its line.
class TitleOnFrame : public QProxyStyle {
  public:
    void drawComplexControl(ComplexControl cc, const QStyleOptionComplex* o, QPainter* p,
                            const QWidget* w) const override {
        auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(o);
        if (cc != CC_GroupBox || !box) return QProxyStyle::drawComplexControl(cc, o, p, w);
        const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic;
        QSize text = box->fontMetrics.size(flags, box->text);
        QRect title(box->rect.left() + 6, box->rect.top(), text.width(), text.height());
        QRegion around(box->rect);
        if (!box->text.isEmpty()) around -= title.adjusted(-2, 0, 2, 0);
        p->save();
        p->setClipRegion(around);
        qDrawShadeRect(p, box->rect.adjusted(0, box->fontMetrics.height() / 2, 0, 0), box->palette, true);
        p->restore();
        if (box->text.isEmpty()) return;
        p->save();
        p->setPen(box->textColor.isValid() && box->state & State_Enabled
                      ? box->textColor
                      : box->palette.color(box->state & State_Enabled ? QPalette::Active : QPalette::Disabled,
                                           QPalette::WindowText));
        p->drawText(title, flags, box->text);
        p->restore();
    }
};

QStyle* title_on_frame() {
    static QStyle* style = new TitleOnFrame;
    return style;
}

// Routes the widgets' own events into the window's queue.
class Hub : public QObject {
  public:
    Hub(QObject* parent, Window::Impl* w) : QObject(parent), w_(w) {}

  protected:
    bool eventFilter(QObject* o, QEvent* e) override;

  private:
    Window::Impl* w_;
};

// An entry refuses the keys that could never make a value of its picture; whether the whole text
// fits is checked when the user leaves it.
class PictureKeys : public QValidator {
  public:
    PictureKeys(QObject* parent, Window::Impl* w, int control)
        : QValidator(parent), w_(w), control_(control), hub_(w->hub) {}
    State validate(QString& text, int&) const override {
        const Control* c = hub_ ? w_->find(control_) : nullptr;
        return !c || !c->picture || c->picture->may_take(to_latin1(text)) ? Acceptable : Invalid;
    }

  private:
    Window::Impl* w_;
    int control_;
    QPointer<QObject> hub_;  // gone once the window has closed
};

int control_of(Window::Impl* w, QObject* o) {
    for (auto& [n, c] : w->controls)
        if (c.widget == o || (c.list && (o == c.list->view() || o == c.list->view()->viewport()))) return n;
    return 0;
}

// An entry is accepted when the user leaves it (or presses Enter) after changing it. Leaving it
// for another window or a box accepts it quietly: what does not fit stays typed, unreported, until
// the user comes back, so that nothing typed is lost and no box answers another box.
void accept_entry(Window::Impl* w, Control& c, bool quiet = false) {
    if (c.pending || !entry_changed(c)) return;
    c.pending = true;
    Event e{EVENT_ACCEPTED, c.number};
    e.quiet = quiet;
    w->enqueue(e);
}

bool leaves_for_another_window(const QFocusEvent* e) {
    return e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason;
}

// Enter in a dialog presses its default button; false when it has none.
bool press_default(Window::Impl* w) {
    for (auto& [m, d] : w->controls)
        if (d.is_default && d.kind == Kind::Button && !d.hidden && !d.disabled) {
            w->enqueue({EVENT_ACCEPTED, m});
            return true;
        }
    return false;
}

// A read-only check box or radio (or a radio of a read-only option) shows its value and keeps the
// focus, but no click or key changes it.
bool held(Window::Impl* w, const Control& c) {
    if (c.kind != Kind::Check && c.kind != Kind::Radio) return false;
    const Control* option = c.kind == Kind::Radio ? w->find(c.parent) : nullptr;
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
                show_status(c.kind == Kind::List ? c.text : QString());
                w_->enqueue({EVENT_SELECTED, n});
            }
            break;
        case QEvent::FocusOut:
            if (int n = control_of(w_, o))
                accept_entry(w_, w_->controls[n], leaves_for_another_window(static_cast<QFocusEvent*>(e)));
            break;
        case QEvent::KeyPress: {
            auto* k = static_cast<QKeyEvent*>(e);
            int n = control_of(w_, o);
            Control* c = n ? w_->find(n) : nullptr;
            bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
            if (c && c->kind == Kind::Entry && enter && !(k->modifiers() & Qt::ControlModifier)) {
                accept_entry(w_, *c);
                // Enter presses the default button; without one it moves on like Tab.
                if (press_default(w_)) return true;
                QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
                QApplication::sendEvent(c->widget, &tab);
                return true;
            }
            // Enter presses the button that has the focus, as Space does.
            if (c && c->kind == Kind::Button && enter && !k->modifiers()) {
                static_cast<QPushButton*>(c->widget.data())->click();
                return true;
            }
            // On a choice, Enter means the choice is made: it presses the default button.
            bool choice = c && (c->kind == Kind::Check || c->kind == Kind::Radio || c->kind == Kind::Option);
            if (choice && enter && !k->modifiers() && press_default(w_)) return true;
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

QWidget* make_widget(Window::Impl* w, Control& c, QWidget* parent) {
    switch (c.kind) {
        case Kind::Image:
            if (c.image.isEmpty()) return new PageView(parent);  // shows the page image its text names
            return new QLabel(parent);
        case Kind::String:
            return new QLabel(parent);
        case Kind::Prompt:
            return new QLabel(c.text, parent);
        case Kind::Entry: {
            auto* e = new QLineEdit(parent);
            e->setValidator(new PictureKeys(e, w, c.number));
            return e;
        }
        case Kind::Text: {
            auto* t = new QPlainTextEdit(parent);
            t->setTabChangesFocus(true);  // Tab moves on, as in every other field
            return t;
        }
        case Kind::Option:
        case Kind::Group: {
            auto* g = new QGroupBox(c.text, parent);
            g->setStyle(title_on_frame());
            if (c.kind == Kind::Option) c.radios = new QButtonGroup(g);
            return g;
        }
        case Kind::Radio: {
            auto* r = new QRadioButton(c.text, parent);
            if (Control* opt = w->find(c.parent); opt && opt->radios) opt->radios->addButton(r);
            return r;
        }
        case Kind::Check:
            return new QCheckBox(c.text, parent);
        case Kind::Button:
            return new QPushButton(c.text, parent);
        case Kind::List: {
            c.list = new ListBox(parent, c.queue, c.format, w->du_x);
            int number = c.number;
            c.list->raise = [w, number, hub = QPointer<QObject>(w->hub)](Event e) {
                if (!hub) return;  // the window has closed
                e.control = number;
                w->enqueue(e);
            };
            return c.list;
        }
        case Kind::Line:
        case Kind::Box: {
            auto* f = new QFrame(parent);
            f->setFrameShape(c.kind == Kind::Box             ? QFrame::Box
                             : c.at.width() >= c.at.height() ? QFrame::HLine
                                                             : QFrame::VLine);
            f->setFrameShadow(QFrame::Sunken);
            return f;
        }
    }
    return new QWidget(parent);
}

// Wires a control's widget so that what the user does becomes events for the program.
void connect_widget(Window::Impl* w, Control& c, Hub* hub) {
    int n = c.number;
    QWidget* widget = c.widget;
    widget->installEventFilter(hub);
    if (c.list) {
        c.list->view()->installEventFilter(hub);
        c.list->alerts = c.alerts;
    }
    if (auto* b = qobject_cast<QPushButton*>(widget)) {
        QObject::connect(b, &QPushButton::clicked, hub, [w, n] {
            Control* c = w->find(n);
            if (c && c->std_action)
                w->perform(c->std_action);
            else
                w->enqueue({EVENT_ACCEPTED, n});
        });
    } else if (auto* r = qobject_cast<QRadioButton*>(widget)) {
        QObject::connect(r, &QRadioButton::clicked, hub, [w, n] {
            if (Control* c = w->find(n)) w->enqueue({EVENT_ACCEPTED, c->parent});
        });
    } else if (auto* k = qobject_cast<QCheckBox*>(widget)) {
        QObject::connect(k, &QCheckBox::clicked, hub, [w, n] { w->enqueue({EVENT_ACCEPTED, n}); });
    } else if (auto* t = qobject_cast<QPlainTextEdit*>(widget)) {
        // The memo holds what its variable holds and no more.
        QObject::connect(t, &QPlainTextEdit::textChanged, hub, [w, n, t] {
            Control* c = w->find(n);
            if (!c || !c->var || t->toPlainText().size() <= c->var.size) return;
            QSignalBlocker block(t);
            t->setPlainText(t->toPlainText().left(c->var.size));
            t->moveCursor(QTextCursor::End);
        });
    }
    if (c.key && qt_key(c.key)) {
        c.shortcut = new QShortcut(QKeySequence(qt_key(c.key)), w->root, nullptr, nullptr,
                                   Qt::WidgetWithChildrenShortcut);
        QObject::connect(c.shortcut, &QShortcut::activated, hub, [w, n] {
            Control* c = w->find(n);
            if (c && c->widget && c->widget->isVisible() && c->widget->isEnabled())
                static_cast<QPushButton*>(c->widget.data())->click();
        });
    }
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
        for (auto& [n, c] : w.controls) {
            bool captioned = c.kind == Kind::Button || c.kind == Kind::Check || c.kind == Kind::Radio ||
                             c.kind == Kind::Option || c.kind == Kind::Group || c.kind == Kind::Prompt;
            if (captioned && c.widget && c.widget->isVisible() && c.widget->isEnabled() &&
                QKeySequence::mnemonic(c.text) == key && target(w, c))
                out.push_back(&c);
        }
        return out;
    }
    // The control a hot letter acts on: a caption's own control, an option's chosen radio (or its
    // first), the control that follows a prompt or a group box.
    static QWidget* target(Window::Impl& w, Control& c) {
        if (c.kind == Kind::Option) {
            QWidget* first = nullptr;
            for (auto& [n, r] : w.controls)
                if (r.kind == Kind::Radio && r.parent == c.number && r.widget && r.widget->isVisible() &&
                    r.widget->isEnabled()) {
                    if (static_cast<QAbstractButton*>(r.widget.data())->isChecked()) return r.widget;
                    if (!first) first = r.widget;
                }
            return first;
        }
        if (c.kind == Kind::Prompt || c.kind == Kind::Group) {
            for (auto it = w.controls.upper_bound(c.number); it != w.controls.end(); ++it)
                if (focusable(it->second.kind) && it->second.widget && it->second.widget->isVisible() &&
                    it->second.widget->isEnabled())
                    return it->second.kind == Kind::Option ? target(w, it->second) : it->second.widget.data();
            return nullptr;
        }
        return c.widget;
    }
    static bool presses(const Control& c) {
        return c.kind == Kind::Button || c.kind == Kind::Check || c.kind == Kind::Radio;
    }
    // A control that is pressed wins the letter over captions that only label another control
    // (prompts, group boxes, options). One claimant left is pressed, or given the focus when it
    // only labels; several take the focus in turn.
    static void press(Window::Impl& w, std::vector<Control*> claims) {
        if (std::any_of(claims.begin(), claims.end(), [](const Control* c) { return presses(*c); }))
            std::erase_if(claims, [](const Control* c) { return !presses(*c); });
        if (claims.size() > 1) {
            std::size_t next = 0;
            for (std::size_t i = 0; i < claims.size(); ++i)
                if (target(w, *claims[i])->hasFocus()) next = (i + 1) % claims.size();
            target(w, *claims[next])->setFocus(Qt::ShortcutFocusReason);
            return;
        }
        Control& c = *claims.front();
        QWidget* t = target(w, c);
        if (presses(c)) {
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
    for (auto& [n, c] : controls) {
        c.widget = make_widget(this, c, root);
        connect_widget(this, c, h);
    }
    // Prompts pass their hot key on to the control that follows them.
    for (auto& [n, c] : controls)
        if (c.kind == Kind::Prompt)
            for (auto it = controls.upper_bound(n); it != controls.end(); ++it)
                if (focusable(it->second.kind)) {
                    static_cast<QLabel*>(c.widget.data())->setBuddy(it->second.widget);
                    break;
                }
    for (auto& [n, c] : controls) apply(c);
    for (int key : alerts) alert_window_key(*this, key);
    if (std::any_of(controls.begin(), controls.end(), [](const auto& c) {
            return c.second.widget && qobject_cast<PageView*>(c.second.widget);
        }))
        PageView::add_zoom_keys(root);
    if (timer_interval > 0) {
        timer = new QTimer(h);
        QObject::connect(timer, &QTimer::timeout, h, [this] { enqueue({EVENT_TIMER}); });
        timer->start(std::max(1, timer_interval * 10));
    }
}

void Window::create(int control, int type) {
    Impl& i = *impl_;
    Control c;
    c.number = control;
    if (type != CREATE_STRING) qFatal("controls of type %d cannot be made at run time", type);
    c.kind = Kind::String;
    c.hidden = true;
    auto [it, fresh] = i.controls.insert_or_assign(control, std::move(c));
    if (i.opened && i.root) {
        Control& made = it->second;
        made.widget = make_widget(&i, made, i.root);
        made.widget->installEventFilter(i.hub);
        i.apply(made);
    }
}

QRect Window::Impl::placed(const Control& c) const {
    QRect r = pixels(c.at);
    QWidget* wd = c.widget;
    if (!wd) return r;
    QSize hint = wd->sizeHint();
    // An entry or a display string without a width is as wide as its picture.
    if ((c.kind == Kind::Entry || c.kind == Kind::String) && c.at.width() == 0 && c.picture) {
        double average = 4 * dialog_unit_x(wd->font());
        hint.setWidth(qCeil(average * (c.picture->width() + 1)) + (c.kind == Kind::Entry ? 8 : 0));
    }
    if (c.at.width() == 0) r.setWidth(hint.width());
    // A button without a height is as high as the desktop's standard push button, 14 units.
    if (c.at.height() == 0)
        r.setHeight(c.kind == Kind::Line     ? 2
                    : c.kind == Kind::Button ? pixels(QRect(0, 0, 0, 14)).height()
                                             : hint.height());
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
