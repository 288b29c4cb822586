// A page image in the runtime's own compact form: the page's drawing commands (texts, lines,
// rectangles) in thousandths of an inch, with each font, pen and brush it uses kept once and named
// by its number. A report records its pages so, a page is saved as one file and read back only
// when it is shown, printed or written into a PDF file; playing it draws the same commands on any
// painter, so that the screen, the printer and a PDF file get the same texts at the same places.
#pragma once

#include <QBrush>
#include <QFont>
#include <QPen>
#include <QRect>
#include <QSize>

#include <string>
#include <string_view>
#include <vector>

class QPainter;

namespace rt {

class PageImage {
  public:
    PageImage() = default;  // null: no page
    explicit PageImage(QSize sheet) : sheet_(sheet) {}

    bool is_null() const { return sheet_.isEmpty(); }
    QSize sheet() const { return sheet_; }  // the paper the page is drawn on, from (0, 0)

    // Drawing: the font, pen and brush as given, a text in Latin-1 in the pen's colour.
    void text(const QRect& at, int flags, const QFont& font, const QPen& pen, std::string_view latin1);
    void line(QPoint from, QPoint to, const QPen& pen);
    void rect(const QRect& at, const QPen& pen, const QBrush& brush);

    // The page as its file holds it, and back; a file that is not a whole page gives a null page.
    std::string bytes() const;
    static PageImage from_bytes(std::string_view bytes);

    // Draws the page in the painter's coordinates, a unit to a thousandth of an inch.
    void play(QPainter& painter) const;

  private:
    template <class T>
    void use(std::vector<T>& styles, const T& style, char op, int& current);
    // Decodes the commands one by one for `visit`; false when they are not whole.
    template <class Visit>
    bool decode(Visit&& visit) const;

    QSize sheet_;
    std::vector<QFont> fonts_;
    std::vector<QPen> pens_;
    std::vector<QBrush> brushes_;
    int font_ = -1, pen_ = -1, brush_ = -1;  // the styles in force at the end of the commands
    std::string ops_;
};

}  // namespace rt
