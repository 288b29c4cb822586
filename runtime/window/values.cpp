// Values between a window's variables and its controls, through each control's type: showing a
// variable in its control, taking what the user typed back into the variable, and validating
// every entry at once.
#include <QMdiSubWindow>

#include "runtime/window/control_types.h"
#include "runtime/window/impl.h"
#include "runtime/window/message.h"

namespace rt {

bool entry_changed(const Control& c) {
    return c.type->typed && c.widget && to_latin1(c.type->typed(c)) != c.shown;
}

void Window::Impl::show_value(Control& c, bool keep_edits) {
    if (!c.widget || !c.type->show) return;
    if (keep_edits && (c.pending || entry_changed(c))) return;
    c.type->show(*this, c);
}

bool Window::Impl::take_value(Control& c, std::string* message) {
    if (!c.var || !c.widget || !c.type->take) return true;
    return c.type->take(*this, c, message);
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
        if (!entry_changed(c) && !c.type->chooses) continue;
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
