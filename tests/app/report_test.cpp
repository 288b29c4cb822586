// The customer report with its progress window, the print preview and printing, driven through
// their real windows; pages checked in the PDF files they are printed into.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/controls.h"
#include "app/kit.h"
#include "app/program.h"
#include "runtime/app.h"
#include "runtime/report/pages.h"
#include "runtime/testdriver.h"
#include "runtime/window/message.h"
#include "runtime/window/page_view.h"
#include "tests/app/customers.h"
#include "tests/pdf_text.h"
#include "tests/scratch_dir.h"
#include "tests/small_disk.h"
#include "v_taglib/tagfiles.h"
#include "v_taglib/v_taglib.h"

using namespace rt;
namespace fs = std::filesystem;

namespace {

using namespace PRINTCUSTOMERS_PROGRESSWINDOW;
using namespace REPORTPREVIEW_PREVIEWWINDOW;

// The last percentage a progress window showed before it went away.
struct LastPercentage : QObject {
    std::string text;
    LastPercentage() { qApp->installEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
        auto* label = qobject_cast<QLabel*>(o);
        if (label && e->type() == QEvent::Hide && label->text().endsWith("% Completed"))
            text = to_latin1(label->text());
        return false;
    }
};

class ReportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Page folders go into the test's own folder, where the test can count them.
        fs::create_directory(dir.path() / "tmp");
        if (const char* t = std::getenv("TMPDIR")) old_tmp = t;
        setenv("TMPDIR", (dir.path() / "tmp").c_str(), 1);
        InitModuleData();
    }
    void TearDown() override {
        if (old_tmp)
            setenv("TMPDIR", old_tmp->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

    // Adds customers in the order given and returns their record pointers.
    std::vector<int32_t> Add(const std::vector<CustomerRow>& customers) { return AddCustomers(customers); }
    // "C001" ... in name order.
    std::vector<int32_t> AddNumbered(int count) {
        std::vector<CustomerRow> all;
        for (int i = 1; i <= count; ++i) all.push_back({C(i)});
        return Add(all);
    }
    static std::string C(int i) {
        std::string digits = std::to_string(i);
        return "C" + std::string(3 - std::min<std::size_t>(3, digits.size()), '0') + digits;
    }
    void Tag(const std::vector<int32_t>& pointers) {
        USRTAG_(&TagOwner);
        for (int32_t p : pointers) SETTAG_(1, p, "", 0);
    }

    // Starts a report; with held ticks its timer is held, and the test gives each tick itself.
    ThreadId StartReport(bool held_ticks = false) {
        if (held_ticks) driver.hold_timers();
        ThreadId t = rt::start(
            [this] {
                PRINTCUSTOMERS();
                response = ResponseCode;
            },
            25000);
        driver.settle();
        return t;
    }
    void Tick(ThreadId t) {
        driver.win(t).post(EVENT_TIMER);
        driver.settle();
    }
    bool WaitForPreview(ThreadId t) {
        driver.run_until([&] { return driver.title(t) == "Print Preview" || driver.finished(t); });
        return driver.title(t) == "Print Preview";
    }
    // Print in the preview, answered with a PDF file; the report's text.
    std::string PrintFromPreview(ThreadId t, const std::string& pdf) {
        driver.click(t, PREVIEWPRINT);
        EXPECT_TRUE(driver.run_until([&] { return driver.printer_dialog() != nullptr; }));
        driver.answer_print((dir.path() / pdf).string());
        EXPECT_TRUE(driver.run_until([&] { return driver.finished(t); }));
        return PdfText((dir.path() / pdf).string());
    }
    // The run ends without ever showing the preview, cancelled, its pages gone.
    void ExpectEndWithoutPreview(ThreadId t) {
        bool previewed = false;
        ASSERT_TRUE(driver.run_until([&] {
            previewed = previewed || driver.title(t) == "Print Preview";
            return driver.finished(t);
        }));
        EXPECT_FALSE(previewed);
        EXPECT_EQ(response, ResponseCancelled);
        EXPECT_EQ(PageFolders(), 0);
    }
    int PageFolders() const {
        int n = 0;
        for (const auto& e : fs::directory_iterator(dir.path() / "tmp"))
            n += e.path().filename().string().rfind("TEST-pages-", 0) == 0;
        return n;
    }
    int PageFiles() const {
        int n = 0;
        for (const auto& e : fs::recursive_directory_iterator(dir.path() / "tmp"))
            n += e.path().extension() == ".vqp";
        return n;
    }
    std::string ShownFile(ThreadId t, int image) {
        auto* v = qobject_cast<PageView*>(driver.widget(t, image));
        return v && v->shows_page() ? to_latin1(v->file()) : std::string();
    }
    static void ExpectInOrder(const std::string& text, const std::vector<std::string>& names) {
        std::size_t at = 0;
        for (const std::string& n : names) {
            std::size_t found = text.find(n, at);
            ASSERT_NE(found, std::string::npos) << n << " missing or out of order";
            at = found + n.size();
        }
    }

    // The printer set-up, answered with a paper and an orientation.
    void ChoosePaper(const char* name, bool landscape) {
        open_print_setup(nullptr);
        QDialog* setup = driver.printer_dialog();
        ASSERT_TRUE(setup);
        EXPECT_EQ(setup->windowTitle(), "Print Setup");
        auto* paper = setup->findChild<QComboBox*>("paper");
        ASSERT_TRUE(paper);
        paper->setCurrentIndex(paper->findText(name));
        QTest::mouseClick(setup->findChild<QRadioButton*>(landscape ? "landscape" : "portrait"),
                          Qt::LeftButton);
        QTest::mouseClick(setup->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                          Qt::LeftButton);
        driver.settle();
        EXPECT_EQ(driver.printer_dialog(), nullptr);
    }

    ScratchDir dir;
    std::optional<std::string> old_tmp;
    test::Driver driver;
    int32_t response = -1;
};

TEST_F(ReportTest, WithoutTagsEveryCustomerIsPrintedInNameOrderWithoutAQuestion) {
    Add({{.last = "Miller", .first = "Zoe", .phone = 4125550199, .sales = 217829, .retired = 1},
         {.last = "Adams", .first = "Bob", .phone = 0, .sales = 0},
         {.last = "Miller", .first = "Al"}});
    ThreadId t = StartReport();
    bool asked = false;
    driver.run_until([&] {
        asked = asked || driver.box(t);
        return driver.title(t) == "Print Preview" || driver.finished(t);
    });
    EXPECT_FALSE(asked);
    ASSERT_EQ(driver.title(t), "Print Preview");
    std::string text = PrintFromPreview(t, "all.pdf");
    ExpectInOrder(text, {"Adams", "Bob", "Miller", "Al", "Miller", "Zoe"});
    // Fields through their pictures: the phone's pattern, money, the date; zero stays blank.
    ExpectInOrder(text, {"$2,178.29", "(412)555-0199", "Springfield", "IL", "62701", "Female", "1960-02-01",
                         "Retired"});
    EXPECT_EQ(text.find("$0.00"), std::string::npos);
    EXPECT_EQ(text.find("(000)"), std::string::npos);
    EXPECT_EQ(response, ResponseCompleted);
}

TEST_F(ReportTest, TheTaggedQuestionChoosesTaggedOnlyOrAllAndThePercentageEndsAtFull) {
    std::vector<int32_t> p = AddNumbered(30);
    Tag({p[24], p[4], p[16]});
    struct Case {
        int answer;
        std::vector<std::string> printed;
        int pages;
    };
    for (const Case& c :
         {Case{BUTTON_YES, {"C005", "C017", "C025"}, 1}, Case{BUTTON_NO, {"C001", "C002", "C030"}, 3}}) {
        SCOPED_TRACE(c.answer);
        ThreadId t = StartReport();
        ASSERT_TRUE(driver.run_until([&] { return driver.box(t).has_value(); }));
        EXPECT_EQ(driver.box(t)->text, "Show only tagged records?");
        EXPECT_EQ(driver.box(t)->buttons, BUTTON_YES | BUTTON_NO);
        LastPercentage last;
        driver.answer(c.answer, t);
        ASSERT_TRUE(WaitForPreview(t));
        EXPECT_EQ(last.text, "100.0% Completed");
        std::string pdf = "answer" + std::to_string(c.answer) + ".pdf";
        std::string text = PrintFromPreview(t, pdf);
        ExpectInOrder(text, c.printed);
        EXPECT_EQ(c.answer == BUTTON_YES, text.find("C001") == std::string::npos);
        EXPECT_EQ(PdfInfoOf((dir.path() / pdf).string()).pages, c.pages);
    }
}

TEST_F(ReportTest, SixtyCustomersArePrintedTwentyFiveATickOverThreeTicks) {
    AddNumbered(60);
    ThreadId t = StartReport(true);
    ASSERT_EQ(driver.title(t), "Generating Report");
    // The first customer is read when the window opens: 1 of 60.
    EXPECT_EQ(driver.text(t, PROGRESS_PCTTEXT), "  1.6% Completed");
    EXPECT_EQ(driver.text(t, PROGRESS_USERSTRING), "");
    // Each tick prints 25 and reads the next one to print.
    Tick(t);
    EXPECT_EQ(driver.text(t, PROGRESS_PCTTEXT), " 43.3% Completed");
    EXPECT_EQ(driver.win(t).prop_int(PROGRESS_THERMOMETER, PROP_WIDTH), 43);
    Tick(t);
    EXPECT_EQ(driver.text(t, PROGRESS_PCTTEXT), " 85.0% Completed");
    EXPECT_EQ(driver.title(t), "Generating Report");
    Tick(t);
    ASSERT_TRUE(WaitForPreview(t));
    driver.click(t, PREVIEWNEXTPAGE);
    driver.click(t, PREVIEWNEXTPAGE);
    EXPECT_EQ(driver.text(t, IMAGE2PAGE), "Page 6 of 6");
    EXPECT_FALSE(driver.enabled(t, PREVIEWNEXTPAGE));
    std::string text = PrintFromPreview(t, "sixty.pdf");
    ExpectInOrder(text, {"C001", "C025", "C026", "C050", "C051", "C060"});
}

TEST_F(ReportTest, AnEmptyFileClosesAtOnceWithoutPreview) {
    ThreadId t = StartReport();
    ExpectEndWithoutPreview(t);
}

TEST_F(ReportTest, CancelDiscardsThePagesAndTheirFiles) {
    AddNumbered(100);
    ThreadId t = StartReport(true);
    EXPECT_EQ(driver.win(t).prop_int(PROGRESS_THERMOMETER, PROP_WIDTH), 1);
    Tick(t);
    EXPECT_EQ(PageFolders(), 1);
    EXPECT_EQ(PageFiles(), 2);  // 20 of the 25 on finished pages, 5 on the page being drawn
    driver.click(t, PROGRESS_CANCEL);
    ExpectEndWithoutPreview(t);
}

// The ticks come back to back, each after the event loop has had its turn: the progress window
// is repainted between two, another thread's window takes its input and Cancel stops the run at
// the next tick, counted in ticks, not in time. The input is queued while the run goes on, as a
// person's arrives.
TEST_F(ReportTest, CancelAndOtherWindowsStayLiveWhileTheTicksComeBackToBack) {
    AddNumbered(1000);  // 40 ticks of 25
    ThreadId about = driver.start(ABOUT);
    ASSERT_TRUE(driver.widget(about, ABOUT_WINDOW::OK));
    struct Paints : QObject {
        int count = 0;
        Paints() { qApp->installEventFilter(this); }
        bool eventFilter(QObject* o, QEvent* e) override {
            auto* label = qobject_cast<QLabel*>(o);
            count += label && e->type() == QEvent::Paint && label->text().endsWith("% Completed");
            return false;
        }
    } paints;
    LastPercentage last;
    ThreadId t = rt::start(
        [this] {
            PRINTCUSTOMERS();
            response = ResponseCode;
        },
        25000);
    ASSERT_TRUE(driver.run_until([&] { return driver.title(t) == "Generating Report"; }));
    auto later = [](std::function<void()> input) {
        QMetaObject::invokeMethod(qApp, std::move(input), Qt::QueuedConnection);
    };
    auto percent = [&] { return std::stod(driver.text(t, PROGRESS_PCTTEXT)); };
    later([&] { QTest::mouseClick(driver.widget(about, ABOUT_WINDOW::OK), Qt::LeftButton); });
    std::optional<double> about_closed_at, cancelled_at;
    int paints_before_cancel = 0;
    ASSERT_TRUE(driver.run_until([&] {
        if (driver.finished(about) && !about_closed_at) {
            about_closed_at = percent();
            paints_before_cancel = paints.count;
            later([&] {
                cancelled_at = percent();
                QTest::mouseClick(driver.widget(t, PROGRESS_CANCEL), Qt::LeftButton);
            });
        }
        return driver.finished(t);
    }));
    ASSERT_TRUE(about_closed_at && cancelled_at);
    EXPECT_LT(*about_closed_at, 10.0);
    EXPECT_GT(paints_before_cancel, 0);
    // The click came between two ticks: the run stopped at the next one.
    EXPECT_LE(std::stod(last.text), *cancelled_at + 2.5) << last.text;
    EXPECT_EQ(response, ResponseCancelled);
    EXPECT_EQ(PageFolders(), 0);
}

// Esc is the progress window's Cancel; closing the window is one too, never a preview of the pages
// made so far.
TEST_F(ReportTest, EscOrClosingTheProgressWindowCancelsTheRun) {
    AddNumbered(100);
    for (bool esc : {true, false}) {
        SCOPED_TRACE(esc);
        ThreadId t = StartReport(true);
        Tick(t);
        ASSERT_EQ(driver.title(t), "Generating Report");
        if (esc)
            driver.key(t, 0, Qt::Key_Escape);
        else
            driver.close(t);
        ExpectEndWithoutPreview(t);
    }
}

// What the preview shows after each step: the captions, the right image, the paging buttons.
struct Shown {
    const char* left;
    const char* right;
    bool previous, next;
};

TEST_F(ReportTest, PreviewPagesInStepsOfTwo) {
    struct Case {
        int customers;           // ten to a page
        std::vector<int> steps;  // buttons pressed before each look
        std::vector<Shown> shown;
    };
    const Case cases[] = {
        {10, {0}, {{"Page 1 of 1", "", false, false}}},
        {20, {0}, {{"Page 1 of 2", "Page 2 of 2", false, false}}},
        {50,
         {0, PREVIEWNEXTPAGE, PREVIEWNEXTPAGE, PREVIEWPREVIOUSPAGE},
         {{"Page 1 of 5", "Page 2 of 5", false, true},
          {"Page 3 of 5", "Page 4 of 5", true, true},
          {"Page 5 of 5", "", true, false},
          {"Page 3 of 5", "Page 4 of 5", true, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.customers);
        for (const char* f : {"CUSTOMER", "CUSTOMER-wal", "CUSTOMER-shm"}) fs::remove(dir.path() / f);
        AddNumbered(c.customers);
        ThreadId t = StartReport();
        ASSERT_TRUE(WaitForPreview(t));
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            if (c.steps[i]) driver.click(t, c.steps[i]);
            const Shown& s = c.shown[i];
            EXPECT_EQ(driver.text(t, IMAGE1PAGE), s.left) << i;
            EXPECT_EQ(driver.text(t, IMAGE2PAGE), s.right) << i;
            EXPECT_EQ(driver.visible(t, IMAGE2), *s.right != 0) << i;
            EXPECT_EQ(driver.enabled(t, PREVIEWPREVIOUSPAGE), s.previous) << i;
            EXPECT_EQ(driver.enabled(t, PREVIEWNEXTPAGE), s.next) << i;
            // The images show the files of their pages.
            std::string page = std::string(s.left).substr(5, 1);
            EXPECT_NE(ShownFile(t, IMAGE1).find("page" + std::string(6 - page.size(), '0') + page + ".vqp"),
                      std::string::npos);
        }
        // Closing the preview prints nothing.
        driver.close(t);
        ASSERT_TRUE(driver.run_until([&] { return driver.finished(t); }));
        EXPECT_EQ(driver.printer_dialog(), nullptr);
        EXPECT_EQ(response, ResponseCompleted);
    }
}

TEST_F(ReportTest, EscClosesThePreviewWithoutPrinting) {
    AddNumbered(10);
    ThreadId t = StartReport();
    ASSERT_TRUE(WaitForPreview(t));
    driver.key(t, 0, Qt::Key_Escape);
    ASSERT_TRUE(driver.run_until([&] { return driver.finished(t); }));
    EXPECT_EQ(driver.printer_dialog(), nullptr);
    EXPECT_EQ(PageFolders(), 0);
}

// The preview grows with its window, its pages scaled to the room with their proportions, and
// zooms them together; Home and End go to the first and the last pages.
TEST_F(ReportTest, ThePreviewGrowsZoomsAndGoesToTheFirstAndLastPages) {
    AddNumbered(50);
    ThreadId t = StartReport();
    ASSERT_TRUE(WaitForPreview(t));
    auto view = [&](int image) { return qobject_cast<PageView*>(driver.widget(t, image)); };
    auto page = [&](int image) { return view(image)->page_rect(); };
    ASSERT_TRUE(view(IMAGE1) && view(IMAGE2));
    const double paper = 8.5 / 11;  // the report's sheet, width over height
    QRectF defined = page(IMAGE1);
    EXPECT_NEAR(defined.width() / defined.height(), paper, 0.01);

    Window::Impl* w = driver.window(t);
    driver.client(w)->showMaximized();
    driver.settle();
    ASSERT_GT(driver.client(w)->height(), driver.pixels(w, QRect(0, 0, 300, 200)).height());
    for (int image : {IMAGE1, IMAGE2}) {
        QRectF grown = page(image);
        EXPECT_GT(grown.height(), defined.height() * 1.2) << image;
        EXPECT_NEAR(grown.width() / grown.height(), paper, 0.01) << image;
        EXPECT_TRUE(QRectF(view(image)->viewport()->rect()).contains(grown)) << image;
    }
    EXPECT_FALSE(view(IMAGE1)->geometry().intersects(view(IMAGE2)->geometry()));
    for (int control :
         {IMAGE1PAGE, IMAGE2PAGE, PREVIEWPREVIOUSPAGE, PREVIEWNEXTPAGE, PREVIEWPRINT, PREVIEWCLOSE})
        EXPECT_TRUE(driver.client(w)->rect().contains(driver.widget(t, control)->geometry())) << control;

    // Ctrl++ and Ctrl+- step both pages' zoom, Ctrl and the wheel too, Ctrl+0 fits them again.
    QRectF fit = page(IMAGE1);
    struct Step {
        std::function<void()> input;
        double zoom;
    };
    const Step steps[] = {
        {[&] { driver.key(t, 0, Qt::Key_Plus, Qt::ControlModifier); }, 1.25},
        {[&] { driver.wheel(view(IMAGE2), 1, Qt::ControlModifier); }, 1.5},
        {[&] { driver.key(t, 0, Qt::Key_Minus, Qt::ControlModifier); }, 1.25},
        {[&] { driver.key(t, 0, Qt::Key_0, Qt::ControlModifier); }, 1.0},
        {[&] { driver.wheel(view(IMAGE1), -1, Qt::ControlModifier); }, 1.0},
    };
    for (const Step& s : steps) {
        s.input();
        for (int image : {IMAGE1, IMAGE2}) {
            EXPECT_DOUBLE_EQ(view(image)->zoom(), s.zoom) << image;
            EXPECT_NEAR(page(image).height(), fit.height() * s.zoom, 2) << s.zoom;
            // Scroll bars reach a zoomed page, and only a zoomed one.
            bool bars = view(image)->horizontalScrollBar()->isVisible() ||
                        view(image)->verticalScrollBar()->isVisible();
            EXPECT_EQ(bars, s.zoom > 1) << s.zoom;
        }
    }

    struct Jump {
        int key;
        const char* left;
        const char* right;
    };
    for (Jump j : {Jump{Qt::Key_End, "Page 5 of 5", ""}, Jump{Qt::Key_Home, "Page 1 of 5", "Page 2 of 5"}}) {
        driver.key(t, 0, j.key);
        EXPECT_EQ(driver.text(t, IMAGE1PAGE), j.left);
        EXPECT_EQ(driver.text(t, IMAGE2PAGE), j.right);
        EXPECT_EQ(driver.visible(t, IMAGE2), *j.right != 0);
    }
    driver.close(t);
    EXPECT_TRUE(driver.run_until([&] { return driver.finished(t); }));
}

// "&Previous Page" and "&Print" share their letter: while both are there it moves between them,
// pressing neither; on the first page only Print has it, and it prints.
TEST_F(ReportTest, APreviewLetterSharedByTwoButtonsMovesBetweenThem) {
    AddNumbered(50);
    ThreadId t = StartReport();
    ASSERT_TRUE(WaitForPreview(t));
    driver.click(t, PREVIEWNEXTPAGE);
    for (int expected : {PREVIEWPREVIOUSPAGE, PREVIEWPRINT, PREVIEWPREVIOUSPAGE}) {
        driver.key(t, 0, Qt::Key_P, Qt::AltModifier);
        EXPECT_EQ(driver.focused(t), expected);
    }
    EXPECT_EQ(driver.text(t, PREVIEWPREVIOUSPAGE), "&Previous Page");
    EXPECT_EQ(driver.text(t, PREVIEWPRINT), "&Print");
    EXPECT_EQ(driver.text(t, IMAGE1PAGE).substr(0, 6), "Page 3");
    EXPECT_EQ(driver.printer_dialog(), nullptr);
    driver.click(t, PREVIEWPREVIOUSPAGE);
    driver.key(t, 0, Qt::Key_P, Qt::AltModifier);
    EXPECT_TRUE(driver.run_until([&] { return driver.printer_dialog() != nullptr; }));
    driver.answer_print();
    EXPECT_TRUE(driver.run_until([&] { return driver.finished(t); }));
}

TEST_F(ReportTest, PrintSendsEveryPageAndCancellingThePrintDialogSendsNone) {
    AddNumbered(25);
    ThreadId t = StartReport();
    ASSERT_TRUE(WaitForPreview(t));
    std::string text = PrintFromPreview(t, "every.pdf");
    EXPECT_EQ(PdfInfoOf((dir.path() / "every.pdf").string()).pages, 3);
    std::vector<std::string> all;
    for (int i = 1; i <= 25; ++i) all.push_back(C(i));
    ExpectInOrder(text, all);
    // Every page begins with the page header.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 3);
    ExpectInOrder(text, {"Customers", "C001", "Customers", "C011", "Customers", "C021"});

    t = StartReport();
    ASSERT_TRUE(WaitForPreview(t));
    driver.click(t, PREVIEWPRINT);
    ASSERT_TRUE(driver.run_until([&] { return driver.printer_dialog() != nullptr; }));
    driver.answer_print();
    ASSERT_TRUE(driver.run_until([&] { return driver.finished(t); }));
    EXPECT_EQ(PageFolders(), 0);
}

TEST_F(ReportTest, TwoReportsFromTheMenuKeepTheirOwnPages) {
    std::vector<int32_t> p = AddNumbered(300);
    Tag({p[0], p[100], p[200], p[250], p[299]});
    ThreadId main_thread = driver.start([] { MAIN(); });
    driver.click(main_thread, 6);  // the About box's OK
    driver.hold_timers();
    // Both ask; the first prints all, the second only the tagged.
    ThreadId all = 0, tagged = 0;
    for (auto [answer, thread] : {std::pair{BUTTON_NO, &all}, std::pair{BUTTON_YES, &tagged}}) {
        driver.menu(MAIN_APPFRAME::PRINTCUSTOMERS);
        ASSERT_TRUE(driver.run_until([&] { return driver.box() && driver.box()->owner != all; }));
        *thread = driver.box()->owner;
        driver.answer(answer, *thread);
    }
    ASSERT_NE(all, tagged);
    // Their ticks take turns.
    for (int turns = 0;
         turns < 100 && (driver.title(all) != "Print Preview" || driver.title(tagged) != "Print Preview");
         ++turns) {
        for (ThreadId t : {all, tagged})
            if (driver.title(t) == "Generating Report") Tick(t);
        driver.settle();
    }
    EXPECT_EQ(PageFolders(), 2);
    EXPECT_TRUE(driver.enabled(all, PREVIEWNEXTPAGE));
    EXPECT_FALSE(driver.visible(tagged, IMAGE2));
    EXPECT_NE(fs::path(ShownFile(all, IMAGE1)).parent_path(),
              fs::path(ShownFile(tagged, IMAGE1)).parent_path());
    std::string tagged_text = PrintFromPreview(tagged, "tagged.pdf");
    std::string all_text = PrintFromPreview(all, "all.pdf");
    EXPECT_EQ(PdfInfoOf((dir.path() / "tagged.pdf").string()).pages, 1);
    EXPECT_EQ(PdfInfoOf((dir.path() / "all.pdf").string()).pages, 30);
    ExpectInOrder(tagged_text, {"C001", "C101", "C201", "C251", "C300"});
    EXPECT_EQ(tagged_text.find("C002"), std::string::npos);
    ExpectInOrder(all_text, {"C001", "C002", "C150", "C299", "C300"});
    EXPECT_EQ(PageFolders(), 0);
}

// Print into a PDF file the disk has no room for: the message says so, and the file there before
// is left as it was, with nothing beside it; a print once there is room writes it whole.
TEST_F(ReportTest, PrintingIntoAFullDiskSaysSoAndLeavesTheOldFile) {
    EXPECT_EQ(RunOnSmallDisk("ReportTest.OnASmallDiskPrintIntoAPdf", (dir.path() / "disk").string()), 0);
}

TEST_F(ReportTest, OnASmallDiskPrintIntoAPdf) {
    SmallDisk disk;
    if (!disk.active()) GTEST_SKIP() << "run by PrintingIntoAFullDiskSaysSoAndLeavesTheOldFile";
    AddNumbered(500);
    std::string target = disk.folder() + "/old.pdf";
    const std::string old = "%PDF-1.4 the report of yesterday\n%%EOF\n";
    std::ofstream(target) << old;
    disk.fill();
    ThreadId t = StartReport();
    ASSERT_TRUE(WaitForPreview(t));
    driver.click(t, PREVIEWPRINT);
    ASSERT_TRUE(driver.run_until([&] { return driver.printer_dialog() != nullptr; }));
    driver.answer_print(target);
    ASSERT_TRUE(driver.run_until([&] { return driver.box(t).has_value(); }));
    EXPECT_EQ(driver.box(t)->text, "Cannot write " + target + ": " + disk.full());
    driver.answer(BUTTON_OK, t);
    ASSERT_TRUE(driver.run_until([&] { return driver.finished(t); }));
    EXPECT_TRUE(FileBytes(target) == old);
    EXPECT_EQ(disk.files(), std::set<std::string>{"old.pdf"});

    disk.free_space();
    t = StartReport();
    ASSERT_TRUE(WaitForPreview(t));
    PrintFromPreview(t, target);
    EXPECT_EQ(PdfInfoOf(target).pages, 50);
    EXPECT_EQ(disk.files(), std::set<std::string>{"old.pdf"});
}

TEST_F(ReportTest, PrintingOntoTheCustomerFileIsRefused) {
    AddNumbered(3);
    std::string customers = FileBytes(dir.path() / "CUSTOMER");
    ThreadId t = StartReport();
    ASSERT_TRUE(WaitForPreview(t));
    driver.click(t, PREVIEWPRINT);
    ASSERT_TRUE(driver.run_until([&] { return driver.printer_dialog() != nullptr; }));
    driver.answer_print((dir.path() / "CUSTOMER").string());
    ASSERT_TRUE(driver.run_until([&] { return driver.box(t).has_value(); }));
    EXPECT_EQ(driver.box(t)->text, "Cannot write " + (dir.path() / "CUSTOMER").string() +
                                       ": it is one of the program's data files (CUSTOMER)");
    driver.answer(BUTTON_OK, t);
    ASSERT_TRUE(driver.run_until([&] { return driver.finished(t); }));
    EXPECT_TRUE(FileBytes(dir.path() / "CUSTOMER") == customers);
}

// A temporary folder that fills up while pages are written ends the run at the first page that
// does not fit, with the system's word, before any preview; its pages go. Once there is room a
// run goes through.
TEST_F(ReportTest, AFullTemporaryFolderEndsTheRunWithTheSystemsWord) {
    EXPECT_EQ(RunOnSmallDisk("ReportTest.OnASmallDiskWriteThePages", (dir.path() / "disk").string(),
                             16 * 1024, 16 * 1024, 8 * 1024 * 1024),
              0);
}

TEST_F(ReportTest, OnASmallDiskWriteThePages) {
    SmallDisk disk;
    if (!disk.active()) GTEST_SKIP() << "run by AFullTemporaryFolderEndsTheRunWithTheSystemsWord";
    AddNumbered(500);
    setenv("TMPDIR", disk.folder().c_str(), 1);
    // The data files and what SQLite keeps beside them are made before files are limited.
    HoldFile(TAGFILE_, TAGFILE::USED, TAGFILE::ACCESS);
    HoldFile(CUSTOMER, CUSTOMER::USED);
    disk.fill();
    ThreadId t = StartReport();
    bool previewed = false;
    ASSERT_TRUE(driver.run_until([&] {
        previewed = previewed || driver.title(t) == "Print Preview";
        return driver.box(t).has_value() || driver.finished(t);
    }));
    ASSERT_TRUE(driver.box(t));
    EXPECT_EQ(driver.box(t)->caption, "Generating Report");
    EXPECT_EQ(driver.box(t)->text, std::string("A page of the report cannot be written: ") + disk.full());
    driver.answer(BUTTON_OK, t);
    ASSERT_TRUE(driver.run_until([&] { return driver.finished(t); }));
    EXPECT_FALSE(previewed);
    EXPECT_EQ(response, ResponseCancelled);
    EXPECT_EQ(disk.files(), std::set<std::string>{});

    disk.free_space();
    t = StartReport();
    ASSERT_TRUE(WaitForPreview(t));
    PrintFromPreview(t, "all.pdf");
    EXPECT_EQ(PdfInfoOf((dir.path() / "all.pdf").string()).pages, 50);
    EXPECT_EQ(disk.files(), std::set<std::string>{});
}

// SIGTERM while a report runs: the program halts as on a stop, and its pages go at once.
TEST_F(ReportTest, AStopSignalHaltsTheProgramAndItsPagesGo) {
    AddNumbered(100);
    halt_on_stop_signals();
    ThreadId t = StartReport(true);
    Tick(t);
    ASSERT_EQ(PageFolders(), 1);
    std::raise(SIGTERM);
    ASSERT_TRUE(driver.run_until([&] { return driver.halted(); }));
    EXPECT_EQ(driver.halt_text(), "Stopped by SIGTERM (Terminated)");
    EXPECT_EQ(PageFolders(), 0);
}

// Printed from the preview into a PDF file and written by `TEST --report-pdf` from the same folder:
// both on the paper the preview shows, the definition's Letter until the printer set-up chooses
// another paper or orientation, for which the report is laid out anew.
TEST_F(ReportTest, ThePreviewThePrintAndTheCommandLineUseTheSamePaper) {
    AddNumbered(12);
    struct Case {
        const char* paper;  // chosen in the set-up, or none
        bool landscape;
        double ratio;  // of the previewed page, width over height
        const char* size;
        std::vector<std::string> first_page;  // its first and last customers, and the next page's first
    };
    const Case cases[] = {
        {nullptr, false, 8.5 / 11, "612 x 792 pts (letter)", {"C001", "C010", "Customers", "C011"}},
        {"Letter", true, 11 / 8.5, "792 x 612 pts (letter)", {"C001", "C007", "Customers", "C008"}},
        {"A4", false, 210 / 297.0, "595 x 842 pts (A4)", {"C001", "C010", "Customers", "C011"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::string name = std::string(c.paper ? c.paper : "defined") + (c.landscape ? "-across" : "");
        if (c.paper) ChoosePaper(c.paper, c.landscape);
        ThreadId t = StartReport();
        ASSERT_TRUE(WaitForPreview(t));
        auto* view = qobject_cast<PageView*>(driver.widget(t, IMAGE1));
        QRectF page = view->page_rect();
        EXPECT_NEAR(page.width() / page.height(), c.ratio, 0.01);
        // Fitted, the whole page shows without scroll bars.
        EXPECT_FALSE(view->horizontalScrollBar()->isVisible() || view->verticalScrollBar()->isVisible());
        std::string window = PrintFromPreview(t, name + "-window.pdf");
        ExpectInOrder(window, c.first_page);
        EXPECT_EQ(PdfInfoOf((dir.path() / (name + "-window.pdf")).string()).size, c.size);

        QProcess script;
        script.setWorkingDirectory(QString::fromStdString(dir.str()));
        script.start(TEST_BINARY, {"--report-pdf", QString::fromStdString(name + "-script.pdf")});
        ASSERT_TRUE(driver.run_until([&] { return script.state() == QProcess::NotRunning; }, 30000));
        ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
        PdfInfo info = PdfInfoOf((dir.path() / (name + "-script.pdf")).string());
        EXPECT_EQ(info.size, c.size);
        EXPECT_EQ(info.pages, PdfInfoOf((dir.path() / (name + "-window.pdf")).string()).pages);
        EXPECT_EQ(PdfText((dir.path() / (name + "-script.pdf")).string()), window);
    }
}

}  // namespace
