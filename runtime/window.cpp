// Windows from definitions: loading, building the widgets, the per-window event queue and loop,
// properties, focus, display and validation.
#include "window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QEvent>
#include <QFile>
#include <QFocusEvent>
#include <QFrame>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QTableView>
#include <QTimer>

#include <map>

#include "app.h"
#include "listbox.h"
#include "message.h"
#include "queue.h"
#include "scheduler.h"
#include "window_impl.h"

namespace rt {

// ---- Definitions --------------------------------------------------------------------------------

namespace {

// Joins a kind's name in the definitions with its value in the code. The focusable flag decides
// which control a prompt's hot key goes to and which ones select() may stop at.
struct KindName {
    const char* name;
    Kind kind;
    bool focusable;
};

constexpr KindName kinds[] = {
    {"string", Kind::String, false}, {"prompt", Kind::Prompt, false}, {"entry", Kind::Entry, true},
    {"text", Kind::Text, true},      {"option", Kind::Option, true},  {"radio", Kind::Radio, true},
    {"check", Kind::Check, true},    {"button", Kind::Button, true},  {"list", Kind::List, true},
    {"line", Kind::Line, false},     {"box", Kind::Box, false},       {"group", Kind::Group, false},
    {"image", Kind::Image, false},
};

// A kind that is not in the table is treated as the first row, a string, which does not take the
// focus.
const KindName& kind_info(Kind k) {
    for (const KindName& n : kinds)
        if (n.kind == k) return n;
    return kinds[0];
}

Kind kind_named(const QString& name, const QString& where) {
    for (const KindName& n : kinds)
        if (name == QLatin1String(n.name)) return n.kind;
    // qFatal ends the program, so no value is needed after it. A misspelt kind shows up when the
    // window is loaded and not as an odd widget later.
    qFatal("window definition %s: unknown control kind '%s'", qPrintable(where), qPrintable(name));
}

// Each module is read and parsed once and then kept for the life of the program. Callers may hold
// on to the reference, since adding to a std::map does not move the entries it already has.
const QJsonObject& module_document(const QString& module) {
    static std::map<QString, QJsonObject> docs;
    auto it = docs.find(module);
    if (it != docs.end()) return it->second;
    // The part before the first '$' is the folder and the rest is the file, so APP$ORDERS is read
    // from :/APP/ORDERS.json. A further '$' stays in the file name.
    QString program = module.section('$', 0, 0), name = module.section('$', 1);
    QFile f(QStringLiteral(":/%1/%2.json").arg(program, name));
    if (!f.open(QIODevice::ReadOnly)) qFatal("no window definitions for module %s", qPrintable(module));
    QJsonParseError err;
    QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (doc.isNull())
        qFatal("window definitions of %s: %s", qPrintable(module), qPrintable(err.errorString()));
    return docs.emplace(module, doc.object()).first->second;
}

// Keys in definitions are written as a person names them: "Insert", "Ctrl+Enter", "F2".
int parse_key(const QJsonValue& v) {
    // A plain number is taken as a finished key code, with any modifier bits already in it.
    if (v.isDouble()) return v.toInt();
    struct Name {
        const char* name;
        int code;
    };
    static constexpr Name names[] = {{"Enter", 0x0D}, {"Esc", 0x1B}, {"Insert", 0x2D}, {"Delete", 0x2E},
                                     {"Space", 0x20}, {"Tab", 0x09}, {"Home", 0x24},   {"End", 0x23}};
    int code = 0;
    // The parts are or-ed together: "Ctrl+Enter" gives 0x200 | 0x0D = 0x20D, and "F2" gives 0x6F +
    // 2 = 0x71. A single character is tested before the function keys, so "F" alone is the letter.
    // A name that is not known adds nothing.
    for (const QString& part : v.toString().split('+')) {
        if (part == "Ctrl")
            code |= 0x200;
        else if (part == "Shift")
            code |= 0x100;
        else if (part == "Alt")
            code |= 0x400;
        else if (part.size() == 1)
            code |= part[0].toUpper().unicode();
        else if (part.startsWith('F') && part.mid(1).toInt() > 0)
            code |= 0x6F + part.mid(1).toInt();
        else
            for (const Name& n : names)
                if (part == QLatin1String(n.name)) code |= n.code;
    }
    return code;
}

QRect parse_at(const QJsonValue& v) {
    QJsonArray a = v.toArray();
    // Null, absent or non-numeric elements read as 0. Zero has a meaning later: a control with no
    // width or height takes its natural size. A null position is looked for separately in load(),
    // since it is indistinguishable from 0 here.
    auto at = [&](int i) { return i < a.size() && a[i].isDouble() ? a[i].toInt() : 0; };
    return {at(0), at(1), at(2), at(3)};
}

QColor parse_color(const QJsonValue& v) {
    QJsonArray a = v.toArray();
    return QColor(a[0].toInt(), a[1].toInt(), a[2].toInt());
}

// Windows colours are 0x00BBGGRR.
QColor from_colorref(int64_t c) {
    // Red sits in the lowest byte, so 0x0000FF is pure red and 0xFF0000 pure blue, the reverse of
    // the usual web order.
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}
int64_t to_colorref(const QColor& c) {
    // The inverse of from_colorref(): red 255 with green 128 and no blue gives 0x0080FF.
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

}  // namespace

// The Symbol font draws its signs at codes that Latin-1 gives to other characters: 0xB3 is ³ in
// Latin-1 and ≥ in Symbol. The replacements all lie above 0xFF, so a character once replaced
// cannot match another row.
QString symbol_text(const QString& s) {
    struct Glyph {
        char16_t byte, glyph;
    };
    static constexpr Glyph glyphs[] = {{0xB9, u'≠'}, {0xB3, u'≥'}, {0xA3, u'≤'}, {0xAB, u'↔'}, {0xE0, u'◊'},
                                       {0xAE, u'→'}, {0xAC, u'←'}, {0xD9, u'∧'}, {0xDA, u'∨'}};
    QString out = s;
    for (QChar& c : out)
        for (const Glyph& g : glyphs)
            if (c.unicode() == g.byte) c = QChar(g.glyph);
    return out;
}

namespace {

// The families are tried in order until one is installed. The size matters beyond looks, because
// load() measures the dialog unit on a font derived from this one.
QFont base_font() {
    QFont f = QApplication::font();
    f.setFamilies({"MS Sans Serif", "Microsoft Sans Serif", "Liberation Sans", "DejaVu Sans"});
    f.setPointSize(8);
    return f;
}

}  // namespace

// What the definition leaves out is inherited from the base font. Styles can be switched on but
// not off, so a control in a bold window stays bold whatever its own style says.
QFont window_font(const QJsonObject& j, const QFont& base) {
    QFont f = base;
    if (j.contains("name")) f.setFamilies({j["name"].toString(), "Liberation Sans", "DejaVu Sans"});
    if (j.contains("size")) f.setPointSize(j["size"].toInt());
    for (const QJsonValue& s : j["style"].toArray()) {
        if (s.toString() == "bold") f.setBold(true);
        if (s.toString() == "italic") f.setItalic(true);
    }
    return f;
}

// ---- Registry -----------------------------------------------------------------------------------

std::vector<Window::Impl*>& open_windows() {
    // Windows are appended as they open and taken out as they close, so the list stays in order of
    // opening. top_window() reads it from the back and depends on that.
    static std::vector<Window::Impl*> all;
    return all;
}

// Climbs from the widget through its parents and stops at the first that belongs to a window. A
// field in an MDI child therefore finds the child before the climb reaches the frame. Null gives
// null.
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
    // The pointer is looked up in the registry before anything is read through it, so the handle
    // of a closed window is ignored.
    if (!w || std::find(open_windows().begin(), open_windows().end(), w) == open_windows().end()) return;
    if (w->sub && w->sub->mdiArea()) {
        // Two steps are needed for an MDI child: it becomes the current one inside its area, and
        // then the top-level window around it, the frame, is brought forward.
        w->sub->mdiArea()->setActiveSubWindow(w->sub);
        w->sub->window()->activateWindow();
    } else if (w->root) {
        w->root->activateWindow();
    }
}

namespace {

// The root is held by a QPointer and turns null when the widget is deleted. The next window to get
// the focus then counts as coming from nowhere, even if it belongs to the same thread.
struct Activation {
    QPointer<QWidget> root;
    ThreadId owner = -1;
};

// A window that becomes active after a window of another thread (or none) raises EVENT_GAINFOCUS.
void track_activation() {
    // load() calls this for each window, but one connection serves the whole application. A second
    // one would test every change of focus twice.
    static bool connected = false;
    if (connected) return;
    connected = true;
    static Activation last;
    QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget*, QWidget* now) {
        Window::Impl* w = window_of(now);
        // When the focus goes to no window, the last one is kept. Coming back to it from there is
        // not a change and raises nothing; moving about inside one window raises nothing either.
        if (!w || w->root == last.root) return;
        bool other_thread = !last.root || last.owner != w->owner;
        last = {w->root, w->owner};
        if (other_thread) w->enqueue({EVENT_GAINFOCUS});
    });
}

// Windows of one thread are modal for that thread only: the window it opens over another makes
// the other wait, and a frame only loses its menu, so that other threads' windows stay usable.
void block(Window::Impl* w, bool blocked) {
    // The first window of a thread covers none, so null is usual here.
    if (!w) return;
    if (w->is_frame) {
        if (w->frame && w->frame->menuBar()) w->frame->menuBar()->setEnabled(!blocked);
    } else if (w->root) {
        // Disabling the root holds back its controls with it, while a control's own disabled state
        // is kept by Qt and is there again when the root is enabled.
        w->root->setEnabled(!blocked);
    }
}

// Routes the widgets' own events into the window's queue.
class Hub : public QObject {
  public:
    // The hub is also the context object of the signal connections and the parent of the timer.
    // Deleting it in close() therefore cuts off filtered events, signals and ticks in one step.
    Hub(QObject* parent, Window::Impl* w) : QObject(parent), w_(w) {}

  protected:
    bool eventFilter(QObject* o, QEvent* e) override;

  private:
    Window::Impl* w_;
};

// A list can send events from its own widget, its table view or that view's viewport, so each of
// the three leads to its number. The result 0 means the object is no control, for example the
// root.
int control_of(Window::Impl* w, QObject* o) {
    for (auto& [n, c] : w->controls)
        if (c.widget == o || (c.list && (o == c.list->view() || o == c.list->view()->viewport()))) return n;
    return 0;
}

// Compares with the text recorded when the program last filled the field. Typing something and
// then restoring the old text counts as no change, and kinds without typed text give false.
bool entry_changed(const Control& c) {
    if (auto* e = qobject_cast<QLineEdit*>(c.widget.data())) return to_latin1(e->text()) != c.shown;
    if (auto* t = qobject_cast<QPlainTextEdit*>(c.widget.data()))
        return to_latin1(t->toPlainText()) != c.shown;
    return false;
}

// An entry is accepted when the user leaves it (or presses Enter) after changing it. Leaving it
// for another window or a box accepts it quietly: what does not fit stays typed, unreported, until
// the user comes back, so that nothing typed is lost and no box answers another box.
void accept_entry(Window::Impl* w, Control& c, bool quiet = false) {
    // The pending flag keeps one change from being reported twice: Enter queues the event, and the
    // focus leaving the field just after would queue it again. accept() clears the flag when it
    // takes the event up.
    if (c.pending || !entry_changed(c)) return;
    c.pending = true;
    Event e{EVENT_ACCEPTED, c.number};
    e.quiet = quiet;
    w->enqueue(e);
}

bool leaves_for_another_window(const QFocusEvent* e) {
    return e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason;
}

bool Hub::eventFilter(QObject* o, QEvent* e) {
    switch (e->type()) {
        case QEvent::Close:
            if (o == w_->root || o == w_->sub || (w_->frame && o == w_->frame)) {
                // The widget must not close by itself. The request goes to the program as an
                // event, and the window is taken down in close() when the program is done with it.
                e->ignore();
                w_->enqueue({EVENT_CLOSEWINDOW});
                return true;
            }
            break;
        case QEvent::Resize:
            // The event is not swallowed, so the widget still handles its own resize after the
            // anchored controls have been moved.
            if (o == w_->root) w_->layout_anchored();
            break;
        case QEvent::FocusIn:
            if (int n = control_of(w_, o)) w_->focus_entered(n);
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
                // The entry's event goes into the queue before the default button's, so the
                // program has the new value stored by the time it handles the button.
                accept_entry(w_, *c);
                // Enter presses the default button; without one it moves on like Tab.
                for (auto& [m, d] : w_->controls)
                    if (d.is_default && d.kind == Kind::Button && !d.hidden && !d.disabled) {
                        w_->enqueue({EVENT_ACCEPTED, m});
                        return true;
                    }
                // A Tab of its own is sent to the entry, and the Enter is swallowed by returning
                // true. The entry is already pending if it had changed, so losing the focus here
                // does not report it a second time.
                QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
                QApplication::sendEvent(c->widget, &tab);
                return true;
            }
            // Enter presses the button that has the focus, as Space does.
            if (c && c->kind == Kind::Button && enter && !k->modifiers()) {
                static_cast<QPushButton*>(c->widget.data())->click();
                return true;
            }
            break;
        }
        default:
            break;
    }
    return false;
}

}  // namespace

// ---- Window::Impl -------------------------------------------------------------------------------

void Window::Impl::enqueue(Event e) {
    // At most one tick waits in the queue. If a thread is busy for ten intervals it finds one
    // EVENT_TIMER afterwards and not ten.
    if (e.code == EVENT_TIMER)
        for (const Event& q : queue)
            if (q.code == EVENT_TIMER) return;  // ticks do not pile up behind a busy thread
    queue.push_back(e);
    // The event is queued before the wake, because accept() looks at the queue again when its
    // thread runs on and would park once more if it were empty.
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

QRect Window::Impl::pixels(const QRect& du) const {
    // Fractions are cut off, not rounded. With 1.5 pixels per unit across and 1.625 down, the
    // rectangle 10, 10, 41, 20 becomes 15, 16, 61, 32.
    return QRect(int(du.x() * du_x), int(du.y() * du_y), int(du.width() * du_x), int(du.height() * du_y));
}

void Window::Impl::focus_entered(int number) {
    enqueue({EVENT_SELECTED, number});
}

void Window::Impl::layout_anchored() {
    // base_size is set at the very end of open(), so resize events that arrive while the window is
    // being built do nothing here.
    if (!root || base_size.isEmpty()) return;
    // The growth is counted from the opening size and each control starts again from its defined
    // place, so repeated resizing adds up no errors. In a root grown from 300 to 350 pixels, a
    // right-anchored control at 200 moves to 250 and a stretched one of 100 becomes 150 wide.
    QSize grow = root->size() - base_size;
    for (auto& [n, c] : controls) {
        if (!c.widget || !(c.anchor_right || c.anchor_bottom || c.stretch_right || c.stretch_bottom))
            continue;
        QRect r = pixels(c.at);
        if (c.at.width() == 0 || c.at.height() == 0) r.setSize(c.widget->sizeHint());
        if (c.anchor_right) r.translate(grow.width(), 0);
        if (c.anchor_bottom) r.translate(0, grow.height());
        if (c.stretch_right) r.setWidth(r.width() + grow.width());
        if (c.stretch_bottom) r.setHeight(r.height() + grow.height());
        c.widget->setGeometry(r);
    }
}

namespace {

// Makes the bare widget for a control; apply() gives it font, place and state afterwards, and
// show_value() its contents. Kinds that need a helper, such as a list or an option, also store it
// in the control.
QWidget* make_widget(Window::Impl* w, Control& c, QWidget* parent) {
    switch (c.kind) {
        case Kind::String:
        case Kind::Image:
            return new QLabel(parent);
        case Kind::Prompt:
            return new QLabel(c.text, parent);
        case Kind::Entry:
            return new QLineEdit(parent);
        case Kind::Text: {
            auto* t = new QPlainTextEdit(parent);
            t->setTabChangesFocus(true);  // Tab moves on, as in every other field
            return t;
        }
        case Kind::Option:
        case Kind::Group: {
            auto* g = new QGroupBox(c.text, parent);
            // The button group belongs to the group box and goes when the box goes, so close() has
            // no more to do than forget the pointer.
            if (c.kind == Kind::Option) c.radios = new QButtonGroup(g);
            return g;
        }
        case Kind::Radio: {
            auto* r = new QRadioButton(c.text, parent);
            // Widgets are made in number order, and load() resolves a parent among earlier
            // controls, so the option's button group is there when its radios are made.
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
            // The hub pointer serves as a sign of life: close() deletes the hub, and a list that
            // still raises something after that is ignored. The list does not know its number, so
            // it is filled in here.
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
            // The longer side gives the direction: 100 by 0 is a horizontal line and 0 by 50 a
            // vertical one.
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
    // The handlers below keep the number and look the control up again when they run, so they work
    // on the control as it stands then. With the hub as their context they are disconnected when
    // the window closes.
    int n = c.number;
    QWidget* widget = c.widget;
    widget->installEventFilter(hub);
    if (c.list) {
        // The list's view is what takes the focus and the keys, so filtering the outer widget
        // alone would miss them.
        c.list->view()->installEventFilter(hub);
        c.list->alerts = c.alerts;
    }
    if (auto* b = qobject_cast<QPushButton*>(widget)) {
        QObject::connect(b, &QPushButton::clicked, hub, [w, n] {
            Control* c = w->find(n);
            // A button with a standard action is carried out by the window itself, and this
            // handler queues no event for it. Otherwise the press reaches the program as
            // EVENT_ACCEPTED.
            if (c && c->std_action)
                w->perform(c->std_action);
            else
                w->enqueue({EVENT_ACCEPTED, n});
        });
    } else if (auto* r = qobject_cast<QRadioButton*>(widget)) {
        QObject::connect(r, &QRadioButton::clicked, hub, [w, n] {
            // A radio reports the number of its option, so the program deals with the option as
            // one control whose value has changed.
            if (Control* c = w->find(n)) w->enqueue({EVENT_ACCEPTED, c->parent});
        });
    } else if (auto* k = qobject_cast<QCheckBox*>(widget)) {
        QObject::connect(k, &QCheckBox::clicked, hub, [w, n] { w->enqueue({EVENT_ACCEPTED, n}); });
    } else if (auto* t = qobject_cast<QPlainTextEdit*>(widget)) {
        // The memo holds what its variable holds and no more.
        QObject::connect(t, &QPlainTextEdit::textChanged, hub, [w, n, t] {
            Control* c = w->find(n);
            if (!c || !c->var || t->toPlainText().size() <= c->var.size) return;
            // Setting the text would raise textChanged and enter this handler again, so the
            // signals are held back. For a variable of 10 characters, pasting 14 keeps the first
            // 10, and the cursor is put at the end because setPlainText() moves it to the start.
            QSignalBlocker block(t);
            t->setPlainText(t->toPlainText().left(c->var.size));
            t->moveCursor(QTextCursor::End);
        });
    }
    if (c.key && qt_key(c.key)) {
        // The shortcut hangs on the window's root and works while the focus is inside that root,
        // so two open windows may use the same key without disturbing each other.
        c.shortcut = new QShortcut(QKeySequence(qt_key(c.key)), w->root, nullptr, nullptr,
                                   Qt::WidgetWithChildrenShortcut);
        QObject::connect(c.shortcut, &QShortcut::activated, hub, [w, n] {
            Control* c = w->find(n);
            if (c && c->widget && c->widget->isVisible() && c->widget->isEnabled())
                static_cast<QPushButton*>(c->widget.data())->click();
        });
    }
}

// An empty text and one that does not parse both come back without a picture. load() tells the two
// apart itself and stops on the second.
std::optional<Picture> picture_of(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    return Picture::parse(text.toStdString());
}

}  // namespace

// Carries the whole state of the control over to its widget. Whoever changes a field of the
// control calls this afterwards; it may be called again and again, and it does nothing before the
// widget exists.
void Window::Impl::apply(Control& c) {
    QWidget* wd = c.widget;
    if (!wd) return;
    QFont f = c.has_font ? c.font : font;
    bool symbol = c.has_font && c.font.family() == "Symbol";
    // Symbol text is not drawn in the Symbol font: the characters are translated to Unicode
    // further down, and the window's own family, with DejaVu Sans behind it, draws them.
    if (symbol) f.setFamilies({font.family(), "DejaVu Sans"});
    wd->setFont(f);
    if (c.color) {
        QPalette p = wd->palette();
        // Labels, entries and buttons take their text colour from different palette roles, so the
        // colour is set in all three.
        p.setColor(QPalette::WindowText, *c.color);
        p.setColor(QPalette::Text, *c.color);
        p.setColor(QPalette::ButtonText, *c.color);
        wd->setPalette(p);
    }
    wd->setAutoFillBackground(false);  // transparent or not, controls show the window behind them
    wd->setToolTip(c.tip);
    QString caption = symbol ? symbol_text(c.text) : c.text;
    switch (c.kind) {
        case Kind::String:
            // A string bound to a variable gets its text from show_value(); writing the caption
            // here would replace the value at each change of a property.
            if (!c.var) static_cast<QLabel*>(wd)->setText(caption);
            break;
        case Kind::Prompt:
            static_cast<QLabel*>(wd)->setText(caption);
            break;
        case Kind::Image: {
            QPixmap pm(c.image);
            auto* l = static_cast<QLabel*>(wd);
            l->setPixmap(pm);
            // With a width in the definition the picture is scaled to the control; without one it
            // keeps its own size.
            l->setScaledContents(c.at.width() > 0);
            break;
        }
        case Kind::Button:
            static_cast<QPushButton*>(wd)->setText(caption);
            static_cast<QPushButton*>(wd)->setDefault(c.is_default);
            break;
        case Kind::Check:
        case Kind::Radio:
            static_cast<QAbstractButton*>(wd)->setText(caption);
            break;
        case Kind::Option:
        case Kind::Group:
            static_cast<QGroupBox*>(wd)->setTitle(caption);
            break;
        case Kind::Entry: {
            auto* e = static_cast<QLineEdit*>(wd);
            e->setReadOnly(c.read_only);
            // A string picture limits how much can be typed. Other pictures set no limit here, and
            // what does not fit them is reported when the entry is accepted.
            if (c.picture && c.picture->is_string()) e->setMaxLength(c.picture->width());
            break;
        }
        case Kind::Text:
            static_cast<QPlainTextEdit*>(wd)->setReadOnly(c.read_only);
            break;
        default:
            break;
    }
    QRect r = pixels(c.at);
    QSize hint = wd->sizeHint();
    // An entry or a display string without a width is as wide as its picture.
    if ((c.kind == Kind::Entry || c.kind == Kind::String) && c.at.width() == 0 && c.picture) {
        QFontMetrics fm(f);
        // One character is added as room. A picture 10 wide with an average character of 6 pixels
        // gives 66 for a display string, and 74 for an entry, which needs 8 more for its frame.
        hint.setWidth(fm.averageCharWidth() * (c.picture->width() + 1) + (c.kind == Kind::Entry ? 8 : 0));
    }
    if (c.at.width() == 0) r.setWidth(hint.width());
    if (c.at.height() == 0) r.setHeight(c.kind == Kind::Line ? 2 : hint.height());
    wd->setGeometry(r);
    wd->setVisible(!c.hidden);
    wd->setEnabled(!c.disabled);
    // The shortcut is an object apart from the widget, so it has to be switched off separately
    // when the control is hidden or disabled.
    if (c.shortcut) c.shortcut->setEnabled(!c.hidden && !c.disabled);
}

void Window::Impl::show_value(Control& c, bool keep_edits) {
    QWidget* wd = c.widget;
    if (!wd) return;
    // A pending entry is kept too: the user has left it, but the thread has not yet taken the
    // text, and showing the old value now would lose it.
    if (keep_edits && (c.pending || entry_changed(c))) return;
    switch (c.kind) {
        case Kind::Entry: {
            std::string text = !c.var      ? std::string()
                               : c.picture ? c.picture->format(c.var)
                                           : get_text(c.var);
            if (c.picture && c.picture->is_string()) text = std::string(clip(text));
            // Numbers and patterns are edited without their padding.
            if (c.picture && !c.picture->is_string()) {
                auto first = text.find_first_not_of(' ');
                // A number formatted as three blanks and 42 is shown as 42, so the user does not
                // have to type around the blanks. A text of nothing but blanks becomes empty.
                text = first == std::string::npos ? std::string() : std::string(clip(text.substr(first)));
            }
            auto* e = static_cast<QLineEdit*>(wd);
            e->setText(from_latin1(text));
            e->setModified(false);
            // This is the mark entry_changed() compares with. It must be set with each text put
            // into the field, or the program's own output would be taken for typing.
            c.shown = text;
            break;
        }
        case Kind::String:
            if (c.var) {
                std::string text = c.picture ? c.picture->format(c.var) : get_text(c.var);
                static_cast<QLabel*>(wd)->setText(from_latin1(clip(text)));
            }
            break;
        case Kind::Text: {
            std::string text = c.var ? get_text(c.var) : std::string();
            auto* t = static_cast<QPlainTextEdit*>(wd);
            // Holds back textChanged, so the handler that limits the memo's size does not run for
            // text the program puts in.
            QSignalBlocker block(t);
            t->setPlainText(from_latin1(text));
            c.shown = text;
            break;
        }
        case Kind::Check:
            if (c.var) static_cast<QCheckBox*>(wd)->setChecked(get_scaled(c.var) != 0);
            break;
        case Kind::Option:
            if (c.var && c.radios) {
                std::string value = get_text(c.var);
                // An exclusive group does not let its checked button be unchecked. It is lifted
                // for the loop, so that a value matching none of the radios leaves them all off.
                c.radios->setExclusive(false);
                for (auto& [n, r] : controls)
                    if (r.kind == Kind::Radio && r.parent == c.number && r.widget)
                        static_cast<QRadioButton*>(r.widget.data())
                            ->setChecked(compare_padded(to_latin1(r.value), value) == 0);
                c.radios->setExclusive(true);
            }
            break;
        case Kind::List:
            if (c.list) c.list->refresh();
            break;
        default:
            break;
    }
}

// The way back from widget to variable. It returns false in one case, when a picture refuses the
// text; the message is then filled in and the typed text stays in the field. A control without a
// variable or a widget has nothing to store and succeeds.
bool Window::Impl::take_value(Control& c, std::string* message) {
    if (!c.var || !c.widget) return true;
    switch (c.kind) {
        case Kind::Entry: {
            std::string text = to_latin1(static_cast<QLineEdit*>(c.widget.data())->text());
            if (c.picture) {
                std::string err = c.picture->deformat(text, c.var);
                if (!err.empty()) {
                    *message = err;
                    return false;
                }
            } else {
                set_text(c.var, text);
            }
            // Shows the stored value again, so the field gets the form its picture gives it and no
            // longer counts as changed.
            show_value(c);
            return true;
        }
        case Kind::Text:
            set_text(c.var, to_latin1(static_cast<QPlainTextEdit*>(c.widget.data())->toPlainText()));
            c.shown = get_text(c.var);
            return true;
        case Kind::Check:
            set_scaled(c.var, static_cast<QCheckBox*>(c.widget.data())->isChecked() ? 1 : 0);
            return true;
        case Kind::Option:
            // With no radio checked nothing is stored, and the variable keeps the value it had.
            for (auto& [n, r] : controls)
                if (r.kind == Kind::Radio && r.parent == c.number && r.widget &&
                    static_cast<QRadioButton*>(r.widget.data())->isChecked())
                    set_text(c.var, to_latin1(r.value));
            return true;
        default:
            return true;
    }
}

// Does what is left of an event after the program has handled it. accept() calls it at the start
// of the next round, so the program can still step in with cycle() until then.
void Window::Impl::finish_pass() {
    pass_open = false;
    const Event& e = current;
    if (e.code == EVENT_SCROLLDRAG)
        if (Control* c = find(e.control); c && c->list) c->list->end_drag();
    // After cycle() a close request is dropped and the loop goes on. The end of a scroll drag
    // comes before this test, so cycle() does not hold that back.
    if (suppress) return;
    // Ends the loop when the close event concerns the window itself, control 0. The next test in
    // accept() then returns false.
    if ((e.code == EVENT_CLOSEWINDOW || e.code == EVENT_CLOSEDOWN) && e.control == 0) loop_done = true;
}

// ---- Window -------------------------------------------------------------------------------------

Window::Window() = default;
// The Impl stays where it is on the heap, so the registry, the hub and the handlers that point to
// it remain valid. The way back to the Window object is all that has to change.
Window::Window(Window&& o) noexcept : impl_(std::move(o.impl_)) {
    if (impl_) impl_->self = this;
}
Window& Window::operator=(Window&& o) noexcept {
    if (this != &o) {
        // The window held so far is closed before its Impl is destroyed, because the registry and
        // the widgets still point to it.
        if (impl_) close();
        impl_ = std::move(o.impl_);
        if (impl_) impl_->self = this;
    }
    return *this;
}
Window::~Window() {
    if (impl_) close();
}

// Reads the definition into an Impl without making any widgets; those come in open(). Controls are
// numbered from 1 in the order of the definition. Mistakes in the definition end the program here,
// with a message.
Window Window::load(std::string_view module_id, std::string_view structure_name,
                    std::initializer_list<Bind> binds) {
    // The application has to exist before the focus signal is connected and before fonts are
    // measured below.
    ensure_started();
    track_activation();
    QString module = QString::fromLatin1(module_id.data(), qsizetype(module_id.size()));
    QString structure = QString::fromLatin1(structure_name.data(), qsizetype(structure_name.size()));
    const QJsonObject& doc = module_document(module);
    QJsonObject def = doc["structures"].toObject()[structure].toObject();
    if (def.isEmpty()) qFatal("module %s has no structure %s", qPrintable(module), qPrintable(structure));

    Window w;
    w.impl_ = std::make_unique<Impl>();
    Impl& i = *w.impl_;
    // This points to the local object for the moment. If the return moves it, the move constructor
    // sets the pointer to the caller's object.
    i.self = &w;
    i.module = module;
    i.structure = structure;
    i.def = def;
    i.is_frame = def["kind"].toString() == "frame";
    i.title = def["title"].toString();
    i.centered = def["centered"].toBool();
    i.resizable = def["resize"].toBool();
    i.timer_interval = def["timer"].toInt();
    QJsonArray at = def["at"].toArray();
    i.at = parse_at(def["at"]);
    // parse_at() has turned a null into 0, so the array itself is asked: [null, null, 200, 100]
    // means centred, while [0, 0, 200, 100] means the corner.
    if (at.size() >= 2 && (at[0].isNull() || at[1].isNull())) i.centered = true;
    i.font = window_font(def["font"].toObject(), base_font());
    QFontMetrics fm(i.font);
    // A dialog unit is a quarter of the average character's width and an eighth of the font's
    // height. An average of 6 and a height of 13 pixels give 1.5 and 1.625, so a window grows with
    // its font.
    i.du_x = fm.averageCharWidth() / 4.0;
    i.du_y = fm.height() / 8.0;

    auto bound = [&](const QString& use) -> const Bind* {
        for (const Bind& b : binds)
            if (QLatin1String(b.use.data(), qsizetype(b.use.size())) == use) return &b;
        return nullptr;
    };
    QString where = module + "/" + structure;
    int number = 0;
    std::map<QString, int> by_use;
    for (const QJsonValue& v : def["controls"].toArray()) {
        QJsonObject j = v.toObject();
        Control c;
        c.number = ++number;
        c.kind = kind_named(j["kind"].toString(), where);
        c.use = j["use"].toString();
        c.text = j["text"].toString();
        c.tip = j["tip"].toString();
        c.format = j["format"].toString();
        // The value of a radio is its caption without the hot letter's mark unless the definition
        // names one: "&Red" stands for Red.
        c.value = j.contains("value") ? j["value"].toString() : QString(c.text).remove('&');
        c.std_action = j["std"].toInt();
        c.key = j.contains("key") ? parse_key(j["key"]) : 0;
        c.at = parse_at(j["at"]);
        c.hidden = j["hidden"].toBool();
        c.disabled = j["disabled"].toBool();
        c.is_default = j["default"].toBool();
        c.transparent = j["transparent"].toBool();
        if (j.contains("image")) {
            QString img = j["image"].toString();
            c.image =
                img.startsWith(':') ? img : QStringLiteral(":/%1/%2").arg(module.section('$', 0, 0), img);
        }
        QString anchor = j["anchor"].toString(), stretch = j["stretch"].toString();
        c.anchor_right = anchor.contains("right");
        c.anchor_bottom = anchor.contains("bottom");
        c.stretch_right = stretch == "width" || stretch == "both";
        c.stretch_bottom = stretch == "height" || stretch == "both";
        if (j.contains("font")) {
            c.has_font = true;
            c.font = window_font(j["font"].toObject(), i.font);
            if (j["font"].toObject().contains("color")) c.color = parse_color(j["font"].toObject()["color"]);
        }
        // The parent must stand earlier in the definition, as the map holds just the controls read
        // so far. A name it does not know gives 0, no parent.
        if (j.contains("parent")) c.parent = by_use[j["parent"].toString()];
        for (const QJsonValue& a : j["alerts"].toArray()) c.alerts.push_back(parse_key(a));
        QString pic = j["picture"].toString();
        // For an entry the text property is its picture, and set() with PROP_TEXT relies on the
        // same meaning.
        if (c.kind == Kind::Entry) c.text = pic;
        c.picture = picture_of(pic);
        if (!pic.isEmpty() && !c.picture) qFatal("%s: bad picture '%s'", qPrintable(where), qPrintable(pic));
        if (const Bind* b = bound(c.use)) {
            c.var = b->var;
            c.queue = b->queue;
        }
        if (!c.use.isEmpty()) by_use[c.use] = c.number;
        i.controls.emplace(c.number, std::move(c));
    }
    return w;
}

// Builds the widgets and puts the window on the screen for the calling thread. The steps depend on
// each other: all widgets are made first, then linked, then given their state, and the values come
// last. A second call on an open window does nothing.
void Window::open() {
    Impl& i = *impl_;
    if (i.opened) return;
    i.owner = current_thread();
    // Looked up before this window enters the registry; afterwards it would find itself.
    i.covered = top_window(i.owner);
    Impl* frame = frame_window();
    QSize size = i.pixels(QRect(0, 0, i.at.width(), i.at.height())).size();

    i.hub = new Hub(nullptr, &i);
    if (i.is_frame) {
        open_frame(i);
    } else {
        i.root = new QWidget;
        i.root->setFont(i.font);
        i.root->setWindowTitle(i.title);
        // The window becomes an MDI child when the frame belongs to another thread. A window
        // opened by the frame's own thread is a dialog over the frame.
        bool mdi = frame && frame->owner != i.owner && frame->mdi;
        if (mdi) {
            i.sub = frame->mdi->addSubWindow(i.root);
            // The life of the sub-window is managed in close(), so Qt must not delete it when it
            // is closed.
            i.sub->setAttribute(Qt::WA_DeleteOnClose, false);
            i.sub->setWindowTitle(i.title);
        } else {
            i.root->setWindowFlags(Qt::Dialog);
            if (frame && frame->frame) i.root->setParent(frame->frame, Qt::Dialog);
        }
        i.root->resize(size);
        if (!i.resizable) i.root->setFixedSize(size);
    }

    auto* hub = static_cast<Hub*>(i.hub);
    i.root->installEventFilter(hub);
    if (i.sub) i.sub->installEventFilter(hub);
    // The order counts twice: Qt's Tab order follows the order in which widgets are made, and a
    // radio needs its option's button group to be there.
    for (auto& [n, c] : i.controls) {
        c.widget = make_widget(&i, c, i.root);
        connect_widget(&i, c, hub);
    }
    // Prompts pass their hot key on to the control that follows them.
    for (auto& [n, c] : i.controls)
        if (c.kind == Kind::Prompt)
            for (auto it = i.controls.upper_bound(n); it != i.controls.end(); ++it)
                if (kind_info(it->second.kind).focusable) {
                    static_cast<QLabel*>(c.widget.data())->setBuddy(it->second.widget);
                    break;
                }
    for (auto& [n, c] : i.controls) i.apply(c);
    if (i.timer_interval > 0) {
        i.timer = new QTimer(hub);
        QObject::connect(i.timer, &QTimer::timeout, hub, [p = &i] { p->enqueue({EVENT_TIMER}); });
        // The interval is counted in hundredths of a second and the timer in milliseconds, so 100
        // gives 1000 ms.
        i.timer->start(std::max(1, i.timer_interval * 10));
    }

    i.opened = true;
    i.loop_done = false;
    open_windows().push_back(&i);
    block(i.covered, true);
    place(i, frame);
    for (auto& [n, c] : i.controls) i.show_value(c);
    // From here on layout_anchored() acts, with the size the window has after it was placed as its
    // zero point.
    i.base_size = i.root->size();
    // The first event accept() hands out, unless building the window has already queued something
    // before it.
    i.enqueue({EVENT_OPENWINDOW});
}

// Undoes open() in an order that keeps events away from a window half taken down. The Impl and its
// controls remain, without widgets. Calling it on a window that is not open does nothing.
void Window::close() {
    Impl& i = *impl_;
    if (!i.opened) return;
    i.opened = false;
    i.loop_done = true;
    i.queue.clear();
    auto& all = open_windows();
    // Taken out of the registry before the focus moves, so that window_of() and top_window() no
    // longer find this window while the covered one becomes active.
    all.erase(std::remove(all.begin(), all.end(), &i), all.end());
    delete i.hub;  // no widget event reaches this window any more
    i.hub = nullptr;
    for (auto& [n, c] : i.controls) {
        // The widgets go with the top widget further down. The pointers are cleared now, so that
        // code which tests them before use finds nothing.
        c.widget = nullptr;
        c.list = nullptr;
        c.shortcut = nullptr;
        c.radios = nullptr;
    }
    // The window this one covered becomes active before this one goes, so that the focus passes
    // straight back to it, never through another thread's window.
    if (i.covered && std::find(all.begin(), all.end(), i.covered) != all.end()) {
        // It is enabled before it is activated, because a disabled widget cannot take the focus.
        block(i.covered, false);
        activate(i.covered);
    }
    i.covered = nullptr;
    QWidget* top = i.sub        ? static_cast<QWidget*>(i.sub)
                   : i.is_frame ? static_cast<QWidget*>(i.frame)
                                : i.root.data();
    if (top) {
        top->hide();
        // The deletion is left to the event loop, since this call may come from code that one of
        // these widgets is still running.
        top->deleteLater();
    }
    i.root = nullptr;
    i.sub = nullptr;
    i.frame = nullptr;
    i.mdi = nullptr;
    i.timer = nullptr;
}

bool Window::is_open() const {
    return impl_ && impl_->opened;
}

// Hands the program one event at a time: true means there is one to handle, false that the loop is
// over. Entries are checked on the way, so the program does not see an EVENT_ACCEPTED whose text
// its picture refused.
bool Window::accept() {
    Impl& i = *impl_;
    if (i.pass_open) i.finish_pass();
    // A list shows its table as the pass left it.
    for (auto& [n, c] : i.controls)
        if (c.list) c.list->refresh();
    for (;;) {
        // Tested again in each round, because the window may have been closed while the thread was
        // parked.
        if (!i.opened || i.loop_done) return false;
        if (i.queue.empty()) {
            // The thread sleeps until enqueue() wakes it. Being woken is no promise of an event,
            // so the queue is looked at again.
            sched::park();
            continue;
        }
        i.current = i.queue.front();
        i.queue.pop_front();
        i.pass_open = true;
        i.suppress = false;
        // A changed entry reaches the program only once its text fits the picture.
        if (i.current.code == EVENT_ACCEPTED && i.current.control > 0) {
            Control* c = i.find(i.current.control);
            // Cleared before the value is taken, so a further change, or the same text refused
            // now, can be reported again.
            if (c) c->pending = false;
            std::string message;
            if (c && !i.take_value(*c, &message)) {
                // The program will not see this event, so the next call must not finish a pass for
                // it.
                i.pass_open = false;
                if (i.current.quiet) continue;
                // The field keeps the focus: what the user did to leave it does not happen.
                std::erase_if(i.queue, [](const Event& e) { return e.code == EVENT_ACCEPTED; });
                rt::message(message, to_latin1(i.title), ICON_EXCLAMATION);
                select(c->number);
                continue;
            }
        }
        // A close request takes what is typed into the field being edited, when it fits.
        if (i.current.code == EVENT_CLOSEWINDOW || i.current.code == EVENT_CLOSEDOWN) {
            std::string ignored;
            // A text that does not fit is passed over without a message, so a bad entry cannot
            // keep the user from closing the window.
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
    // Holds for the current event alone; accept() resets it when it takes the next one.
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

// Gives the focus to the control with this number or, if it cannot take it, to the next one that
// can, going round from the last to the first. With five controls and number 4 disabled, select(4)
// tries 5 and then 1. If none can take it, the focus stays where it is.
void Window::select(int control) {
    Impl& i = *impl_;
    if (i.controls.empty()) return;
    auto takes_focus = [](const Control& c) {
        return kind_info(c.kind).focusable && c.widget && !c.hidden && !c.disabled && c.kind != Kind::Option;
    };
    // Gives the first control at or after the number, so gaps in the numbering do no harm and 0
    // begins with the first control.
    auto it = i.controls.lower_bound(std::max(1, control));
    for (std::size_t tries = 0; tries < i.controls.size(); ++tries, ++it) {
        if (it == i.controls.end()) it = i.controls.begin();
        if (it->second.kind == Kind::Option) {
            // An option gives the focus to its checked radio, or to its first.
            for (auto& [n, r] : i.controls)
                if (r.kind == Kind::Radio && r.parent == it->first && takes_focus(r) &&
                    static_cast<QRadioButton*>(r.widget.data())->isChecked()) {
                    r.widget->setFocus(Qt::OtherFocusReason);
                    return;
                }
            // With no radio checked the walk goes on to the next number, which is where the
            // option's radios follow it.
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

// A first of 0 means the whole window, and a last of 0 means just the one control: display(3, 0)
// shows control 3, display(3, 5) shows 3 to 5.
void Window::display(int first, int last) {
    Impl& i = *impl_;
    // A field the user is still editing keeps what is typed.
    for (auto& [n, c] : i.controls)
        if (first == 0 || (n >= first && n <= (last ? last : first))) i.show_value(c, true);
}

void Window::draw() {
    Impl& i = *impl_;
    display();
    QWidget* top = i.sub ? static_cast<QWidget*>(i.sub) : i.root.data();
    // Paints at once instead of waiting for the event loop, so progress can be seen while the
    // thread is busy.
    if (top) top->repaint();
}

void Window::clear(int control) {
    Control* c = impl_->find(control);
    if (!c) return;
    if (c->var) rt::clear(c->var);
    impl_->show_value(*c);
}

// Stores what the controls hold, as if each had been left, and posts EVENT_COMPLETED when none was
// refused. It stops at the first that is refused; those before it are already stored.
void Window::accept_all() {
    Impl& i = *impl_;
    for (auto& [n, c] : i.controls) {
        if (c.hidden || !c.widget) continue;
        bool changed = (c.kind == Kind::Entry || c.kind == Kind::Text) && entry_changed(c);
        // Checks and options have no record of what was last shown, so they are taken each time,
        // while typed fields are taken when they have changed.
        bool choice = c.kind == Kind::Check || c.kind == Kind::Option;
        if (!changed && !choice) continue;
        std::string message;
        if (!i.take_value(c, &message)) {
            rt::message(message, to_latin1(i.title), ICON_EXCLAMATION);
            select(n);
            return;
        }
    }
    post(EVENT_COMPLETED);
}

void Window::hide(int control, bool hidden) {
    set(control, PROP_HIDE, hidden ? 1 : 0);
}
void Window::enable(int control, bool enabled) {
    set(control, PROP_DISABLE, enabled ? 0 : 1);
}

void Window::create(int control, int type) {
    Impl& i = *impl_;
    Control c;
    c.number = control;
    if (type != CREATE_STRING) qFatal("controls of type %d cannot be made at run time", type);
    c.kind = Kind::String;
    // It starts hidden, so the program can set its text and place before it is seen. An existing
    // control with the same number is replaced.
    c.hidden = true;
    auto [it, fresh] = i.controls.insert_or_assign(control, std::move(c));
    // Before open() the description is enough, as open() makes the widget along with the others.
    if (i.opened && i.root) {
        Control& made = it->second;
        made.widget = make_widget(&i, made, i.root);
        made.widget->installEventFilter(i.hub);
        i.apply(made);
    }
}

void Window::alert(int control, int keycode) {
    Control* c = impl_->find(control);
    if (!c) return;
    c->alerts.push_back(keycode);
    // The list works with a copy of its own, so an open one must be given the new keys. For one
    // not yet open, connect_widget() does this.
    if (c->list) c->list->alerts = c->alerts;
}

// Answers the texts itself and gives the rest as the decimal form of prop_int(), so a number that
// is asked for as text still comes out right. An unknown control gives an empty text.
std::string Window::prop(int control, int p, int element) const {
    const Impl& i = *impl_;
    if (control == 0) {
        if (p == PROP_TEXT) return to_latin1(i.title);
        return std::to_string(prop_int(control, p, element));
    }
    const Control* c = i.find(control);
    if (!c) return {};
    switch (p) {
        case PROP_TEXT:
            return to_latin1(c->text);
        case PROP_TIP:
            return to_latin1(c->tip);
        case PROP_USE:
            return to_latin1(c->use);
        case PROP_FONT:
            if (element == 1) return to_latin1((c->has_font ? c->font : i.font).family());
            break;
        default:
            break;
    }
    return std::to_string(prop_int(control, p, element));
}

int64_t Window::prop_int(int control, int p, int element) const {
    const Impl& i = *impl_;
    if (control == 0) return i.geometry(p);
    const Control* c = i.find(control);
    if (!c) return 0;
    switch (p) {
        case PROP_XPOS:
            return c->at.x();
        case PROP_YPOS:
            return c->at.y();
        case PROP_WIDTH:
            // A control defined without a width has the width of its widget, turned back into
            // dialog units: 66 pixels at 1.5 give 44. Before the window is open the answer is 0.
            return c->at.width() || !c->widget ? c->at.width() : int(c->widget->width() / i.du_x);
        case PROP_HEIGHT:
            return c->at.height() || !c->widget ? c->at.height() : int(c->widget->height() / i.du_y);
        case PROP_TRN:
            return c->transparent;
        case PROP_DEFAULT:
            return c->is_default;
        case PROP_HIDE:
            return c->hidden;
        case PROP_READONLY:
            return c->read_only;
        case PROP_DISABLE:
            return c->disabled;
        case PROP_SELECTED:
            return c->list ? c->list->highlighted() : 0;
        case PROP_ITEMS:
            return c->list ? c->list->rows_visible() : 0;
        case PROP_VSCROLLPOS:
            return c->list ? c->list->thumb() : 0;
        case PROP_TYPE:
            return int(c->kind);
        case PROP_FONT: {
            QFont f = c->has_font ? c->font : i.font;
            if (element == 2) return f.pointSize();
            if (element == 3) return to_colorref(c->color.value_or(QColor(Qt::black)));
            // Bold counts 1 and italic 2, so both give 3; set() takes the same number apart again.
            if (element == 4) return (f.bold() ? 1 : 0) | (f.italic() ? 2 : 0);
            return 0;
        }
        default:
            return 0;
    }
}

void Window::set(int control, int p, std::string_view value, int element) {
    Impl& i = *impl_;
    QString text = from_latin1(value);
    if (control == 0) {
        if (p == PROP_TEXT) {
            i.title = text;
            if (i.root) i.root->setWindowTitle(text);
            if (i.sub) i.sub->setWindowTitle(text);
            if (i.frame) i.frame->setWindowTitle(text);
        }
        return;
    }
    Control* c = i.find(control);
    if (!c) return;
    switch (p) {
        case PROP_TEXT:
            c->text = text;
            if (c->kind == Kind::Entry) {
                // The text of an entry is its picture, so the value is formatted anew at once. A
                // text that does not parse leaves the entry without a picture.
                c->picture = picture_of(text);
                i.show_value(*c);
            }
            break;
        case PROP_TIP:
            c->tip = text;
            break;
        case PROP_FONT:
            if (element == 1) {
                // The control starts from a copy of the window's font, so that size and style stay
                // as they looked while the family changes.
                if (!c->has_font) c->font = i.font;
                c->has_font = true;
                c->font.setFamilies({text});
            } else {
                set(control, p, int64_t(std::strtoll(std::string(value).c_str(), nullptr, 10)), element);
                return;
            }
            break;
        default:
            set(control, p, int64_t(std::strtoll(std::string(value).c_str(), nullptr, 10)), element);
            return;
    }
    i.apply(*c);
}

void Window::set(int control, int p, int64_t v, int element) {
    Impl& i = *impl_;
    // The two forms of set() pass on what belongs to the other: text goes there, and numbers
    // written as text come here. Since the text form handles PROP_TEXT itself, they cannot call
    // each other without end.
    if (p == PROP_TEXT) {
        set(control, p, std::to_string(v), element);
        return;
    }
    if (control == 0) {
        i.set_geometry(p, v);
        return;
    }
    Control* c = i.find(control);
    if (!c) return;
    switch (p) {
        case PROP_XPOS:
            c->at.moveLeft(int(v));
            break;
        case PROP_YPOS:
            c->at.moveTop(int(v));
            break;
        case PROP_WIDTH:
            c->at.setWidth(int(v));
            break;
        case PROP_HEIGHT:
            c->at.setHeight(int(v));
            break;
        case PROP_TRN:
            c->transparent = v != 0;
            break;
        case PROP_DEFAULT:
            // A window has one default button at a time, so making this control the default takes
            // it from the others first. Setting it to 0 leaves the others as they are.
            for (auto& [n, d] : i.controls)
                if (v && n != control && d.is_default) {
                    d.is_default = false;
                    i.apply(d);
                }
            c->is_default = v != 0;
            break;
        case PROP_HIDE:
            c->hidden = v != 0;
            break;
        case PROP_READONLY:
            c->read_only = v != 0;
            break;
        case PROP_DISABLE:
            c->disabled = v != 0;
            break;
        case PROP_SELECTED:
            // The list acts on this at once. No field of the control has changed, so it returns
            // without apply().
            if (c->list) c->list->highlight(int(v));
            return;
        case PROP_VSCROLLPOS:
            if (c->list) c->list->set_thumb(int(v));
            return;
        case PROP_FONT:
            if (!c->has_font) c->font = i.font;
            c->has_font = true;
            if (element == 2) c->font.setPointSize(int(v));
            if (element == 3) c->color = from_colorref(v);
            if (element == 4) {
                // The number replaces both styles: 3 sets bold and italic, and 2 sets italic and
                // clears bold.
                c->font.setBold(v & 1);
                c->font.setItalic(v & 2);
            }
            break;
        default:
            return;
    }
    i.apply(*c);
}

}  // namespace rt
