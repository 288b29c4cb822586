// The definitions of windows and reports: one JSON document per module, compiled into the
// deliverable that owns it and read once, the places, colours and fonts as the documents write
// them, and how a program binds a definition's controls to its own variables.
#pragma once

#include <QColor>
#include <QFont>
#include <QJsonObject>
#include <QRect>
#include <QString>

#include <initializer_list>
#include <string_view>

#include "runtime/core/values.h"

namespace rt {

class Queue;

// How a control is bound: a variable, or the queue a list shows.
struct Bind {
    std::string_view use;
    Var var = {};
    Queue* queue = nullptr;
};

// The binding of the control with this use name; nullptr when the program binds none.
const Bind* bound(std::initializer_list<Bind> binds, const QString& use);

// The document of module "PROG$mod", the resource ":/PROG/mod.json". A module without one is a
// programming error.
const QJsonObject& module_document(const QString& module);

// [x, y, width, height] (a number left out or null is 0), [r, g, b], and a font's name, size and
// style over the font it refines.
QRect place_of(const QJsonValue& v);
QColor color_of(const QJsonValue& v);
QFont font_of(const QJsonObject& font, const QFont& base);

}  // namespace rt
