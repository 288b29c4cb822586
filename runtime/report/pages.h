// Page images of report runs, and printing them. A page is a page image (page_image.h) drawn in
// thousandths of an inch, kept as a file in a folder of its run's own; a queue of the program lists
// the pages' file names. The preview shows them, printing replays them on the printer the user
// chose in the system's print dialog, which can also write a PDF file.
#pragma once

#include <QSize>
#include <QString>

#include <memory>
#include <string>

#include "runtime/report/page_image.h"

class QPageLayout;
class QPagedPaintDevice;
class QPainter;
class QPrinter;
class QRectF;
class QWidget;

namespace rt {

class OutputFile;
class Queue;

// The queue's rows and row buffer follow the running window thread, as the files' record buffers
// do: each thread sees its own, and a new thread starts with an empty queue and a blank buffer.
// A page queue kept so lets two reports run at once without their pages meeting. The queue must
// live as long as the process: a program's global.
void follow_thread(Queue& q);

// Records the pages of one report run. The pages' folder (page_folder.h) is made by the writer
// and held by the queue: it goes, with every page in it, when the queue is freed (and the writer
// has gone), or when the program ends.
// Each finished page is appended to the queue, its file name in the row's first field; the folder
// lies in the temporary folder ($TMPDIR, else /tmp), and the names reach it through the process's
// own handle of it, so that they are short however long the temporary folder's path is.
class PageWriter {
  public:
    PageWriter(Queue& pages, QSize paper);  // paper in thousandths of an inch
    ~PageWriter();
    PageWriter(const PageWriter&) = delete;
    PageWriter& operator=(const PageWriter&) = delete;

    PageImage& page();  // the page being drawn, begun on first use: a white sheet of the paper
    bool page_open() const;
    // Saves the page, every byte of it checked, and lists it; false when it cannot be written, with
    // AccessDenied and why as the error's text: the system's reason ("No space left on device"), no
    // folder, or a queue whose field is too short for the names.
    bool finish_page();
    int pages() const;  // pages finished so far

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The file name in row n of a page queue, leaving the queue's current row and buffer alone.
QString page_file(const Queue& pages, int n);

// A page image read from its file; null when it cannot be read.
PageImage read_page(const QString& file);
// Where a sheet goes inside target: as large as fits with its proportions kept, centred.
QRectF fitted(QSize sheet, const QRectF& target);
// Draws a page there.
void draw_page(QPainter& painter, const PageImage& page, const QRectF& target);

// These set the error state as the file services do, with the words the user is shown as its text.

// Draws pages first to last of the queue on a paged device the painter is painting on, a page
// of the device each, fitted to `paper`. False, with PrintFailed, when a page is gone.
bool draw_pages(QPainter& painter, QPagedPaintDevice& device, const QRectF& paper, const Queue& pages,
                int first, int last);

// Prints the pages of the queue on the printer, each fitted to its paper, all of them or the
// printer's page range. False, with PrintFailed, when the printer cannot start or a page is gone.
// A printer set to print into a PDF file writes it as write_pdf does.
bool print_pages(const Queue& pages, QPrinter& printer);

// Writes pages first to last of the queue as a PDF file into `out`, and commits it when it is
// complete: whole or not at all (output_file.h). Each page is fitted to the layout's paper (its
// margins left out: places on a page are measured from the paper's edges), at `resolution` dots
// per inch. False when the file cannot be written (AccessDenied), a page is gone or the PDF is not
// complete; an old file is then left as it was.
bool write_pdf(const Queue& pages, int first, int last, OutputFile& out, const QPageLayout& layout,
               int resolution);

// The printer every report and the printer set-up share: what the user chose last in either.
QPrinter& printer();

// Asks with the system's print dialog for the printer, on the shared printer, which keeps the
// choice. The calling thread waits for the answer; the others go on. True for Print.
// Yields: other window threads may run.
bool choose_printer();

// The printer set-up: printer, paper and orientation of the shared printer, for every report
// printed afterwards. It does not wait; a second call brings the open one forward.
void open_print_setup(QWidget* parent);

}  // namespace rt
