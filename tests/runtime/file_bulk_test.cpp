// Records many at once: added by add_all inside a transaction, and every record read in one pass
// in record order, with texts that a stream of rows must not mistake for its own marks.
#include "file_fixture.h"

namespace {

struct Sample {
    int32_t no;
    const char* name;
    const char* notes;
    int64_t amount;
};
// Tabs, line ends, backslashes and a text that reads as a stream's NULL, Latin-1 beyond ASCII.
const Sample samples[] = {
    {1, "Tab\there", "back\\slash", 12345}, {2, "\\N", "\\N", -1},
    {3, "Line\nend", "two\r\nlines", 0},    {4, "Caf\xE9 \xC9t\xE9", "", 999999},
    {5, "  lead", "trailing   ", 50},       {6, "\\\\t", "\t\\n", 7},
};

class BulkTest : public FileTest {
  protected:
    void SetUp() override { create_open(); }

    // What a record holds, as one text.
    std::string Shown() const {
        return std::to_string(rec.NO) + "|" + std::string(rec.NAME.view()) + "|" + std::string(memo.view()) +
               "|" + std::to_string(rec.AMOUNT.get());
    }

    void AddSamples(int32_t add_to_no = 0) {
        std::size_t i = 0;
        file.add_all([&] {
            if (i == std::size(samples)) return false;
            const Sample& s = samples[i++];
            fill(s.no + add_to_no, s.name, "", s.amount);
            memo = s.notes;
            return true;
        });
    }

    // Every record by the file's walk in record order, as Shown gives them with their pointers.
    std::vector<std::string> Walked() {
        std::vector<std::string> out;
        file.set_physical();
        for (file.next(); rt::error_code() == 0; file.next())
            out.push_back(std::to_string(file.pointer()) + ":" + Shown());
        EXPECT_EQ(rt::error_code(), rt::NoRecord);
        return out;
    }
};

TEST_F(BulkTest, AddAllWritesWhatAddWouldAndATransactionKeepsThemOrUndoesThem) {
    rt::logout(1, {&file});
    AddSamples();
    ASSERT_EQ(rt::error_code(), 0) << rt::error_text();
    EXPECT_EQ(file.pointer(), 0);
    EXPECT_EQ(file.records(), 6);  // the transaction sees them
    rt::rollback();
    EXPECT_EQ(file.records(), 0);

    rt::logout(1, {&file});
    AddSamples();
    rt::commit();
    ASSERT_EQ(rt::error_code(), 0) << rt::error_text();
    std::vector<std::string> expected;
    for (const Sample& s : samples) {
        fill(s.no, s.name, "", s.amount);
        memo = s.notes;
        expected.push_back(Shown());
    }
    file.set(file.key(NOKEY));
    std::vector<std::string> stored;
    for (file.next(); rt::error_code() == 0; file.next()) stored.push_back(Shown());
    EXPECT_EQ(stored, expected);
}

// A refused record (a number already there) fails the run; the caller's rollback then leaves the
// file as it was, and the file takes the next run.
TEST_F(BulkTest, ARefusedRecordFailsTheRunAndTheRollbackLeavesNoneOfIt) {
    add(4, "There");
    rt::logout(1, {&file});
    AddSamples();
    EXPECT_EQ(rt::error_code(), rt::DuplicateKey) << rt::error_text();
    rt::rollback();
    EXPECT_EQ(file.records(), 1);
    rt::logout(1, {&file});
    AddSamples(10);
    rt::commit();
    EXPECT_EQ(rt::error_code(), 0) << rt::error_text();
    EXPECT_EQ(file.records(), 7);
}

// More records than a walk reads at once, some deleted. On a server the pass is a stream of its
// own: the file's reads and writes between its steps do not move it.
TEST_F(BulkTest, APassReadsEveryRecordInRecordOrderWhileTheFileGoesOn) {
    rt::logout(1, {&file});
    for (int n = 0; n < 150; ++n) {
        const Sample& s = samples[n % std::size(samples)];
        fill(n + 1, s.name, "", s.amount + n);
        memo = s.notes;
        file.add();
    }
    rt::commit();
    for (int32_t no : {1, 70, 150}) {
        fill(no, "");
        file.get(file.key(NOKEY));
        file.erase();
    }
    ASSERT_EQ(rt::error_code(), 0) << rt::error_text();
    if (on_server()) {  // another tool's NULL reads as blanks, as the walk reads it
        Raw raw;
        ASSERT_EQ(raw.exec("UPDATE person SET name = NULL, notes = NULL WHERE no = 2"), 0);
    }
    std::vector<std::string> expected = Walked();
    ASSERT_EQ(expected.size(), 147u);

    file.start_pass();
    ASSERT_EQ(rt::error_code(), 0) << rt::error_text();
    std::vector<std::string> passed;
    for (file.next_in_pass(); rt::error_code() == 0; file.next_in_pass()) {
        passed.push_back(std::to_string(file.pointer()) + ":" + Shown());
        if (on_server() && passed.size() == 100) {
            EXPECT_EQ(Walked().size(), 147u);
            add(500, "Later");
        }
    }
    EXPECT_EQ(rt::error_code(), rt::NoRecord);
    EXPECT_EQ(passed, expected);
}

}  // namespace
