// Page images: the page queue that follows its window thread, recording pages into a folder of
// the run's own, drawing and printing them, the print dialog a thread waits on, and the printer
// set-up.
#include "runtime/report/pages.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cstdio>
#include <map>

#include "runtime/core/dialog_wait.h"
#include "runtime/core/program.h"
#include "runtime/core/queue.h"
#include "runtime/core/scheduler.h"
#include "runtime/file/file.h"
#include "runtime/report/output_file.h"
#include "runtime/report/page_folder.h"
#include "runtime/report/paper.h"

namespace rt {

// ---- A queue for each window thread ------------------------------------------------------------

namespace {

// The rows of the threads that are not running. The running thread's rows are in the queue
// itself and it has no entry here.
struct Followed {
    Queue* queue;
    std::map<ThreadId, Queue> rows;
    std::map<ThreadId, std::string> buffers;

    Queue empty() const { return Queue(queue->buffer(), queue->row_size(), queue->fields()); }

    // Parks the rows and the row buffer of the thread that stops and brings back those of the one
    // that starts. The queue object and its buffer stay where they are, so code that refers to
    // them finds the running thread's data.
    void switch_thread(ThreadId from, ThreadId to) {
        // Copied first, because the threads share this one buffer and it is overwritten below.
        std::string buffer(queue->buffer(), queue->row_size());
        Queue parked = empty();
        std::swap(parked, *queue);
        // The rows of a thread that has ended are dropped with parked; storing them could bring
        // back an entry its end hook has already erased.
        if (from == 0 || thread_alive(from)) {
            rows.insert_or_assign(from, std::move(parked));
            buffers[from] = buffer;
        }
        // A thread with parked rows gets them back and leaves no entry here. One without keeps the
        // empty queue swapped in above and gets a cleared buffer.
        if (auto it = rows.find(to); it != rows.end()) {
            std::swap(*queue, it->second);
            rows.erase(it);
            buffers[to].copy(queue->buffer(), queue->row_size());
            buffers.erase(to);
        } else {
            clear_record(queue->buffer(), queue->fields());
        }
    }
};

std::vector<Followed>& followed() {
    static std::vector<Followed>& all = *new std::vector<Followed>;
    return all;
}

}  // namespace

void follow_thread(Queue& q) {
    auto& all = followed();
    for (const Followed& f : all)
        if (f.queue == &q) return;
    // The hooks are set once, by the first queue. They walk the list when they run, so queues
    // added later are covered too. The push_back has to stay after this test.
    if (all.empty()) {
        on_thread_switch([](ThreadId from, ThreadId to) {
            for (Followed& f : followed()) f.switch_thread(from, to);
        });
        on_thread_end([](ThreadId t) {
            for (Followed& f : followed()) {
                f.rows.erase(t);
                f.buffers.erase(t);
            }
        });
    }
    // Only the address is kept, and the entry is not taken out again, so a followed queue has to
    // live as long as threads switch.
    all.push_back({&q, {}, {}});
}

// ---- Recording ---------------------------------------------------------------------------------

namespace {

std::string page_name(int n) {
    char name[24];
    // Six digits at least: 1 gives page000001.vqp, and a seventh digit just makes the name longer.
    // The largest int still fits the 24 bytes.
    std::snprintf(name, sizeof name, "page%06d.vqp", n);
    return name;
}

}  // namespace

struct PageWriter::Impl {
    Queue* pages;
    QSize paper;
    std::shared_ptr<PageFolder> folder;  // none when it could not be made
    std::string problem;                 // why not
    PageImage page;
    bool open = false;
    int finished = 0;

    void make_folder() {
        std::string name = program().name.empty() ? "runtime" : program().name;
        std::string base = QFile::encodeName(QDir::tempPath()).toStdString();
        auto made = std::make_shared<PageFolder>(base, name);
        if (made->valid())
            folder = std::move(made);
        else
            problem = "no folder for its pages can be made in " + base + ": " + made->error();
    }
};

PageWriter::PageWriter(Queue& pages, QSize paper) : impl_(std::make_unique<Impl>()) {
    impl_->pages = &pages;
    impl_->paper = paper;
    impl_->make_folder();
    // The folder is removed with its last owner, and the queue's rows name files in it, so the
    // queue is handed the folder too and not just the writer.
    if (impl_->folder) pages.hold(impl_->folder);
}

PageWriter::~PageWriter() = default;

// The first call after a finished page starts a blank sheet; further calls return that same page
// until finish_page().
PageImage& PageWriter::page() {
    Impl& i = *impl_;
    if (!i.open) {
        i.page = PageImage(i.paper);
        i.open = true;
    }
    return i.page;
}

bool PageWriter::page_open() const {
    return impl_->open;
}

bool PageWriter::finish_page() {
    Impl& i = *impl_;
    if (!i.open) return true;
    // Cleared before anything can fail, so a page that could not be saved is given up and the next
    // page() starts afresh.
    i.open = false;
    if (!i.folder) return err::fail(AccessDenied, i.problem);
    // The count goes up only after a success, so the number of a failed page is used again. Its
    // name is free, since PageFolder::write() leaves no file behind when it fails.
    std::string page = page_name(i.finished + 1);
    std::string file = i.folder->path() + "/" + page;
    const Field& f = i.pages->fields().front();
    // As an example, /proc/self/fd/9/page000001.vqp takes 30 characters. The check comes before
    // the write, so that no name is cut short and no file is left without a row.
    if (file.size() > f.size)
        return err::fail(AccessDenied, "page file names no longer fit the page queue's " +
                                           std::to_string(f.size) + " characters");
    std::string bytes = i.page.bytes();
    if (!i.folder->write(page, bytes.data(), bytes.size())) return false;
    clear_record(i.pages->buffer(), i.pages->fields());
    assign(i.pages->buffer() + f.offset, f.size, file);
    i.pages->append();
    ++i.finished;
    return err::ok();
}

int PageWriter::pages() const {
    return impl_->finished;
}

QString page_file(const Queue& pages, int n) {
    const char* row = pages.row(n);
    if (!row) return {};
    const Field& f = pages.fields().front();
    return from_latin1(clip(std::string_view(row + f.offset, f.size)));
}

// ---- Drawing and printing ----------------------------------------------------------------------

PageImage read_page(const QString& file) {
    if (file.isEmpty()) return {};
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return {};
    QByteArray bytes = in.readAll();
    // When reading fails midway, readAll() returns what it got so far, so the error has to be
    // asked for separately.
    if (in.error() != QFileDevice::NoError) return {};
    return PageImage::from_bytes(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

QRectF fitted(QSize sheet, const QRectF& target) {
    if (sheet.isEmpty()) return {};
    // The smaller ratio fits both ways. A 1000 by 2000 sheet in a 300 by 400 target at (0, 0) gets
    // min(0.3, 0.2) = 0.2, so it becomes 200 by 400 at (50, 0).
    double scale = std::min(target.width() / sheet.width(), target.height() / sheet.height());
    QSizeF size = QSizeF(sheet) * scale;
    return QRectF(target.x() + (target.width() - size.width()) / 2,
                  target.y() + (target.height() - size.height()) / 2, size.width(), size.height());
}

void draw_page(QPainter& painter, const PageImage& page, const QRectF& target) {
    QRectF at = fitted(page.sheet(), target);
    if (at.isEmpty()) return;
    double scale = at.width() / page.sheet().width();
    painter.save();
    // Move first, then scale: the other way round the offset would be scaled too.
    painter.translate(at.topLeft());
    painter.scale(scale, scale);
    page.play(painter);
    painter.restore();
}

bool draw_pages(QPainter& painter, QPagedPaintDevice& device, const QRectF& paper, const Queue& pages,
                int first, int last) {
    for (int n = first; n <= last; ++n) {
        // The painter already starts on a page, so a new one is needed only between pages.
        if (n > first) device.newPage();
        PageImage page = read_page(page_file(pages, n));
        if (page.is_null()) return err::fail(PrintFailed, "Page " + std::to_string(n) + " cannot be read");
        draw_page(painter, page, paper);
    }
    return err::ok();
}

bool print_pages(const Queue& pages, QPrinter& printer) {
    int first = 1, last = pages.count();
    // With 10 pages, a range of 8 to 20 prints 8 to 10. A range of 12 to 20 leaves first above
    // last, which prints nothing and counts as success.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = std::max(first, printer.fromPage());
        last = std::min(last, printer.toPage() > 0 ? printer.toPage() : last);
    }
    if (first > last) return err::ok();
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
        OutputFile out(QFile::encodeName(printer.outputFileName()).toStdString());
        return write_pdf(pages, first, last, out, printer.pageLayout(), printer.resolution());
    }
    printer.setFullPage(true);  // places on a page are measured from the paper's edges
    QPainter painter;
    if (!painter.begin(&printer))
        return err::fail(PrintFailed, "Cannot print to " + to_latin1(printer.printerName()));
    QRectF paper = printer.paperRect(QPrinter::DevicePixel);
    bool drawn =
        draw_pages(painter, printer, QRectF(0, 0, paper.width(), paper.height()), pages, first, last);
    // end() stands on the left so that it is called even after drawing has failed.
    return painter.end() && drawn;
}

// ---- Dialogs -----------------------------------------------------------------------------------

QPrinter& printer() {
    // Made on first use and never deleted. The print dialog and the set-up share it, so each
    // starts from what the other chose.
    static QPrinter* p = new QPrinter(QPrinter::HighResolution);
    return *p;
}

bool choose_printer() {
    ensure_started();
    auto* dialog = new QPrintDialog(&printer(), dialog_parent());
    dialog->setOption(QAbstractPrintDialog::PrintPageRange);
    WaitedDialog waited(dialog);
    return waited.wait() == QDialog::Accepted;
}

namespace {

struct Paper {
    const char* name;
    QPageSize::PageSizeId id;
};
constexpr Paper papers[] = {
    {"Letter", QPageSize::Letter}, {"Legal", QPageSize::Legal}, {"Executive", QPageSize::Executive},
    {"A4", QPageSize::A4},         {"A5", QPageSize::A5},       {"B5", QPageSize::B5}};

// Has to stay the last entry of the list: give_to() knows it by its position, not by its text.
const char* const pdf_printer = "Print to File (PDF)";

// The set-up's widgets, filled from the shared printer and the paper chosen before, and written
// back to both on OK: the paper and orientation are kept for the reports of the working folder.
struct Setup {
    QComboBox* printers;
    QComboBox* paper;
    QRadioButton* portrait;
    QRadioButton* landscape;

    void take_from(const QPrinter& p) {
        printers->addItems(QPrinterInfo::availablePrinterNames());
        printers->addItem(pdf_printer);
        // A printer that is no longer listed ends up on the PDF entry, just as PDF output does.
        int at = p.outputFormat() == QPrinter::PdfFormat ? -1 : printers->findText(p.printerName());
        printers->setCurrentIndex(at >= 0 ? at : printers->count() - 1);
        for (const Paper& s : papers) paper->addItem(s.name, int(s.id));
        PaperChoice chosen = chosen_paper().value_or(PaperChoice{});
        int size = paper->findData(int(chosen.size));
        // A size that is not among the papers falls back to the first entry, Letter.
        paper->setCurrentIndex(size >= 0 ? size : 0);
        bool wide = chosen.orientation == QPageLayout::Landscape;
        (wide ? landscape : portrait)->setChecked(true);
    }

    void give_to(QPrinter& p) const {
        if (printers->currentIndex() == printers->count() - 1)
            p.setOutputFormat(QPrinter::PdfFormat);
        else
            p.setPrinterName(printers->currentText());
        PaperChoice chosen{QPageSize::PageSizeId(paper->currentData().toInt()),
                           landscape->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait};
        p.setPageSize(QPageSize(chosen.size));
        p.setPageOrientation(chosen.orientation);
        choose_paper(chosen);
    }
};

}  // namespace

void open_print_setup(QWidget* parent) {
    // Turns null by itself when the dialog is deleted, which OK and Cancel both lead to, so a
    // later call either raises the open dialog or builds a new one.
    static QPointer<QDialog> open;
    if (open) {
        open->raise();
        open->activateWindow();
        return;
    }
    auto* d = new QDialog(parent ? parent : dialog_parent());
    open = d;
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setWindowTitle("Print Setup");
    // This function returns while the dialog is still shown, so the handler for OK shares
    // ownership of the set-up. The widgets themselves belong to the dialog once the layouts are in
    // place.
    auto setup = std::make_shared<Setup>();
    setup->printers = new QComboBox;
    setup->printers->setObjectName("printer");
    setup->paper = new QComboBox;
    setup->paper->setObjectName("paper");
    auto* orientation = new QGroupBox("Orientation");
    setup->portrait = new QRadioButton("P&ortrait");
    setup->portrait->setObjectName("portrait");
    setup->landscape = new QRadioButton("&Landscape");
    setup->landscape->setObjectName("landscape");
    auto* radios = new QHBoxLayout(orientation);
    radios->addWidget(setup->portrait);
    radios->addWidget(setup->landscape);
    auto* form = new QFormLayout;
    form->addRow("&Printer:", setup->printers);
    form->addRow("P&aper:", setup->paper);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    auto* layout = new QVBoxLayout(d);
    layout->addLayout(form);
    layout->addWidget(orientation);
    layout->addWidget(buttons);
    setup->take_from(printer());
    QObject::connect(buttons, &QDialogButtonBox::accepted, d, [d, setup] {
        // Nothing is written back before OK. It happens ahead of accept(), which closes the dialog
        // and so lets its widgets be deleted.
        setup->give_to(printer());
        d->accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, d, &QDialog::reject);
    d->setWindowModality(Qt::NonModal);
    d->show();
    d->raise();
    d->activateWindow();
}

}  // namespace rt
