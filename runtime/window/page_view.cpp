// The page image widget: the page read once per file name, drawn fitted and zoomed on each paint,
// scrolled when the zoom makes it larger than the view.
#include "runtime/window/page_view.h"

#include <QKeySequence>
#include <QPainter>
#include <QScrollBar>
#include <QShortcut>
#include <QWheelEvent>
#include <QtMath>

#include <algorithm>
#include <iterator>

#include "runtime/report/pages.h"

namespace rt {

namespace {

// The zoom steps, as factors of the fitted page.
constexpr double zooms[] = {1.0, 1.25, 1.5, 2.0, 3.0, 4.0};
constexpr int last_step = int(std::size(zooms)) - 1;
constexpr int margin = 2;  // room around the sheet for its edge

}  // namespace

PageView::PageView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    update_scroll_bars();
}

void PageView::show_file(const QString& file) {
    if (file == file_) return;
    file_ = file;
    page_ = read_page(file);
    update_scroll_bars();
    viewport()->update();
}

double PageView::zoom() const {
    return zooms[step_];
}

// Fitted to the whole view, so that the scroll bars a zoom brings do not change the scale.
QSizeF PageView::fitted_size() const {
    if (page_.is_null()) return {};
    QRectF room = QRectF(rect()).adjusted(margin, margin, -margin, -margin);
    return fitted(page_.sheet(), room).size();
}

QRectF PageView::page_rect() const {
    QSizeF size = fitted_size() * zoom();
    if (size.isEmpty()) return {};
    QSizeF room = QSizeF(viewport()->size()) - QSizeF(2 * margin, 2 * margin);
    // Centred while it fits, scrolled once it is larger.
    double x =
        size.width() <= room.width() ? (room.width() - size.width()) / 2 : -horizontalScrollBar()->value();
    double y =
        size.height() <= room.height() ? (room.height() - size.height()) / 2 : -verticalScrollBar()->value();
    return QRectF(QPointF(x + margin, y + margin), size);
}

// Fitted, the page fills the view in one direction and needs no bars; zoomed, they reach the rest.
void PageView::update_scroll_bars() {
    Qt::ScrollBarPolicy bars = step_ > 0 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    setHorizontalScrollBarPolicy(bars);
    setVerticalScrollBarPolicy(bars);
    QSizeF shown = fitted_size() * zoom();
    QSize room = viewport()->size() - QSize(2 * margin, 2 * margin);
    horizontalScrollBar()->setRange(0, std::max(0, qCeil(shown.width()) - room.width()));
    verticalScrollBar()->setRange(0, std::max(0, qCeil(shown.height()) - room.height()));
    horizontalScrollBar()->setPageStep(room.width());
    verticalScrollBar()->setPageStep(room.height());
}

void PageView::set_step(int step) {
    step = std::clamp(step, 0, last_step);
    if (step == step_) return;
    // The middle of what is shown stays in the middle.
    QRectF before = page_rect();
    QPointF middle = QPointF(viewport()->rect().center()) - before.topLeft();
    double ratio = zooms[step] / zooms[step_];
    step_ = step;
    update_scroll_bars();
    QSize room = viewport()->size();
    horizontalScrollBar()->setValue(qRound(middle.x() * ratio - room.width() / 2.0));
    verticalScrollBar()->setValue(qRound(middle.y() * ratio - room.height() / 2.0));
    viewport()->update();
}

void PageView::zoom_pages(QWidget* window, int step) {
    const QList<PageView*> views = window->findChildren<PageView*>();
    if (views.isEmpty()) return;
    int to = step == 0 ? 0 : views.front()->step_ + step;
    for (PageView* v : views) v->set_step(to);
}

void PageView::add_zoom_keys(QWidget* window) {
    struct Key {
        QKeySequence keys;
        int step;
    };
    const Key keys[] = {{QKeySequence(Qt::CTRL | Qt::Key_Plus), 1},
                        {QKeySequence(Qt::CTRL | Qt::Key_Equal), 1},
                        {QKeySequence(Qt::CTRL | Qt::Key_Minus), -1},
                        {QKeySequence(Qt::CTRL | Qt::Key_0), 0}};
    for (const Key& k : keys) {
        auto* s = new QShortcut(k.keys, window, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        QObject::connect(s, &QShortcut::activated, window,
                         [window, step = k.step] { zoom_pages(window, step); });
    }
}

void PageView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (page_.is_null()) return;
    QRectF at = page_rect();
    draw_page(p, page_, at);
    // A thin edge around the sheet, so that a white page shows on a white window.
    p.setPen(palette().color(QPalette::Mid));
    p.setBrush(Qt::NoBrush);
    p.drawRect(at);
}

void PageView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    update_scroll_bars();
}

void PageView::wheelEvent(QWheelEvent* e) {
    if (!(e->modifiers() & Qt::ControlModifier)) return QAbstractScrollArea::wheelEvent(e);
    int notches = e->angleDelta().y() / 120;
    if (notches && parentWidget()) zoom_pages(parentWidget(), notches > 0 ? 1 : -1);
    e->accept();
}

void PageView::scrollContentsBy(int, int) {
    viewport()->update();
}

}  // namespace rt
