// TEST --report-pdf: the customer report written into a PDF file for scripts, run as a script
// runs it, its pages read back with poppler's tools.
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QProcess>

#include <filesystem>
#include <string>
#include <vector>

#include "app/kit.h"
#include "app/test.h"
#include "runtime/app.h"
#include "runtime/testdriver.h"
#include "runtime/window_impl.h"
#include "tests/pdf_text.h"
#include "tests/scratch_dir.h"
#include "v_taglib/tagfiles.h"
#include "v_taglib/v_taglib.h"

using namespace rt;
namespace fs = std::filesystem;

namespace {

struct Outcome {
    int code = -1;
    std::string error;
};

class ReportPdfTest : public ::testing::Test {
  protected:
    void SetUp() override { InitModuleData(); }

    Outcome Report(const QStringList& args) {
        QProcess p;
        p.setWorkingDirectory(QString::fromStdString(dir.str()));
        p.start(TEST_BINARY, args);
        driver.run_until([&] { return p.state() == QProcess::NotRunning; }, 30000);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                p.readAllStandardError().toStdString()};
    }
    // Customers "C001" ... with phones and amounts of their own; returns their record pointers.
    std::vector<int32_t> AddNumbered(int count) {
        OPENORCREATE(CUSTOMER);
        std::vector<int32_t> pointers;
        for (int i = 1; i <= count; ++i) {
            clear_record(&CUS, CUSTOMER.def().fields);
            CUS.NO = i;
            CUS.LNAME = Name(i);
            CUS.FNAME = "Ann";
            CUS.CITY = "Springfield";
            CUS.PHONE.set(2175550000 + i);
            CUS.SALES.set(100000 + i);
            CUS.BIRTHDAY = date(i % 28 + 1, 3, 1970);
            CUSTOMER.add();
            pointers.push_back(CUSTOMER.pointer());
        }
        TagsBelongTo(1, CUSTOMER.identity());  // the tags a test sets are this file's
        CUSTOMER.close();
        return pointers;
    }
    static std::string Name(int i) {
        std::string digits = std::to_string(i);
        return "C" + std::string(3 - std::min<std::size_t>(3, digits.size()), '0') + digits;
    }
    std::string File(const char* name) const { return (dir.path() / name).string(); }

    ScratchDir dir;
    test::Driver driver;
};

TEST_F(ReportPdfTest, WritesEveryCustomerThroughItsPicturesInNameOrder) {
    AddNumbered(25);
    Outcome r = Report({"--report-pdf", "out.pdf"});
    ASSERT_EQ(r.code, 0) << r.error;
    EXPECT_EQ(PdfInfoOf(File("out.pdf")).pages, 3);
    EXPECT_EQ(PdfInfoOf(File("out.pdf")).size, "612 x 792 pts (letter)");
    std::string text = PdfText(File("out.pdf"));
    std::size_t at = 0;
    for (int i = 1; i <= 25; ++i) {
        std::string n = std::to_string(i);
        // On each customer's first line: the name, the amount, then the phone.
        for (std::string field :
             {Name(i), "$1,000." + std::string(2 - std::min<std::size_t>(2, n.size()), '0') + n,
              "(217)555-" + std::string(4 - n.size(), '0') + n})
            ASSERT_NE(at = text.find(field, at), std::string::npos) << field;
    }
    EXPECT_NE(text.find("1970-03-02"), std::string::npos);
}

// The first page as printed: the header, the rule under it and one band of 0.892 inch for each
// customer, as many as the print area from 1 to 10 inches holds.
TEST_F(ReportPdfTest, TheFirstPageIsLaidOutInBandsUnderTheHeader) {
    AddNumbered(25);
    ASSERT_EQ(Report({"--report-pdf", "out.pdf"}).code, 0);
    constexpr int dpi = 100;
    QImage page = PdfPage(File("out.pdf"), 1, dpi, File("first.png"));
    ASSERT_EQ(page.size(), QSize(850, 1100));
    auto dark = [&](int x, int y) { return qGray(page.pixel(x, y)) < 160; };
    auto rule_at = [&](int y) {  // a line from 1.2 to 6.7 inches across, within a pixel of y
        for (int dy = -1; dy <= 1; ++dy) {
            int n = 0;
            for (int x = 125; x < 665; x += 5) n += dark(x, y + dy);
            if (n > 100) return true;
        }
        return false;
    };
    auto ink_in = [&](QRect r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) n += dark(x, y);
        return n;
    };
    EXPECT_TRUE(rule_at(85));                        // (1000 + 200, 250 + 600)
    EXPECT_GT(ink_in(QRect(340, 45, 100, 25)), 50);  // "Customers" from (3400, 450)
    EXPECT_EQ(ink_in(QRect(100, 70, 650, 10)), 0);   // nothing between it and the rule
    for (int band = 0; band < 10; ++band) {
        int top = 100 + band * 892 / 10;
        EXPECT_TRUE(rule_at(top + 80)) << band;                       // the line under it
        EXPECT_GT(ink_in(QRect(140, top + 10, 40, 16)), 10) << band;  // last name at (1400, top + 100)
        EXPECT_GT(ink_in(QRect(140, top + 30, 40, 16)), 10) << band;  // city a line below
    }
    // An eleventh band would not fit above 10 inches: the rest of the page is empty.
    EXPECT_EQ(ink_in(QRect(0, 100 + 10 * 892 / 10 + 1, 850, 1100 - (100 + 10 * 892 / 10 + 1))), 0);
}

TEST_F(ReportPdfTest, TaggedPrintsOnlyTheTagged) {
    std::vector<int32_t> p = AddNumbered(12);
    USRTAG_(&TagOwner);
    SETTAG_(1, p[10], "", 0);
    SETTAG_(1, p[2], "", 0);
    ASSERT_EQ(Report({"--report-pdf", "tagged.pdf", "--tagged"}).code, 0);
    std::string text = PdfText(File("tagged.pdf"));
    EXPECT_LT(text.find("C003"), text.find("C011"));
    EXPECT_EQ(text.find("C001"), std::string::npos);
}

TEST_F(ReportPdfTest, FailuresEndWithAClearMessageAndNoFile) {
    struct Case {
        const char* what;
        int customers;  // -1: no customer file at all
        QStringList args;
        const char* message;
    };
    const Case cases[] = {
        {"no customer file", -1, {"--report-pdf", "x.pdf"}, "Cannot open CUSTOMER: File Not Found (2)"},
        {"an empty file", 0, {"--report-pdf", "x.pdf"}, "No customer to print"},
        {"none tagged", 3, {"--report-pdf", "x.pdf", "--tagged"}, "No customer to print"},
        {"a folder that is not there", 3, {"--report-pdf", "nowhere/x.pdf"}, "Cannot write nowhere/x.pdf"},
        {"no file named", 3, {"--report-pdf"}, "usage: TEST --report-pdf FILE [--tagged]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* f : {"CUSTOMER", "CUSTOMER-wal", "CUSTOMER-shm"}) fs::remove(dir.path() / f);
        if (c.customers >= 0) AddNumbered(c.customers);
        Outcome r = Report(c.args);
        EXPECT_NE(r.code, 0);
        EXPECT_NE(r.error.find(c.message), std::string::npos) << r.error;
        EXPECT_FALSE(fs::exists(File("x.pdf")));
        EXPECT_FALSE(fs::exists(File("CUSTOMER")) && c.customers < 0);  // nothing is created
    }
}

TEST_F(ReportPdfTest, ARunningInstanceIsNotDisturbed) {
    AddNumbered(3);
    ThreadId main_thread = driver.start([] { MAIN(); });
    driver.click(main_thread, 6);  // the About box's OK
    serve_instance();
    QMainWindow* frame = frame_window()->frame;
    frame->showMinimized();
    driver.settle();
    ASSERT_EQ(Report({"--report-pdf", "out.pdf"}).code, 0);
    driver.settle();
    // A second start of the program would have brought it back.
    EXPECT_TRUE(frame->isMinimized());
    EXPECT_EQ(PdfInfoOf(File("out.pdf")).pages, 1);
}

}  // namespace
