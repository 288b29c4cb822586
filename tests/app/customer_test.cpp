// The customer file, its opener, the standard messages, and the guarded update and delete, with
// the message boxes answered the way a person would.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/kit.h"
#include "app/program.h"
#include "runtime/testdriver.h"
#include "runtime/window/message.h"
#include "tests/scratch_dir.h"
#include "tests/sql_peek.h"

using namespace rt;

namespace {

// Every row of the statements run on the file.
std::string sql(const std::string& statements, const char* path = "CUSTOMER") {
    // The rows come back as one string with a semicolon after each, so a count of one reads "1;".
    // Statements that change the file go through here as well, past the program's own file
    // services, which is how the tests below damage or reset it.
    return SqlPeek(path).rows(statements);
}

// Expects CUSTOMER to be open. The number, last name and city vary; the other values are the same
// for each customer, so a test that finds "first words" in the memo knows it is still the one
// written here.
void add_customer(int32_t no, const char* lname, const char* city) {
    // CUS is one global buffer. It is cleared first so that the fields not set below, such as ZIP
    // and SALES, do not carry values over from whatever the buffer held last.
    clear_record(&CUS, CUSTOMER.def().fields);
    CUS.NO = no;
    CUS.LNAME = lname;
    CUS.FNAME = "Pat";
    CUS.CITY = city;
    CUS.STATE = "OH";
    CUS.SEX = "Female";
    CUS.COMMENTS = "first words";
    CUSTOMER.add();
    // A fatal assertion returns from this function alone, so a caller goes on after a failed add.
    ASSERT_EQ(error_code(), 0) << error_text();
}

// A message box as it is shown: what the driver reports, plus its icon and default button.
struct Shown {
    std::string text, caption;
    int buttons = 0;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int default_button = 0;
};

// Gives nothing when the thread shows no box, so callers test the result before they read it.
std::optional<Shown> shown(ThreadId t) {
    std::optional<test::Box> b = test::Driver::box(t);
    if (!b) return std::nullopt;
    return Shown{b->text, b->caption, b->buttons, b->icon, b->default_button};
}

// The buttons are bits: a set of them is written with |, as YES | NO, while an answer or a default
// is a single one.
constexpr int OK = BUTTON_OK, YES = BUTTON_YES, NO = BUTTON_NO, RETRY = BUTTON_RETRY, CANCEL = BUTTON_CANCEL;
constexpr auto INFO = QMessageBox::Information, EXCL = QMessageBox::Warning;

class CustomerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        InitModuleData();
        driver = std::make_unique<test::Driver>();
    }
    // CUSTOMER is a global that outlives the fixture. A test that leaves it open would otherwise
    // hand it on open to the next one, so it is closed here after the driver has gone.
    void TearDown() override {
        driver.reset();
        if (CUSTOMER.is_open()) CUSTOMER.close();
    }

    // A customer file with two customers, closed again.
    void make_file() {
        // Lee is added before Kim, so the order of entry differs from the order by name, which the
        // key rebuild test relies on. The file is closed again so that a test can alter it from
        // outside before the opener sees it.
        ThreadId t = driver->start([] {
            OPENORCREATE(CUSTOMER);
            add_customer(1, "Lee", "Akron");
            add_customer(2, "Kim", "Dayton");
            CUSTOMER.close();
        });
        ASSERT_TRUE(driver->finished(t));
        ASSERT_FALSE(driver->box());
    }

    // The box the thread shows, answered; then the stop box, when the program stops.
    void expect_box(ThreadId t, const Shown& want, int answer) {
        // The box is compared in full before it is answered, because the answer lets the thread
        // run on. With no box the function returns here and answers nothing, and the test that
        // called it continues.
        auto s = shown(t);
        ASSERT_TRUE(s) << "no box";
        EXPECT_EQ(s->caption, want.caption);
        EXPECT_EQ(s->text, want.text);
        EXPECT_EQ(s->buttons, want.buttons);
        EXPECT_EQ(s->icon, want.icon);
        EXPECT_EQ(s->default_button, want.default_button);
        driver->answer(answer, t);
    }
    // For the last box of a program that stops. Its text must also be the halt text, and after OK
    // the thread must be finished. It follows expect_box directly, as the stop box comes up once
    // the first box is answered.
    void expect_stop(ThreadId t, const char* text) {
        auto s = shown(t);
        ASSERT_TRUE(s) << "no stop box";
        EXPECT_EQ(s->text, text);
        driver->answer(OK, t);
        EXPECT_TRUE(driver->halted());
        EXPECT_EQ(driver->halt_text(), text);
        EXPECT_TRUE(driver->finished(t));
    }

    ScratchDir dir;
    // Held by pointer because it must not exist before SetUp has filled the module data, and in
    // TwoStationTest not before the fork either.
    std::unique_ptr<test::Driver> driver;
};

// ---- The record and the file --------------------------------------------------------------------

TEST(CustomerRecordTest, FieldsLieWhereTheFileDefinitionSays) {
    struct Want {
        const char* name;
        std::size_t offset, size;
        Type type;
        int places;
    };
    // The fields lie without gaps, each offset being the one before plus its size: LNAME at 5 with
    // 20 bytes puts FNAME at 25, and SALES at 89 with 6 bytes ends the record at 95. Inserting or
    // resizing a field moves those after it.
    const Want fields[] = {
        {"NO", 0, 4, Type::Long, 0},        {"FLAG", 4, 1, Type::Byte, 0},
        {"LNAME", 5, 20, Type::String, 0},  {"FNAME", 25, 15, Type::String, 0},
        {"CITY", 40, 20, Type::String, 0},  {"STATE", 60, 2, Type::String, 0},
        {"ZIP", 62, 10, Type::String, 0},   {"PHONE", 72, 6, Type::Decimal, 0},
        {"SEX", 78, 6, Type::String, 0},    {"RETIRED", 84, 1, Type::Byte, 0},
        {"BIRTHDAY", 85, 4, Type::Date, 0}, {"SALES", 89, 6, Type::Decimal, 2},
    };
    const FileDef& def = CUSTOMER.def();
    EXPECT_STREQ(def.label, "CUSTOMER");
    EXPECT_EQ(def.record_size, 95);
    ASSERT_EQ(def.fields.size(), std::size(fields));
    for (std::size_t i = 0; i < def.fields.size(); ++i) {
        SCOPED_TRACE(fields[i].name);
        EXPECT_STREQ(def.fields[i].name, fields[i].name);
        EXPECT_EQ(def.fields[i].offset, fields[i].offset);
        EXPECT_EQ(def.fields[i].size, fields[i].size);
        EXPECT_EQ(def.fields[i].type, fields[i].type);
        EXPECT_EQ(def.fields[i].places, fields[i].places);
    }
    // Checks the C++ struct itself as well as the table that describes it. SALES is the last
    // field, so padding anywhere before it would push it beyond 89.
    EXPECT_EQ(reinterpret_cast<char*>(&CUS.SALES) - reinterpret_cast<char*>(&CUS), 89);
    EXPECT_STREQ(def.memo_name, "COMMENTS");
    EXPECT_EQ(def.memo_size, 120);
    ASSERT_EQ(def.keys.size(), 3u);
    EXPECT_STREQ(def.keys[CUS.NOKEY.index].label, "NOKEY");
    EXPECT_TRUE(def.keys[CUS.NOKEY.index].unique);
    // Key components count fields from zero: 2 and 3 are LNAME and FNAME. The state and city key
    // holds 5 before 4, as STATE leads although CITY comes first in the record.
    EXPECT_EQ(def.keys[CUS.NAMEKEY.index].components, (std::vector<int>{2, 3}));
    EXPECT_FALSE(def.keys[CUS.NAMEKEY.index].unique);
    EXPECT_EQ(def.keys[CUS.STATECITYKEY.index].components, (std::vector<int>{5, 4}));
    EXPECT_EQ(CUS.NAMEKEY.file, &CUSTOMER);

    // Little-endian numbers, BCD decimals with the sign nibble first.
    std::memset(&CUS, 0, sizeof CUS);
    CUS.NO = 0x01020304;
    // Six bytes are twelve nibbles, a sign and eleven digits. SALES has two places and set takes
    // the digits unscaled, so -1234567 stands for -12345.67 and is stored as F, then 00001234567.
    // PHONE is positive, so its sign nibble is 0, followed by 02125550123.
    ASSERT_TRUE(CUS.SALES.set(-1234567));
    ASSERT_TRUE(CUS.PHONE.set(2125550123));
    const auto* b = reinterpret_cast<const uint8_t*>(&CUS);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 4), (std::vector<uint8_t>{4, 3, 2, 1}));
    EXPECT_EQ(std::vector<uint8_t>(b + 72, b + 78),
              (std::vector<uint8_t>{0x00, 0x21, 0x25, 0x55, 0x01, 0x23}));
    EXPECT_EQ(std::vector<uint8_t>(b + 89, b + 95),
              (std::vector<uint8_t>{0xF0, 0x00, 0x01, 0x23, 0x45, 0x67}));
}

TEST_F(CustomerTest, TheFirstOpenInAnEmptyFolderCreatesAnEmptyFileSilently) {
    // Starts at -1 so that a thread that never reached the count is not mistaken for an empty
    // file.
    int32_t records = -1;
    ThreadId t = driver->start([&] {
        OPENORCREATE(CUSTOMER);
        records = CUSTOMER.records();
    });
    EXPECT_FALSE(driver->box());
    EXPECT_TRUE(driver->finished(t));
    EXPECT_TRUE(CUSTOMER.is_open());
    EXPECT_EQ(records, 0);
    // The table has a column for each record field in record order, with ROWID before them and the
    // memo after them.
    EXPECT_EQ(sql("SELECT name FROM pragma_table_info('CUSTOMER')"),
              "ROWID;NO;FLAG;LNAME;FNAME;CITY;STATE;ZIP;PHONE;SEX;RETIRED;BIRTHDAY;SALES;COMMENTS;");
    EXPECT_EQ(sql("SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name"),
              "NAMEKEY;NOKEY;STATECITYKEY;");
}

TEST_F(CustomerTest, AFileAlreadyOpenCountsAsOpened) {
    make_file();
    ThreadId t = driver->start([] {
        OPENORCREATE(CUSTOMER);
        OPENORCREATE(CUSTOMER);
        // The second call returns with the driver's error still set, yet shows no box, so a caller
        // that looks at the error code after the opener can see this value with the file open and
        // usable.
        EXPECT_EQ(error_code(), FileAlreadyOpen);
    });
    EXPECT_FALSE(driver->box());
    EXPECT_TRUE(driver->finished(t));
    EXPECT_TRUE(CUSTOMER.is_open());
}

// ---- The opener's faults ------------------------------------------------------------------------

struct Damage {
    // Becomes the last part of the test's name, so it may hold letters and digits but no blanks.
    const char* what;
    // A plain function pointer: the lambdas given for it cannot capture anything.
    void (*make)();
};

class InvalidFileTest : public CustomerTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(InvalidFileTest, ShowsMessage1ThenStopsAndLeavesTheFileAlone) {
    GetParam().make();
    // Taken after the damage is done and before the opener runs. Comparing the bytes again at the
    // end shows that a file of the right name but foreign content is neither created anew nor
    // altered.
    std::string before = FileBytes("CUSTOMER");
    ThreadId t = driver->start([] {
        OPENORCREATE(CUSTOMER);
        // Reached if the opener returns. After a fault that ends the program, the code behind the
        // call must not run, since it would go on with a file that is not open.
        ADD_FAILURE() << "went on";
    });
    expect_box(t,
               {"Error: (Invalid Data File (47)) accessing CUSTOMER.  Press OK to end this application.",
                "Invalid File", OK, INFO, OK},
               OK);
    expect_stop(t, "Invalid File!");
    EXPECT_EQ(FileBytes("CUSTOMER"), before);
}

INSTANTIATE_TEST_SUITE_P(
    CustomerTest, InvalidFileTest,
    ::testing::Values(
        Damage{"NotADatabase",
               [] { std::ofstream("CUSTOMER") << "Customer list, exported 1994\r\nSMITH,JOHN\r\n"; }},
        Damage{"AnotherTable",
               [] {
                   // A readable database with a table of the right name but other columns. It must
                   // lead to the same error 47 as a file that is no database at all.
                   sql("CREATE TABLE CUSTOMER(NO INTEGER, NAME TEXT); INSERT INTO CUSTOMER VALUES(1, 'x')");
               }}),
    [](const auto& info) { return std::string(info.param.what); });

class DroppedKeyTest : public CustomerTest {
  protected:
    void SetUp() override {
        // The base set-up has to come first, because make_file runs its work on the driver created
        // there.
        CustomerTest::SetUp();
        make_file();
        sql("DROP INDEX NAMEKEY");
    }
};

TEST_F(DroppedKeyTest, YesRebuildsTheKeyAndTheProgramGoesOn) {
    bool went_on = false;
    ThreadId t = driver->start([&] {
        OPENORCREATE(CUSTOMER);
        EXPECT_EQ(error_code(), 0);
        CUSTOMER.set(CUS.NAMEKEY);
        CUSTOMER.next();
        // Kim was added second but sorts before Lee, so reading her first shows that the rebuilt
        // key is in use and that the records are not just read in order of entry.
        EXPECT_EQ(CUS.LNAME, "Kim");
        went_on = true;
    });
    expect_box(t,
               {"CUSTOMER key file is invalid.  Do you want to rebuild the key?", "Invalid Key", YES | NO,
                EXCL, YES},
               YES);
    // Read straight after the answer with no further wait, so the test counts on answer()
    // returning once the thread has run on.
    EXPECT_TRUE(went_on);
    EXPECT_FALSE(driver->halted());
    EXPECT_EQ(sql("SELECT count(*) FROM sqlite_master WHERE name = 'NAMEKEY'"), "1;");
}

TEST_F(DroppedKeyTest, NoStopsWithInvalidKey) {
    ThreadId t = driver->start([] {
        OPENORCREATE(CUSTOMER);
        ADD_FAILURE() << "went on";
    });
    expect_box(t,
               {"CUSTOMER key file is invalid.  Do you want to rebuild the key?", "Invalid Key", YES | NO,
                EXCL, YES},
               NO);
    expect_stop(t, "Invalid Key!");
    // Declining leaves the file as it was found: the index is still missing, and the next start
    // would meet the same question.
    EXPECT_EQ(sql("SELECT count(*) FROM sqlite_master WHERE name = 'NAMEKEY'"), "0;");
}

TEST_F(CustomerTest, ARebuildThatFailsShowsMessage3AndStops) {
    make_file();
    // The unique index has to go first, or the update giving both customers number 7 would be
    // refused. With the duplicates in place, rebuilding NOKEY must then fail with error 40.
    sql("DROP INDEX NOKEY; UPDATE CUSTOMER SET NO = 7");
    ThreadId t = driver->start([] { OPENORCREATE(CUSTOMER); });
    // The rebuild question is answered unchecked here; its wording is covered by the tests of the
    // dropped key. The box compared next is the one for the failed rebuild.
    driver->answer(YES, t);
    expect_box(
        t,
        {"Error: (Duplicate Key Value (40)) repairing key for CUSTOMER.  Press OK to end this application.",
         "Key Rebuild Error", OK, INFO, OK},
        OK);
    expect_stop(t, "Error Rebuilding Key!");
}

// Permissions do not hold root back; these run as nobody in a child process, which starts its own
// run-time.
class UnprivilegedTest : public ::testing::Test {
  protected:
    // The folder may belong to root, and the child runs under another user, so it is opened to
    // everyone. A test that needs it closed narrows it again.
    void SetUp() override { chmod(".", 0777); }
    template <class Body>
    void as_nobody(Body body) {
        // Changing the user cannot be undone, so it happens in a child and the test process keeps
        // its rights. The child's expectations count in its own copy of the test state, and the
        // parent learns of them through the exit code alone.
        pid_t pid = fork();
        if (pid == 0) {
            // The group is changed before the user, since after giving up root the process could
            // no longer change it. Exit code 2 marks a failed switch, apart from 1 for a failed
            // expectation. Run by an ordinary user, the test skips the switch, as permissions
            // already hold for that user.
            if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
            InitModuleData();
            {
                // The inner block ends the driver before _exit, which runs no destructors.
                test::Driver driver;
                body(driver);
            }
            _exit(::testing::Test::HasFailure() ? 1 : 0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // The status printed is the raw one from waitpid, with the exit code in its second byte on
        // Linux: 256 means a failed expectation, 512 a failed switch of user.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child failed: " << status;
    }
    ScratchDir dir;
};

TEST_F(UnprivilegedTest, AFolderWhereTheFileCannotBeCreatedShowsMessage4AndStops) {
    // Reading and entering the folder stay allowed and writing does not, so the missing file is
    // noticed as missing and the fault arises when it is to be created.
    chmod(".", 0555);
    as_nobody([](test::Driver& d) {
        ThreadId t = d.start([] { OPENORCREATE(CUSTOMER); });
        auto s = shown(t);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->caption, "File Creation Error");
        EXPECT_EQ(s->text,
                  "Error: (Access Denied (5): Permission denied) creating CUSTOMER.  Press OK to end this "
                  "application.");
        d.answer(OK, t);
        EXPECT_EQ(shown(t)->text, "File Creation Error!");
        d.answer(OK, t);
        EXPECT_EQ(d.halt_text(), "File Creation Error!");
    });
}

TEST_F(UnprivilegedTest, AFileThatCannotBeWrittenShowsMessage30AndStopsWithDiskError) {
    {
        char name[] = "CUSTOMER";
        CustomerRecord r{};
        rt::Str<120> memo{};
        // Creates the file through a separate File with buffers of its own, leaving the global
        // CUSTOMER unopened in this process. The 8 is the length of the name without its
        // terminator, and the block ends the object before the permissions change.
        File f(CUSTOMER.def(), &r, memo.b, text_var(name, 8));
        f.create();
        ASSERT_EQ(error_code(), 0);
    }
    chmod("CUSTOMER", 0444);
    as_nobody([](test::Driver& d) {
        ThreadId t = d.start([] { OPENORCREATE(CUSTOMER); });
        auto s = shown(t);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->caption, "File Access Error");
        EXPECT_EQ(s->text, "File (CUSTOMER) could not be opened.  Error: Access Denied (5).");
        EXPECT_EQ(s->buttons, OK);
        d.answer(OK, t);
        EXPECT_EQ(shown(t)->text, "Disk Error");
        d.answer(OK, t);
        EXPECT_EQ(d.halt_text(), "Disk Error");
    });
}

// ---- The standard messages ----------------------------------------------------------------------

struct MessageCase {
    int32_t number;
    const char* t1;
    Shown want;
    int answer;
    // Written as plain numbers so that the values themselves are checked along with the button
    // names: OK gives 1, Yes 2, No 4, Retry 16 and Cancel 64.
    int32_t result;
};

TEST_F(CustomerTest, EveryMessageThatReturnsShowsItsTextTitleIconAndButtons) {
    // Messages 24 and 30 are given names with trailing blanks, which must not show in the text.
    // Message 15 is given a cause that does not appear, because an error is set; the test after
    // this one covers it without an error.
    const MessageCase cases[] = {
        {14,
         "",
         {"An error was experienced during the update of record.  Error: Access Denied (5).",
          "Record Insert Error", OK, INFO, OK},
         OK,
         1},
        {15,
         "Record Changed by Another Station",
         {"This record was changed by another station.", "Update Operation Error", OK, INFO, OK},
         OK,
         1},
        {16,
         "",
         {"An error was experienced changing this record.  Do you want to try to save again?",
          "Record Update Error", YES | NO | CANCEL, INFO, CANCEL},
         YES,
         2},
        {17,
         "Customer",
         {"An error (Access Denied (5)) was experienced when attempting to delete a record from the file "
          "Customer.",
          "Delete Operation Error", OK, INFO, OK},
         OK,
         1},
        {18,
         "",
         {"An error was experienced deleting this record.  Do you want to try to save again?",
          "Record Update Error", YES | NO | CANCEL, INFO, CANCEL},
         NO,
         4},
        {23,
         "",
         {"Do you want to save the changes to this record?", "Update Cancelled", YES | NO | CANCEL, EXCL, NO},
         CANCEL,
         64},
        {24,
         "Cus:NoKey  ",
         {"Adding this record creates a duplicate entry for the key:Cus:NoKey", "Duplicate Key Error", OK,
          INFO, OK},
         OK,
         1},
        {25,
         "",
         {"Attempts to automatically number this record have failed.  Error: Access Denied (5).",
          "Auto Increment Error", RETRY | CANCEL, INFO, CANCEL},
         RETRY,
         16},
        {30,
         "CUSTOMER   ",
         {"File (CUSTOMER) could not be opened.  Error: Access Denied (5).", "File Access Error", OK, INFO,
          OK},
         OK,
         1},
        {32,
         "",
         {"You've selected to delete the highlighted record.  Press OK to confirm deletion of this record.",
          "Confirm Delete", OK | CANCEL, EXCL, CANCEL},
         OK,
         1},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.number);
        int32_t result = -1;
        ThreadId t = driver->start([&] {
            // Set on the same thread just before the call, because the texts quote the current
            // error.
            set_error(AccessDenied);
            result = SHOWMESSAGE(c.number, c.t1, "", "", "");
        });
        expect_box(t, c.want, c.answer);
        EXPECT_TRUE(driver->finished(t));
        EXPECT_EQ(result, c.result);
    }
}

TEST_F(CustomerTest, Message15WithoutAnErrorGivesTheProbableCause) {
    ThreadId t = driver->start([] {
        set_error(0);
        SHOWMESSAGE(15, "Record Changed by Another Station", "", "", "");
    });
    expect_box(t,
               {"An error (No Error (0)) was experienced when attempting to update a record from the file.  "
                "Probable "
                "Cause: Record Changed by Another Station.",
                "Update Operation Error", OK, INFO, OK},
               OK);
}

// Message 14 serves as a carrier here, as its text ends with the error description and a full
// stop.
TEST_F(CustomerTest, TheErrorDescriptionUsesTheDriversOwnErrorAndIsCutAt150) {
    struct Case {
        ErrorState error;
        std::string description;
    };
    // For a DriverError the driver's own text and number are used, for other errors the general
    // text and code. The cut comes after the number is added: 200 letters leave 150 and no number.
    // In the third case 145 letters, ten blanks and a z are cut at 150, leaving five blanks at the
    // end, which are dropped, so 145 letters remain.
    const Case cases[] = {
        {{DriverError, "File Driver Error", 1811, "thirteen is refused", ""}, "thirteen is refused (1811)"},
        {{DriverError, "File Driver Error", 1811, std::string(200, 'x'), ""}, std::string(150, 'x')},
        {{DriverError, "File Driver Error", 1811, std::string(145, 'y') + std::string(10, ' ') + "z", ""},
         std::string(145, 'y')},
        {{RecordNotFound, "Record Not Found", 0, "", ""}, "Record Not Found (35)"},
        // The system's own word on the failure follows.
        {{DriverError, "File Driver Error", 13, "database or disk is full", "No space left on device"},
         "database or disk is full (13): No space left on device"},
        {{AccessDenied, "Access Denied", 8, "attempt to write a readonly database", "Read-only file system"},
         "Access Denied (5): Read-only file system"},
    };
    for (const Case& c : cases) {
        ThreadId t = driver->start([&] {
            set_error(c.error);
            SHOWMESSAGE(14, "", "", "", "");
        });
        auto s = shown(t);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->text,
                  "An error was experienced during the update of record.  Error: " + c.description + ".");
        driver->answer(OK, t);
    }
}

// Has no result, unlike MessageCase, because the call must not return. The last member is the text
// of the stop box and of the halt.
struct StopCase {
    int32_t number;
    const char* t1;
    Shown want;
    int answer;
    const char* stop;
};

class StoppingMessageTest : public CustomerTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StoppingMessageTest, StopsAfterTheBox) {
    const StopCase& c = GetParam();
    ThreadId t = driver->start([&] {
        set_error(AccessDenied);
        SHOWMESSAGE(c.number, c.t1, "", "", "");
        ADD_FAILURE() << "returned";
    });
    expect_box(t, c.want, c.answer);
    expect_stop(t, c.stop);
}

INSTANTIATE_TEST_SUITE_P(
    CustomerTest, StoppingMessageTest,
    ::testing::Values(
        StopCase{1,
                 "TagFile_.TPS",
                 {"Error: (Access Denied (5)) accessing TagFile_.TPS.  Press OK to end this application.",
                  "Invalid File", OK, INFO, OK},
                 OK,
                 "Invalid File!"},
        StopCase{2,
                 "CUSTOMER",
                 {"CUSTOMER key file is invalid.  Do you want to rebuild the key?", "Invalid Key", YES | NO,
                  EXCL, YES},
                 NO,
                 "Invalid Key!"},
        StopCase{3,
                 "CUSTOMER",
                 {"Error: (Access Denied (5)) repairing key for CUSTOMER.  Press OK to end this application.",
                  "Key Rebuild Error", OK, INFO, OK},
                 OK,
                 "Error Rebuilding Key!"},
        StopCase{4,
                 "CUSTOMER",
                 {"Error: (Access Denied (5)) creating CUSTOMER.  Press OK to end this application.",
                  "File Creation Error", OK, INFO, OK},
                 OK,
                 "File Creation Error!"},
        StopCase{
            5,
            "CUSTOMER",
            {"Error: (Access Denied (5)) opening created file:CUSTOMER.  Press OK to end this application.",
             "File Creation Error", OK, INFO, OK},
            OK,
            "File Creation Error!"}),
    [](const auto& info) { return "Message" + std::to_string(info.param.number); });

TEST_F(CustomerTest, Message2ClosedAnyOtherWayThanNoReturns2) {
    int32_t result = 0;
    // The counterpart of the stopping case for message 2: No ends the program, while Yes returns
    // its button value to the caller, which can then rebuild the key.
    ThreadId t = driver->start([&] { result = SHOWMESSAGE(2, "CUSTOMER", "", "", ""); });
    driver->answer(YES, t);
    EXPECT_EQ(result, 2);
    EXPECT_FALSE(driver->halted());
}

// ---- Guarded update and delete, with another station --------------------------------------------

// Another station: a child process, forked before this one starts its run-time, that changes or
// deletes customer 1 when asked.
class TwoStationTest : public CustomerTest {
  protected:
    // Does not call the base set-up, because the fork has to come before the module data and the
    // driver: a forked child keeps just the calling thread, so a run-time already started would be
    // broken in it. Requests go through ask_, replies through answer_.
    void SetUp() override {
        ASSERT_EQ(pipe(ask_), 0);
        ASSERT_EQ(pipe(answer_), 0);
        other_ = fork();
        if (other_ == 0) {
            // The child must drop its copy of the writing end, or its read would never see the end
            // of the pipe when the parent closes, and the child would wait forever.
            close(ask_[1]);
            close(answer_[0]);
            serve();
        }
        close(ask_[0]);
        // With the parent's copy closed, a child that dies ends the pipe, and a parent waiting for
        // a reply gets an empty read and does not hang.
        close(answer_[1]);
        InitModuleData();
        driver = std::make_unique<test::Driver>();
        make_file();
    }
    void TearDown() override {
        CustomerTest::TearDown();
        // Closing the pipe ends the child's loop, so it must come before the wait, which would
        // otherwise block.
        close(ask_[1]);
        waitpid(other_, nullptr, 0);
    }

    [[noreturn]] void serve() {
        InitModuleData();
        char c;
        while (read(ask_[0], &c, 1) == 1) {
            // Opened at the first request and not at the start, since the parent creates the file
            // after the fork. It then stays open between requests, as on a real station.
            if (!CUSTOMER.is_open()) CUSTOMER.open();
            CUS.NO = 1;
            // The record is read afresh for each request, so the station changes what the file
            // holds now and not what it saw last time.
            CUSTOMER.get(CUS.NOKEY);
            if (c == 'c') {
                CUS.CITY = "Elsewhere";
                CUSTOMER.put();
            } else if (c == 'm') {
                CUS.COMMENTS = "the other station's memo";
                CUSTOMER.put();
            } else if (c == 's') {
                CUSTOMER.put();  // the values it read
            } else if (c == 'd') {
                CUSTOMER.erase();
            }
            // Reports the error left by the last file call: 'k' when there was none, otherwise
            // 'e'.
            char done = error_code() == 0 ? 'k' : 'e';
            if (write(answer_[1], &done, 1) != 1) break;
        }
        // Leaves without returning into the test framework, whose remaining tests and exit
        // handlers belong to the parent.
        _exit(0);
    }
    // Blocks this process until the other station has done it.
    char other_station(char what) {
        // Stays 0 if nothing can be read, which matches neither reply, so the caller's comparison
        // fails too.
        char reply = 0;
        EXPECT_EQ(write(ask_[1], &what, 1), 1);
        EXPECT_EQ(read(answer_[0], &reply, 1), 1);
        return reply;
    }

    // Reads customer 1 as the form does, keeps the starting image, edits the buffers.
    std::string start_editing() {
        OPENORCREATE(CUSTOMER);
        CUS.NO = 1;
        CUSTOMER.get(CUS.NOKEY);
        // Copied after the read and before the edits: saving compares this image with the file to
        // tell another station's change from the user's own. CUSTOMER stays open and the edits
        // stay in the buffers for the save that follows.
        std::string image(reinterpret_cast<const char*>(&CUS), sizeof CUS);
        CUS.LNAME = "Edited";
        CUS.COMMENTS = "edited memo";
        return image;
    }

    int ask_[2] = {-1, -1}, answer_[2] = {-1, -1};
    pid_t other_ = -1;
};

TEST_F(TwoStationTest, SavingAnUntouchedRecordWritesItWithItsMemo) {
    int32_t result = -1;
    ThreadId t = driver->start([&] {
        std::string image = start_editing();
        result = SAVECUSTOMERCHANGES(image);
    });
    EXPECT_FALSE(driver->box());
    EXPECT_TRUE(driver->finished(t));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(sql("SELECT LNAME || '/' || CITY || '/' || COMMENTS FROM CUSTOMER WHERE NO = 1"),
              "Edited/Akron/edited memo;");
}

// The record compare sees neither a memo changed meanwhile nor a write of the same values; the
// version a server keeps of each row changes with both.
TEST_F(TwoStationTest, AWriteTheRecordCompareCannotSeeCountsWhereTheServerKeepsVersions) {
    struct Case {
        const char* what;
        char other;
    };
    const Case cases[] = {{"the memo alone", 'm'}, {"the same values", 's'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the values back between the cases, because without a server the first case ends
        // with the edits saved.
        sql("UPDATE CUSTOMER SET LNAME = 'Lee', COMMENTS = 'first words' WHERE NO = 1");
        int32_t result = -1;
        ThreadId t = driver->start([&] {
            std::string image = start_editing();
            EXPECT_EQ(other_station(c.other), 'k');
            result = SAVECUSTOMERCHANGES(image);
        });
        // Without row versions the save goes through and overwrites the other station's memo, so
        // the last writer wins. On the server the same steps are refused with result 1, and the
        // stored name stays "Lee".
        if (!on_server()) {
            EXPECT_FALSE(driver->box());
            EXPECT_EQ(result, 0);
            EXPECT_EQ(sql("SELECT COMMENTS FROM CUSTOMER WHERE NO = 1"), "edited memo;");
            continue;
        }
        auto s = shown(t);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->caption, "Update Operation Error");
        EXPECT_NE(s->text.find("Probable Cause: Record Changed by Another Station."), std::string::npos)
            << s->text;
        driver->answer(OK, t);
        EXPECT_TRUE(driver->finished(t));
        EXPECT_EQ(result, 1);
        EXPECT_EQ(sql("SELECT LNAME FROM CUSTOMER WHERE NO = 1"), "Lee;");
    }
}

// Saving twice from one reading: the version its own first save wrote is the one the second
// finds, so only another station's write counts.
TEST_F(TwoStationTest, ItsOwnSaveIsNoChangeMadeMeanwhile) {
    int32_t first = -1, second = -1;
    driver->start([&] {
        std::string image = start_editing();
        first = SAVECUSTOMERCHANGES(image);
        // The image is taken again after the first save, so it matches what the file now holds,
        // the name "Edited" included. What is left to test is that the program's own write does
        // not count as a foreign one.
        image.assign(reinterpret_cast<const char*>(&CUS), sizeof CUS);
        CUS.CITY = "Twice";
        second = SAVECUSTOMERCHANGES(image);
    });
    EXPECT_FALSE(driver->box());
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(sql("SELECT LNAME || '/' || CITY FROM CUSTOMER WHERE NO = 1"), "Edited/Twice;");
}

TEST_F(TwoStationTest, AChangeByTheOtherStationIsReportedAndItsVersionShown) {
    int32_t result = -1;
    CustomerRecord after{};
    ThreadId t = driver->start([&] {
        std::string image = start_editing();
        // Falls between the reading and the save, and waits for the reply, so the other station's
        // write is complete before the save begins.
        EXPECT_EQ(other_station('c'), 'k');
        result = SAVECUSTOMERCHANGES(image);
        // Copied on the program's thread once the save has returned. It shows that a refused save
        // loads the other station's record into the buffer: the city is "Elsewhere", and the
        // edited name is gone again.
        after = CUS;
    });
    auto s = shown(t);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->caption, "Update Operation Error");
    EXPECT_EQ(
        s->text,
        "An error (No Error (0)) was experienced when attempting to update a record from the file.  Probable "
        "Cause: Record Changed by Another Station.");
    // No transaction stays open behind the box: the other station writes at once.
    EXPECT_EQ(other_station('c'), 'k');
    driver->answer(OK, t);
    EXPECT_TRUE(driver->finished(t));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(after.LNAME, "Lee");
    EXPECT_EQ(after.CITY, "Elsewhere");
    EXPECT_EQ(sql("SELECT LNAME || '/' || CITY || '/' || COMMENTS FROM CUSTOMER WHERE NO = 1"),
              "Lee/Elsewhere/first words;");
}

TEST_F(TwoStationTest, ARecordDeletedByTheOtherStationCannotBeSaved) {
    int32_t result = -1;
    ThreadId t = driver->start([&] {
        std::string image = start_editing();
        EXPECT_EQ(other_station('d'), 'k');
        result = SAVECUSTOMERCHANGES(image);
    });
    auto s = shown(t);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->caption, "Update Operation Error");
    // The short text of message 15, the one shown while an error is set; a record that is merely
    // changed gives the longer text with error 0.
    EXPECT_EQ(s->text, "This record was changed by another station.");
    driver->answer(OK, t);
    EXPECT_EQ(result, 1);
    // Customer 2 alone is left, so the refused save did not add the deleted record again.
    EXPECT_EQ(sql("SELECT count(*) FROM CUSTOMER"), "1;");
}

TEST_F(TwoStationTest, DeletingWorksAndADeleteThatFailsNamesTheFile) {
    int32_t first = -1, second = -1;
    ThreadId t = driver->start([&] {
        OPENORCREATE(CUSTOMER);
        CUS.NO = 2;
        CUSTOMER.get(CUS.NOKEY);
        first = DELETECUSTOMERRECORD();
        CUS.NO = 1;
        CUSTOMER.get(CUS.NOKEY);
        // Customer 1 is already in this station's buffer when the other one deletes it, so the
        // delete that follows finds no record and fails with error 35. The first delete shows no
        // box, and the one checked below belongs to the second.
        EXPECT_EQ(other_station('d'), 'k');
        second = DELETECUSTOMERRECORD();
    });
    auto s = shown(t);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->caption, "Delete Operation Error");
    EXPECT_EQ(
        s->text,
        "An error (Record Not Found (35)) was experienced when attempting to delete a record from the file "
        "Customer.");
    driver->answer(OK, t);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(sql("SELECT count(*) FROM CUSTOMER"), "0;");
}

}  // namespace
