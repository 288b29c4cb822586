// Reading a window's definition: the window's own settings, and each control with its type and
// its binding to the procedure's variables or queue.
#include <QApplication>
#include <QFontMetrics>
#include <QJsonArray>

#include <climits>
#include <map>

#include "runtime/core/definitions.h"
#include "runtime/core/program.h"
#include "runtime/window/control_types.h"
#include "runtime/window/impl.h"

namespace rt {

namespace {

const ControlType* kind_named(const QString& name, const QString& where) {
    if (const ControlType* t = control_type(name)) return t;
    qFatal("window definition %s: unknown control kind '%s'", qPrintable(where), qPrintable(name));
}

// The system font the definitions were laid out for; where it is missing, the screen sans that the
// font configuration itself offers for it.
QFont base_font() {
    QFont f = QApplication::font();
    f.setFamilies({"MS Sans Serif", "Microsoft Sans Serif", "DejaVu Sans", "Liberation Sans"});
    f.setPointSize(8);
    return f;
}

// Reads one structure of a module into a window that is not open yet.
struct Reader {
    Window::Impl& i;
    std::initializer_list<Bind> binds;
    QString where;  // module/structure, for the messages of a broken definition
    std::map<QString, int> by_use;

    void window(const QJsonObject& def);
    Control control(const QJsonObject& j, int number);
    void escape();
};

void Reader::window(const QJsonObject& def) {
    i.def = def;
    i.is_frame = def["kind"].toString() == "frame";
    i.title = def["title"].toString();
    i.centered = def["centered"].toBool();
    i.resizable = def["resize"].toBool();
    i.timer_interval = def["timer"].toInt();
    QJsonArray at = def["at"].toArray();
    i.at = place_of(def["at"]);
    if (at.size() >= 2 && (at[0].isNull() || at[1].isNull())) i.centered = true;
    i.font = font_of(def["font"].toObject(), base_font());
    i.du_x = dialog_unit_x(i.font);
    i.du_y = QFontMetricsF(i.font).height() / 8.0;
    int number = 0;
    int unnamed = INT_MIN;
    for (const QJsonValue& v : def["controls"].toArray()) {
        QJsonObject j = v.toObject();
        // A control without a use name is decoration: it has no number and lies beneath the others.
        Control c = control(j, j["use"].toString().isEmpty() ? ++unnamed : ++number);
        if (!c.use.isEmpty()) by_use[c.use] = c.number;
        i.controls.emplace(c.number, std::move(c));
    }
    escape();
}

// Esc is a window's Cancel, or else its Close, unless the definition gives the key to a control.
void Reader::escape() {
    for (const auto& [n, c] : i.controls)
        if (c.key == KEY_ESC) return;
    for (const char* caption : {"Cancel", "Close"})
        for (auto& [n, c] : i.controls)
            if (c.type->push_button && !c.key && QString(c.text).remove('&') == QLatin1String(caption)) {
                c.key = KEY_ESC;
                return;
            }
}

Control Reader::control(const QJsonObject& j, int number) {
    Control c;
    c.number = number;
    c.type = kind_named(j["kind"].toString(), where);
    c.use = j["use"].toString();
    c.text = j["text"].toString();
    c.tip = j["tip"].toString();
    c.format = j["format"].toString();
    c.value = j.contains("value") ? j["value"].toString() : QString(c.text).remove('&');
    c.std_action = j["std"].toInt();
    c.key = j.contains("key") ? parse_key(j["key"]) : 0;
    c.at = place_of(j["at"]);
    c.hidden = j["hidden"].toBool();
    c.disabled = j["disabled"].toBool();
    c.is_default = j["default"].toBool();
    c.transparent = j["transparent"].toBool();
    if (j.contains("image")) {
        QString img = j["image"].toString();
        c.image = img.startsWith(':') ? img : QStringLiteral(":/%1/%2").arg(i.module.section('$', 0, 0), img);
    }
    QString anchor = j["anchor"].toString(), stretch = j["stretch"].toString();
    c.grow_x = anchor.contains("right");
    c.grow_y = anchor.contains("bottom");
    c.grow_w = stretch == "width" || stretch == "both";
    c.grow_h = stretch == "height" || stretch == "both";
    if (QJsonArray g = j["grow"].toArray(); g.size() == 4) {
        c.grow_x = g[0].toDouble();
        c.grow_y = g[1].toDouble();
        c.grow_w = g[2].toDouble();
        c.grow_h = g[3].toDouble();
    }
    if (j.contains("font")) {
        c.has_font = true;
        c.font = font_of(j["font"].toObject(), i.font);
        if (j["font"].toObject().contains("color")) c.color = color_of(j["font"].toObject()["color"]);
    }
    if (j.contains("parent")) c.parent = by_use[j["parent"].toString()];
    for (const QJsonValue& a : j["alerts"].toArray()) c.alerts.push_back(parse_key(a));
    QString pic = j["picture"].toString();
    if (c.type->picture_text) c.text = pic;
    c.picture = picture_of(pic);
    if (!pic.isEmpty() && !c.picture) qFatal("%s: bad picture '%s'", qPrintable(where), qPrintable(pic));
    if (const Bind* b = bound(binds, c.use)) {
        c.var = b->var;
        c.queue = b->queue;
    }
    return c;
}

}  // namespace

// Keys in definitions are written as a person names them: "Insert", "Ctrl+Enter", "F2".
int parse_key(const QJsonValue& v) {
    if (v.isDouble()) return v.toInt();
    struct Name {
        const char* name;
        int code;
    };
    static constexpr Name names[] = {{"Enter", KEY_ENTER},   {"Esc", KEY_ESC},     {"Insert", KEY_INSERT},
                                     {"Delete", KEY_DELETE}, {"Space", KEY_SPACE}, {"Tab", KEY_TAB},
                                     {"Home", KEY_HOME},     {"End", KEY_END},     {"Ctrl", KEY_CTRL},
                                     {"Shift", KEY_SHIFT},   {"Alt", KEY_ALT}};
    int code = 0;
    for (const QString& part : v.toString().split('+')) {
        if (part.size() == 1)
            code |= part[0].toUpper().unicode();
        else if (part.startsWith('F') && part.mid(1).toInt() > 0)
            code |= KEY_F1 - 1 + part.mid(1).toInt();
        else
            for (const Name& n : names)
                if (part == QLatin1String(n.name)) code |= n.code;
    }
    return code;
}

// A quarter of the average width of the 52 letters, measured unrounded in the very font the
// controls are drawn in, so that the unit and the texts grow and shrink together.
double dialog_unit_x(const QFont& font) {
    static const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    return QFontMetricsF(font).horizontalAdvance(letters) / 52.0 / 4.0;
}

std::optional<Picture> picture_of(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    return Picture::parse(text.toStdString());
}

Window Window::load(std::string_view module_id, std::string_view structure_name,
                    std::initializer_list<Bind> binds) {
    ensure_started();
    track_activation();
    QString module = QString::fromLatin1(module_id.data(), qsizetype(module_id.size()));
    QString structure = QString::fromLatin1(structure_name.data(), qsizetype(structure_name.size()));
    QJsonObject def = module_document(module)["structures"].toObject()[structure].toObject();
    if (def.isEmpty()) qFatal("module %s has no structure %s", qPrintable(module), qPrintable(structure));

    Window w;
    w.impl_ = std::make_unique<Impl>();
    Impl& i = *w.impl_;
    i.self = &w;
    i.module = module;
    i.structure = structure;
    Reader{i, binds, module + "/" + structure, {}}.window(def);
    return w;
}

}  // namespace rt
