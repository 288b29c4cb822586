// Reports from definitions: bands and page breaks, what the controls draw, the page images'
// folder and the queue that holds it, a queue that follows its window thread, and fitting a page.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPrinter>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/core/error.h"
#include "runtime/core/program.h"
#include "runtime/core/queue.h"
#include "runtime/core/scheduler.h"
#include "runtime/report/page_image.h"
#include "runtime/report/pages.h"
#include "runtime/report/report.h"
#include "runtime/testdriver.h"
#include "tests/pdf_text.h"
#include "tests/scratch_dir.h"

using namespace rt;
namespace fs = std::filesystem;

namespace {

struct Row {
    Str<80> FILE;
};

// A page drawn fitted on an image of this size, gray around the sheet.
QImage Played(const PageImage& page, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QPainter p(&image);
    draw_page(p, page, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

struct ReportTest : ::testing::Test {
    Row row{};
    Queue pages{&row, sizeof row, {{"FILE", Type::String, 0, 80}}};
    Str<20> name{};
    Decimal<6, 2> amount{};
    uint8_t flag = 0;
    ScratchDir dir;
    test::Driver driver;

    Report Load() {
        return Report::load("RTTEST$windows", "LIST$REPORT",
                            {{"?NAME", var(name)}, {"?AMOUNT", var(amount)}, {"?FLAG", var(flag)}});
    }
    // Prints `rows` detail bands "Row 1" ... into the page queue.
    void PrintRows(Report& r, int rows) {
        for (int i = 1; i <= rows; ++i) {
            name = "Row " + std::to_string(i);
            amount.set(123450 * i);
            flag = i % 2;
            ASSERT_TRUE(r.print(r.number("?DETAIL")));
        }
    }
    std::string PrintedText(const std::string& pdf) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString((dir.path() / pdf).string()));
        EXPECT_TRUE(print_pages(pages, printer)) << error_text();
        return PdfText((dir.path() / pdf).string());
    }
    // The page as a 100-dpi image, sheet for sheet.
    QImage Rendered(int n) { return Played(read_page(page_file(pages, n)), QSize(850, 400)); }
};

TEST_F(ReportTest, DetailBandsFillThePrintAreaAndEachPageHasItsHeaderAndFooter) {
    Report r = Load();
    r.open();
    r.preview(pages);
    PrintRows(r, 9);  // 2000 / 500: four bands to a page
    EXPECT_EQ(r.pages(), 2);
    ASSERT_TRUE(r.end_page());
    EXPECT_TRUE(r.end_page());  // no page begun: nothing more
    EXPECT_EQ(pages.count(), 3);
    std::string text = PrintedText("list.pdf");
    std::vector<std::string> sheets;
    for (std::size_t at = 0, ff; (ff = text.find('\f', at)) != std::string::npos; at = ff + 1)
        sheets.push_back(text.substr(at, ff - at));
    ASSERT_EQ(sheets.size(), 3u);
    const char* first[] = {"Row 1", "Row 5", "Row 9"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NE(sheets[i].find("Probe Report"), std::string::npos) << i;
        EXPECT_NE(sheets[i].find("End of page"), std::string::npos) << i;
        EXPECT_NE(sheets[i].find(first[i]), std::string::npos) << i;
    }
    EXPECT_EQ(sheets[0].find("Row 5"), std::string::npos);
    EXPECT_NE(sheets[0].find("$4,938.00"), std::string::npos);  // the amount through its picture
}

TEST_F(ReportTest, BoxesAreFilledAndCheckBoxesShowTheirVariable) {
    Report r = Load();
    r.open();
    r.preview(pages);
    PrintRows(r, 2);  // row 1 flagged, row 2 not
    ASSERT_TRUE(r.end_page());
    QImage page = Rendered(1);
    auto gray = [&](int x, int y) { return qGray(page.pixel(x, y)); };
    // The box of each band, at (500 + 5500, 1000 + band * 500) to 500 x 300 further.
    EXPECT_LT(gray(625, 115), 60);
    EXPECT_LT(gray(625, 165), 60);
    // The check box's square is 0.11 inch at x 4500, in the middle of the band's 0.3 inch; its
    // centre is crossed only when the variable is set.
    EXPECT_LT(gray(455, 115), 160);
    EXPECT_GT(gray(455, 165), 200);
    EXPECT_EQ(page.pixel(800, 300), QColor(Qt::white).rgb());  // the sheet itself is white
}

TEST_F(ReportTest, ThePagesFolderLastsAsLongAsTheQueueHoldsIt) {
    fs::path folder;
    {
        Report r = Load();
        r.open();
        r.preview(pages);
        PrintRows(r, 5);
        r.end_page();
        folder = fs::canonical(fs::path(page_file(pages, 1).toStdString()).parent_path());
        EXPECT_TRUE(fs::exists(folder / "page000001.vqp") && fs::exists(folder / "page000002.vqp"));
    }
    // The report has gone; its pages stay while the queue lists them.
    ASSERT_TRUE(fs::exists(page_file(pages, 2).toStdString()));
    pages.free();
    EXPECT_FALSE(fs::exists(folder));
}

// Page names fit the queue's 80 characters wherever the temporary folder is and whatever the
// program is called: the pages go into the temporary folder itself, even one whose path leaves no
// room for a page's whole path within the system's limit.
TEST_F(ReportTest, PagesGoIntoTheTemporaryFolderWhateverTheLengthOfItsPath) {
    fs::path deep = dir.path();
    while (deep.string().size() < 4080 - 201) deep /= std::string(200, 'd');
    deep /= std::string(4080 - deep.string().size() - 1, 'e');
    struct Case {
        const char* what;
        fs::path tmpdir;
        std::string program;
    };
    const Case cases[] = {
        {"a short temporary folder", dir.path() / "t", ""},
        {"one of 70 characters more", dir.path() / std::string(70, 'd'), ""},
        {"one whose pages' paths are longer than the system takes", deep, ""},
        {"a program of a long name", dir.path() / "t", std::string(70, 'P')},
    };
    ASSERT_EQ(deep.string().size(), 4080u);
    const char* old_tmp = std::getenv("TMPDIR");
    std::string saved_tmp = old_tmp ? old_tmp : "";
    ProgramInfo saved_program = program();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(c.tmpdir);
        setenv("TMPDIR", c.tmpdir.c_str(), 1);
        set_program({c.program, saved_program.help});
        {
            Report r = Load();
            r.open();
            r.preview(pages);
            PrintRows(r, 5);
            ASSERT_TRUE(r.end_page()) << error_text();
        }
        ASSERT_EQ(pages.count(), 2);
        std::vector<fs::path> folders;
        for (const auto& e : fs::directory_iterator(c.tmpdir)) folders.push_back(e.path());
        ASSERT_EQ(folders.size(), 1u);
        std::string prefix = (c.program.empty() ? "runtime" : c.program) + "-pages-";
        EXPECT_TRUE(folders[0].filename().string().starts_with(prefix)) << folders[0];
        for (int n = 1; n <= 2; ++n) EXPECT_FALSE(read_page(page_file(pages, n)).is_null()) << n;
        std::string text = PrintedText("deep.pdf");
        EXPECT_NE(text.find("Row 5"), std::string::npos);
        pages.free();
        EXPECT_TRUE(fs::is_empty(c.tmpdir));
    }
    set_program(saved_program);
    if (old_tmp)
        setenv("TMPDIR", saved_tmp.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

// A run takes back the page folders of its program and user whose process is gone (their lock is
// free), and leaves a live one's, an older version's without a lock, another program's and
// another user's alone.
TEST_F(ReportTest, ARunTakesBackThePageFoldersOfItsProgramWhoseProcessIsGone) {
    fs::path tmp = dir.path() / "tmp";
    struct Folder {
        const char* name;
        bool lock;
        bool kept;
    };
    const Folder folders[] = {
        {"PROBE-pages-dead01", true, false}, {"PROBE-pages-live01", true, true},
        {"PROBE-pages-old001", false, true}, {"OTHER-pages-dead01", true, true},
        {"PROBE-pages-them01", true, true},
    };
    for (const Folder& f : folders) {
        fs::create_directories(tmp / f.name);
        std::ofstream(tmp / f.name / "page000001.vqp") << "a page";
        if (f.lock) std::ofstream(tmp / f.name / "lock");
    }
    int live = open((tmp / "PROBE-pages-live01" / "lock").c_str(), O_RDONLY);
    ASSERT_EQ(flock(live, LOCK_EX), 0);
    bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown((tmp / "PROBE-pages-them01").c_str(), 65534, 65534), 0);
    }
    ProgramInfo saved_program = program();
    set_program({"PROBE", saved_program.help});
    const char* old_tmp = std::getenv("TMPDIR");
    std::string saved_tmp = old_tmp ? old_tmp : "";
    setenv("TMPDIR", tmp.c_str(), 1);
    {
        Report r = Load();
        r.open();
        r.preview(pages);
        PrintRows(r, 1);
        r.end_page();
    }
    for (const Folder& f : folders) {
        if (root || std::string(f.name) != "PROBE-pages-them01") {
            EXPECT_EQ(fs::exists(tmp / f.name), f.kept) << f.name;
        }
    }
    pages.free();
    set_program(saved_program);
    close(live);
    if (old_tmp)
        setenv("TMPDIR", saved_tmp.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

TEST_F(ReportTest, AReportWithoutAQueuePrintsItsPagesWhenItCloses) {
    printer().setOutputFormat(QPrinter::PdfFormat);
    printer().setOutputFileName(QString::fromStdString((dir.path() / "closed.pdf").string()));
    Report r = Load();
    r.open();
    PrintRows(r, 6);
    EXPECT_FALSE(fs::exists(dir.path() / "closed.pdf"));
    r.close();
    EXPECT_EQ(PdfInfoOf((dir.path() / "closed.pdf").string()).pages, 2);
    EXPECT_NE(PdfText((dir.path() / "closed.pdf").string()).find("Row 6"), std::string::npos);
}

// Reports and printing leave their outcome in the error state, as the file services do: what
// failed and why in error_text(), and no error after a success or a cancelled print dialog, even
// when another window thread failed while the dialog was open.
TEST_F(ReportTest, PrintingLeavesItsOutcomeInTheErrorState) {
    Report r = Load();
    r.open();
    r.preview(pages);
    PrintRows(r, 6);
    ASSERT_TRUE(r.end_page());
    ASSERT_EQ(pages.count(), 2);
    QPrinter to_pdf(QPrinter::HighResolution);
    to_pdf.setOutputFormat(QPrinter::PdfFormat);
    to_pdf.setOutputFileName(QString::fromStdString((dir.path() / "pages.pdf").string()));

    set_error(NoRecord);
    EXPECT_TRUE(print_pages(pages, to_pdf));
    EXPECT_EQ(error_code(), NoError) << error_text();

    fs::remove(page_file(pages, 2).toStdString());
    EXPECT_FALSE(print_pages(pages, to_pdf));
    EXPECT_EQ(error_code(), PrintFailed);
    EXPECT_EQ(error_text(), "Page 2 cannot be read");

    bool printed = true;
    ThreadId t = driver.start([&] { printed = r.print_pages(); });
    ASSERT_TRUE(driver.printer_dialog());
    set_error(NoRecord);  // another window thread's read meanwhile
    driver.answer_print();
    ASSERT_TRUE(driver.finished(t));
    EXPECT_FALSE(printed);
    EXPECT_EQ(error_code(), NoError) << error_text();
    r.close();
}

TEST_F(ReportTest, AFollowedQueueIsEachWindowThreadsOwn) {
    static Row row{};  // a followed queue lives as long as the process
    static Queue pages{&row, sizeof row, {{"FILE", Type::String, 0, 80}}};
    follow_thread(pages);
    auto add = [](const char* file) {
        row.FILE = file;
        pages.append();
    };
    auto files = [] {
        std::string all;
        for (int n = 1; n <= pages.count(); ++n) all += page_file(pages, n).toStdString() + ";";
        return all;
    };
    add("main");
    std::string seen_a, seen_b, a_later;
    bool go_on = false;
    ThreadId a = start(
        [&] {
            seen_a = files() + "|" + std::string(row.FILE.clipped());
            add("a");
            while (!go_on) sched::park();
            a_later = files();
        },
        0);
    driver.settle();
    ThreadId b = start(
        [&] {
            seen_b = files();
            add("b1");
            add("b2");
        },
        0);
    driver.settle();
    EXPECT_EQ(seen_a, "|");  // a new thread starts empty, its row buffer blank
    EXPECT_EQ(seen_b, "");
    EXPECT_EQ(files(), "main;");
    EXPECT_EQ(std::string(row.FILE.clipped()), "main");
    go_on = true;
    sched::wake(a);
    driver.run_until([&] { return driver.finished(a) && driver.finished(b); });
    EXPECT_EQ(a_later, "a;");
    EXPECT_EQ(files(), "main;");
}

// A page image played after its trip through its file draws what was recorded, pixel for pixel;
// its styles are kept once, so that each further text costs only its own command; and what is
// not a whole page reads as no page.
struct PageImageTest : ::testing::Test {
    test::Driver driver;
    QFont font = [] {
        QFont f("DejaVu Sans");
        f.setPixelSize(139);
        return f;
    }();
    QPen pen{Qt::darkBlue}, stroke{Qt::black, 10};

    PageImage Page(int texts) {
        PageImage page(QSize(8500, 11000));
        page.rect(QRect(500, 500, 7000, 300), stroke, QBrush(Qt::lightGray));
        for (int i = 0; i < texts; ++i) {
            std::string text = "Row " + std::to_string(i) + " \xe9t\xe9";
            page.text(QRect(1000, 1000 + 200 * i, 3000, 150), Qt::AlignLeft | Qt::TextDontClip, font, pen,
                      text);
            page.line(QPoint(1000, 1180 + 200 * i), QPoint(7000, 1180 + 200 * i), stroke);
        }
        return page;
    }
    static QImage Played(const PageImage& page) { return ::Played(page, QSize(425, 550)); }
};

TEST_F(PageImageTest, ItsFileGivesBackTheSamePage) {
    PageImage page = Page(40);
    std::string bytes = page.bytes();
    PageImage back = PageImage::from_bytes(bytes);
    ASSERT_FALSE(back.is_null());
    EXPECT_EQ(back.sheet(), QSize(8500, 11000));
    QImage drawn = Played(page);
    EXPECT_EQ(Played(back), drawn);
    EXPECT_NE(drawn, Played(Page(39)));  // the picture shows what was drawn
    EXPECT_EQ(back.bytes(), bytes);
}

TEST_F(PageImageTest, EachTextCostsOnlyItsCommand) {
    std::size_t ten = Page(10).bytes().size(), hundred = Page(100).bytes().size();
    EXPECT_LT((hundred - ten) / 90, 40u);  // a text of about 12 characters and its line
}

TEST_F(PageImageTest, WhatIsNotAWholePageIsNone) {
    std::string bytes = Page(3).bytes();
    // The first text's commands: font 0, pen 1 (numbers kept doubled, the sign in the low bit).
    std::string bad_style = bytes;
    std::size_t first_text = bad_style.find(std::string("F\0P\2T", 5));
    ASSERT_NE(first_text, std::string::npos);
    bad_style[first_text + 1] = 18;  // font 9, which it does not have
    const std::pair<const char*, std::string> cases[] = {
        {"nothing", ""},
        {"another kind of file", "%PDF-1.4" + bytes.substr(8)},
        {"cut in its header", bytes.substr(0, 10)},
        {"cut in its styles", bytes.substr(0, 40)},
        {"cut in its last command", bytes.substr(0, bytes.size() - 3)},
        {"a style it does not have", bad_style},
        {"a command it does not know", bytes + "Z"},
    };
    for (const auto& [what, file] : cases) EXPECT_TRUE(PageImage::from_bytes(file).is_null()) << what;
}

TEST(PageFit, APageKeepsItsProportionsCentredInItsPlace) {
    test::Driver driver;
    struct Case {
        QRectF target, expected;
    };
    const Case cases[] = {
        {{0, 0, 85, 110}, {0, 0, 85, 110}},
        {{0, 0, 170, 110}, {42.5, 0, 85, 110}},  // wider: centred across
        {{10, 20, 85, 220}, {10, 75, 85, 110}},  // taller: centred down
    };
    for (const Case& c : cases) {
        QRectF r = fitted(QSize(8500, 11000), c.target);
        EXPECT_NEAR(r.x(), c.expected.x(), 0.01);
        EXPECT_NEAR(r.y(), c.expected.y(), 0.01);
        EXPECT_NEAR(r.width(), c.expected.width(), 0.01);
        EXPECT_NEAR(r.height(), c.expected.height(), 0.01);
    }
}

}  // namespace
