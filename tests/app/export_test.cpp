// Export of the customers into CSV: run as a script runs TEST --export-csv, the file read back
// with Python's csv module field by field; into a folder that cannot be written and onto a full
// disk; and from the File menu with its questions, its save dialog and a Cancel midway.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/controls.h"
#include "runtime/window/message.h"
#include "tests/app/customers.h"
#include "tests/app/frame_fixture.h"
#include "tests/scratch_dir.h"
#include "tests/small_disk.h"
#include "tests/sql_peek.h"
#include "v_taglib/v_taglib.h"

using namespace rt;
namespace fs = std::filesystem;

namespace {

using Row = std::vector<std::string>;
using Table = std::vector<Row>;

const Row Header = {"NO",    "FLAG", "LNAME",   "FNAME",    "CITY",  "STATE",   "ZIP",
                    "PHONE", "SEX",  "RETIRED", "BIRTHDAY", "SALES", "COMMENTS"};

// Latin-1 in the file, UTF-8 in the CSV.
const std::vector<CustomerRow> Tricky = {
    {.last = "O'Hara, \"Red\"",
     .first = "Jos\xE9",
     .city = "Saint-\xC9tienne",
     .state = "",
     .phone = 0,
     .birthday = 0,
     .sales = 0,
     .sex = "",
     .comments = "Line one\r\nLine two, \"quoted\"\nend",
     .zip = ""},
    {.last = "=HYPERLINK(\"x\")",
     .first = "+1",
     .city = "-2",
     .state = "@A",
     .phone = 5105550000,
     .birthday = date(29, 2, 1960),
     .sales = -12345,
     .sex = "Female",
     .retired = 1,
     .comments = "=1+1",
     .zip = "\t9"},
    {.last = "Smith", .first = "John", .comments = "plain"},
};
const Table TrickyRows = {
    {"1", "0", "O'Hara, \"Red\"", "José", "Saint-Étienne", "", "", "0", "", "0", "", "0.00",
     "Line one\r\nLine two, \"quoted\"\nend"},
    {"2", "0", "'=HYPERLINK(\"x\")", "'+1", "'-2", "'@A", "'\t9", "5105550000", "Female", "1", "1960-02-29",
     "-123.45", "'=1+1"},
    {"3", "0", "Smith", "John", "Springfield", "IL", "62701", "2175550100", "Female", "0", "1960-02-01",
     "1234.50", "plain"},
};

struct Outcome {
    int code = -1;
    std::string error;
};

// The rows of a CSV file as Python's csv module reads them, strictly as UTF-8.
Table ReadCsv(const std::string& file) {
    QProcess p;
    p.start("python3", {"-c",
                        "import csv, json, sys\n"
                        "with open(sys.argv[1], newline='', encoding='utf-8', errors='strict') as f:\n"
                        "    print(json.dumps(list(csv.reader(f, strict=True))))\n",
                        QString::fromStdString(file)});
    p.waitForFinished(30000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    Table out;
    for (const QJsonValue& r : QJsonDocument::fromJson(p.readAllStandardOutput()).array()) {
        Row row;
        for (const QJsonValue& f : r.toArray()) row.push_back(f.toString().toStdString());
        out.push_back(row);
    }
    return out;
}

class ExportTest : public ::testing::Test {
  protected:
    void SetUp() override { InitModuleData(); }

    // TEST with these arguments in the data folder, or under `prefix` (a command of its own that
    // runs what follows it).
    Outcome Run(const QStringList& args, const QStringList& prefix = {}) {
        QProcess p;
        p.setWorkingDirectory(QString::fromStdString(dir.str()));
        QStringList all = prefix;
        all << TEST_BINARY << args;
        p.start(all.front(), all.mid(1));
        p.waitForFinished(60000);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                p.readAllStandardError().toStdString()};
    }
    std::string File(const char* name) const { return (dir.path() / name).string(); }

    ScratchDir dir;
};

TEST_F(ExportTest, EveryFieldReadsBackWithACsvParserAndTheCustomerFileStaysAsItWas) {
    std::vector<int32_t> pointers = AddCustomers(Tricky);
    const std::string before = FileBytes(File("CUSTOMER"));
    Outcome r = Run({"--export-csv", "all.csv"});
    ASSERT_EQ(r.code, 0) << r.error;
    Table all = ReadCsv(File("all.csv"));
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0], Header);
    for (std::size_t n = 0; n < TrickyRows.size(); ++n)
        EXPECT_EQ(all[n + 1], TrickyRows[n]) << "row " << n + 1;
    // Rows end as RFC 4180 says; the comments' own line breaks stay as they were, inside quotes.
    std::string bytes = FileBytes(File("all.csv"));
    EXPECT_EQ(bytes.find("NO,FLAG,LNAME,FNAME,CITY,STATE,ZIP,PHONE,SEX,RETIRED,BIRTHDAY,SALES,COMMENTS\r\n"
                         "1,0,\"O'Hara, \"\"Red\"\"\",Jos\xC3\xA9,"),
              0u);
    EXPECT_EQ(bytes.substr(bytes.size() - 7), "plain\r\n");

    OPENORCREATE(TAGFILE_);
    USRTAG_(&TagOwner);
    for (int32_t p : {pointers[2], pointers[0]}) SETTAG_(1, p, "", 0);
    TAGFILE_.close();
    r = Run({"--export-csv", "tagged.csv", "--tagged"});
    ASSERT_EQ(r.code, 0) << r.error;
    EXPECT_EQ(ReadCsv(File("tagged.csv")), (Table{Header, TrickyRows[0], TrickyRows[2]}));
    EXPECT_TRUE(FileBytes(File("CUSTOMER")) == before);
}

// On a server custgen writes its customers in one stream a batch and the export reads them in
// one: the same seed gives the same CSV, byte for byte, as custgen and the export on SQLite files.
TEST_F(ExportTest, OnAServerCustgenAndTheExportGiveTheBytesTheyGiveOnFiles) {
    if (!on_server()) GTEST_SKIP() << "compares the server with SQLite files";
    fs::create_directory(File("files"));
    const QStringList on_files = {"env", "-u", "VQ_DATABASE", "-C", QString::fromStdString(File("files"))};
    const QStringList custgen = {CUSTGEN_BINARY, "--count", "3000", "--seed", "5"};
    for (const QStringList& prefix : {QStringList{}, on_files}) {
        QStringList all = prefix + custgen;
        QProcess p;
        p.setWorkingDirectory(QString::fromStdString(dir.str()));
        p.start(all.front(), all.mid(1));
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        Outcome r = Run({"--export-csv", "all.csv"}, prefix);
        ASSERT_EQ(r.code, 0) << r.error;
    }
    ASSERT_TRUE(fs::exists(File("files/CUSTOMER")));  // the second run wrote a file, not the server
    const std::string server = FileBytes(File("all.csv"));
    EXPECT_EQ(std::count(server.begin(), server.end(), '\n'), 3001);
    EXPECT_TRUE(server == FileBytes(File("files/all.csv")));
}

TEST_F(ExportTest, WrongCommandLinesAndRunsThatCannotBeDoneSayWhy) {
    struct Case {
        QStringList args;
        int code;
        const char* error;
    };
    const Case cases[] = {
        {{"--export-csv"}, 2, "usage: TEST --export-csv FILE [--tagged]"},
        {{"--export-csv", "a.csv", "--progress"}, 2, "usage: TEST --export-csv FILE [--tagged]"},
        {{"--export-csv", "a.csv", "--report-pdf", "b.pdf"}, 2, "usage: TEST --export-csv FILE [--tagged]"},
        {{"--export-csv", "a.csv"}, 1, "TEST: Cannot open CUSTOMER: "},
    };
    for (const Case& c : cases) {
        Outcome r = Run(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(" ").toStdString();
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    }
    AddCustomers(Tricky);
    for (const auto& [target, error] : std::vector<std::pair<QString, std::string>>{
             {"--tagged", "TEST: No customer is tagged"},
             {"CUSTOMER", "TEST: Cannot write CUSTOMER: it is one of the program's data files"},
             {"SEARCHES-journal",
              "TEST: Cannot write SEARCHES-journal: it is one of the program's data files (SEARCHES)"}}) {
        Outcome r =
            target == "--tagged" ? Run({"--export-csv", "a.csv", "--tagged"}) : Run({"--export-csv", target});
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.error.find(error), std::string::npos) << r.error;
    }
    EXPECT_FALSE(fs::exists(File("a.csv")));
}

// A folder that cannot be written: mounted read-only for the run where the machine allows it
// (permissions do not hold back root), else without write permission.
TEST_F(ExportTest, IntoAFolderThatCannotBeWrittenFailsAndLeavesNothing) {
    AddCustomers(Tricky);
    fs::create_directory(File("locked"));
    const std::string target = File("locked") + "/out.csv";
    Outcome r;
    if (geteuid() == 0 && std::system("unshare -m true > /dev/null 2>&1") == 0) {
        QString locked = QString::fromStdString(File("locked"));
        r = Run({"--export-csv", QString::fromStdString(target)},
                {"unshare", "-m", "sh", "-c",
                 "mount --make-rprivate / && mount --bind \"$0\" \"$0\" && "
                 "mount -o remount,ro,bind \"$0\" \"$0\" && exec \"$@\"",
                 locked});
    } else {
        fs::permissions(File("locked"), fs::perms::owner_read | fs::perms::owner_exec);
        r = Run({"--export-csv", QString::fromStdString(target)});
        fs::permissions(File("locked"), fs::perms::owner_all);
    }
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.error.find("TEST: Cannot write " + target + ": "), std::string::npos) << r.error;
    EXPECT_TRUE(Entries(File("locked")).empty());
}

TEST_F(ExportTest, OntoAFullDiskFailsLeavingTheOldFileAndTheNextRunWorks) {
    EXPECT_EQ(RunOnSmallDisk("ExportTest.OnASmallDisk", File("disk")), 0);
}

TEST_F(ExportTest, OnASmallDisk) {
    SmallDisk disk;
    if (!disk.active()) GTEST_SKIP() << "run by OntoAFullDiskFailsLeavingTheOldFileAndTheNextRunWorks";
    AddCustomers(
        std::vector<CustomerRow>(1500, CustomerRow{.last = "Fuller", .comments = std::string(60, 'x')}));
    const std::string target = disk.folder() + "/old.csv";
    std::ofstream(target) << "old\r\n";
    disk.fill();
    Outcome r = Run({"--export-csv", QString::fromStdString(target)});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.error.find("TEST: Cannot write " + target + ": " + disk.full()), std::string::npos)
        << r.error;
    EXPECT_EQ(FileBytes(target), "old\r\n");
    EXPECT_EQ(disk.files(), std::set<std::string>{"old.csv"});  // no temporary beside it

    disk.free_space();
    r = Run({"--export-csv", QString::fromStdString(target)});
    ASSERT_EQ(r.code, 0) << r.error;
    EXPECT_EQ(ReadCsv(target).size(), 1501u);
    EXPECT_EQ(disk.files(), std::set<std::string>{"old.csv"});
}

// ---- From the File menu ----------------------------------------------------------------------------

class ExportMenuTest : public FrameTest {
  protected:
    // File, Export Customers..., answering the tagged question when it comes.
    void StartExport(std::optional<int> tagged_answer) {
        driver.menu(MAIN_APPFRAME::EXPORTCUSTOMERS);
        if (tagged_answer) {
            std::optional<test::Box> box = driver.box();
            ASSERT_TRUE(box);
            EXPECT_EQ(box->text, "Export only tagged records?");
            driver.answer(*tagged_answer);
        }
        ASSERT_TRUE(driver.save_dialog_open());
    }
    std::string Told() {
        std::optional<test::Box> box = driver.box();
        if (!box) return "(no box)";
        driver.answer(BUTTON_OK);
        return box->text;
    }
    std::string Target() const { return (dir.path() / "out.csv").string(); }
};

TEST_F(ExportMenuTest, TheTaggedOnesOrAllIntoTheFileChosenAndAReplaceAskedFirst) {
    for (int32_t p : {5, 7}) SETTAG_(1, p, "", 0);
    StartExport(BUTTON_YES);
    driver.answer_save(Target());
    EXPECT_EQ(Told(), "2 customers exported to " + Target() + ".");
    Table tagged = ReadCsv(Target());
    ASSERT_EQ(tagged.size(), 3u);
    EXPECT_EQ(tagged[1][2], "C005");
    EXPECT_EQ(tagged[2][2], "C007");

    StartExport(BUTTON_NO);
    driver.answer_save(Target());
    std::optional<test::Box> box = driver.box();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, Target() + " is there already. Replace it?");
    driver.answer(BUTTON_YES);
    EXPECT_EQ(Told(), "60 customers exported to " + Target() + ".");
    EXPECT_EQ(ReadCsv(Target()).size(), 61u);

    StartExport(BUTTON_NO);
    driver.answer_save();  // Cancel: nothing asked, nothing written
    EXPECT_FALSE(driver.box());
    EXPECT_EQ(ReadCsv(Target()).size(), 61u);
}

// Held after its first slice of 10 customers, the export shows how far it has come; Cancel
// there ends it, and neither the file nor a temporary of it is left.
TEST_F(ExportMenuTest, CancelledMidwayItSaysSoAndLeavesNoFile) {
    driver.pace(10, true);
    StartExport(std::nullopt);
    driver.answer_save(Target());
    Window::Impl* progress = driver.titled("Exporting Customers");
    ASSERT_TRUE(progress);
    ThreadId t = driver.owner(progress);
    ASSERT_TRUE(driver.held(t));
    EXPECT_EQ(driver.text(t, EXPORTCUSTOMERS_PROGRESSWINDOW::PROGRESS_PCTTEXT), " 16.6% Completed");
    EXPECT_EQ(driver.text(t, EXPORTCUSTOMERS_PROGRESSWINDOW::PROGRESS_USERSTRING), "10 Read");
    driver.release(t);
    EXPECT_EQ(driver.text(t, EXPORTCUSTOMERS_PROGRESSWINDOW::PROGRESS_USERSTRING), "20 Read");
    driver.click(t, EXPORTCUSTOMERS_PROGRESSWINDOW::PROGRESS_CANCEL);
    EXPECT_EQ(Told(), "The export was cancelled; no file was written.");
    EXPECT_TRUE(driver.finished(t));
    for (const std::string& name : Entries(dir.str()))
        EXPECT_TRUE(name.starts_with("CUSTOMER") || name.starts_with("TagFile")) << name;
}

}  // namespace
