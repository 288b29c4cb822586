// The widget of an image control that shows a page image: the page as large as the control
// allows with its proportions kept, centred, or zoomed beyond that and scrolled. It reads its file
// only when the name changes. The page views of one window zoom together: Ctrl and the wheel on a
// page, or the window's keys Ctrl++ and Ctrl+- step the zoom, Ctrl+0 fits the pages again.
#pragma once

#include <QAbstractScrollArea>

#include "runtime/report/page_image.h"

namespace rt {

class PageView : public QAbstractScrollArea {
    Q_OBJECT

  public:
    explicit PageView(QWidget* parent);
    void show_file(const QString& file);  // an empty name shows nothing
    const QString& file() const { return file_; }
    bool shows_page() const { return !page_.is_null(); }  // the file was read

    // The zoom as a factor of the fitted page: 1 fits the page to the view.
    double zoom() const;
    // Where the page is drawn, in the view's viewport; empty when no page is shown.
    QRectF page_rect() const;

    // Steps the zoom of every page view of a window (+1 larger, -1 smaller, 0 back to fitted).
    static void zoom_pages(QWidget* window, int step);
    // The window's zoom keys, for a window that shows page images.
    static void add_zoom_keys(QWidget* window);

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void scrollContentsBy(int, int) override;

  private:
    QSizeF fitted_size() const;  // the page's size fitted to the viewport
    void set_step(int step);
    void update_scroll_bars();

    QString file_;
    PageImage page_;
    int step_ = 0;
};

}  // namespace rt
