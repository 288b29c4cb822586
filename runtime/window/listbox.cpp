// The paging list: its columns from the format string, the model over the queue it shows, and its
// scroll bar, keys and wheel turned into events for the program.
#include "runtime/window/listbox.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QWheelEvent>
#include <QtMath>

#include <algorithm>

#include "runtime/core/picture.h"
#include "runtime/core/queue.h"

namespace rt {

// ---- Columns ------------------------------------------------------------------------------------

namespace {

// One column as parse_format reads it. Widths and indents stay in dialog units and are multiplied
// by du_x only when sections are sized or text is placed. A column's position in the vector also
// picks the queue field it shows.
struct Column {
    int width = 0;  // dialog units
    Qt::Alignment align = Qt::AlignLeft;
    int indent = 0;  // dialog units
    bool border = false, resizable = false;
    bool check = false;  // a value that is not blank shows as a check mark
    QString header;
    Qt::Alignment header_align = Qt::AlignLeft;
    int header_indent = 0;
    std::optional<Picture> picture;
};

// D lines up right just as R does; L and an empty capture both end at left.
Qt::Alignment alignment(const QString& a) {
    if (a == "R" || a == "D") return Qt::AlignRight;
    if (a == "C") return Qt::AlignHCenter;
    return Qt::AlignLeft;
}

// "73L(1)|M~Last Name~@s20@...": width, alignment and indent, right border, resizable, check
// mark, header (with its own alignment when it differs), picture.
std::vector<Column> parse_format(const QString& format) {
    // The flags match only in the order border, M, X. "73L(1)|M~Last Name~@s20@" gives width 73,
    // left, indent 1, border, resizable, header "Last Name" and picture "s20". A header cannot
    // contain ~ nor a picture @, since those end them, and text between matches is skipped.
    static const QRegularExpression column(
        R"((\d+)([LRCD])(?:\((\d+)\))?(\|)?(M)?(X)?~([^~]*)~(?:([LRCD])(?:\((\d+)\))?)?@([^@]*)@)");
    std::vector<Column> cols;
    for (auto it = column.globalMatch(format); it.hasNext();) {
        auto m = it.next();
        Column c;
        c.width = m.captured(1).toInt();
        c.align = alignment(m.captured(2));
        c.indent = m.captured(3).toInt();
        c.border = !m.captured(4).isEmpty();
        c.resizable = !m.captured(5).isEmpty();
        c.check = !m.captured(6).isEmpty();
        c.header = m.captured(7);
        // A header without its own letter takes both alignment and indent from the values. With a
        // letter but no parentheses its indent is 0, because an empty capture converts to 0.
        bool own_header = !m.captured(8).isEmpty();
        c.header_align = own_header ? alignment(m.captured(8)) : c.align;
        c.header_indent = own_header ? m.captured(9).toInt() : c.indent;
        c.picture = Picture::parse(m.captured(10).toStdString());
        cols.push_back(std::move(c));
    }
    return cols;
}

// The table inside the list. It hands keys, wheel and alerted clicks to its ListBox instead of
// letting the view scroll by itself, so `box` must be set before the view receives events.
class RowView : public QTableView {
  public:
    ListBox* box = nullptr;

  protected:
    bool event(QEvent* e) override {
        // Keys alerted on the list win over the window's hot keys while the list has the focus.
        if (e->type() == QEvent::ShortcutOverride) {
            // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary press rather
            // than fire a shortcut, so the same key then arrives in keyPressEvent and is raised
            // from there.
            auto* k = static_cast<QKeyEvent*>(e);
            int code = key_code(k->key(), k->modifiers());
            for (int a : box->alerts)
                if (a == code) {
                    e->accept();
                    return true;
                }
        }
        return QTableView::event(e);
    }
    void keyPressEvent(QKeyEvent* k) override {
        QString t = k->text();
        // Only a single character within Latin-1 is passed on: U+00E9 becomes byte 0xE9, while
        // U+20AC or a key without text gives 0.
        char ch = t.size() == 1 && t[0].unicode() <= 0xFF ? char(t[0].unicode()) : 0;
        // A key the list has no use for goes to QWidget's handler, not QTableView's. The view's
        // own navigation would move the current row behind the program's back; QWidget's leaves
        // the key to the parent widgets.
        if (!box->key(key_code(k->key(), k->modifiers()), ch)) QWidget::keyPressEvent(k);
    }
    void wheelEvent(QWheelEvent* w) override {
        // A wheel notch is 120 units, so a delta of 240 is two notches up and -120 is one down.
        int notches = w->angleDelta().y() / 120;
        if (notches) box->wheel(notches);
        w->accept();
    }
    void mouseDoubleClickEvent(QMouseEvent* m) override {
        // The character 0 keeps the double click out of the typed-character branch of key(), so it
        // reaches the program only when it is alerted.
        if (m->button() == Qt::LeftButton) box->key(KEY_MOUSELEFT2, 0);
    }
    // A click with Ctrl or Shift that the program alerted highlights the row clicked and reaches
    // the program as that key; the view's own selection never sees it.
    void mousePressEvent(QMouseEvent* m) override {
        int code = KEY_MOUSELEFT | (m->modifiers() & Qt::ControlModifier ? KEY_CTRL : 0) |
                   (m->modifiers() & Qt::ShiftModifier ? KEY_SHIFT : 0);
        // Rows count from 1. Beside the rows indexAt gives row -1, which becomes 0 here and sends
        // the click to the view's normal handling.
        int row = indexAt(m->position().toPoint()).row() + 1;
        bool alerted = std::find(box->alerts.begin(), box->alerts.end(), code) != box->alerts.end();
        if (m->button() != Qt::LeftButton || code == KEY_MOUSELEFT || !alerted || row < 1)
            return QTableView::mousePressEvent(m);
        setFocus(Qt::MouseFocusReason);
        // The highlight moves before the key is raised, so a program that handles the event finds
        // the clicked row in highlighted(). It raises no EVENT_NEWSELECTION of its own.
        box->highlight(row);
        box->key(code, 0);
    }
    // Whether a row more or less fits is known once the viewport has its new size.
    bool viewportEvent(QEvent* e) override {
        bool done = QTableView::viewportEvent(e);
        if (e->type() == QEvent::Resize) box->resized();
        return done;
    }
};

// A cell's text stands at its column's indent and is cut at the column's right border.
QRect text_rect(const QRect& cell, int indent, double du_x) {
    // With indent 2 and 1.5 pixels per unit the text starts 3 pixels in; the last pixel is left
    // for the border line. Cells, headers and column_rooms share this, so the measured room is the
    // room drawn in.
    return cell.adjusted(qRound(indent * du_x), 0, -1, 0);
}

// Draws the cells. It keeps a reference to the model's column vector, which therefore has to
// outlive it and keep its order.
class Delegate : public QStyledItemDelegate {
  public:
    Delegate(QObject* parent, const std::vector<Column>& cols, double du_x)
        : QStyledItemDelegate(parent), cols_(cols), du_x_(du_x) {}
    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& idx) const override {
        const Column& c = cols_[std::size_t(idx.column())];
        QStyleOptionViewItem o(opt);
        initStyleOption(&o, idx);
        QString text = o.text;
        // With the text removed the style draws just the background, selection and focus. Left in,
        // it would be drawn a second time at the style's own margin.
        o.text.clear();
        QStyle* style = o.widget ? o.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &o, p, o.widget);
        p->save();
        bool selected = o.state & QStyle::State_Selected;
        p->setPen(o.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        p->drawText(text_rect(opt.rect, c.indent, du_x_), int(c.align | Qt::AlignVCenter), text);
        p->restore();
        if (c.border) {
            p->save();
            p->setPen(opt.palette.color(QPalette::Mid));
            p->drawLine(opt.rect.topRight(), opt.rect.bottomRight());
            p->restore();
        }
    }

  private:
    const std::vector<Column>& cols_;
    double du_x_;
};

// Headers in the list's own font, each at its column's header indent.
class Header : public QHeaderView {
  public:
    Header(QWidget* parent, const std::vector<Column>& cols, double du_x)
        : QHeaderView(Qt::Horizontal, parent), cols_(cols), du_x_(du_x) {}

  protected:
    void paintSection(QPainter* p, const QRect& rect, int section) const override {
        if (std::size_t(section) >= cols_.size()) return;
        const Column& c = cols_[std::size_t(section)];
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        opt.rect = rect;
        opt.section = section;
        // This element is the section's background alone; the label follows by hand so that it can
        // stand at the header indent.
        style()->drawControl(QStyle::CE_HeaderSection, &opt, p, this);
        p->save();
        p->setPen(palette().color(QPalette::ButtonText));
        p->drawText(text_rect(rect, c.header_indent, du_x_), int(c.header_align | Qt::AlignVCenter),
                    c.header);
        p->restore();
    }

  private:
    const std::vector<Column>& cols_;
    double du_x_;
};

}  // namespace

// A flat, read-only model over the queue. It reports the row count fixed by the last sync(), not
// the queue's live count, because a Qt view must be told of a change in rows through a reset.
class ListModel : public QAbstractTableModel {
  public:
    ListModel(QObject* parent, Queue* q, const QString& format) : QAbstractTableModel(parent), queue(q) {
        cols = parse_format(format);
    }
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() || !queue ? 0 : rows; }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : int(cols.size());
    }
    QVariant data(const QModelIndex& idx, int role) const override {
        const Column& c = cols[std::size_t(idx.column())];
        if (role == Qt::TextAlignmentRole) return QVariant::fromValue(c.align | Qt::AlignVCenter);
        // The queue may have shrunk since the last sync, and a repaint in between can still ask
        // for a row that is gone; it is shown blank.
        if (role != Qt::DisplayRole || !queue || idx.row() >= queue->count()) return {};
        const auto& fields = queue->fields();
        if (std::size_t(idx.column()) >= fields.size() || !c.picture) return {};
        // Queue rows count from 1, model rows from 0. Columns and fields are paired by position,
        // and a column beyond the last field stays blank.
        Var v = field_var(const_cast<char*>(queue->row(idx.row() + 1)), fields[std::size_t(idx.column())]);
        QString text = from_latin1(c.picture->format(v)).trimmed();  // the column aligns it
        if (c.check) return text.isEmpty() ? QString() : QString(QChar(0x2713));
        return text;
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o != Qt::Horizontal || std::size_t(section) >= cols.size()) return {};
        if (role == Qt::DisplayRole) return cols[std::size_t(section)].header;
        return {};
    }
    // Picks up what the program did to the queue since the last look; rows that do not fit whole
    // are not shown.
    bool sync(int fit) {
        // With 25 records and room for 10, 10 rows are shown. The reset drops the view's current
        // row, so a caller that gets true has to set the highlight again.
        int shown = queue ? std::min(queue->count(), fit) : 0;
        if (!queue || (seen == queue->version() && rows == shown)) return false;
        beginResetModel();
        rows = shown;
        seen = queue->version();
        endResetModel();
        return true;
    }

    Queue* queue;
    std::vector<Column> cols;
    int rows = 0;
    // The starting value stands for "not looked yet", so the first sync does a reset even when
    // there are still no rows.
    uint64_t seen = ~uint64_t(0);
};

// The model comes first because the delegate and the header refer to its columns. `raise` is still
// empty while this runs; the owner sets it afterwards.
ListBox::ListBox(QWidget* parent, Queue* queue, const QString& format, double du_x)
    : QWidget(parent), queue_(queue), du_x_(du_x) {
    model_ = new ListModel(this, queue, format);
    auto* view = new RowView;
    view->box = this;
    view_ = view;
    view_->setModel(model_);
    view_->setItemDelegate(new Delegate(view_, model_->cols, du_x));
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view's own bar would cover just the loaded page. The separate bar_ stands for the
    // program's whole data, and the program positions its thumb.
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view_->setShowGrid(false);
    view_->setWordWrap(false);
    view_->setAutoScroll(false);
    // Tab leaves the list instead of stepping from cell to cell.
    view_->setTabKeyNavigation(false);
    view_->verticalHeader()->hide();
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    auto* header = new Header(view_, model_->cols, du_x);
    view_->setHorizontalHeader(header);
    header->setHighlightSections(false);
    header->setStretchLastSection(true);
    for (std::size_t i = 0; i < model_->cols.size(); ++i) {
        // The pixel width is cut to a whole number: 73 units at 1.5 give 109. The last section
        // also stretches over whatever width remains.
        header->resizeSection(int(i), int(model_->cols[i].width * du_x));
        header->setSectionResizeMode(
            int(i), model_->cols[i].resizable ? QHeaderView::Interactive : QHeaderView::Fixed);
    }
    bar_ = new QScrollBar(Qt::Vertical);
    bar_->setRange(1, 100);
    bar_->setPageStep(10);
    // A click on the bar leaves the keyboard with the rows.
    bar_->setFocusPolicy(Qt::NoFocus);
    // The thumb a shade darker than the track, so that where the page stands in the file shows.
    QPalette thumb = bar_->palette();
    thumb.setColor(QPalette::Button, thumb.color(QPalette::Button).darker(125));
    bar_->setPalette(thumb);
    connect(bar_, &QScrollBar::actionTriggered, this, [this](int a) { scroll_action(a); });
    // A drag is reported once, on release. The position is stored before the event is raised, so
    // that thumb() already returns it to the program.
    connect(bar_, &QScrollBar::sliderReleased, this, [this] {
        dragged_ = bar_->value();
        raise({EVENT_SCROLLDRAG});
    });
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view_);
    layout->addWidget(bar_);
    setFocusProxy(view_);
    fit_font();
    // setModel() creates the selection model, so this connection has to come after it. Changes
    // made through highlight() are filtered out by programmatic_; what remains is the user's own
    // choice of a row.
    connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        if (!programmatic_) raise({EVENT_NEWSELECTION});
    });
}

ListBox::~ListBox() = default;

void ListBox::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::FontChange) fit_font();
}

// Rows and headers are drawn in the list's own font, the rows exactly as high as it needs.
void ListBox::fit_font() {
    view_->setFont(font());
    view_->horizontalHeader()->setFont(font());
    // A font height of 12.4 gives rows of 13 + 2 = 15 pixels. A new row height changes how many
    // rows fit, hence the refresh after it.
    view_->verticalHeader()->setDefaultSectionSize(qCeil(QFontMetricsF(font()).height()) + 2);
    refresh();
}

// Reads the current section sizes, so columns the user resized and the stretched last one are
// measured as they stand. A section of 200 pixels with an indent of 3 leaves 196.
std::vector<ListBox::ColumnRoom> ListBox::column_rooms() const {
    std::vector<ColumnRoom> out;
    auto* header = view_->horizontalHeader();
    for (std::size_t i = 0; i < model_->cols.size(); ++i) {
        const Column& c = model_->cols[i];
        QRect cell(0, 0, header->sectionSize(int(i)), 1);
        out.push_back({c.header, c.picture, text_rect(cell, c.header_indent, du_x_).width(),
                       text_rect(cell, c.indent, du_x_).width()});
    }
    return out;
}

// A viewport of 100 pixels with rows of 15 holds 6 whole rows. The result is at least 1 even in a
// tiny viewport, and the inner limit prevents a division by zero.
int ListBox::rows_visible() const {
    int h = view_->viewport()->height();
    int row = view_->verticalHeader()->defaultSectionSize();
    return std::max(1, h / std::max(1, row));
}

// The row counted from 1, or 0 when none is current.
int ListBox::highlighted() const {
    QModelIndex i = view_->selectionModel()->currentIndex();
    return i.isValid() ? i.row() + 1 : 0;
}

// Syncs first, so that the row is limited against what the queue holds now: with 8 rows, 12
// becomes 8 and 0 becomes 1. An empty list loses its highlight.
void ListBox::highlight(int row) {
    model_->sync(rows_visible());
    programmatic_ = true;
    int n = model_->rows;
    if (n == 0) {
        view_->selectionModel()->clear();
    } else {
        row = std::clamp(row, 1, n);
        view_->selectionModel()->setCurrentIndex(
            model_->index(row - 1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    programmatic_ = false;
}

// A dragged position wins over the program's own until set_thumb() or end_drag() puts dragged_
// back to -1.
int ListBox::thumb() const {
    return dragged_ >= 0 ? dragged_ : thumb_;
}

// The bar starts at 1, so a thumb of 0 is kept as 0 but shown at 1. Its signals are blocked so
// that the program's own move does not look like input.
void ListBox::set_thumb(int value) {
    thumb_ = std::clamp(value, 0, 100);
    dragged_ = -1;
    QSignalBlocker block(bar_);
    bar_->setValue(std::max(1, thumb_));
}

void ListBox::end_drag() {
    set_thumb(thumb_);
}

void ListBox::refresh() {
    // Read before the sync, whose reset would lose it. If nothing was highlighted the 0 becomes
    // row 1 in highlight(). The repaint below happens even when the queue's version is unchanged.
    int row = highlighted();
    if (model_->sync(rows_visible())) highlight(row);
    view_->viewport()->update();
}

void ListBox::resized() {
    refresh();
    int rows = rows_visible();
    // Only a page that is shown and now leaves room below it asks for more rows.
    bool grew = fitted_rows_ && rows > fitted_rows_ && model_->rows > 0 && model_->rows < rows;
    // Stored before the event is raised, so the next resize compares with this size. Going from 6
    // to 8 rows with 6 loaded raises the event; with 10 records in the queue the refresh has
    // already filled all 8, and it does not.
    fitted_rows_ = rows;
    if (grew && raise) raise({EVENT_ROOMFORROWS});
}

// The order decides: an alerted key reaches the program as EVENT_ALERTKEY even if it would
// otherwise scroll. False lets RowView pass the key on to its parents.
bool ListBox::key(int keycode, char ch) {
    struct Move {
        int code;
        int event;
    };
    static constexpr Move moves[] = {
        {KEY_UP, EVENT_SCROLLUP},   {KEY_DOWN, EVENT_SCROLLDOWN},    {KEY_PGUP, EVENT_PAGEUP},
        {KEY_PGDN, EVENT_PAGEDOWN}, {KEY_CTRLHOME, EVENT_SCROLLTOP}, {KEY_CTRLEND, EVENT_SCROLLBOTTOM},
    };
    for (int a : alerts)
        if (a == keycode) {
            raise({EVENT_ALERTKEY, 0, keycode, ch});
            return true;
        }
    for (const Move& m : moves)
        if (m.code == keycode) {
            raise({m.event});
            return true;
        }
    // Plain Home and End stay within the loaded page, unlike their Ctrl forms above. highlight()
    // is silent, so the selection event is raised by hand, even if the row stays the same.
    if (keycode == KEY_HOME || keycode == KEY_END) {  // the first or last row of the page
        highlight(keycode == KEY_HOME ? 1 : model_->rows);
        raise({EVENT_NEWSELECTION});
        return true;
    }
    // Typed characters reach the program too, so that it can locate by them.
    if (uint8_t(ch) >= ' ' && !(keycode & (KEY_CTRL | KEY_ALT))) {
        raise({EVENT_ALERTKEY, 0, keycode, ch});
        return true;
    }
    return false;
}

// One event for each notch, so three notches up raise EVENT_SCROLLUP three times.
void ListBox::wheel(int notches) {
    for (int i = 0; i < std::abs(notches); ++i) raise({notches > 0 ? EVENT_SCROLLUP : EVENT_SCROLLDOWN});
}

// Qt emits actionTriggered after the slider position has moved but before the value follows, so
// putting the position back here cancels the bar's own move. Dragging is not in the table, and the
// thumb follows the mouse until it is released.
void ListBox::scroll_action(int action) {
    struct Map {
        int action;
        int event;
    };
    static constexpr Map map[] = {
        {QAbstractSlider::SliderSingleStepSub, EVENT_SCROLLUP},
        {QAbstractSlider::SliderSingleStepAdd, EVENT_SCROLLDOWN},
        {QAbstractSlider::SliderPageStepSub, EVENT_PAGEUP},
        {QAbstractSlider::SliderPageStepAdd, EVENT_PAGEDOWN},
        {QAbstractSlider::SliderToMinimum, EVENT_SCROLLTOP},
        {QAbstractSlider::SliderToMaximum, EVENT_SCROLLBOTTOM},
    };
    for (const Map& m : map)
        if (m.action == action) {
            // The program moves the thumb; the bar only reports the request.
            bar_->setSliderPosition(std::max(1, thumb_));
            raise({m.event});
        }
}

}  // namespace rt
