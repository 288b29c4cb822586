// The paper of reports: the printer set-up's choice kept in the working folder, and the page
// layout and sheet a report's pages take from it.
#include "runtime/report/paper.h"

#include <QSettings>

#include <algorithm>

#include "runtime/core/program.h"

namespace rt {

namespace {

// The program's settings in the working folder ("TEST.ini"), never the user's own folders: the
// choice belongs to the data it prints.
QSettings settings() {
    return QSettings(QString::fromStdString(paper_settings_file()), QSettings::IniFormat);
}

constexpr char size_key[] = "paper/size", orientation_key[] = "paper/orientation";

// Papers are kept by their names ("Letter", "A4").
std::optional<QPageSize::PageSizeId> paper_named(const QString& name) {
    for (int id = 0; id <= QPageSize::LastPageSize; ++id)
        if (QPageSize::key(QPageSize::PageSizeId(id)) == name) return QPageSize::PageSizeId(id);
    return std::nullopt;
}

}  // namespace

std::string paper_settings_file() {
    return (program().name.empty() ? "runtime" : program().name) + ".ini";
}

std::optional<PaperChoice> chosen_paper() {
    QSettings s = settings();
    std::optional<QPageSize::PageSizeId> size = paper_named(s.value(size_key).toString());
    if (!size || *size == QPageSize::Custom) return std::nullopt;
    QPageLayout::Orientation across =
        s.value(orientation_key).toString() == "landscape" ? QPageLayout::Landscape : QPageLayout::Portrait;
    return PaperChoice{*size, across};
}

bool choose_paper(const PaperChoice& choice) {
    QSettings s = settings();
    s.setValue(size_key, QPageSize::key(choice.size));
    s.setValue(orientation_key, choice.orientation == QPageLayout::Landscape ? "landscape" : "portrait");
    s.sync();
    return s.status() == QSettings::NoError;
}

QPageLayout report_layout(QSize defined) {
    if (std::optional<PaperChoice> c = chosen_paper())
        return QPageLayout(QPageSize(c->size), c->orientation, QMarginsF());
    bool across = defined.width() > defined.height();
    QSizeF upright =
        QSizeF(std::min(defined.width(), defined.height()), std::max(defined.width(), defined.height()));
    return QPageLayout(QPageSize(upright / 1000, QPageSize::Inch),
                       across ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF());
}

QSize report_sheet(const QPageLayout& layout, const QRect& area) {
    QSizeF paper = layout.fullRect(QPageLayout::Inch).size() * 1000;
    double needed = 2 * area.x() + area.width();
    double scale = std::max(1.0, needed / paper.width());
    return (paper * scale).toSize();
}

}  // namespace rt
