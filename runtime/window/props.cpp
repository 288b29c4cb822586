// Properties of a window and its controls, read and set by number, and how a control's
// properties show on its widget: those of every kind here, a kind's own through its type.
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QShortcut>

#include <cstdlib>

#include "runtime/window/control_types.h"
#include "runtime/window/impl.h"
#include "runtime/window/listbox.h"

namespace rt {

namespace {

// Windows colours are 0x00BBGGRR.
QColor from_colorref(int64_t c) {
    // The low byte is red and bits above the lowest 24 are dropped: 0x00FF8000 gives red 0, green
    // 128, blue 255.
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}
int64_t to_colorref(const QColor& c) {
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

bool in_symbol_font(const Control& c) {
    // Only a font set on the control itself counts; a control that merely takes the window's font
    // has has_font false.
    return c.has_font && c.font.family() == "Symbol";
}

}  // namespace

// Turns Latin-1 codes typed for the Symbol font into the Unicode characters they stand for, so
// 0xB3 becomes ≥. Codes outside the table stay, and the length never changes.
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

void Window::Impl::apply_text(Control& c) {
    // The translation is made only for the widget. c.text keeps the codes as they were set, and
    // prop() gives those back.
    if (c.widget && c.type->apply) c.type->apply(*this, c, in_symbol_font(c) ? symbol_text(c.text) : c.text);
}

void Window::Impl::apply(Control& c) {
    QWidget* wd = c.widget;
    // Without a widget, as after close(), the new values are only kept in c.
    if (!wd) return;
    QFont f = c.has_font ? c.font : font;
    // The text reaches the widget as Unicode, so the Symbol family gives way to the window's, with
    // DejaVu Sans for glyphs that one lacks. Size and style of the control's font remain.
    if (in_symbol_font(c)) f.setFamilies({font.family(), "DejaVu Sans"});
    wd->setFont(f);
    // A box with a colour is filled with it (a progress bar); every other control shows the
    // window behind it, transparent or not.
    bool filled = c.type->fills && c.color;
    if (c.color) {
        QPalette p = wd->palette();
        p.setColor(QPalette::WindowText, *c.color);
        p.setColor(QPalette::Text, *c.color);
        p.setColor(QPalette::ButtonText, *c.color);
        if (filled) p.setColor(QPalette::Window, *c.color);
        wd->setPalette(p);
    }
    wd->setAutoFillBackground(filled);
    wd->setToolTip(c.tip);
    // Font and text go on before the geometry, because a control without a fixed size is measured
    // by its text.
    apply_text(c);
    wd->setGeometry(placed(c));
    wd->setVisible(!c.hidden);
    wd->setEnabled(!c.disabled);
    // The shortcut is an object of its own and needs its own switch, or its key would still act
    // for a hidden or disabled control.
    if (c.shortcut) c.shortcut->setEnabled(!c.hidden && !c.disabled);
}

void Window::hide(int control, bool hidden) {
    set(control, PROP_HIDE, hidden ? 1 : 0);
}
void Window::enable(int control, bool enabled) {
    set(control, PROP_DISABLE, enabled ? 0 : 1);
}

// Control 0 means the window. Its keys are recorded in any case and hooked up at once only if the
// window is already open.
void Window::alert(int control, int keycode) {
    if (control == 0) {
        impl_->alerts.push_back(keycode);
        if (impl_->opened && impl_->root) alert_window_key(*impl_, keycode);
        return;
    }
    Control* c = impl_->find(control);
    if (!c) return;
    c->alerts.push_back(keycode);
    // The list works from its own alerts member, so a key added later must be passed on to it.
    if (c->list) c->list->alerts = c->alerts;
}

// Properties that are texts are answered here; the rest come from prop_int() in decimal. An
// unknown control gives an empty string, an unknown property "0".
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
    // Of a menu item only PROP_DISABLE can be read, and only while the window has its root;
    // anything else is 0.
    if (const MenuItem* m = i.item(control)) return p == PROP_DISABLE && i.root && !m->action->isEnabled();
    const Control* c = i.find(control);
    if (!c) return 0;
    switch (p) {
        case PROP_XPOS:
            return c->at.x();
        case PROP_YPOS:
            return c->at.y();
        case PROP_WIDTH:
            // A width of 0 means not fixed, so the widget's pixels are converted back: 150 pixels
            // at du_x 1.5 give 100. Without a widget the answer stays 0.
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
            return type_number(*c->type);
        case PROP_FONT: {
            QFont f = c->has_font ? c->font : i.font;
            if (element == 2) return f.pointSize();
            if (element == 3) return to_colorref(c->color.value_or(QColor(Qt::black)));
            // Bit 1 is bold and bit 2 italic, so 3 is both; set() reads the same bits.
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
            // For these kinds the text is the picture, so the value has to be formatted again with
            // the new one.
            if (c->type->picture_text) {
                c->picture = picture_of(text);
                i.show_value(*c);
            }
            // A control of a fixed size stays as it is, whatever its text: nothing else is laid
            // out or applied again, which would measure the text.
            if (c->at.width() && c->at.height()) {
                i.apply_text(*c);
                return;
            }
            break;
        case PROP_TIP:
            c->tip = text;
            break;
        case PROP_FONT:
            if (element == 1) {
                // The control's own font starts as a copy of the window's, so naming a family
                // leaves size and style alone.
                if (!c->has_font) c->font = i.font;
                c->has_font = true;
                c->font.setFamilies({text});
            } else {
                set(control, p, int64_t(std::strtoll(std::string(value).c_str(), nullptr, 10)), element);
                return;
            }
            break;
        // The other properties are numbers: the text is parsed as decimal, giving 0 if it has no
        // leading digits. The numeric overload applies the change itself, hence the return.
        default:
            set(control, p, int64_t(std::strtoll(std::string(value).c_str(), nullptr, 10)), element);
            return;
    }
    i.apply(*c);
}

void Window::set(int control, int p, int64_t v, int element) {
    Impl& i = *impl_;
    // The two overloads hand over to each other without looping: PROP_TEXT always ends in the text
    // one, which never passes it back.
    if (p == PROP_TEXT) {
        set(control, p, std::to_string(v), element);
        return;
    }
    if (control == 0) {
        i.set_geometry(p, v);
        return;
    }
    // A menu item is greyed while it has nothing to act on.
    if (const MenuItem* m = i.item(control)) {
        if (p == PROP_DISABLE && i.root) m->action->setEnabled(v == 0);
        return;
    }
    Control* c = i.find(control);
    if (!c) return;
    switch (p) {
        case PROP_XPOS:
            // moveLeft() shifts the rectangle with its width kept, whereas setLeft() would move
            // one edge and resize it.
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
            // Making one control the default takes the mark from any other and applies that one
            // again. With v 0 only this control's mark goes.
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
            if (c->list) c->list->highlight(int(v));
            // Selection and scroll position live in the list, so nothing is applied to the widget;
            // without a list the call does nothing.
            return;
        case PROP_VSCROLLPOS:
            if (c->list) c->list->set_thumb(int(v));
            return;
        case PROP_FONT:
            if (!c->has_font) c->font = i.font;
            // Setting just the colour also gives the control its own font, copied from the
            // window's.
            c->has_font = true;
            if (element == 2) c->font.setPointSize(int(v));
            if (element == 3) c->color = from_colorref(v);
            if (element == 4) {
                c->font.setBold(v & 1);
                c->font.setItalic(v & 2);
            }
            break;
        default:
            // Properties not handled here, such as PROP_TIP given as a number, change nothing and
            // skip the apply below.
            return;
    }
    i.apply(*c);
}

}  // namespace rt
