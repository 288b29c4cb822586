// Every window definition compiled into the program, as a person sees it: each caption fits the
// place the window gives its control, no control runs into another, out of its group box or past
// the window's edge, and each list column holds its header and the widest value its picture makes.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyleOption>
#include <QTableView>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/controls.h"
#include "app/program.h"
#include "app/qbe_dialogs.h"
#include "runtime/core/queue.h"
#include "runtime/testdriver.h"
#include "runtime/window/listbox.h"
#include "tests/scratch_dir.h"
#include "tests/sql_peek.h"

using namespace rt;

namespace {

struct Structure {
    std::string module, name;
};

// Every window of every module whose definitions are compiled in, found by what the documents
// say rather than by a list of their names.
std::vector<Structure> compiled_windows() {
    std::vector<Structure> out;
    for (QDirIterator it(":/", {"*.json"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly)) continue;
        QJsonObject doc = QJsonDocument::fromJson(f.readAll()).object();
        QJsonObject structures = doc["structures"].toObject();
        for (auto s = structures.begin(); s != structures.end(); ++s)
            if (s.value().toObject()["kind"].toString() == "window")
                out.push_back({doc["module"].toString().toStdString(), s.key().toStdString()});
    }
    return out;
}

using Control = test::ControlView;

bool is_container(const std::string& kind) {
    return kind == "group" || kind == "option" || kind == "box";
}

QString caption(const Control& c) {
    return QString(c.text).replace("&&", "\x01").remove('&').replace('\x01', '&');
}

// The width a control's caption needs, with the room its widget's style puts around it.
int needed_width(const Control& c) {
    QWidget* w = c.widget;
    if (c.kind == "button") {
        // The style's own least width of a button is no need of its caption.
        QStyleOptionButton opt;
        opt.initFrom(w);
        opt.text = caption(c);
        const int wide = 1000;
        int padding =
            w->style()->sizeFromContents(QStyle::CT_PushButton, &opt, QSize(wide, 10), w).width() - wide;
        return qCeil(QFontMetricsF(w->font()).horizontalAdvance(caption(c))) + padding;
    }
    if (c.kind == "group" || c.kind == "option") return w->minimumSizeHint().width();
    return w->sizeHint().width();
}

using Ink = std::vector<QRect>;

QRect bounds(const Ink& ink) {
    QRect r;
    for (const QRect& part : ink) r |= part;
    return r;
}

bool collide(const Ink& a, const Ink& b) {
    for (const QRect& x : a)
        for (const QRect& y : b)
            if (x.intersects(y)) return true;
    return false;
}

// The ink of a line of text drawn vertically centred in a room from its left edge, letter by
// letter, so that a descender of one word and the mark of a radio beside another do not count as
// meeting.
Ink letters(const QString& text, const QFont& font, const QRect& room) {
    QFontMetricsF fm(font);
    qreal baseline = room.top() + (room.height() - fm.height()) / 2 + fm.ascent();
    Ink out;
    for (int i = 0; i < text.size(); ++i) {
        QRectF glyph = fm.tightBoundingRect(text.mid(i, 1));
        if (!glyph.isEmpty())
            out.push_back(
                glyph.translated(room.left() + fm.horizontalAdvance(text.left(i)), baseline).toAlignedRect());
    }
    return out;
}

Ink moved(Ink ink, QPoint by) {
    for (QRect& r : ink) r.translate(by);
    return ink;
}

// Where a control shows ink: a caption's letters, a radio's or check box's mark and letters, an
// image's opaque pixels, a group box's caption; the whole widget for what paints all of it
// (buttons, entries, lists).
Ink ink(const Control& c) {
    QWidget* w = c.widget;
    if (c.kind == "string" || c.kind == "prompt") {
        if (c.text.isEmpty()) return {w->geometry()};
        return moved(letters(caption(c), w->font(), w->contentsRect()), w->pos());
    }
    if (c.kind == "radio" || c.kind == "check") {
        bool radio = c.kind == "radio";
        QStyleOptionButton opt;
        opt.initFrom(w);
        opt.text = caption(c);
        QRect mark = w->style()->subElementRect(
            radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &opt, w);
        QRect room = w->style()->subElementRect(
            radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents, &opt, w);
        Ink out = letters(caption(c), w->font(), room);
        out.push_back(mark);
        return moved(out, w->pos());
    }
    if (c.kind == "image") {
        auto* label = qobject_cast<QLabel*>(w);
        if (!label) return {w->geometry()};  // a report page, drawn as large as its place allows
        QImage img = label->pixmap().toImage().scaled(w->size());
        QRect opaque;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (qAlpha(img.pixel(x, y)) > 0) opaque |= QRect(x, y, 1, 1);
        return {opaque.translated(w->pos())};
    }
    if (c.kind == "group" || c.kind == "option") {
        auto* g = static_cast<QGroupBox*>(w);
        QStyleOptionGroupBox opt;
        opt.initFrom(g);
        opt.text = g->title();
        opt.textAlignment = g->alignment();
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
        return moved(letters(caption(c), g->font(), label), g->pos());
    }
    return {w->geometry()};
}

char widest_digit(const QFontMetricsF& fm) {
    char widest = '0';
    for (char d = '1'; d <= '9'; ++d)
        if (fm.horizontalAdvance(QChar(d)) > fm.horizontalAdvance(QChar(widest))) widest = d;
    return widest;
}

// The widest text a column's picture can show: every digit place filled, in the widest digit.
QString widest_value(const Picture& p, const QFontMetricsF& fm) {
    char widest = widest_digit(fm);
    if (p.kind() == Picture::Kind::Date) {
        int32_t day = date(28, 8, 2088);
        return from_latin1(p.format(date_var(day))).trimmed().replace('8', widest);
    }
    // The largest number the picture shows without overflowing into '#'s.
    for (int digits = 18; digits > 0; --digits) {
        Str<20> text;
        text = std::string(std::size_t(digits), widest);
        std::string shown = p.format(var(text));
        if (shown.find('#') == std::string::npos) return from_latin1(shown).trimmed();
    }
    return {};
}

// The customers the program's own generator makes, as a person first sees them in the browse.
// A text column's values are as wide as its data, and a column of words (names, cities) has no
// widest value a definition could promise room for. A column of codes written in digits has one:
// where every sample value is digits and separators (the zip, "23240-9676" or "23240"), its widest
// value is the longest shape those codes take with every digit the font's widest ("#####-####"
// for the zip); the field's length alone would not say where the separator stands.
struct SampleCustomers {
    ScratchDir dir;
    SqlPeek db;

    SampleCustomers()
        : db((std::system(CUSTGEN_BINARY " --count 500 --seed 1 >/dev/null"), "CUSTOMER"), true) {}

    // The widest code of a field of digits, empty when the field holds anything else.
    QString widest_code(const std::string& field, const QFontMetricsF& fm) {
        static const QRegularExpression code(R"(^[0-9][0-9 ()./-]*$)");
        QString longest;
        for (const std::string& v : db.column("select " + field + " from CUSTOMER")) {
            QString value = QString::fromLatin1(v).trimmed();
            if (value.isEmpty()) continue;
            if (!code.match(value).hasMatch()) return {};
            if (value.size() > longest.size()) longest = value;
        }
        for (QChar& ch : longest)
            if (ch.isDigit()) ch = QChar(widest_digit(fm));
        return longest;
    }
};

std::string text(const QRect& r) {
    return "(" + std::to_string(r.left()) + "," + std::to_string(r.top()) + " to " +
           std::to_string(r.right()) + "," + std::to_string(r.bottom()) + ")";
}

struct Checker {
    const Window::Impl* w;
    std::string where;
    SampleCustomers& samples;
    std::vector<std::string> faults;

    void fault(const Control& c, const std::string& what) {
        faults.push_back(where + " " + to_latin1(c.use.isEmpty() ? QString::number(c.number) : c.use) + ": " +
                         what);
    }

    void check() {
        QRect client = test::Driver::client(w)->rect();
        std::vector<Control> controls = test::Driver::controls(w);
        for (const Control& c : controls) {
            if (c.hidden || !c.widget) continue;
            QRect r = c.widget->geometry();
            if (!client.contains(r)) fault(c, "cut at the window's edge");
            if (!c.text.isEmpty() && c.kind != "list" && c.kind != "entry" && needed_width(c) > r.width())
                fault(c, "caption needs " + std::to_string(needed_width(c)) + " pixels, has " +
                             std::to_string(r.width()));
            if (c.list) columns(c);
            for (const Control& d : controls)
                if (d.number > c.number && !d.hidden && d.widget) overlap(c, d);
        }
    }

    void overlap(const Control& a, const Control& b) {
        if (a.kind == "line" || b.kind == "line" || a.kind == "box" || b.kind == "box") return;
        Ink ia = ink(a), ib = ink(b);
        if (is_container(a.kind) != is_container(b.kind)) {
            const Control& box = is_container(a.kind) ? a : b;
            const Control& inside = is_container(a.kind) ? b : a;
            QRect frame = box.widget->geometry(), drawn = bounds(ink(inside));
            if (!frame.contains(inside.widget->pos())) return;  // not inside it at all
            if (!frame.adjusted(1, 1, -1, -1).contains(drawn))
                fault(inside,
                      "sticks out of " + to_latin1(box.use) + " " + text(drawn) + " in " + text(frame));
            else if (collide(ia, ib))
                fault(inside, "covers the caption of " + to_latin1(box.use));
            return;
        }
        if (collide(ia, ib))
            fault(a, "runs into " + to_latin1(b.use) + " " + text(bounds(ia)) + " " + text(bounds(ib)));
    }

    void columns(const Control& c) {
        QFontMetricsF fm(c.list->view()->font());
        QFontMetricsF header_fm(c.list->view()->horizontalHeader()->font());
        if (header_fm.height() > fm.height()) fault(c, "headers drawn larger than the rows");
        int i = 0;
        for (const ListBox::ColumnRoom& col : c.list->column_rooms()) {
            ++i;
            if (header_fm.horizontalAdvance(col.header) > col.header_room)
                fault(c, "column " + std::to_string(i) + " cuts its header '" + to_latin1(col.header) + "'");
            if (!col.picture) continue;
            QString widest;
            if (!col.picture->is_string())
                widest = widest_value(*col.picture, fm);
            else if (c.queue && std::size_t(i) <= c.queue->fields().size())
                widest = samples.widest_code(c.queue->fields()[std::size_t(i - 1)].name, fm);
            if (widest.isEmpty()) continue;
            if (fm.horizontalAdvance(widest) > col.value_room)
                fault(c,
                      "column " + std::to_string(i) + " cuts its widest value '" + to_latin1(widest) + "'");
        }
    }
};

// A window its procedure fits to what it offers is checked as the procedure shows it, offering
// everything, and the browse as it shows the sample customers; every other window as its
// definition opens it.
struct ShownBy {
    const char* structure;
    void (*show)();
};
const ShownBy fitted_by_their_procedure[] = {
    {"ASKMATCHTYPE_$WINDOW", [] { ASKMATCHTYPE_(0, 0); }},
    {"BROWSECUSTOMERS$BROWSEWINDOW", [] { BROWSECUSTOMERS(); }},  // its list bound to its rows
};

void show(const Structure& s) {
    for (const ShownBy& p : fitted_by_their_procedure)
        if (s.name == p.structure) return p.show();
    Window window = Window::load(s.module, s.name);
    window.open();
    while (window.accept()) {
    }
}

TEST(FitTest, EveryTextOfEveryWindowDefinitionFitsItsPlace) {
    test::Driver driver;
    driver.hold_timers();  // the windows are only looked at
    InitModuleData();
    std::vector<Structure> windows = compiled_windows();
    // The program's own modules and the tag library's are among them.
    auto has = [&](const std::string& module) {
        return std::any_of(windows.begin(), windows.end(),
                           [&](const Structure& s) { return s.module == module; });
    };
    ASSERT_TRUE(has("TEST$test005") && has("TEST$v_qbe") && has("V_TAGLIB$v_tagptr"));
    SampleCustomers samples;
    std::vector<std::string> faults;
    for (const Structure& s : windows) {
        ThreadId t = driver.start([&] { show(s); });
        Window::Impl* w = driver.window(t);
        ASSERT_TRUE(w) << s.name;
        Checker checker{w, s.module + "/" + s.name, samples, {}};
        checker.check();
        faults.insert(faults.end(), checker.faults.begin(), checker.faults.end());
        driver.close(t);
        EXPECT_TRUE(driver.finished(t)) << s.name;
    }
    std::string all;
    for (const std::string& f : faults) all += f + "\n";
    EXPECT_TRUE(faults.empty()) << all;
}

TEST(FitTest, TheAboutBoxShowsExactlyItsDefinedTextsAndNoTitle) {
    test::Driver driver;
    InitModuleData();
    ThreadId t = driver.start([] { ABOUT(); });
    Window::Impl* about = driver.window(t);
    ASSERT_TRUE(about);
    EXPECT_EQ(driver.client(about)->windowTitle(), "");
    EXPECT_FALSE(driver.client(about)->windowFlags() & Qt::WindowTitleHint);
    QFile f(":/TEST/test005.json");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QJsonArray controls =
        QJsonDocument::fromJson(f.readAll())["structures"]["ABOUT$WINDOW"]["controls"].toArray();
    for (int n = 1; n <= controls.size(); ++n) {
        QString text = controls[n - 1].toObject()["text"].toString();
        if (!text.isEmpty()) {
            EXPECT_EQ(driver.text(t, n), to_latin1(text)) << n;
        }
    }
    driver.click(t, ABOUT_WINDOW::OK);
    EXPECT_TRUE(driver.finished(t));
}

}  // namespace
