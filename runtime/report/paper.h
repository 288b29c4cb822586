// The paper reports are laid out for: the paper and orientation the printer set-up chose, or,
// while none was chosen, the paper a report's definition names. The choice is kept in the working
// folder (the program's own settings file there), so that every run from that folder, the
// command line's included, gives the same report the same pages: in the preview, on the printer
// and in a PDF file.
#pragma once

#include <QPageLayout>
#include <QRect>
#include <QSize>

#include <optional>
#include <string>

namespace rt {

struct PaperChoice {
    QPageSize::PageSizeId size = QPageSize::Letter;
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
};

// The choice kept in the working folder, if one was made.
std::optional<PaperChoice> chosen_paper();
// The file it is kept in, relative to the working folder ("TEST.ini").
std::string paper_settings_file();
// Keeps the choice for every later report run from the working folder; false when it cannot be
// written.
bool choose_paper(const PaperChoice& choice);

// The paper a report defined for `defined` (thousandths of an inch) is printed on: the chosen one,
// or the defined one, upright or across as its sides are; no margins.
QPageLayout report_layout(QSize defined);
// The sheet its pages are drawn on, in thousandths of an inch: the layout's paper, or, where that
// is narrower than the print area with its left margin on both sides, a sheet of the same
// proportions that wide, which printing shrinks onto the paper.
QSize report_sheet(const QPageLayout& layout, const QRect& area);

}  // namespace rt
