// Tags by record pointer: one record's tag, walks, counts and clearing, through the C interface.
#include "tag_fixture.h"

namespace {

using Pointers = std::vector<int32_t>;

TEST_F(TagTest, TableZeroIsStoredButNeverAnswered) {
    EXPECT_EQ(GETTAG_(0, 5), 0);
    EXPECT_FALSE(std::filesystem::exists("TagFile_.TPS"));  // answered without the file
    Tag(0, 5, "z");
    EXPECT_EQ(GETTAG_(0, 5), 0);
    EXPECT_EQ(FSTTAG_(0), 5);
    EXPECT_EQ(CNTTAG_(0), 0);
    NEWTAG_(0);
    EXPECT_EQ(Stored(), "0|0|5|z;");
}

TEST_F(TagTest, GetFillsTheBufferOrClearsIt) {
    Tag(1, 7, "seven");
    EXPECT_EQ(GETTAG_(1, 7), 1);
    EXPECT_EQ(int(TF_.PTR), 7);
    EXPECT_EQ(TF_.VAL.view(), "seven     ");
    EXPECT_EQ(GETTAG_(1, 8), 0);
    EXPECT_EQ(int(TF_.USR), 0);
    EXPECT_EQ(int(TF_.TBL), 0);
    EXPECT_EQ(int(TF_.PTR), 0);
    EXPECT_EQ(TF_.VAL.view(), std::string(10, ' '));
}

TEST_F(TagTest, TaggingTwiceKeepsOneTagWithTheSecondValue) {
    ASSERT_EQ(CNTTAG_(1), 0);
    Tag(1, 7, "first");
    Tag(1, 7, "second");
    EXPECT_EQ(Stored(), "0|1|7|second;");
    EXPECT_EQ(CNTTAG_(1), 1);
}

TEST_F(TagTest, ValuesAreCutAndBlankFilled) {
    Tag(1, 1, "ABCDEFGHIJKLMN");
    Tag(1, 2, "x   ");
    Tag(1, 3, "x");
    EXPECT_EQ(GETTAG_(1, 1), 1);
    EXPECT_EQ(TF_.VAL.view(), "ABCDEFGHIJ");
    EXPECT_EQ(Stored(), "0|1|1|ABCDEFGHIJ;0|1|2|x;0|1|3|x;");
    SETTAG_(1, 4, nullptr, 0);
    EXPECT_EQ(GETTAG_(1, 4), 1);
    EXPECT_EQ(TF_.VAL.view(), std::string(10, ' '));
}

TEST_F(TagTest, ClearingAnUntaggedRecordChangesNothing) {
    Tag(1, 1, "a");
    CLRTAG_(1, 2);
    EXPECT_EQ(Stored(), "0|1|1|a;");
    EXPECT_EQ(int(TF_.USR), 0);
    EXPECT_EQ(int(TF_.TBL), 0);
    EXPECT_EQ(int(TF_.PTR), 0);
    EXPECT_EQ(TF_.VAL.view(), std::string(10, ' '));
    CLRTAG_(1, 1);
    EXPECT_EQ(Stored(), "");
}

TEST_F(TagTest, ReversingAddsOrRemovesAndTheCountFollows) {
    ASSERT_EQ(CNTTAG_(1), 0);
    Reverse(1, 4, "v");
    EXPECT_EQ(Stored(), "0|1|4|v;");
    EXPECT_EQ(CNTTAG_(1), 1);
    Reverse(1, 4, "w");
    EXPECT_EQ(Stored(), "");
    EXPECT_EQ(CNTTAG_(1), 0);
    EXPECT_EQ(int(TF_.PTR), 0);
}

// The search's select: tags set inside a host's batch wait to be written many at once, and every
// other operation sees them, in the batch and after it.
TEST_F(TagTest, TagsSetInABatchAreSeenByEveryOtherOperation) {
    Tag(1, 5, "old");
    ASSERT_EQ(CNTTAG_(1), 1);
    TAGFILE_.open(TAGFILE::ACCESS);
    ++TAGFILE::USED;
    TAGFILE_.stream();
    Tag(1, 7, "b");
    Tag(1, 3, "a");
    Tag(1, 7, "c");  // again in the same batch: the later value
    Tag(1, 5, "d");  // stored before the batch
    EXPECT_EQ(CNTTAG_(1), 3);
    EXPECT_EQ(GETTAG_(1, 7), 1);
    EXPECT_EQ(TF_.VAL.view(), "c         ");
    Tag(1, 9, "a");
    EXPECT_EQ(Walk(1), (Pointers{3, 9, 7, 5}));
    EXPECT_EQ(Stored(), "0|1|5|old;");  // nothing committed before the batch ends
    TAGFILE_.flush();
    EXPECT_EQ(rt::error_code(), 0) << rt::error_text();
    EXPECT_EQ(Stored(), "0|1|3|a;0|1|5|d;0|1|7|c;0|1|9|a;");
    EXPECT_EQ(CNTTAG_(1), 4);
    --TAGFILE::USED;
    TAGFILE_.close();
}

// Tags among neighbours that every walk of (user 0, table 1) must leave out.
class WalkTest : public TagTest {
  protected:
    void SetUp() override {
        TagTest::SetUp();
        USRTAG_(&user);
        Tag(0, 1, "same");
        Tag(2, 2, "same");
        user = 5;
        Tag(1, 4, "same");
        user = 0;
    }
    int32_t user = 0;
};

TEST_F(WalkTest, EqualValuesComeInTaggingOrderAndBackwardsInReverse) {
    for (int32_t p : {7, 3, 9}) Tag(1, p, "same");
    EXPECT_EQ(Walk(1), (Pointers{7, 3, 9}));
    EXPECT_EQ(NXTTAG_(1), 0);
    EXPECT_EQ(NXTTAG_(1), 0);
    EXPECT_EQ(Walk(1, false), (Pointers{9, 3, 7}));
    EXPECT_EQ(PRVTAG_(1), 0);
}

TEST_F(WalkTest, ValuesOrderTheWalkAndCaseCounts) {
    Tag(1, 1, "b");
    Tag(1, 2, "B");
    Tag(1, 3, "a");
    Tag(1, 4, "");
    Tag(1, 5, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF");  // the highest value there is
    EXPECT_EQ(Walk(1), (Pointers{4, 2, 3, 1, 5}));
    EXPECT_EQ(Walk(1, false), (Pointers{5, 1, 3, 2, 4}));
}

TEST_F(WalkTest, EmptyTableWalksNothing) {
    EXPECT_EQ(FSTTAG_(1), 0);
    EXPECT_EQ(LSTTAG_(1), 0);
    EXPECT_EQ(NXTTAG_(1), 0);
}

TEST_F(WalkTest, TheUserIsReadAtEachOperation) {
    Tag(1, 8);
    user = 5;
    EXPECT_EQ(Walk(1), (Pointers{4}));
    EXPECT_EQ(GETTAG_(1, 8), 0);
    user = 0;
    EXPECT_EQ(Walk(1), (Pointers{8}));
}

TEST_F(TagTest, BeforeUsrTagTheUserIsZero) {
    Tag(1, 3);
    int32_t user = 0;
    USRTAG_(&user);
    EXPECT_EQ(GETTAG_(1, 3), 1);
    EXPECT_EQ(Stored(), "0|1|3|;");
}

// The search untags each match while it walks: the one just returned, or the one before the
// pointer the walk has already moved on to.
TEST_F(WalkTest, UntaggingDuringAWalkReachesEveryRemainingTag) {
    for (int32_t p = 1; p <= 20; ++p) Tag(1, p * 10, p % 3 ? "a" : "b");
    Pointers seen;
    for (int32_t p = FSTTAG_(1); p != 0; p = NXTTAG_(1)) {
        seen.push_back(p);
        if (p % 20 == 0) CLRTAG_(1, p);
    }
    EXPECT_EQ(seen.size(), 20u);
    Pointers left = Walk(1);
    EXPECT_EQ(left.size(), 10u);
    seen.clear();
    for (int32_t p = FSTTAG_(1), next = 0; p != 0; p = next) {
        next = NXTTAG_(1);
        CLRTAG_(1, p);
        seen.push_back(p);
    }
    EXPECT_EQ(seen, left);
    EXPECT_EQ(FSTTAG_(1), 0);
}

TEST_F(TagTest, APointerZeroTagIsClearedAndCounted) {
    Tag(1, 0);
    EXPECT_EQ(FSTTAG_(1), 0);  // cannot be told from the end
    EXPECT_EQ(CNTTAG_(1), 1);
    Tag(2, 1);
    NEWTAG_(1);
    EXPECT_EQ(Stored(), "0|2|1|;");
}

// ---- Counting -----------------------------------------------------------------------------------

// A tag written behind the library's back shows only once it counts from the file again.
void TagBehindTheBack(int16_t table, int32_t pointer) {
    Sql sql;
    ASSERT_EQ(sql.exec("INSERT INTO TAGFILE(USR, TBL, PTR, VAL) VALUES(0, " + std::to_string(table) + ", " +
                       std::to_string(pointer) + ", '')"),
              SQLITE_OK);
}

TEST_F(TagTest, CountIsReadOnceAndKeptByTheLibrarysOwnWrites) {
    Tag(1, 1);
    Tag(1, 2);
    EXPECT_EQ(CNTTAG_(1), 2);
    EXPECT_EQ(spy.count("Counting Tags"), 1);
    EXPECT_TRUE(spy.shown.back().busy);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    TagBehindTheBack(1, 3);
    EXPECT_EQ(CNTTAG_(1), 2);
    Tag(1, 4);
    CLRTAG_(1, 1);
    Reverse(1, 5);
    EXPECT_EQ(CNTTAG_(1), 3);
    EXPECT_EQ(spy.count("Counting Tags"), 1);
    // A tag of another table makes it count again, and then it sees the file as it is.
    Tag(2, 1);
    EXPECT_EQ(CNTTAG_(1), 4);
    EXPECT_EQ(spy.count("Counting Tags"), 2);
}

TEST_F(TagTest, CountOfAnotherUserIsNotTheCachedOne) {
    int32_t user = 0;
    USRTAG_(&user);
    Tag(1, 1);
    EXPECT_EQ(CNTTAG_(1), 1);
    user = 5;
    EXPECT_EQ(CNTTAG_(1), 0);
    Tag(1, 2);
    Tag(1, 3);
    EXPECT_EQ(CNTTAG_(1), 2);
    user = 0;
    EXPECT_EQ(CNTTAG_(1), 1);
}

TEST_F(TagTest, CountWithoutTagsShowsNoWindow) {
    Tag(2, 1);
    EXPECT_EQ(CNTTAG_(1), 0);
    EXPECT_EQ(CNTTAG_(1), 0);
    EXPECT_TRUE(spy.shown.empty());
}

// ---- Clearing -----------------------------------------------------------------------------------

TEST_F(TagTest, ClearingTheOnlyTableEmptiesTheFileWithoutAWindow) {
    for (int32_t p = 1; p <= 50; ++p) Tag(1, p);
    NEWTAG_(1);
    EXPECT_TRUE(spy.shown.empty());
    EXPECT_EQ(Stored(), "");
    // The count is known: a tag written behind the back does not show.
    TagBehindTheBack(1, 3);
    EXPECT_EQ(CNTTAG_(1), 0);
    EXPECT_EQ(TAGFILE::USED, 0);
}

TEST_F(TagTest, ClearingBesideOtherTagsDeletesOnlyThatTable) {
    int32_t user = 0;
    USRTAG_(&user);
    for (int32_t p = 1; p <= 23; ++p) Tag(1, p, p % 2 ? "odd" : "even");
    Tag(0, 1);
    Tag(2, 1);
    user = 5;
    Tag(1, 1);
    user = 0;
    NEWTAG_(1);
    EXPECT_EQ(Stored(), "0|0|1|;0|2|1|;5|1|1|;");
    ASSERT_EQ(spy.count("Clearing Tags"), 1);
    EXPECT_TRUE(spy.shown[0].busy);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(TAGFILE::USED, 0);
    EXPECT_FALSE(TAGFILE_.is_open());
    TagBehindTheBack(1, 3);
    EXPECT_EQ(CNTTAG_(1), 0);
}

// The clearing deletes a batch of 5 per tick of its window's timer and stops between batches when
// the window is closed, by its Cancel button or otherwise. The test gives the ticks itself.
class CancelTest : public TagTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CancelTest, DeletesFivePerTickAndStopsBetweenTicks) {
    bool by_button = GetParam();
    constexpr int32_t total = 400;
    for (int32_t p = 1; p <= total; ++p) Tag(1, p);
    Tag(2, 1);
    ASSERT_EQ(CNTTAG_(1), total);
    // Held as a host holds it, so that the file can be looked at while the clearing runs.
    TAGFILE_.open(TAGFILE::ACCESS);
    ++TAGFILE::USED;
    driver.hold_timers();
    rt::ThreadId t = driver.start([] { NEWTAG_(1); });
    ASSERT_TRUE(driver.titled("Clearing Tags"));
    int32_t before = TAGFILE_.records();
    for (int tick = 1; tick <= 3; ++tick) {
        driver.win(t).post(rt::EVENT_TIMER);
        driver.settle();
        EXPECT_EQ(TAGFILE_.records(), before - 5 * tick);
    }
    by_button ? driver.click(t, 1) : driver.close(t);
    ASSERT_TRUE(driver.run_until([&] { return driver.finished(t); }));
    int32_t after = TAGFILE_.records();
    EXPECT_EQ(after, before - 15);
    EXPECT_EQ(driver.titled("Clearing Tags"), nullptr);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // What is left counts from the file.
    EXPECT_EQ(CNTTAG_(1), after - 1);
    EXPECT_EQ(int(Walk(1).size()), after - 1);
    EXPECT_EQ(GETTAG_(2, 1), 1);
}

INSTANTIATE_TEST_SUITE_P(TagTest, CancelTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Button" : "CloseBox"; });

}  // namespace

// ---- Which data file the tags belong to ---------------------------------------------------------

namespace {

int32_t User = 0;

void TagAs(int32_t user, int16_t table, int32_t pointer) {
    User = user;
    Tag(table, pointer);
    User = 0;
}

}  // namespace

// Tags kept for another file of a table go, of every user, and only those of that table; told the
// same file again, nothing changes. The owner is kept in the tag file, where any tool reads it.
TEST_F(TagTest, TagsOfAnotherFileOfTheTableAreClearedForEveryUser) {
    USRTAG_(&User);
    struct Case {
        const char* what;
        std::vector<std::pair<int16_t, int32_t>> tags;  // (table, pointer), of users 0 and 7
        const char* owner;
        bool cleared;
        const char* kept;
    };
    const Case cases[] = {
        {"no owner known yet, as tag files had", {{1, 5}, {2, 6}}, "A", true, "0|2|6|;7|2|6|;"},
        {"the same file", {{1, 5}}, "A", false, "0|1|5|;7|1|5|;"},
        {"a file made anew", {{1, 5}, {1, 9}}, "B", true, ""},
        {"nothing of the table to clear", {{2, 3}}, "C", false, "0|2|3|;7|2|3|;"},
        {"the file the tags were made for once more", {{1, 4}}, "C", false, "0|1|4|;7|1|4|;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sql().exec("DELETE FROM TAGFILE");
        for (auto [table, pointer] : c.tags) {
            TagAs(0, table, pointer);
            TagAs(7, table, pointer);
        }
        EXPECT_EQ(TagsBelongTo(1, c.owner), c.cleared);
        EXPECT_EQ(Stored(), c.kept);
        EXPECT_EQ(TagsOwner(1), c.owner);
        EXPECT_EQ(Sql().rows("SELECT VALUE FROM FILEINFO WHERE NAME = 'TABLE 1 FILE'"),
                  std::string(c.owner) + ";");
        EXPECT_EQ(CNTTAG_(1), int32_t(c.cleared ? 0 : Walk(1).size()));
    }
    EXPECT_FALSE(TagsBelongTo(0, "D"));  // no table
}
