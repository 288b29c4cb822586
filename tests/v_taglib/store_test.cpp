// The tag files: creation, the use-count protocol with a host, the opener's messages and stops,
// and the report of failed writes.
#include <functional>
#include <memory>

#include "tag_fixture.h"

using rt::BUTTON_NO;
using rt::BUTTON_OK;
using rt::BUTTON_YES;

namespace {

constexpr int GO_ON = 1;  // the stop box's "Go on"

TEST_F(TagTest, ExportedDataStartsAsDocumented) {
    EXPECT_EQ(TAGFILE::NAME.view(), std::string("TagFile_.TPS") + std::string(38, ' '));
    EXPECT_EQ(TAGFILEPOS::NAME.view(), std::string("TagFileP.TPS") + std::string(38, ' '));
    EXPECT_EQ(TAGFILE::ACCESS, 0x42);
    EXPECT_EQ(TAGFILEPOS::ACCESS, 0x42);
    EXPECT_EQ(TAGFILE::USED, 0);
    EXPECT_EQ(TAGFILEPOS::USED, 0);
    EXPECT_FALSE(TAGFILE_.is_open());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&TF_), sizeof TF_), std::string(20, '\0'));
}

TEST_F(TagTest, FirstUseCreatesEachFileWithoutAMessage) {
    Tag(1, 7, "x");
    TagPos(1, "A", "y");
    EXPECT_TRUE(spy.shown.empty());
    EXPECT_EQ(Stored(), "0|1|7|x;");
    Sql pos("TagFileP.TPS");
    EXPECT_EQ(pos.rows("SELECT USR, TBL, POS, VAL FROM TAGFILEPOS"), "0|1|A|y;");
    // Each operation gave its hold back and closed the file.
    EXPECT_EQ(TAGFILE::USED, 0);
    EXPECT_FALSE(TAGFILE_.is_open());
    EXPECT_FALSE(TAGFILEPOS_.is_open());
}

TEST_F(TagTest, HostHoldKeepsTheLibraryFromOpeningOrClosing) {
    TAGFILE_.create();
    TAGFILE_.open(TAGFILE::ACCESS);
    ASSERT_EQ(rt::error_code(), 0);
    ++TAGFILE::USED;
    // Had the library opened the file again it would have made this one.
    TAGFILE::NAME = "Elsewhere.TPS";
    const std::vector<std::function<void()>> operations = {
        [] { Tag(1, 1, "a"); },
        [] { Tag(1, 2, "b"); },
        [] { EXPECT_EQ(GETTAG_(1, 1), 1); },
        [] { Reverse(1, 3); },
        [] { CLRTAG_(1, 3); },
        [] { EXPECT_EQ(CNTTAG_(1), 2); },
        [] { Tag(2, 4); },
        [] { NEWTAG_(2); },
        [] { EXPECT_EQ(FSTTAG_(1), 1); },
        [] { EXPECT_EQ(NXTTAG_(1), 2); },
    };
    for (const auto& op : operations) {
        op();
        EXPECT_EQ(TAGFILE::USED, 1);
        EXPECT_TRUE(TAGFILE_.is_open());
    }
    EXPECT_FALSE(std::filesystem::exists("Elsewhere.TPS"));
    --TAGFILE::USED;
    TAGFILE_.close();
    TAGFILE::NAME = "TagFile_.TPS";
    EXPECT_EQ(Stored(), "0|1|1|a;0|1|2|b;");
}

TEST_F(TagTest, WalkStartKeepsItsHold) {
    Tag(1, 5);
    ASSERT_EQ(TAGFILE::USED, 0);
    EXPECT_EQ(FSTTAG_(1), 5);
    EXPECT_EQ(TAGFILE::USED, 1);
    EXPECT_TRUE(TAGFILE_.is_open());
    // A host's hold comes and goes around it; a second walk takes none.
    ++TAGFILE::USED;
    EXPECT_EQ(LSTTAG_(1), 5);
    EXPECT_EQ(TAGFILE::USED, 2);
    if (--TAGFILE::USED == 0) TAGFILE_.close();
    EXPECT_EQ(TAGFILE::USED, 1);
    EXPECT_TRUE(TAGFILE_.is_open());
    EXPECT_EQ(GETTAG_(1, 5), 1);
    EXPECT_EQ(TAGFILE::USED, 1);
}

// ---- Files that cannot be opened ----------------------------------------------------------------

struct Box {
    const char* caption;
    const char* text;
    int buttons;
    int answer;
};

struct OpenFault {
    const char* name;
    // Prepares the working directory; whatever must live through the test goes into `keep`.
    void (*setup)(std::unique_ptr<Sql>& keep);
    std::vector<Box> boxes;
    const char* stop;
};

void PrintTo(const OpenFault& c, std::ostream* os) {
    *os << c.name;
}

void Garbage(std::unique_ptr<Sql>&) {
    std::ofstream("TagFile_.TPS", std::ios::binary) << "These are not the tags you are looking for.";
}

void WrongColumns(std::unique_ptr<Sql>&) {
    Sql sql;
    sql.exec("CREATE TABLE TAGFILE(ROWID INTEGER PRIMARY KEY AUTOINCREMENT, USR INTEGER, TBL INTEGER)");
}

void MissingKey(std::unique_ptr<Sql>&) {
    Tag(1, 1, "a");
    Sql sql;
    sql.exec("DROP INDEX VALKEY");
}

// The unique key cannot be made again while two tags share its values.
void DuplicateTags(std::unique_ptr<Sql>&) {
    Tag(1, 1, "a");
    Sql sql;
    sql.exec("DROP INDEX PTRKEY");
    sql.exec("INSERT INTO TAGFILE(USR, TBL, PTR, VAL) VALUES(0, 1, 1, 'b')");
}

// Another station holds the file for itself.
void HeldElsewhere(std::unique_ptr<Sql>& keep) {
    Tag(1, 1, "a");
    keep = std::make_unique<Sql>();
    keep->exec("PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT");
}

void NoDirectory(std::unique_ptr<Sql>&) {
    TAGFILE::NAME = "no-such-folder/TagFile_.TPS";
}

class OpenFaultTest : public TagTest, public ::testing::WithParamInterface<OpenFault> {};

TEST_P(OpenFaultTest, ShowsItsMessagesStopsAndLeavesTheFile) {
    if (on_server()) GTEST_SKIP() << "the faults are made in the SQLite file";
    const OpenFault& c = GetParam();
    std::unique_ptr<Sql> keep;
    c.setup(keep);
    std::string before = FileBytes("TagFile_.TPS");
    rt::ThreadId t = driver.start([] { Tag(1, 2, "new"); });
    for (const Box& want : c.boxes) {
        ASSERT_TRUE(driver.run_until([&] { return driver.box(t).has_value(); }, 10000));
        auto box = driver.box(t);
        EXPECT_EQ(box->caption, want.caption);
        EXPECT_EQ(box->text, want.text);
        EXPECT_EQ(box->buttons, want.buttons);
        driver.answer(want.answer, t);
    }
    // The stop text, shown once more, ends the program.
    ASSERT_TRUE(driver.box(t).has_value());
    EXPECT_EQ(driver.box(t)->text, c.stop);
    driver.answer(BUTTON_OK, t);
    EXPECT_TRUE(driver.halted());
    EXPECT_EQ(driver.halt_text(), c.stop);
    EXPECT_FALSE(TAGFILE_.is_open());
    EXPECT_EQ(FileBytes("TagFile_.TPS"), before);
}

INSTANTIATE_TEST_SUITE_P(
    TagTest, OpenFaultTest,
    ::testing::Values(
        OpenFault{
            "NotADatabase",
            Garbage,
            {{"Invalid File",
              "Error: (Invalid Data File (47)) accessing TagFile_.TPS.  Press OK to end this application.",
              BUTTON_OK, BUTTON_OK}},
            "Invalid File!"},
        OpenFault{
            "WrongColumns",
            WrongColumns,
            {{"Invalid File",
              "Error: (Invalid Data File (47)) accessing TagFile_.TPS.  Press OK to end this application.",
              BUTTON_OK, BUTTON_OK}},
            "Invalid File!"},
        OpenFault{"KeyNotRebuilt",
                  MissingKey,
                  {{"Invalid Key", "TagFile_.TPS key file is invalid.  Do you want to rebuild the key?",
                    BUTTON_YES | BUTTON_NO, BUTTON_NO}},
                  "Invalid Key!"},
        OpenFault{"RebuildFails",
                  DuplicateTags,
                  {{"Invalid Key", "TagFile_.TPS key file is invalid.  Do you want to rebuild the key?",
                    BUTTON_YES | BUTTON_NO, BUTTON_YES},
                   {"Key Rebuild Error",
                    "Error: (Duplicate Key Value (40)) repairing key for TagFile_.TPS.  Press OK to end this "
                    "application.",
                    BUTTON_OK, BUTTON_OK}},
                  "Error Rebuilding Key!"},
        OpenFault{
            "HeldElsewhere",
            HeldElsewhere,
            {{"File Access Error", "File (TagFile_.TPS) could not be opened.  Error: Access Denied (5).",
              BUTTON_OK, BUTTON_OK}},
            "Disk Error"},
        OpenFault{"CannotCreate",
                  NoDirectory,
                  {{"File Creation Error",
                    "Error: (File Not Found (2)) creating no-such-folder/TagFile_.TPS.  Press OK to end this "
                    "application.",
                    BUTTON_OK, BUTTON_OK}},
                  "File Creation Error!"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TagTest, RebuiltKeyLetsTheOperationGoOn) {
    if (on_server()) GTEST_SKIP() << "the key is dropped from the SQLite file";
    Tag(1, 1, "b");
    {
        Sql sql;
        sql.exec("DROP INDEX VALKEY");
    }
    rt::ThreadId t = driver.start([] { Tag(1, 2, "a"); });
    ASSERT_TRUE(driver.box(t).has_value());
    EXPECT_EQ(driver.box(t)->caption, "Invalid Key");
    driver.answer(BUTTON_YES, t);
    EXPECT_TRUE(driver.finished(t));
    EXPECT_FALSE(driver.halted());
    EXPECT_EQ(Stored(), "0|1|1|b;0|1|2|a;");
    Sql sql;
    EXPECT_EQ(sql.rows("SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name"),
              "PTRKEY;VALKEY;");
    EXPECT_EQ(Walk(1), (std::vector<int32_t>{2, 1}));
}

// ---- Failed writes ------------------------------------------------------------------------------

struct FailedWrite {
    const char* name;
    void (*operation)();
    const char* position;
    int16_t table;  // the one written
};

void PrintTo(const FailedWrite& c, std::ostream* os) {
    *os << c.name;
}

// Tags 1 "a" and 2 "b" of table 1 and 3 of table 2 in each file; the files are then opened read
// only, so that every write fails.
class FailedWriteTest : public TagTest, public ::testing::WithParamInterface<FailedWrite> {
  protected:
    void SetUp() override {
        TagTest::SetUp();
        Tag(1, 1, "a");
        Tag(1, 2, "b");
        Tag(2, 3);
        TagPos(1, "P1", "a");
        TagPos(1, "P2", "b");
        TagPos(2, "P3");
        // Known counts, so that a count that followed a failed write would show.
        ASSERT_EQ(CNTTAG_(1), 2);
        ASSERT_EQ(CNTTAGPOS_(1), 2);
        TAGFILE::ACCESS = TAGFILEPOS::ACCESS = 0x40;
    }
    static std::string Everything() {
        Sql pos("TagFileP.TPS");
        return Stored() + pos.rows("SELECT USR, TBL, POS, VAL FROM TAGFILEPOS ORDER BY ROWID");
    }
};

TEST_P(FailedWriteTest, IsReportedAndTheOperationGoesOn) {
    const FailedWrite& c = GetParam();
    std::string before = Everything();
    rt::ThreadId t = driver.start(c.operation);
    // A clearing meets its failure at the first tick of its window's timer.
    ASSERT_TRUE(driver.run_until([&] { return driver.box(t).has_value(); }));
    EXPECT_EQ(
        driver.box(t)->text,
        std::string("Unexpected Error #5: \"Access Denied\" at Code Position: \"") + c.position + "\".");
    driver.answer(GO_ON, t);
    EXPECT_FALSE(driver.box(t).has_value());
    EXPECT_TRUE(driver.finished(t));
    EXPECT_FALSE(driver.halted());
    EXPECT_EQ(TAGFILE::USED, 0);
    EXPECT_EQ(TAGFILEPOS::USED, 0);
    EXPECT_EQ(Everything(), before);
    // The count of the table written first, while a count it kept would still be there.
    const int32_t count[] = {0, 2, 1};
    EXPECT_EQ(CNTTAG_(c.table), count[c.table]);
    EXPECT_EQ(CNTTAGPOS_(c.table), count[c.table]);
    EXPECT_EQ(CNTTAG_(3 - c.table), count[3 - c.table]);
}

INSTANTIATE_TEST_SUITE_P(
    TagTest, FailedWriteTest,
    ::testing::Values(FailedWrite{"SetAdd", [] { Tag(1, 9, "x"); }, "SetTag_/ADD", 1},
                      FailedWrite{"SetPut", [] { Tag(1, 1, "x"); }, "SetTag_/PUT", 1},
                      FailedWrite{"ClrDelete", [] { CLRTAG_(1, 1); }, "ClrTag_/DELETE", 1},
                      FailedWrite{"RvsAdd", [] { Reverse(1, 9); }, "RvsTag_/ADD", 1},
                      FailedWrite{"RvsDelete", [] { Reverse(1, 2); }, "RvsTag_/DELETE", 1},
                      FailedWrite{"NewDelete", [] { NEWTAG_(2); }, "NewTag_/SlowButSure/DELETE", 2},
                      FailedWrite{"SetPosAdd", [] { TagPos(1, "P9", "x"); }, "SetTagPos_/ADD", 1},
                      FailedWrite{"SetPosPut", [] { TagPos(1, "P1", "x"); }, "SetTagPos_/PUT", 1},
                      FailedWrite{"ClrPosDelete", [] { CLRTAGPOS_(1, "P1", 2); }, "ClrTagPos_/DELETE", 1},
                      FailedWrite{"RvsPosAdd", [] { RVSTAGPOS_(1, "P9", 2, "", 0); }, "RvsTagPos_/ADD", 1},
                      FailedWrite{"RvsPosDelete", [] { RVSTAGPOS_(1, "P2", 2, "", 0); }, "RvsTagPos_/DELETE",
                                  1},
                      FailedWrite{"NewPosDelete", [] { NEWTAGPOS_(2); }, "NewTagPos_/SlowButSure/DELETE", 2}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that refuses to lose its records fails the quick clearing too; nothing is lost and the
// count is not taken for 0.
TEST_F(TagTest, FailedEmptyIsReported) {
    if (on_server()) GTEST_SKIP() << "the refusal is an SQLite trigger";
    Tag(1, 1);
    Tag(1, 2);
    {
        Sql sql;
        sql.exec("CREATE TRIGGER KEEP BEFORE DELETE ON TAGFILE BEGIN SELECT RAISE(ABORT, 'kept'); END");
    }
    rt::ThreadId t = driver.start([] { NEWTAG_(1); });
    ASSERT_TRUE(driver.box(t).has_value());
    EXPECT_EQ(driver.box(t)->text,
              "Unexpected Error #90: \"File Driver Error\" at Code Position: \"NewTag_/TryQuick/EMPTY\".");
    driver.answer(GO_ON, t);
    EXPECT_TRUE(driver.finished(t));
    EXPECT_EQ(spy.count("Clearing Tags"), 0);
    EXPECT_EQ(Stored(), "0|1|1|;0|1|2|;");
    EXPECT_EQ(CNTTAG_(1), 2);
}

// In a batch the tags are written a statement's worth at a time: a failure is reported by the tag
// that wrote them, and the batch's end fails too.
TEST_F(TagTest, AFailedWriteOfABatchsTagsIsReportedByTheTagThatMadeIt) {
    if (on_server()) GTEST_SKIP() << "the refusal is an SQLite trigger";
    Tag(1, 1000, "kept");
    {
        Sql sql;
        sql.exec("CREATE TRIGGER REFUSE BEFORE INSERT ON TAGFILE BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    TAGFILE_.open(TAGFILE::ACCESS);
    ++TAGFILE::USED;
    TAGFILE_.stream();
    rt::ThreadId t = driver.start([] {
        for (int32_t p = 1; p <= 600; ++p) Tag(1, p);
    });
    ASSERT_TRUE(driver.run_until([&] { return driver.box(t).has_value(); }));
    EXPECT_EQ(driver.box(t)->text,
              "Unexpected Error #90: \"File Driver Error\" at Code Position: \"SetTag_/ADD\".");
    driver.answer(GO_ON, t);
    EXPECT_TRUE(driver.finished(t));
    TAGFILE_.flush();
    EXPECT_EQ(rt::error_code(), rt::DriverError);
    EXPECT_EQ(Stored(), "0|1|1000|kept;");
    --TAGFILE::USED;
    TAGFILE_.close();
}

// The search tags its matches inside a batch of the host's: the library's writes then go into that
// one transaction, which other stations see whole at its end, or not at all when it is undone.
TEST_F(TagTest, AHostsBatchOrTransactionHoldsTheLibrarysWritesUntilItEnds) {
    Tag(1, 9, "old");
    TAGFILE_.open(TAGFILE::ACCESS);
    ++TAGFILE::USED;
    auto tag_three = [] {
        Tag(1, 1);
        Tag(1, 2, "x");
        Tag(1, 9, "new");
    };
    auto untag_three = [] {
        CLRTAG_(1, 1);
        CLRTAG_(1, 9);
        Reverse(1, 4);
    };
    struct Case {
        const char* what;
        std::function<void()> begin, writes, end;
        const char* after;
    };
    const Case cases[] = {
        {"batch", [] { TAGFILE_.stream(); }, tag_three, [] { TAGFILE_.flush(); },
         "0|1|1|;0|1|2|x;0|1|9|new;"},
        {"transaction undone", [] { rt::logout(1, {&TAGFILE_}); }, untag_three, [] { rt::rollback(); },
         "0|1|1|;0|1|2|x;0|1|9|new;"},
        {"transaction kept", [] { rt::logout(1, {&TAGFILE_}); }, untag_three, [] { rt::commit(); },
         "0|1|2|x;0|1|4|;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string before = Stored();
        c.begin();
        ASSERT_EQ(rt::error_code(), 0) << rt::error_text();
        c.writes();
        EXPECT_EQ(Stored(), before);  // nothing committed yet
        c.end();
        EXPECT_EQ(rt::error_code(), 0) << rt::error_text();
        EXPECT_EQ(Stored(), c.after);
    }
    --TAGFILE::USED;
    TAGFILE_.close();
}

}  // namespace
