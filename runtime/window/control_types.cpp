// One control type per kind of control, and the table of them.
#include "runtime/window/control_types.h"

#include <qdrawutil.h>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStyleOptionGroupBox>
#include <QTableView>
#include <QValidator>
#include <QtMath>

#include "runtime/window/impl.h"
#include "runtime/window/listbox.h"
#include "runtime/window/page_view.h"

namespace rt {

namespace {

template <class W>
W* widget_of(const Control& c) {
    return static_cast<W*>(c.widget.data());
}

// The width of a text of `picture`'s characters, and one more, in the widget's own font.
int picture_width(const Control& c) {
    double average = 4 * dialog_unit_x(c.widget->font());
    return qCeil(average * (c.picture->width() + 1));
}

// The control after c that takes the keyboard and can take it now.
Control* next_taking_keyboard(Window::Impl& w, const Control& c) {
    for (auto it = w.controls.upper_bound(c.number); it != w.controls.end(); ++it)
        if (it->second.type->focusable && it->second.widget && it->second.widget->isVisible() &&
            it->second.widget->isEnabled())
            return &it->second;
    return nullptr;
}

// ---- string, prompt: labels ---------------------------------------------------------------------

QWidget* make_label(Window::Impl&, Control&, QWidget* parent) {
    return new QLabel(parent);
}

// A display string shows its variable through its picture, or else its caption.
void show_string(Window::Impl&, Control& c) {
    if (!c.var) return;
    std::string text = c.picture ? c.picture->format(c.var) : get_text(c.var);
    widget_of<QLabel>(c)->setText(from_latin1(clip(text)));
}

void apply_string(Window::Impl&, Control& c, const QString& caption) {
    if (!c.var) widget_of<QLabel>(c)->setText(caption);
}

// A display string without a width is as wide as its picture.
QSize string_size(const Window::Impl&, const Control& c) {
    QSize hint = c.widget->sizeHint();
    if (c.picture) hint.setWidth(picture_width(c));
    return hint;
}

QWidget* make_prompt(Window::Impl&, Control& c, QWidget* parent) {
    return new QLabel(c.text, parent);
}

// A prompt passes its hot letter on to the control that follows it.
void connect_prompt(Window::Impl& w, Control& c, QObject*) {
    for (auto it = w.controls.upper_bound(c.number); it != w.controls.end(); ++it)
        if (it->second.type->focusable) {
            widget_of<QLabel>(c)->setBuddy(it->second.widget);
            return;
        }
}

void apply_caption_label(Window::Impl&, Control& c, const QString& caption) {
    widget_of<QLabel>(c)->setText(caption);
}

// A prompt's or a group box's hot letter goes to the control after it.
QWidget* keyboard_of_next(Window::Impl& w, Control& c) {
    Control* next = next_taking_keyboard(w, c);
    if (!next) return nullptr;
    return next->type->keyboard ? next->type->keyboard(w, *next) : next->widget.data();
}

// ---- entry --------------------------------------------------------------------------------------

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

QWidget* make_entry(Window::Impl& w, Control& c, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setValidator(new PictureKeys(e, &w, c.number));
    return e;
}

// Numbers and patterns are edited without their padding.
void show_entry(Window::Impl&, Control& c) {
    std::string text = !c.var ? std::string() : c.picture ? c.picture->format(c.var) : get_text(c.var);
    if (c.picture && c.picture->is_string()) text = std::string(clip(text));
    if (c.picture && !c.picture->is_string()) {
        auto first = text.find_first_not_of(' ');
        text = first == std::string::npos ? std::string() : std::string(clip(text.substr(first)));
    }
    auto* e = widget_of<QLineEdit>(c);
    e->setText(from_latin1(text));
    e->setModified(false);
    c.shown = text;
}

bool take_entry(Window::Impl& w, Control& c, std::string* message) {
    std::string text = to_latin1(widget_of<QLineEdit>(c)->text());
    if (c.picture) {
        std::string err = c.picture->deformat(text, c.var);
        if (!err.empty()) {
            *message = err;
            return false;
        }
    } else {
        set_text(c.var, text);
    }
    w.show_value(c);
    return true;
}

void apply_entry(Window::Impl&, Control& c, const QString&) {
    auto* e = widget_of<QLineEdit>(c);
    e->setReadOnly(c.read_only);
    if (c.picture && c.picture->is_string()) e->setMaxLength(c.picture->width());
}

QString typed_entry(const Control& c) {
    return widget_of<QLineEdit>(c)->text();
}

// Enter accepts the entry and presses the default button; without one it moves on like Tab.
bool enter_entry(Window::Impl& w, Control& c, Qt::KeyboardModifiers mods) {
    if (mods & Qt::ControlModifier) return false;
    w.accept_typed(c);
    if (w.press_default()) return true;
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(c.widget, &tab);
    return true;
}

// An entry without a width is as wide as its picture, with room for its frame.
QSize entry_size(const Window::Impl&, const Control& c) {
    QSize hint = c.widget->sizeHint();
    if (c.picture) hint.setWidth(picture_width(c) + 8);
    return hint;
}

// ---- text: the memo -----------------------------------------------------------------------------

QWidget* make_text(Window::Impl&, Control&, QWidget* parent) {
    auto* t = new QPlainTextEdit(parent);
    t->setTabChangesFocus(true);  // Tab moves on, as in every other field
    return t;
}

// The memo holds what its variable holds and no more.
void connect_text(Window::Impl& w, Control& c, QObject* hub) {
    auto* t = widget_of<QPlainTextEdit>(c);
    QObject::connect(t, &QPlainTextEdit::textChanged, hub, [w = &w, n = c.number, t] {
        Control* c = w->find(n);
        if (!c || !c->var || t->toPlainText().size() <= c->var.size) return;
        QSignalBlocker block(t);
        t->setPlainText(t->toPlainText().left(c->var.size));
        t->moveCursor(QTextCursor::End);
    });
}

void show_text(Window::Impl&, Control& c) {
    std::string text = c.var ? get_text(c.var) : std::string();
    auto* t = widget_of<QPlainTextEdit>(c);
    QSignalBlocker block(t);
    t->setPlainText(from_latin1(text));
    c.shown = text;
}

bool take_text(Window::Impl&, Control& c, std::string*) {
    set_text(c.var, to_latin1(widget_of<QPlainTextEdit>(c)->toPlainText()));
    c.shown = get_text(c.var);
    return true;
}

void apply_text(Window::Impl&, Control& c, const QString&) {
    widget_of<QPlainTextEdit>(c)->setReadOnly(c.read_only);
}

QString typed_text(const Control& c) {
    return widget_of<QPlainTextEdit>(c)->toPlainText();
}

// ---- option, group: boxes with a caption --------------------------------------------------------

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

QWidget* make_group(Window::Impl&, Control& c, QWidget* parent) {
    auto* g = new QGroupBox(c.text, parent);
    g->setStyle(title_on_frame());
    return g;
}

QWidget* make_option(Window::Impl& w, Control& c, QWidget* parent) {
    QWidget* g = make_group(w, c, parent);
    c.radios = new QButtonGroup(g);
    return g;
}

void apply_group(Window::Impl&, Control& c, const QString& caption) {
    widget_of<QGroupBox>(c)->setTitle(caption);
}

// The radio that stores the variable's value is chosen.
void show_option(Window::Impl& w, Control& c) {
    if (!c.var || !c.radios) return;
    std::string value = get_text(c.var);
    c.radios->setExclusive(false);
    for (auto& [n, r] : w.controls)
        if (r.parent == c.number && r.widget)
            widget_of<QRadioButton>(r)->setChecked(compare_padded(to_latin1(r.value), value) == 0);
    c.radios->setExclusive(true);
}

bool take_option(Window::Impl& w, Control& c, std::string*) {
    for (auto& [n, r] : w.controls)
        if (r.parent == c.number && r.widget && widget_of<QRadioButton>(r)->isChecked())
            set_text(c.var, to_latin1(r.value));
    return true;
}

// An option's hot letter gives the keyboard to its chosen radio, or to its first.
QWidget* keyboard_of_option(Window::Impl& w, Control& c) {
    QWidget* first = nullptr;
    for (auto& [n, r] : w.controls)
        if (r.parent == c.number && r.widget && r.widget->isVisible() && r.widget->isEnabled()) {
            if (widget_of<QAbstractButton>(r)->isChecked()) return r.widget;
            if (!first) first = r.widget;
        }
    return first;
}

// ---- radio, check, button -----------------------------------------------------------------------

// On a choice, Enter means the choice is made: it presses the default button.
bool enter_choice(Window::Impl& w, Control&, Qt::KeyboardModifiers mods) {
    return !mods && w.press_default();
}

void apply_button_caption(Window::Impl&, Control& c, const QString& caption) {
    widget_of<QAbstractButton>(c)->setText(caption);
}

QWidget* make_radio(Window::Impl& w, Control& c, QWidget* parent) {
    auto* r = new QRadioButton(c.text, parent);
    if (Control* opt = w.find(c.parent); opt && opt->radios) opt->radios->addButton(r);
    return r;
}

// A click on a radio is a choice of its option.
void connect_radio(Window::Impl& w, Control& c, QObject* hub) {
    QObject::connect(widget_of<QRadioButton>(c), &QRadioButton::clicked, hub, [w = &w, n = c.number] {
        if (Control* c = w->find(n)) w->enqueue({EVENT_ACCEPTED, c->parent});
    });
}

QWidget* make_check(Window::Impl&, Control& c, QWidget* parent) {
    return new QCheckBox(c.text, parent);
}

void connect_check(Window::Impl& w, Control& c, QObject* hub) {
    QObject::connect(widget_of<QCheckBox>(c), &QCheckBox::clicked, hub, [w = &w, n = c.number] {
        w->enqueue({EVENT_ACCEPTED, n});
    });
}

void show_check(Window::Impl&, Control& c) {
    if (c.var) widget_of<QCheckBox>(c)->setChecked(get_scaled(c.var) != 0);
}

bool take_check(Window::Impl&, Control& c, std::string*) {
    set_scaled(c.var, widget_of<QCheckBox>(c)->isChecked() ? 1 : 0);
    return true;
}

QWidget* make_button(Window::Impl&, Control& c, QWidget* parent) {
    return new QPushButton(c.text, parent);
}

// A click does the button's standard action, or is accepted; its hot key clicks it from anywhere
// in the window.
void connect_button(Window::Impl& w, Control& c, QObject* hub) {
    QObject::connect(widget_of<QPushButton>(c), &QPushButton::clicked, hub, [w = &w, n = c.number] {
        Control* c = w->find(n);
        if (c && c->std_action)
            w->perform(c->std_action);
        else
            w->enqueue({EVENT_ACCEPTED, n});
    });
    if (!c.key || !qt_key(c.key)) return;
    c.shortcut =
        new QShortcut(QKeySequence(qt_key(c.key)), w.root, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    QObject::connect(c.shortcut, &QShortcut::activated, hub, [w = &w, n = c.number] {
        Control* c = w->find(n);
        if (c && c->widget && c->widget->isVisible() && c->widget->isEnabled())
            widget_of<QPushButton>(*c)->click();
    });
}

void apply_button(Window::Impl&, Control& c, const QString& caption) {
    auto* b = widget_of<QPushButton>(c);
    b->setText(caption);
    b->setDefault(c.is_default);
}

// Enter presses the button that has the keyboard, as Space does.
bool enter_button(Window::Impl&, Control& c, Qt::KeyboardModifiers mods) {
    if (mods) return false;
    widget_of<QPushButton>(c)->click();
    return true;
}

// A button without a height is as high as the desktop's standard push button, 14 units.
QSize button_size(const Window::Impl& w, const Control& c) {
    return QSize(c.widget->sizeHint().width(), w.pixels(QRect(0, 0, 0, 14)).height());
}

// ---- list ---------------------------------------------------------------------------------------

QWidget* make_list(Window::Impl& w, Control& c, QWidget* parent) {
    c.list = new ListBox(parent, c.queue, c.format, w.du_x);
    return c.list;
}

// The list's own events, its keys among them, go to the window's queue.
void connect_list(Window::Impl& w, Control& c, QObject* hub) {
    c.list->view()->installEventFilter(hub);
    c.list->alerts = c.alerts;
    c.list->raise = [w = &w, n = c.number, hub = QPointer<QObject>(hub)](Event e) {
        if (!hub) return;  // the window has closed
        e.control = n;
        w->enqueue(e);
    };
}

void show_list(Window::Impl&, Control& c) {
    if (c.list) c.list->refresh();
}

// ---- line, box ----------------------------------------------------------------------------------

QWidget* make_line(Window::Impl&, Control& c, QWidget* parent) {
    auto* f = new QFrame(parent);
    f->setFrameShape(c.at.width() >= c.at.height() ? QFrame::HLine : QFrame::VLine);
    f->setFrameShadow(QFrame::Sunken);
    return f;
}

QSize line_size(const Window::Impl&, const Control& c) {
    return QSize(c.widget->sizeHint().width(), 2);
}

QWidget* make_box(Window::Impl&, Control&, QWidget* parent) {
    auto* f = new QFrame(parent);
    f->setFrameShape(QFrame::Box);
    f->setFrameShadow(QFrame::Sunken);
    return f;
}

// ---- image --------------------------------------------------------------------------------------

// An image without a resource of its own shows the page image its text names.
QWidget* make_image(Window::Impl&, Control& c, QWidget* parent) {
    if (c.image.isEmpty()) return new PageView(parent);
    return new QLabel(parent);
}

void apply_image(Window::Impl&, Control& c, const QString&) {
    if (auto* page = qobject_cast<PageView*>(c.widget)) {
        page->show_file(c.text);
        return;
    }
    auto* l = widget_of<QLabel>(c);
    l->setPixmap(QPixmap(c.image));
    l->setScaledContents(c.at.width() > 0);
}

// ---- The table ----------------------------------------------------------------------------------

// The order is the type property's numbering.
constexpr ControlType types[] = {
    {.name = "string",
     .make = make_label,
     .show = show_string,
     .apply = apply_string,
     .own_size = string_size},
    {.name = "prompt",
     .captioned = true,
     .make = make_prompt,
     .connect = connect_prompt,
     .apply = apply_caption_label,
     .keyboard = keyboard_of_next},
    {.name = "entry",
     .focusable = true,
     .picture_text = true,
     .make = make_entry,
     .show = show_entry,
     .take = take_entry,
     .apply = apply_entry,
     .typed = typed_entry,
     .enter = enter_entry,
     .own_size = entry_size},
    {.name = "text",
     .focusable = true,
     .make = make_text,
     .connect = connect_text,
     .show = show_text,
     .take = take_text,
     .apply = apply_text,
     .typed = typed_text},
    {.name = "option",
     .focusable = true,
     .captioned = true,
     .chooses = true,
     .holds_radios = true,
     .make = make_option,
     .show = show_option,
     .take = take_option,
     .apply = apply_group,
     .enter = enter_choice,
     .keyboard = keyboard_of_option},
    {.name = "radio",
     .focusable = true,
     .captioned = true,
     .presses = true,
     .chooses = true,
     .make = make_radio,
     .connect = connect_radio,
     .apply = apply_button_caption,
     .enter = enter_choice},
    {.name = "check",
     .focusable = true,
     .captioned = true,
     .presses = true,
     .chooses = true,
     .make = make_check,
     .connect = connect_check,
     .show = show_check,
     .take = take_check,
     .apply = apply_button_caption,
     .enter = enter_choice},
    {.name = "button",
     .focusable = true,
     .captioned = true,
     .presses = true,
     .push_button = true,
     .make = make_button,
     .connect = connect_button,
     .apply = apply_button,
     .enter = enter_button,
     .own_size = button_size},
    {.name = "list",
     .focusable = true,
     .status_text = true,
     .make = make_list,
     .connect = connect_list,
     .show = show_list},
    {.name = "line", .make = make_line, .own_size = line_size},
    {.name = "box", .fills = true, .make = make_box},
    {.name = "group",
     .captioned = true,
     .make = make_group,
     .apply = apply_group,
     .keyboard = keyboard_of_next},
    {.name = "image", .make = make_image, .apply = apply_image},
};

}  // namespace

const ControlType* control_type(const QString& name) {
    for (const ControlType& t : types)
        if (name == QLatin1String(t.name)) return &t;
    return nullptr;
}

int type_number(const ControlType& type) {
    return int(&type - types);
}

}  // namespace rt
