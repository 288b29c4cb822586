// Page images as drawing commands. A file holds a header (a mark, the sheet), the page's styles
// once each (fonts, pens, brushes, as Qt streams them), then the commands: a byte each and their
// numbers as variable-length integers, so that a detail band's dozen texts take a few hundred
// bytes. The styles in force change only when a command needs another one.
#include "runtime/report/page_image.h"

#include <QDataStream>
#include <QIODevice>
#include <QPainter>

#include <cstdint>

namespace rt {

namespace {

constexpr std::string_view mark = "VQPAGE1\n";

enum Op : char { Font = 'F', Pen = 'P', Brush = 'B', Text = 'T', Line = 'L', Rect = 'R' };

void put(std::string& out, int64_t value) {
    // The sign moves to the lowest bit: value >> 63 is all ones for a negative number and flips
    // the other bits. So -3 becomes 5, and 300 becomes 600, which is written as the two bytes D8
    // 04.
    uint64_t v = (uint64_t(value) << 1) ^ uint64_t(value >> 63);  // small of either sign: few bytes
    while (v >= 0x80) {
        // Only the low eight bits survive the cast: seven of the number, and the set top bit that
        // tells the reader more follow.
        out.push_back(char(v | 0x80));
        v >>= 7;
    }
    out.push_back(char(v));
}

// Reads what put() wrote; false past the end or on a number too long.
struct Reader {
    std::string_view in;
    std::size_t at = 0;

    bool get(int64_t& value) {
        uint64_t v = 0;
        // Ten bytes at most, with shifts 0 to 63. Running out of input, or a tenth byte still
        // marked as unfinished, leaves the loop and fails.
        for (int shift = 0; shift < 64 && at < in.size(); shift += 7) {
            auto byte = uint8_t(in[at++]);
            v |= uint64_t(byte & 0x7F) << shift;
            if (byte < 0x80) {
                // Undoes the sign step of put(): 5 gives 2 ^ -1, which is -3.
                value = int64_t(v >> 1) ^ -int64_t(v & 1);
                return true;
            }
        }
        return false;
    }
    bool get(int& value) {
        int64_t v;
        if (!get(v) || v < INT32_MIN || v > INT32_MAX) return false;
        value = int(v);
        return true;
    }
    bool rect(QRect& r) {
        int x, y, w, h;
        if (!get(x) || !get(y) || !get(w) || !get(h)) return false;
        r = QRect(x, y, w, h);
        return true;
    }
    bool text(std::string_view& s) {
        int64_t n;
        // The length is compared with what is left before the position moves, so a huge one cannot
        // overflow it. The view points into the input and holds only while those bytes live.
        if (!get(n) || n < 0 || uint64_t(n) > in.size() - at) return false;
        s = in.substr(at, std::size_t(n));
        at += std::size_t(n);
        return true;
    }
};

void put_rect(std::string& out, const QRect& r) {
    put(out, r.x());
    put(out, r.y());
    put(out, r.width());
    put(out, r.height());
}

}  // namespace

// Writes nothing when the style is already in force; otherwise looks for an equal one, adds it at
// the end if there is none, and writes its number. Fonts A, A, B, A give the numbers 0, 1, 0, with
// nothing for the second A. Numbers are positions in the list, so an entry must not be moved or
// removed once a command names it.
template <class T>
void PageImage::use(std::vector<T>& styles, const T& style, char op, int& current) {
    if (current >= 0 && styles[std::size_t(current)] == style) return;
    int n = 0;
    while (n < int(styles.size()) && !(styles[std::size_t(n)] == style)) ++n;
    if (n == int(styles.size())) styles.push_back(style);
    current = n;
    ops_.push_back(op);
    put(ops_, n);
}

void PageImage::text(const QRect& at, int flags, const QFont& font, const QPen& pen,
                     std::string_view latin1) {
    // Style changes go out before the command byte, because decode() hands everything to the
    // painter in the order written.
    use(fonts_, font, Font, font_);
    use(pens_, pen, Pen, pen_);
    ops_.push_back(Text);
    put_rect(ops_, at);
    put(ops_, flags);
    put(ops_, int64_t(latin1.size()));
    ops_.append(latin1);
}

void PageImage::line(QPoint from, QPoint to, const QPen& pen) {
    use(pens_, pen, Pen, pen_);
    ops_.push_back(Line);
    put(ops_, from.x());
    put(ops_, from.y());
    put(ops_, to.x());
    put(ops_, to.y());
}

void PageImage::rect(const QRect& at, const QPen& pen, const QBrush& brush) {
    use(pens_, pen, Pen, pen_);
    use(brushes_, brush, Brush, brush_);
    ops_.push_back(Rect);
    put_rect(ops_, at);
}

std::string PageImage::bytes() const {
    // The styles are streamed apart first, as their length has to stand in front of them:
    // from_bytes() needs it to find where the commands begin.
    QByteArray styles;
    {
        QDataStream s(&styles, QIODevice::WriteOnly);
        // The stream version is fixed and must match the one in from_bytes(), or the styles would
        // be read with another layout.
        s.setVersion(QDataStream::Qt_6_0);
        s << quint32(fonts_.size());
        for (const QFont& f : fonts_) s << f;
        s << quint32(pens_.size());
        for (const QPen& p : pens_) s << p;
        s << quint32(brushes_.size());
        for (const QBrush& b : brushes_) s << b;
    }
    std::string out(mark);
    put(out, sheet_.width());
    put(out, sheet_.height());
    put(out, styles.size());
    out.append(styles.constData(), std::size_t(styles.size()));
    out += ops_;
    return out;
}

namespace {

template <class T>
bool read_styles(QDataStream& s, std::vector<T>& styles) {
    quint32 n = 0;
    s >> n;
    // Checked before resize(), so that a damaged count cannot ask for a vast amount of memory;
    // 65536 is the largest accepted.
    if (s.status() != QDataStream::Ok || n > 1u << 16) return false;
    styles.resize(n);
    for (T& style : styles) s >> style;
    return s.status() == QDataStream::Ok;
}

}  // namespace

PageImage PageImage::from_bytes(std::string_view bytes) {
    if (!bytes.starts_with(mark)) return {};
    Reader r{bytes, mark.size()};
    int width, height;
    int64_t styles_size;
    if (!r.get(width) || !r.get(height) || !r.get(styles_size) || styles_size < 0 ||
        uint64_t(styles_size) > bytes.size() - r.at)
        return {};
    // The numbers of the styles in force stay -1 in a page read back, so drawing more on it names
    // its styles again first.
    PageImage page(QSize(width, height));
    QByteArray styles = QByteArray::fromRawData(bytes.data() + r.at, qsizetype(styles_size));
    QDataStream s(styles);
    s.setVersion(QDataStream::Qt_6_0);
    if (!read_styles(s, page.fonts_) || !read_styles(s, page.pens_) || !read_styles(s, page.brushes_) ||
        !s.atEnd())
        return {};
    page.ops_ = std::string(bytes.substr(r.at + std::size_t(styles_size)));
    // A trial run with a visitor that does nothing checks the commands here, which is why play()
    // can ignore the result of decode(). A sheet without width or height is refused as well.
    if (page.is_null() || !page.decode([](auto&&...) {})) return {};
    return page;
}

// Calls visit(style) for a change of style, visit(rect, flags, text) for a text, visit(from, to)
// for a line and visit(rect) for a rectangle.
template <class Visit>
bool PageImage::decode(Visit&& visit) const {
    Reader r{ops_};
    auto restyle = [&](const auto& styles) {
        int n;
        if (!r.get(n) || n < 0 || std::size_t(n) >= styles.size()) return false;
        visit(styles[std::size_t(n)]);
        return true;
    };
    while (r.at < ops_.size()) {
        char op = ops_[r.at++];
        int flags;
        QRect at;
        std::string_view text;
        QPoint from, to;
        switch (op) {
            case Font:
                if (!restyle(fonts_)) return false;
                break;
            case Pen:
                if (!restyle(pens_)) return false;
                break;
            case Brush:
                if (!restyle(brushes_)) return false;
                break;
            case Text:
                if (!r.rect(at) || !r.get(flags) || !r.text(text)) return false;
                visit(at, flags, text);
                break;
            case Line:
                if (!r.get(from.rx()) || !r.get(from.ry()) || !r.get(to.rx()) || !r.get(to.ry()))
                    return false;
                visit(from, to);
                break;
            case Rect:
                if (!r.rect(at)) return false;
                visit(at);
                break;
            default:
                // The length of an unknown command is not known either, so there is no way to go
                // on after it.
                return false;
        }
    }
    return true;
}

namespace {

// Plays each command on a painter.
struct Player {
    QPainter& p;
    void operator()(const QFont& f) const { p.setFont(f); }
    void operator()(const QPen& pen) const { p.setPen(pen); }
    void operator()(const QBrush& b) const { p.setBrush(b); }
    void operator()(const QRect& at, int flags, std::string_view text) const {
        p.drawText(at, flags, QString::fromLatin1(text.data(), qsizetype(text.size())));
    }
    void operator()(QPoint from, QPoint to) const { p.drawLine(from, to); }
    void operator()(const QRect& at) const { p.drawRect(at); }
};

}  // namespace

void PageImage::play(QPainter& painter) const {
    // Saving and restoring keeps the page's fonts, pens and brushes out of the caller's later
    // drawing.
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.fillRect(QRect(QPoint(0, 0), sheet_), Qt::white);  // the sheet itself
    decode(Player{painter});
    painter.restore();
}

}  // namespace rt
