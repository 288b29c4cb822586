// The page image widget: the page read once per file name, drawn fitted on each paint.
#include "page_view.h"

#include <QPainter>

#include "pages.h"

namespace rt {

PageView::PageView(QWidget* parent) : QWidget(parent) {}

void PageView::show_file(const QString& file) {
    if (file == file_) return;
    file_ = file;
    picture_ = read_page(file);
    update();
}

void PageView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (picture_.isNull()) return;
    QRectF room = QRectF(rect()).adjusted(1, 1, -2, -2);
    draw_page(p, picture_, room);
    // A thin edge around the sheet, so that a white page shows on a white window.
    p.setPen(palette().color(QPalette::Mid));
    p.setBrush(Qt::NoBrush);
    p.drawRect(fitted(picture_, room));
}

}  // namespace rt
