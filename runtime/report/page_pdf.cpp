// Page images into a PDF file, written through the service for files written for the user, so
// that the file is whole and checked or not there at all.
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

#include "runtime/core/error.h"
#include "runtime/core/values.h"
#include "runtime/report/output_file.h"
#include "runtime/report/pages.h"

namespace rt {

namespace {

// The PDF writer ends a file with its cross-reference table and trailer; a file cut short lacks
// them, and no reader opens it.
bool is_whole_pdf(const std::string& tail) {
    auto eof = tail.rfind("%%EOF");
    return eof != std::string::npos && tail.find_first_not_of("\r\n", eof + 5) == std::string::npos &&
           tail.rfind("startxref", eof) != std::string::npos &&
           tail.rfind("trailer", eof) != std::string::npos;
}

}  // namespace

bool write_pdf(const Queue& pages, int first, int last, OutputFile& out, const QPageLayout& layout,
               int resolution) {
    auto failed = [&] {
        return err::fail(AccessDenied, "Cannot write " + out.target() + ": " + out.error());
    };
    if (!out.ok()) return failed();
    {
        QPdfWriter pdf(out.device());
        pdf.setResolution(resolution);
        pdf.setPageLayout(QPageLayout(layout.pageSize(), layout.orientation(), QMarginsF()));
        QPainter painter;
        if (!painter.begin(&pdf)) {
            out.fail("the PDF writer cannot start");
            return failed();
        }
        bool drawn = draw_pages(painter, pdf, QRectF(0, 0, pdf.width(), pdf.height()), pages, first, last);
        painter.end();
        if (!drawn) return false;
    }
    if (out.ok() && !is_whole_pdf(out.tail(1024))) out.fail("the PDF writer left it incomplete");
    return out.commit() ? err::ok() : failed();
}

}  // namespace rt
