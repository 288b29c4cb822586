// Reports from definitions: loading the bands and their controls, laying the bands out page by
// page, and drawing each control into the page image in thousandths of an inch.
#include "runtime/report/report.h"

#include <QFontMetricsF>
#include <QJsonArray>
#include <QPrinter>

#include <optional>
#include <vector>

#include "runtime/core/definitions.h"
#include "runtime/core/picture.h"
#include "runtime/core/program.h"
#include "runtime/core/queue.h"
#include "runtime/file/file.h"
#include "runtime/report/pages.h"
#include "runtime/report/paper.h"

namespace rt {

namespace {

enum class Item { String, Line, Box, Check };

struct ItemName {
    const char* name;
    Item kind;
};
constexpr ItemName item_names[] = {
    {"string", Item::String}, {"line", Item::Line}, {"box", Item::Box}, {"check", Item::Check}};

constexpr int line_width = 10;  // a thin line: a hundredth of an inch
constexpr int check_side = 110;
constexpr int check_gap = 60;
constexpr QSize letter(8500, 11000);
constexpr std::size_t page_name_size = 80;  // the page names of a run's own queue, as programs keep them

struct Element {
    int number = 0;
    Item kind = Item::String;
    QString use;
    std::string text;  // Latin-1, as pages keep their texts
    std::optional<Picture> picture;
    Var var;
    QRect at;  // in its band; width or height 0 means the content's own size
    QFont font;
    QColor color = Qt::black;
    std::optional<QColor> fill;
    // What drawing it needs, known once it is loaded.
    QPen pen, stroke;  // its text's, its lines'
    int text_height = 0, blank = 0;

    void measure() {
        QFontMetricsF fm(font);
        text_height = qCeil(fm.height());
        blank = qRound(fm.horizontalAdvance(' '));
        pen = QPen(color);
        stroke = QPen(color, line_width, Qt::SolidLine, kind == Item::Line ? Qt::FlatCap : Qt::SquareCap);
    }
};

struct Band {
    int number = 0;
    QString kind, use;  // kind: "header", "detail" or "footer"
    QRect at;           // header and footer on the page; a detail band's x in the print area
    std::vector<Element> controls;
};

// Report fonts are sized in the page's unit, so that a page draws alike on every device.
QFont page_font(const QJsonObject& j, const QFont& base) {
    QFont f = font_of(j, base);
    f.setPixelSize(qRound(f.pointSizeF() * 1000 / 72));
    return f;
}

QFont report_base_font() {
    QFont f;
    f.setFamilies({"Arial", "Liberation Sans", "DejaVu Sans"});
    f.setPointSize(10);
    return f;
}

// What a text or field shows, and on which side of its place.
struct Shown {
    std::string_view text;
    Qt::Alignment align = Qt::AlignLeft;
};

// A field's text through its picture, without the blanks around it; `room` keeps the characters.
Shown shown(const Element& c, std::string& room) {
    if (!c.var) return {c.text};
    room = c.picture ? c.picture->format(c.var) : get_text(c.var);
    std::string_view text = clip(room);
    if (!c.picture || c.picture->is_string()) return {text};
    auto first = text.find_first_not_of(' ');
    text = first == std::string_view::npos ? std::string_view() : text.substr(first);
    return {text, c.picture->kind() == Picture::Kind::Number ? Qt::AlignRight : Qt::AlignLeft};
}

void draw_string(PageImage& p, const Element& c, QRect at) {
    std::string room;
    Shown s = shown(c, room);
    if (at.height() == 0) at.setHeight(c.text_height);
    // A number ends a blank short of its place's right edge, clear of the field after it.
    if (s.align & Qt::AlignRight) at.setWidth(at.width() - c.blank);
    if (!s.text.empty()) p.text(at, int(s.align | Qt::AlignTop | Qt::TextDontClip), c.font, c.pen, s.text);
}

void draw_check(PageImage& p, const Element& c, QRect at) {
    if (at.height() == 0) at.setHeight(check_side);
    QRect box(at.x(), at.y() + (at.height() - check_side) / 2, check_side, check_side);
    p.rect(box, c.stroke, Qt::NoBrush);
    if (c.var && get_scaled(c.var) != 0) {
        QRect in = box.adjusted(25, 25, -25, -25);
        p.line(in.topLeft(), in.bottomRight(), c.stroke);
        p.line(in.bottomLeft(), in.topRight(), c.stroke);
    }
    QRect text(box.right() + check_gap, at.y(), std::max(0, at.right() - box.right() - check_gap),
               at.height());
    p.text(text, int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip), c.font, c.pen, c.text);
}

void draw_control(PageImage& p, const Element& c, QPoint origin) {
    QRect at = c.at.translated(origin);
    switch (c.kind) {
        case Item::String:
            draw_string(p, c, at);
            break;
        case Item::Line:
            p.line(at.topLeft(), at.topLeft() + QPoint(c.at.width(), c.at.height()), c.stroke);
            break;
        case Item::Box:
            p.rect(at, c.stroke, c.fill ? QBrush(*c.fill) : QBrush(Qt::NoBrush));
            break;
        case Item::Check:
            draw_check(p, c, at);
            break;
    }
}

}  // namespace

struct Report::Impl {
    QString where;
    QRect area;            // where detail bands go
    QSize paper = letter;  // the paper the definition lays the bands out on
    // What a run prints on, and the sheet it draws: the print area and the footer move with what the
    // sheet has more (or less) than the defined paper, from the top left.
    QPageLayout layout;
    QSize sheet;
    std::vector<Band> bands;

    bool opened = false;
    Queue* queue = nullptr;
    // Without a queue from the program, the run keeps its pages in one of its own and prints them
    // when it closes.
    struct OwnRow {
        char file[page_name_size];
    } own_row{};
    std::unique_ptr<Queue> own;
    std::unique_ptr<PageWriter> writer;
    int cursor = 0;  // where the next detail band goes on the page

    const Band* band(int number) const {
        for (const Band& b : bands)
            if (b.number == number) return &b;
        return nullptr;
    }
    const Band* unnamed_band(QStringView kind) const {  // the page header or footer
        for (const Band& b : bands)
            if (b.use.isEmpty() && b.kind == kind) return &b;
        return nullptr;
    }

    void draw(PageImage& p, const Band& b, QPoint origin) const {
        for (const Element& c : b.controls) draw_control(p, c, origin);
    }

    // The paper chosen now, for the run that begins.
    void lay_out(Queue& pages) {
        layout = report_layout(paper);
        sheet = report_sheet(layout, area);
        writer = std::make_unique<PageWriter>(pages, sheet);
    }
    int grown() const { return sheet.height() - paper.height(); }

    // The page being printed; a new one begins with the page header.
    PageImage& page() {
        if (!writer) {
            own = std::make_unique<Queue>(&own_row, sizeof own_row,
                                          std::vector<Field>{{"FILE", Type::String, 0, page_name_size}});
            queue = own.get();
            lay_out(*queue);
        }
        bool fresh = !writer->page_open();
        PageImage& p = writer->page();
        if (fresh) {
            cursor = area.y();
            if (const Band* header = unnamed_band(u"header")) draw(p, *header, header->at.topLeft());
        }
        return p;
    }

    bool finish() {
        if (!writer || !writer->page_open()) return true;
        if (const Band* footer = unnamed_band(u"footer"))
            draw(writer->page(), *footer, footer->at.topLeft() + QPoint(0, grown()));
        if (writer->finish_page()) return true;
        return err::reword("A page of the report cannot be written: " + error_text());
    }
};

Report::Report() = default;
Report::Report(Report&&) noexcept = default;
Report& Report::operator=(Report&& o) noexcept {
    if (this != &o) {
        if (impl_) close();
        impl_ = std::move(o.impl_);
    }
    return *this;
}
Report::~Report() {
    if (impl_) close();
}

Report Report::load(std::string_view module_id, std::string_view structure_name,
                    std::initializer_list<Bind> binds) {
    ensure_started();
    QString module = QString::fromLatin1(module_id.data(), qsizetype(module_id.size()));
    QString structure = QString::fromLatin1(structure_name.data(), qsizetype(structure_name.size()));
    QJsonObject def = module_document(module)["structures"].toObject()[structure].toObject();
    if (def["kind"].toString() != "report")
        qFatal("module %s has no report %s", qPrintable(module), qPrintable(structure));

    Report r;
    r.impl_ = std::make_unique<Impl>();
    Impl& i = *r.impl_;
    i.where = module + "/" + structure;
    i.area = place_of(def["at"]);
    if (QRect paper = place_of(def["paper"]); paper.x() > 0 && paper.y() > 0)
        i.paper = QSize(paper.x(), paper.y());
    QFont base = page_font(def["font"].toObject(), report_base_font());
    int number = 0;
    for (const QJsonValue& bv : def["bands"].toArray()) {
        QJsonObject bj = bv.toObject();
        Band band{0, bj["kind"].toString(), bj["use"].toString(), place_of(bj["at"]), {}};
        if (!band.use.isEmpty()) band.number = ++number;
        for (const QJsonValue& cv : bj["controls"].toArray()) {
            QJsonObject j = cv.toObject();
            Element c;
            bool known = false;
            for (const ItemName& n : item_names)
                if (j["kind"].toString() == QLatin1String(n.name)) {
                    c.kind = n.kind;
                    known = true;
                }
            if (!known)
                qFatal("report %s: unknown control kind '%s'", qPrintable(i.where),
                       qPrintable(j["kind"].toString()));
            c.use = j["use"].toString();
            if (!c.use.isEmpty()) c.number = ++number;
            c.text = to_latin1(j["text"].toString());
            c.at = place_of(j["at"]);
            c.font = j.contains("font") ? page_font(j["font"].toObject(), base) : base;
            if (j["font"].toObject().contains("color")) c.color = color_of(j["font"].toObject()["color"]);
            if (j.contains("fill")) c.fill = color_of(j["fill"]);
            QString pic = j["picture"].toString();
            if (!pic.isEmpty()) {
                c.picture = Picture::parse(pic.toStdString());
                if (!c.picture) qFatal("report %s: bad picture '%s'", qPrintable(i.where), qPrintable(pic));
            }
            if (const Bind* b = bound(binds, c.use)) c.var = b->var;
            c.measure();
            band.controls.push_back(std::move(c));
        }
        i.bands.push_back(std::move(band));
    }
    return r;
}

void Report::open() {
    impl_->opened = true;
}

void Report::close() {
    Impl& i = *impl_;
    if (!i.opened) return;
    i.opened = false;
    if (i.own && i.finish() && i.own->count() > 0) {
        printer().setPageLayout(i.layout);
        rt::print_pages(*i.own, printer());
    }
    i.writer.reset();
    if (i.own) i.own->free();
    i.own.reset();
    i.queue = nullptr;
}

bool Report::is_open() const {
    return impl_ && impl_->opened;
}

void Report::preview(Queue& pages) {
    Impl& i = *impl_;
    i.queue = &pages;
    i.lay_out(pages);
}

int Report::number(std::string_view use) const {
    QLatin1String name(use.data(), qsizetype(use.size()));
    for (const Band& b : impl_->bands) {
        if (b.use == name) return b.number;
        for (const Element& c : b.controls)
            if (c.use == name) return c.number;
    }
    return 0;
}

bool Report::print(int band) {
    Impl& i = *impl_;
    const Band* b = i.band(band);
    if (!b) qFatal("report %s has no band %d", qPrintable(i.where), band);
    if (!i.opened) return false;
    if (b->kind != "detail") {
        i.draw(i.page(), *b, b->at.topLeft());
        return err::ok();
    }
    int bottom = i.area.y() + i.area.height() + i.grown();
    if (i.writer && i.writer->page_open() && i.cursor > i.area.y() && i.cursor + b->at.height() > bottom &&
        !i.finish())
        return false;
    PageImage& p = i.page();  // a new page moves the cursor to its top
    i.draw(p, *b, QPoint(i.area.x() + b->at.x(), i.cursor));
    i.cursor += b->at.height();
    return err::ok();
}

bool Report::end_page() {
    return impl_->finish() && err::ok();
}

// While the dialog is open other threads run and set the error state: a cancel clears it after.
bool Report::print_pages() {
    Impl& i = *impl_;
    err::ok();
    if (!i.queue || i.queue->count() == 0) return false;
    printer().setPageLayout(i.layout);  // the dialog offers the paper the pages were laid out for
    if (!choose_printer()) {
        err::ok();
        return false;
    }
    return rt::print_pages(*i.queue, printer());
}

int Report::pages() const {
    return impl_->writer ? impl_->writer->pages() : 0;
}

QPageLayout Report::layout() const {
    return impl_->layout;
}

}  // namespace rt
