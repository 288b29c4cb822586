// Tags by position string, and their independence from the pointer tags.
#include "tag_fixture.h"

namespace {

using Positions = std::vector<std::string>;

// Reads the position file through its own SQL connection, so it shows what is committed. Rows come
// ordered by key and not by tagging, which keeps the expected strings independent of the order of
// the calls.
std::string StoredPos() {
    Sql sql("TagFileP.TPS");
    return sql.rows("SELECT USR, TBL, POS, VAL FROM TAGFILEPOS ORDER BY USR, TBL, POS");
}

TEST_F(TagTest, PositionsAreBlankFilledAndCutToTheirLength) {
    TagPos(1, "A", "x");
    EXPECT_EQ(Tagged(1, "A "), 1);
    // 301 characters are cut to 256, and what remains is "A" and blanks, the same key as "A".
    EXPECT_EQ(Tagged(1, std::string("A") + std::string(300, ' ')), 1);
    EXPECT_EQ(Tagged(1, "a"), 0);
    EXPECT_EQ(Tagged(1, ""), 0);
    EXPECT_EQ(Tagged(0, "A"), 0);
    std::string longer = std::string(256, 'p') + "beyond";
    TagPos(1, longer);
    EXPECT_EQ(Tagged(1, std::string(256, 'p')), 1);
    EXPECT_EQ(StoredPos(), "0|1|A|x;0|1|" + std::string(256, 'p') + "|;");
}

TEST_F(TagTest, WalkResultIsTheWholeStoredPosition) {
    char out[256];
    // The filler shows that a walk finding nothing leaves the caller's buffer untouched.
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(FSTTAGPOS_(1, out), 0u);
    EXPECT_EQ(out[0], '#');
    TagPos(1, "A");
    EXPECT_EQ(FSTTAGPOS_(1, out), 256u);
    EXPECT_EQ(std::string(out, 256), "A" + std::string(255, ' '));
    EXPECT_EQ(NXTTAGPOS_(1, out), 0u);
    // A null buffer is accepted: the length still tells that a tag was found.
    EXPECT_EQ(LSTTAGPOS_(1, nullptr), 256u);
}

TEST_F(TagTest, ABlankPositionIsToldFromTheEndAndCleared) {
    TagPos(1, "");
    // A second table in the file forces the clearing to delete tag by tag, so the blank position
    // must be found by that loop too.
    TagPos(2, "other");
    EXPECT_EQ(WalkPos(1), Positions{""});
    EXPECT_EQ(CNTTAGPOS_(1), 1);
    NEWTAGPOS_(1);
    EXPECT_EQ(StoredPos(), "0|2|other|;");
}

TEST_F(TagTest, PositionWalksFollowValuesAndTaggingOrder) {
    int32_t user = 0;
    USRTAG_(&user);
    TagPos(1, "K7", "same");
    TagPos(1, "K3", "same");
    TagPos(1, "K9", "a");
    TagPos(2, "K1", "a");
    user = 5;
    TagPos(1, "K2", "a");
    user = 0;
    // "a" sorts before "same", so K9 leads although it was tagged last; K7 and K3 tie and keep
    // tagging order. K1 and K2 also hold "a" but belong to another table and another user.
    EXPECT_EQ(WalkPos(1), (Positions{"K9", "K7", "K3"}));
    EXPECT_EQ(WalkPos(1, false), (Positions{"K3", "K7", "K9"}));
}

TEST_F(TagTest, PositionTagsSetClearAndReverse) {
    ASSERT_EQ(CNTTAGPOS_(1), 0);
    TagPos(1, "R", "one");
    TagPos(1, "R", "two");
    EXPECT_EQ(StoredPos(), "0|1|R|two;");
    RVSTAGPOS_(1, "S", 1, "s", 1);
    EXPECT_EQ(CNTTAGPOS_(1), 2);
    // Blank filling makes "R " the stored "R", so this reversal removes the tag instead of adding
    // one.
    RVSTAGPOS_(1, "R ", 2, "", 0);
    CLRTAGPOS_(1, "missing", 7);
    EXPECT_EQ(StoredPos(), "0|1|S|s;");
    EXPECT_EQ(CNTTAGPOS_(1), 1);
    CLRTAGPOS_(1, "S", 1);
    EXPECT_EQ(CNTTAGPOS_(1), 0);
    EXPECT_EQ(StoredPos(), "");
}

TEST_F(TagTest, PositionClearingTakesTheQuickOrTheSlowWay) {
    for (int i = 0; i < 12; ++i) TagPos(1, "Q" + std::to_string(i));
    NEWTAGPOS_(1);
    EXPECT_TRUE(spy.shown.empty());
    EXPECT_EQ(StoredPos(), "");
    for (int i = 0; i < 12; ++i) TagPos(1, "S" + std::to_string(i));
    // One tag of table 3 rules out emptying the whole file, hence the window this time.
    TagPos(3, "T");
    NEWTAGPOS_(1);
    EXPECT_EQ(spy.count("Clearing Tags"), 1);
    EXPECT_EQ(StoredPos(), "0|3|T|;");
    EXPECT_EQ(CNTTAGPOS_(1), 0);
    EXPECT_EQ(TAGFILEPOS::USED, 0);
}

TEST_F(TagTest, TheTwoFamiliesAreIndependent) {
    Tag(1, 1);
    Tag(1, 2);
    TagPos(1, "A");
    EXPECT_EQ(CNTTAG_(1), 2);
    EXPECT_EQ(CNTTAGPOS_(1), 1);
    // A walk of each family at the same time.
    char out[256];
    // The calls alternate so that a walk position shared by both families would give a wrong next
    // tag.
    EXPECT_EQ(FSTTAG_(1), 1);
    EXPECT_EQ(FSTTAGPOS_(1, out), 256u);
    EXPECT_EQ(NXTTAG_(1), 2);
    EXPECT_EQ(NXTTAGPOS_(1, out), 0u);
    NEWTAG_(1);
    EXPECT_EQ(Stored(), "");
    EXPECT_EQ(StoredPos(), "0|1|A|;");
    EXPECT_EQ(CNTTAG_(1), 0);
    EXPECT_EQ(CNTTAGPOS_(1), 1);
    NEWTAGPOS_(1);
    EXPECT_EQ(CNTTAGPOS_(1), 0);
}

}  // namespace
