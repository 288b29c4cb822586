// Reading the definitions of windows and reports from the program's resources.
#include "runtime/core/definitions.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <map>

namespace rt {

const Bind* bound(std::initializer_list<Bind> binds, const QString& use) {
    for (const Bind& b : binds)
        if (QLatin1String(b.use.data(), qsizetype(b.use.size())) == use) return &b;
    return nullptr;
}

const QJsonObject& module_document(const QString& module) {
    // std::map leaves its nodes in place when others are added, so the references handed out stay
    // valid while further modules are read.
    static std::map<QString, QJsonObject> docs;
    auto it = docs.find(module);
    if (it != docs.end()) return it->second;
    // "PROG$mod" splits into "PROG" and "mod", which gives ":/PROG/mod.json"; section() without an
    // end index keeps any later '$' in the name.
    QString program = module.section('$', 0, 0), name = module.section('$', 1);
    QFile f(QStringLiteral(":/%1/%2.json").arg(program, name));
    if (!f.open(QIODevice::ReadOnly)) qFatal("no window definitions for module %s", qPrintable(module));
    QJsonParseError err;
    QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (doc.isNull())
        qFatal("window definitions of %s: %s", qPrintable(module), qPrintable(err.errorString()));
    return docs.emplace(module, doc.object()).first->second;
}

QRect place_of(const QJsonValue& v) {
    QJsonArray a = v.toArray();
    // [10, 20] becomes the rectangle 10, 20, 0, 0: short arrays are padded, and toInt() turns null
    // into 0.
    auto at = [&](int i) { return i < a.size() ? a[i].toInt() : 0; };
    return {at(0), at(1), at(2), at(3)};
}

QColor color_of(const QJsonValue& v) {
    // Unlike place_of, this reads three entries without looking at the size, so the document must
    // give all three.
    QJsonArray a = v.toArray();
    return QColor(a[0].toInt(), a[1].toInt(), a[2].toInt());
}

QFont font_of(const QJsonObject& j, const QFont& base) {
    QFont f = base;
    if (j.contains("name")) f.setFamilies({j["name"].toString(), "Liberation Sans", "DejaVu Sans"});
    if (j.contains("size")) f.setPointSize(j["size"].toInt());
    // Styles are only switched on here: a base font that is already bold stays bold whatever the
    // definition lists.
    for (const QJsonValue& s : j["style"].toArray()) {
        if (s.toString() == "bold") f.setBold(true);
        if (s.toString() == "italic") f.setItalic(true);
    }
    return f;
}

}  // namespace rt
