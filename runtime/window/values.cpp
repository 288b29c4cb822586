// Values and pictures between a window's variables and its controls: showing a variable in its
// control through the control's picture, taking what the user typed back into the variable, and
// validating every entry at once.
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QRadioButton>

#include "runtime/window/listbox.h"
#include "runtime/window/message.h"
#include "runtime/window/impl.h"

namespace rt {

bool entry_changed(const Control& c) {
    if (auto* e = qobject_cast<QLineEdit*>(c.widget.data())) return to_latin1(e->text()) != c.shown;
    if (auto* t = qobject_cast<QPlainTextEdit*>(c.widget.data()))
        return to_latin1(t->toPlainText()) != c.shown;
    return false;
}

void Window::Impl::show_value(Control& c, bool keep_edits) {
    QWidget* wd = c.widget;
    if (!wd) return;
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
                text = first == std::string::npos ? std::string() : std::string(clip(text.substr(first)));
            }
            auto* e = static_cast<QLineEdit*>(wd);
            e->setText(from_latin1(text));
            e->setModified(false);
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
            for (auto& [n, r] : controls)
                if (r.kind == Kind::Radio && r.parent == c.number && r.widget &&
                    static_cast<QRadioButton*>(r.widget.data())->isChecked())
                    set_text(c.var, to_latin1(r.value));
            return true;
        default:
            return true;
    }
}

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
    if (top) top->repaint();
}

void Window::clear(int control) {
    Control* c = impl_->find(control);
    if (!c) return;
    if (c->var) rt::clear(c->var);
    impl_->show_value(*c);
}

void Window::accept_all() {
    Impl& i = *impl_;
    for (auto& [n, c] : i.controls) {
        if (c.hidden || !c.widget) continue;
        bool changed = (c.kind == Kind::Entry || c.kind == Kind::Text) && entry_changed(c);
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

}  // namespace rt
