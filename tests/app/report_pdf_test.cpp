// TEST --report-pdf: the customer report written into a PDF file for scripts, run as a script
// runs it, its pages read back with poppler's tools.
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QProcess>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/kit.h"
#include "app/program.h"
#include "runtime/app.h"
#include "runtime/testdriver.h"
#include "tests/pdf_text.h"
#include "tests/scratch_dir.h"
#include "tests/small_disk.h"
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
    // The page folders of the program in the temporary folder, and what else lies in the data
    // folder than the customer file, the tag file and the PDF.
    int PageFolders() const {
        int n = 0;
        for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
            n += e.path().filename().string().starts_with("TEST-pages-");
        return n;
    }
    std::set<std::string> Leftovers() const {
        std::set<std::string> left;
        for (const std::string& name : Entries(dir.str()))
            if (!name.starts_with("CUSTOMER") && !name.starts_with("TagFile_.TPS") && name != "old.pdf")
                left.insert(name);
        return left;
    }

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
        {"a device that takes nothing",
         3,
         {"--report-pdf", "/dev/full"},
         "Cannot write /dev/full: No space left on device"},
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

// The program's own files are never the target, however they are named; nothing of them changes.
TEST_F(ReportPdfTest, ADataFileOfTheProgramIsRefusedAndLeftAsItWas) {
    AddNumbered(3);
    GETTAG_(1, 1);  // makes the tag file
    fs::create_hard_link(File("CUSTOMER"), File("linked"));
    fs::create_symlink("CUSTOMER", File("alias"));
    struct Case {
        QStringList args;
        const char* owner;
    };
    const Case cases[] = {
        {{"--report-pdf", "CUSTOMER"}, "CUSTOMER"},
        {{"--report-pdf", "./CUSTOMER"}, "CUSTOMER"},
        {{"--report-pdf", QString::fromStdString(File("CUSTOMER"))}, "CUSTOMER"},
        {{"--report-pdf", "CUSTOMER-wal"}, "CUSTOMER"},
        {{"--report-pdf", "CUSTOMER-shm"}, "CUSTOMER"},
        {{"--report-pdf", "linked"}, "CUSTOMER"},
        {{"--report-pdf", "alias"}, "CUSTOMER"},
        {{"--report-pdf", "TagFile_.TPS"}, "TagFile_.TPS"},
        {{"--report-pdf", "TagFile_.TPS", "--tagged"}, "TagFile_.TPS"},
        {{"--report-pdf", "TagFileP.TPS"}, "TagFileP.TPS"},
        {{"--report-pdf", "TEST.ini"}, "TEST.ini"},
    };
    std::string customers = FileBytes(File("CUSTOMER")), tags = FileBytes(File("TagFile_.TPS"));
    // What SQLite keeps beside a file it reads comes and goes with the runs.
    auto files = [&] {
        std::set<std::string> names;
        for (const std::string& name : Entries(dir.str()))
            if (!name.ends_with("-wal") && !name.ends_with("-shm")) names.insert(name);
        return names;
    };
    std::set<std::string> before = files();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        Outcome r = Report(c.args);
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.error.find("Cannot write " + c.args[1].toStdString() +
                               ": it is one of the program's data files (" + c.owner + ")"),
                  std::string::npos)
            << r.error;
        EXPECT_EQ(FileBytes(File("CUSTOMER")), customers);
        EXPECT_EQ(FileBytes(File("TagFile_.TPS")), tags);
        EXPECT_EQ(files(), before);
    }
}

TEST_F(ReportPdfTest, APdfThatDoesNotFitLeavesTheOldFileAndTheNextRunWorks) {
    EXPECT_EQ(RunOnSmallDisk("ReportPdfTest.OnASmallDiskAPdfThatDoesNotFit", File("disk")), 0);
}

TEST_F(ReportPdfTest, OnASmallDiskAPdfThatDoesNotFit) {
    SmallDisk disk;
    if (!disk.active()) GTEST_SKIP() << "run by APdfThatDoesNotFitLeavesTheOldFileAndTheNextRunWorks";
    AddNumbered(500);  // 50 pages, more than the disk takes
    fs::create_directory(File("tmp"));
    setenv("TMPDIR", File("tmp").c_str(), 1);  // where the pages can be counted
    std::string target = disk.folder() + "/old.pdf";
    const std::string old = "%PDF-1.4 the report of yesterday\n%%EOF\n";
    std::ofstream(target) << old;
    disk.fill();
    Outcome r = Report({"--report-pdf", QString::fromStdString(target)});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.error.find("Cannot write " + target + ": " + disk.full()), std::string::npos) << r.error;
    EXPECT_TRUE(FileBytes(target) == old);
    EXPECT_EQ(disk.files(), std::set<std::string>{"old.pdf"});  // no temporary left beside it
    EXPECT_EQ(PageFolders(), 0);

    disk.free_space();
    r = Report({"--report-pdf", QString::fromStdString(target)});
    EXPECT_EQ(r.code, 0) << r.error;
    EXPECT_EQ(PdfInfoOf(target).pages, 50);
    EXPECT_EQ(disk.files(), std::set<std::string>{"old.pdf"});
}

// A run held where it tells of its first page (its standard error a full pipe), then stopped:
// by a signal it ends as on a failure and removes its pages and its temporary; killed, it leaves
// them, and the next run takes them back. The PDF there before is never touched.
TEST_F(ReportPdfTest, AStoppedOrKilledRunLeavesTheOldPdfAndTheNextRunTakesBackWhatItLeft) {
    AddNumbered(60);
    fs::create_directory(File("tmp"));
    fs::create_directory(File("run"));
    fs::permissions(File("run"), fs::perms::owner_all);
    std::string tmpdir = fs::temp_directory_path().string();
    setenv("TMPDIR", File("tmp").c_str(), 1);
    struct Restore {
        std::string tmpdir;
        ~Restore() { setenv("TMPDIR", tmpdir.c_str(), 1); }
    } restore{tmpdir};
    Outcome first = Report({"--report-pdf", "old.pdf"});
    ASSERT_EQ(first.code, 0) << first.error;
    const std::string old = FileBytes(File("old.pdf"));
    // The run makes and removes its files while this looks: a listing that meets one gone says
    // not yet, and the next look lists again.
    auto page_one = [&] {
        std::error_code gone;
        for (fs::recursive_directory_iterator it(File("tmp"), gone), end; !gone && it != end;
             it.increment(gone))
            if (it->path().filename() == "page000001.vqp") return true;
        return false;
    };
    // The test's environment (a sanitizer's options among it), with folders of the test's own.
    std::vector<std::string> vars{"TMPDIR=" + File("tmp"), "XDG_RUNTIME_DIR=" + File("run")};
    for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with("TMPDIR=") &&
            !std::string_view(*e).starts_with("XDG_RUNTIME_DIR="))
            vars.emplace_back(*e);
    std::vector<char*> env;
    for (std::string& v : vars) env.push_back(v.data());
    env.push_back(nullptr);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal));
        int err[2];
        ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
        fcntl(err[1], F_SETFL, O_NONBLOCK);
        while (write(err[1], std::string(4096, '.').data(), 4096) > 0) {
        }
        fcntl(err[1], F_SETFL, 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addchdir_np(&actions, dir.str().c_str());
        std::string binary = TEST_BINARY;
        char* const argv[] = {binary.data(), const_cast<char*>("--report-pdf"), const_cast<char*>("old.pdf"),
                              const_cast<char*>("--progress"), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, env.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(err[1]);
        ASSERT_TRUE(driver.run_until(page_one, 30000));
        kill(pid, signal);
        std::string said;
        char buf[4096];
        for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) said.append(buf, std::size_t(n));
        close(err[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(FileBytes(File("old.pdf")) == old);
        if (signal == SIGKILL) {
            EXPECT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(PageFolders(), 1);
            std::set<std::string> left = Leftovers();
            left.erase("run");
            left.erase("tmp");
            ASSERT_EQ(left.size(), 1u);  // the temporary beside the PDF
            EXPECT_TRUE(left.begin()->starts_with(".old.pdf-")) << *left.begin();
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + signal) << status;
            EXPECT_NE(said.find(std::string("TEST: Stopped by SIG") + sigabbrev_np(signal)),
                      std::string::npos)
                << said.substr(said.find_first_not_of('.'));
            EXPECT_EQ(PageFolders(), 0);
            EXPECT_EQ(Leftovers(), (std::set<std::string>{"run", "tmp"}));
        }
    }
    ASSERT_EQ(Report({"--report-pdf", "old.pdf"}).code, 0);
    EXPECT_EQ(PageFolders(), 0);
    EXPECT_EQ(Leftovers(), (std::set<std::string>{"run", "tmp"}));
    EXPECT_EQ(PdfInfoOf(File("old.pdf")).pages, 6);
}

// The pointers of tags made for a customer file that was deleted and made anew name other
// customers: a run that may change nothing refuses them.
TEST_F(ReportPdfTest, TagsOfAnotherCustomerFileAreNotPrinted) {
    std::vector<int32_t> p = AddNumbered(12);
    USRTAG_(&TagOwner);
    SETTAG_(1, p[2], "", 0);
    TAGFILE_.close();
    for (const char* f : {"CUSTOMER", "CUSTOMER-wal", "CUSTOMER-shm"}) fs::remove(File(f));
    ASSERT_EQ(
        std::system(("cd '" + dir.str() + "' && " CUSTGEN_BINARY " --count 12 --seed 3 CUSTOMER > /dev/null")
                        .c_str()),
        0);
    Outcome r = Report({"--report-pdf", "x.pdf", "--tagged"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.error.find("The tags were made for another customer file"), std::string::npos) << r.error;
    EXPECT_FALSE(fs::exists(File("x.pdf")));
}

TEST_F(ReportPdfTest, ARunningInstanceIsNotDisturbed) {
    AddNumbered(3);
    ThreadId main_thread = driver.start([] { MAIN(); });
    driver.click(main_thread, 6);  // the About box's OK
    serve_instance();
    QMainWindow* frame = driver.main_window();
    frame->showMinimized();
    driver.settle();
    ASSERT_EQ(Report({"--report-pdf", "out.pdf"}).code, 0);
    driver.settle();
    // A second start of the program would have brought it back.
    EXPECT_TRUE(frame->isMinimized());
    EXPECT_EQ(PdfInfoOf(File("out.pdf")).pages, 1);
}

}  // namespace
