// The one sequence of opening a data file: which troubles it puts to the caller's messages, when
// their answer lets the program go on, and holds through a use counter.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <vector>

#include "file_fixture.h"
#include "runtime/opener.h"
#include "runtime/testdriver.h"
#include "runtime/window/message.h"

using rt::OpenTrouble;

namespace {

// A message table that shows nothing: it notes each trouble and gives the same answer to all.
struct Told {
    std::vector<OpenTrouble> troubles;
    bool go_on = false;
};
Told told;

bool Note(OpenTrouble trouble, const rt::File&) {
    told.troubles.push_back(trouble);
    return told.go_on;
}

class OpenerTest : public FileTest {
  protected:
    void SetUp() override { told = {}; }
    void TearDown() override {
        if (file.is_open()) file.close();
    }

  public:
    // A closed file with two people.
    void make_file() {
        create_open();
        add(1, "Lee");
        add(2, "Kim");
        file.close();
    }

    std::unique_ptr<Raw> elsewhere;  // another station, kept through the test

  protected:
    rt::test::Driver driver;
};

struct Case {
    const char* name;
    void (*setup)(OpenerTest&);
    bool go_on;
    std::vector<OpenTrouble> troubles;
    const char* stop;  // the program ends with it; nullptr: open_or_create returns
    bool open;         // when it returns
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

void Missing(OpenerTest&) {}
void DroppedKey(OpenerTest& t) {
    t.make_file();
    Raw().exec("DROP INDEX NAMEKEY");
}
void NotADatabase(OpenerTest&) {
    std::ofstream("PERSON") << "PERSON,LEE\r\nPERSON,KIM\r\n";
}
void HeldElsewhere(OpenerTest& t) {
    t.make_file();
    t.elsewhere = std::make_unique<Raw>();
    t.elsewhere->exec("PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT");
}

class OpenOrCreateTest : public OpenerTest, public ::testing::WithParamInterface<Case> {};

TEST_P(OpenOrCreateTest, PutsItsTroublesToTheMessagesAndStopsOnlyWhereTheyCannotBeMended) {
    if (on_server()) GTEST_SKIP() << "the troubles are made in the SQLite file";
    const Case& c = GetParam();
    c.setup(*this);
    told.go_on = c.go_on;
    bool returned = false;
    int error = -1;
    rt::ThreadId t = driver.start([&] {
        rt::open_or_create(file, 0x42, Note);
        returned = true;
        error = rt::error_code();
    });
    EXPECT_EQ(told.troubles, c.troubles);
    if (c.stop) {
        ASSERT_TRUE(driver.box(t).has_value());
        EXPECT_EQ(driver.box(t)->text, c.stop);
        driver.answer(rt::BUTTON_OK, t);
        EXPECT_TRUE(driver.halted());
        EXPECT_EQ(driver.halt_text(), c.stop);
        EXPECT_FALSE(returned);
    } else {
        EXPECT_TRUE(driver.finished(t));
        EXPECT_TRUE(returned);
        EXPECT_FALSE(driver.halted());
        // A file left closed returns with the open's error.
        EXPECT_EQ(error != 0, !c.open) << error;
    }
    EXPECT_EQ(file.is_open(), c.open);
}

INSTANTIATE_TEST_SUITE_P(
    OpenerTest, OpenOrCreateTest,
    ::testing::Values(
        Case{"MissingIsCreatedSilently", Missing, false, {}, nullptr, true},
        Case{"KeysRebuiltOnYes", DroppedKey, true, {OpenTrouble::KeysInvalid}, nullptr, true},
        Case{"KeysNotRebuiltStop", DroppedKey, false, {OpenTrouble::KeysInvalid}, "Invalid Key!", false},
        // The answer does not matter: nothing mends a file of another kind.
        Case{"InvalidStopsWhateverTheAnswer",
             NotADatabase,
             true,
             {OpenTrouble::Invalid},
             "Invalid File!",
             false},
        Case{"OpenFailureGoesOnWhenTold", HeldElsewhere, true, {OpenTrouble::OpenFailed}, nullptr, false},
        Case{"OpenFailureStops", HeldElsewhere, false, {OpenTrouble::OpenFailed}, "Disk Error", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OpenerTest, ARebuiltKeyIsThereAndTheErrorIsCleared) {
    if (on_server()) GTEST_SKIP() << "the damage is made in the SQLite file";
    make_file();
    Raw().exec("DROP INDEX NAMEKEY");
    told.go_on = true;
    rt::ThreadId t = driver.start([&] {
        rt::open_or_create(file, 0x42, Note);
        EXPECT_EQ(rt::error_code(), 0);
        file.set(file.key(NAMEKEY));
        EXPECT_EQ(walk(true), (std::vector<int32_t>{2, 1}));
    });
    EXPECT_TRUE(driver.finished(t));
    EXPECT_EQ(Raw().text("SELECT count(*) FROM sqlite_master WHERE name = 'NAMEKEY'"), "1");
}

TEST_F(OpenerTest, HoldsOpenOnceAndTheLastReleaseCloses) {
    int32_t used = 0;
    rt::ThreadId t = driver.start([&] {
        rt::hold_file(file, used, 0x42, Note);
        EXPECT_TRUE(file.is_open());
        // A second hold does not open the file again: under another name it would make a new one.
        name_[0] = 'X';
        rt::hold_file(file, used, 0x42, Note);
        EXPECT_EQ(used, 2);
        rt::release_file(file, used);
        EXPECT_TRUE(file.is_open());
        rt::release_file(file, used);
        EXPECT_FALSE(file.is_open());
    });
    EXPECT_TRUE(driver.finished(t));
    EXPECT_EQ(used, 0);
    EXPECT_TRUE(told.troubles.empty());
    EXPECT_FALSE(std::filesystem::exists("XERSON"));
}

}  // namespace
