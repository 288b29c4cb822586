// The application frame and its menu, window placement, and the standard actions that menu items
// and buttons carry in their definitions: they work without any code of the program.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <optional>

#include "runtime/core/program.h"
#include "runtime/core/scheduler.h"
#include "runtime/report/pages.h"
#include "runtime/window/impl.h"

namespace rt {

namespace {

enum StdAction {
    STD_TILE = 2,
    STD_CASCADE = 3,
    STD_ARRANGE = 4,
    STD_HELP_CONTENTS = 5,
    STD_HELP_ON_HELP = 6,
    STD_HELP_SEARCH = 7,
    STD_CUT = 10,
    STD_COPY = 11,
    STD_PASTE = 12,
    STD_CLOSE = 15,
    STD_PRINT_SETUP = 16,
};

void add_menu_entries(Window::Impl& w, QWidget* menu, const QJsonArray& entries, int& number) {
    for (const QJsonValue& v : entries) {
        QJsonObject e = v.toObject();
        QString kind = e["kind"].toString(), use = e["use"].toString(), text = e["text"].toString();
        QAction* action = nullptr;
        QMenu* sub = nullptr;
        if (kind == "menu") {
            sub = new QMenu(text, menu);
            action = sub->menuAction();
            menu->addAction(action);
        } else if (kind == "separator") {
            action = new QAction(menu);
            action->setSeparator(true);
            menu->addAction(action);
        } else {
            action = new QAction(text, menu);
            menu->addAction(action);
        }
        action->setStatusTip(e["tip"].toString());
        if (e.contains("key")) action->setShortcut(QKeySequence(qt_key(parse_key(e["key"]))));
        MenuItem item;
        item.use = use;
        item.std_action = e["std"].toInt();
        item.action = action;
        if (!use.isEmpty()) item.number = --number;
        if (kind == "item") connect_menu_item(w, item);
        w.items.push_back(item);
        if (sub) add_menu_entries(w, sub, e["items"].toArray(), number);
    }
}

// The room a grid of `cols` columns gives each of the windows: how many it holds whole, and how
// much of the others reaches past their slots.
struct Grid {
    int cols = 1, rows = 1;
    QSize slot;
    int whole = 0;
    int64_t past = 0;

    bool better_than(const Grid& o) const {
        if (whole != o.whole) return whole > o.whole;
        if (past != o.past) return past < o.past;
        return std::abs(cols - rows) < std::abs(o.cols - o.rows);
    }
};

Grid grid_for(const std::vector<QMdiSubWindow*>& subs, QSize area, int cols) {
    Grid g;
    g.cols = cols;
    g.rows = (int(subs.size()) + cols - 1) / cols;
    g.slot = QSize(area.width() / g.cols, area.height() / g.rows);
    for (QMdiSubWindow* s : subs) {
        QSize need = s->minimumSizeHint().expandedTo(s->minimumSize()), in = need.boundedTo(g.slot);
        g.whole += need == in;
        g.past += int64_t(need.width()) * need.height() - int64_t(in.width()) * in.height();
    }
    return g;
}

// Each window in a slot of its own, in the grid whose slots hold the most of them whole (and
// among equals, the one they reach least past, then the squarest): one that can grow fills its
// slot, never below its defined size; one of a fixed size is placed at its slot's corner as it
// is. The frame keeps its size.
void tile(QMdiArea* mdi) {
    std::vector<QMdiSubWindow*> subs;
    for (QMdiSubWindow* s : mdi->subWindowList())
        if (s->isVisible() && !s->isMinimized()) subs.push_back(s);
    if (subs.empty()) return;
    QSize area = mdi->viewport()->size();
    Grid best = grid_for(subs, area, 1);
    for (int cols = 2; cols <= int(subs.size()); ++cols) {
        Grid g = grid_for(subs, area, cols);
        if (g.better_than(best)) best = g;
    }
    for (std::size_t n = 0; n < subs.size(); ++n) {
        QMdiSubWindow* s = subs[n];
        if (s->isMaximized()) s->showNormal();
        QPoint corner(int(n) % best.cols * best.slot.width(), int(n) / best.cols * best.slot.height());
        Window::Impl* w = window_of(s->widget());
        if (w && !w->resizable)
            s->move(corner);
        else
            s->setGeometry(QRect(corner, best.slot.expandedTo(s->minimumSizeHint())));
    }
}

void arrange_icons(QMdiArea* mdi) {
    int x = 0;
    int bottom = mdi->viewport()->height();
    for (QMdiSubWindow* s : mdi->subWindowList())
        if (s->isMinimized()) {
            s->move(x, bottom - s->height());
            x += s->width();
        }
}

// ---- On the screen -------------------------------------------------------------------------------

QRect screen_room(const QWidget* near) {
    QScreen* s = near && near->screen() ? near->screen() : QApplication::primaryScreen();
    return s->availableGeometry();
}

// A top-level window inside the screen's room for windows, its frame included: made smaller when
// it is too big, moved in across the edges it crosses.
void keep_on_screen(QWidget* top) {
    QRect room = screen_room(top);
    QSize decoration = top->frameGeometry().size() - top->size();
    if (!QRect(QPoint(), room.size()).contains(QRect(QPoint(), top->frameGeometry().size())))
        top->resize(top->size().boundedTo(room.size() - decoration));
    QRect outer = top->frameGeometry();
    top->move(std::clamp(outer.x(), room.left(), std::max(room.left(), room.right() + 1 - outer.width())),
              std::clamp(outer.y(), room.top(), std::max(room.top(), room.bottom() + 1 - outer.height())));
}

// Centred over a window, or the screen, and kept on the screen.
void centre_over(QWidget* top, const QRect& over) {
    QSize outer = top->frameGeometry().size();
    top->move(over.x() + (over.width() - outer.width()) / 2, over.y() + (over.height() - outer.height()) / 2);
    keep_on_screen(top);
}

// Shows a top-level window and brings it forward. Its frame is known only once it is shown: then
// it is centred again (when centred), and kept on the screen.
void show_on_screen(QWidget* top, std::optional<QRect> centred_over = std::nullopt) {
    if (centred_over) centre_over(top, *centred_over);
    top->show();
    if (centred_over)
        centre_over(top, *centred_over);
    else
        keep_on_screen(top);
    top->raise();
    top->activateWindow();
}

// ---- Help ---------------------------------------------------------------------------------------

struct Help {
    QPointer<QWidget> window;
    QLineEdit* search = nullptr;
    QTextBrowser* text = nullptr;
};

Help& help() {
    static Help h;
    return h;
}

void show_help(int action) {
    Help& h = help();
    if (!h.window) {
        h.window = new QWidget(nullptr, Qt::Window);
        h.window->setAttribute(Qt::WA_DeleteOnClose);
        h.window->setWindowTitle("Help");
        auto* layout = new QVBoxLayout(h.window);
        auto* label = new QLabel("&Search for:");
        h.search = new QLineEdit;
        label->setBuddy(h.search);
        h.text = new QTextBrowser;
        QFile f(QString::fromStdString(program().help));
        if (f.open(QIODevice::ReadOnly))
            h.text->setHtml(QString::fromUtf8(f.readAll()));
        else
            h.text->setPlainText("No help is available.");
        layout->addWidget(label);
        layout->addWidget(h.search);
        layout->addWidget(h.text);
        // Each Enter finds the next place; at the end the search starts over from the top.
        QObject::connect(h.search, &QLineEdit::returnPressed, h.window, [] {
            Help& h = help();
            if (h.text->find(h.search->text())) return;
            h.text->moveCursor(QTextCursor::Start);
            h.text->find(h.search->text());
        });
        // Esc closes it, as the Close of any other window.
        auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), h.window);
        QObject::connect(esc, &QShortcut::activated, h.window, &QWidget::close);
        h.window->resize(520, 420);
        Window::Impl* frame = frame_window();
        show_on_screen(h.window,
                       frame && frame->frame ? frame->frame->frameGeometry() : screen_room(nullptr));
    }
    show_on_screen(h.window);
    if (action == STD_HELP_SEARCH)
        h.search->setFocus();
    else
        h.text->scrollToAnchor(action == STD_HELP_ON_HELP ? "howto" : "contents");
}

void edit_focused(int action) {
    QWidget* f = QApplication::focusWidget();
    if (auto* e = qobject_cast<QLineEdit*>(f)) {
        if (action == STD_CUT) e->cut();
        if (action == STD_COPY) e->copy();
        if (action == STD_PASTE) e->paste();
    } else if (auto* t = qobject_cast<QPlainTextEdit*>(f)) {
        if (action == STD_CUT) t->cut();
        if (action == STD_COPY) t->copy();
        if (action == STD_PASTE) t->paste();
    }
}

// What the program's section of the status bar says, kept for a frame that opens later.
QString& section_text() {
    static QString text;
    return text;
}

}  // namespace

void open_frame(Window::Impl& w) {
    auto* mw = new QMainWindow;
    w.frame = mw;
    w.root = mw;
    set_dialog_parent(mw);
    mw->setWindowTitle(w.title);
    mw->setFont(w.font);
    if (w.def.contains("icon"))
        mw->setWindowIcon(
            QIcon(QStringLiteral(":/%1/%2").arg(w.module.section('$', 0, 0), w.def["icon"].toString())));
    w.mdi = new QMdiArea;
    // A window reaching past the frame's area is scrolled to, and never makes the frame grow.
    w.mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    w.mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mw->setCentralWidget(w.mdi);
    w.status = new QLabel;
    mw->statusBar()->addWidget(w.status, 1);
    w.section = new QLabel(section_text());
    mw->statusBar()->addPermanentWidget(w.section);
    int number = 0;
    add_menu_entries(w, mw->menuBar(), w.def["menubar"].toArray(), number);
    if (w.at.width() > 0 && w.at.height() > 0)
        mw->resize(w.pixels(QRect(0, 0, w.at.width(), w.at.height())).size());
    else
        mw->resize(900, 640);
}

void set_status_section(std::string_view text) {
    section_text() = from_latin1(text);
    Window::Impl* f = frame_window();
    if (f && f->section) f->section->setText(section_text());
}

std::string status_section() {
    return to_latin1(section_text());
}

void show_status(const QString& message) {
    Window::Impl* f = frame_window();
    if (f && f->status) f->status->setText(message);
}

void place(Window::Impl& w, Window::Impl* frame) {
    QPoint at = w.pixels(QRect(w.at.x(), w.at.y(), 0, 0)).topLeft();
    if (w.sub) {
        w.sub->adjustSize();
        QWidget* area = frame->mdi->viewport();
        if (w.centered)
            at = QPoint((area->width() - w.sub->width()) / 2, (area->height() - w.sub->height()) / 2);
        w.sub->move(std::clamp(at.x(), 0, std::max(0, area->width() - w.sub->width())),
                    std::clamp(at.y(), 0, std::max(0, area->height() - w.sub->height())));
        w.sub->show();
        frame->mdi->setActiveSubWindow(w.sub);
        return;
    }
    QWidget* top = w.root;
    QRect over = frame && frame->frame ? frame->frame->frameGeometry() : screen_room(nullptr);
    if (w.is_frame) {
        show_on_screen(top, screen_room(nullptr));
    } else if (w.centered) {
        show_on_screen(top, over);
    } else {
        top->move(at + over.topLeft());
        show_on_screen(top);
    }
}

// Each thread's top window in turn, the oldest thread's first: its procedure answers the request as
// it answers a close (a form with changes asks whether to save them). A window still open once its
// thread waits again for its next event stays: the user chose to go on, and the program runs on.
bool close_thread_windows(const Window::Impl& frame) {
    auto next = [&frame]() -> Window::Impl* {
        for (Window::Impl* w : open_windows())
            if (w->owner != frame.owner) return top_window(w->owner);
        return nullptr;
    };
    watch_windows(current_thread());
    struct Unwatch {
        ~Unwatch() { watch_windows(-1); }
    } unwatch;
    while (Window::Impl* w = next()) {
        uint64_t opening = w->opening;
        auto still_open = [w, opening] { return is_open_window(w) && w->opening == opening; };
        activate(w);
        w->enqueue({EVENT_CLOSEDOWN});
        while (still_open() && !(w->idle && w->queue.empty())) sched::park();
        if (still_open()) return false;
    }
    return true;
}

// A window's place (on the screen, or in the frame for an MDI child) and size in dialog units.
// The size is the definition's until the program sets another, or the user's for a window that
// can be resized; moving or resizing from the program keeps every control where it stands.
int64_t Window::Impl::geometry(int prop) const {
    QWidget* top = sub ? static_cast<QWidget*>(sub) : root.data();
    switch (prop) {
        case PROP_XPOS:
            return top ? qRound(top->x() / du_x) : at.x();
        case PROP_YPOS:
            return top ? qRound(top->y() / du_y) : at.y();
        case PROP_WIDTH:
            return resizable && root ? qRound(root->width() / du_x) : at.width();
        case PROP_HEIGHT:
            return resizable && root ? qRound(root->height() / du_y) : at.height();
        default:
            return 0;
    }
}

void Window::Impl::set_geometry(int prop, int64_t v) {
    QWidget* top = sub ? static_cast<QWidget*>(sub) : root.data();
    switch (prop) {
        case PROP_XPOS:
            at.moveLeft(int(v));
            if (top) top->move(qRound(v * du_x), top->y());
            return;
        case PROP_YPOS:
            at.moveTop(int(v));
            if (top) top->move(top->x(), qRound(v * du_y));
            return;
        case PROP_WIDTH:
            at.setWidth(int(v));
            break;
        case PROP_HEIGHT:
            at.setHeight(int(v));
            break;
        default:
            return;
    }
    if (!root) return;
    QSize size = pixels(QRect(0, 0, at.width(), at.height())).size();
    if (resizable) {
        root->setMinimumSize(size);
        root->resize(size);
    } else {
        root->setFixedSize(size);
    }
    base_size = size;
    if (sub) sub->adjustSize();
}

void Window::Impl::perform(int action) {
    Window::Impl* f = frame_window();
    QMdiArea* mdi = f ? f->mdi : nullptr;
    switch (action) {
        case STD_CLOSE:
            enqueue({EVENT_CLOSEWINDOW});
            break;
        case STD_TILE:
            if (mdi) tile(mdi);
            break;
        case STD_CASCADE:
            if (mdi) mdi->cascadeSubWindows();
            break;
        case STD_ARRANGE:
            if (mdi) arrange_icons(mdi);
            break;
        case STD_HELP_CONTENTS:
        case STD_HELP_ON_HELP:
        case STD_HELP_SEARCH:
            show_help(action);
            break;
        case STD_CUT:
        case STD_COPY:
        case STD_PASTE:
            edit_focused(action);
            break;
        case STD_PRINT_SETUP:
            open_print_setup(f && f->frame ? f->frame : root.data());
            break;
        default:
            break;
    }
}

}  // namespace rt
