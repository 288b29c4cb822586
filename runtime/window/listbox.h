// The paging list: it shows the rows of an in-memory table, exactly as many as fit, and turns
// every scroll, page, jump and thumb drag into an event for the program, which loads the rows.
#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "runtime/core/picture.h"
#include "runtime/window/event.h"

class QScrollBar;
class QTableView;

namespace rt {

class ListModel;
class Queue;

class ListBox : public QWidget {
  public:
    ListBox(QWidget* parent, Queue* queue, const QString& format, double du_x);
    ~ListBox() override;

    std::function<void(Event)> raise;  // hands an event to the window
    std::vector<int> alerts;

    int rows_visible() const;  // the rows that fit whole; no more are ever shown
    int highlighted() const;
    void highlight(int row);  // by the program: raises no event
    int thumb() const;
    void set_thumb(int value);
    void end_drag();  // forget a dragged thumb position, show the program's again
    void refresh();   // re-read the queue when it changed
    // The viewport has a new size: a list that now fits more whole rows than its page holds tells
    // its window (EVENT_ROOMFORROWS), so that the program can fill the page.
    void resized();
    QTableView* view() const { return view_; }
    QScrollBar* scroll_bar() const { return bar_; }
    const Queue* queue() const { return queue_; }  // the queue it shows

    bool key(int keycode, char ch);  // a key pressed on the list: true when it became an event
    void wheel(int notches);

    // What each column shows and the room, in pixels, its header and its values are drawn in.
    struct ColumnRoom {
        QString header;
        std::optional<Picture> picture;
        int header_room = 0, value_room = 0;
    };
    std::vector<ColumnRoom> column_rooms() const;

  protected:
    void changeEvent(QEvent* e) override;

  private:
    void scroll_action(int action);
    void fit_font();

    Queue* queue_;
    int fitted_rows_ = 0;  // the whole rows the viewport held when last resized
    ListModel* model_;
    QTableView* view_;
    QScrollBar* bar_;
    double du_x_;
    int thumb_ = 0;
    int dragged_ = -1;
    bool programmatic_ = false;
};

}  // namespace rt
