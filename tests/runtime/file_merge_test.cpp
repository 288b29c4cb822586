// Merging by a unique key: add or rewrite, inside a batch or not; the merges a batch lets wait are
// seen by every later operation, kept by its end and by a close, and their failure is reported.
#include "file_fixture.h"

namespace {

class MergeTest : public FileTest {
  protected:
    void SetUp() override { create_open(); }

    void merge(int32_t no, std::string_view name, std::string_view notes = "") {
        fill(no, name);
        memo = notes;
        file.merge(file.key(NOKEY));
        EXPECT_EQ(rt::error_code(), 0) << rt::error_text();
        EXPECT_EQ(file.pointer(), 0);
    }

    static std::string Stored() {
        Raw raw;
        return raw.rows("SELECT NO, NAME, NOTES FROM PERSON ORDER BY ROWID");
    }
};

TEST_F(MergeTest, AddsOrRewritesTheRecordOfTheSameKeyValuesInABatchOrNot) {
    for (bool batch : {false, true}) {
        SCOPED_TRACE(batch ? "batch" : "one by one");
        file.empty();
        add(1, "Ann");
        if (batch) file.stream();
        EXPECT_EQ(file.batching(), batch);
        merge(1, "Bea", "rewritten");
        merge(2, "Cid");
        merge(2, "Dee", "the later wins");
        merge(3, "Eve");  // four that wait go in one write
        if (batch) {
            EXPECT_EQ(Stored(), "1|Ann|;");  // nothing committed before the batch ends
        }
        file.flush();
        EXPECT_EQ(rt::error_code(), 0) << rt::error_text();
        EXPECT_EQ(Stored(), "1|Bea|rewritten;2|Dee|the later wins;3|Eve|;");
    }
}

TEST_F(MergeTest, EveryOtherOperationSeesTheMergesThatWait) {
    struct Case {
        const char* what;
        std::function<bool(int32_t no)> sees;
    };
    const Case cases[] = {
        {"get by key",
         [&](int32_t no) {
             fill(no, "");
             file.get(file.key(NOKEY));
             return rt::error_code() == 0 && rec.NAME.view().starts_with("M");
         }},
        {"records", [&](int32_t no) { return file.records() == no; }},
        {"walk",
         [&](int32_t no) {
             file.set_end(file.key(NOKEY));
             file.previous();
             return rt::error_code() == 0 && rec.NO == no;
         }},
        {"duplicate", [&](int32_t no) { return fill(no, ""), file.duplicate(file.key(NOKEY)); }},
    };
    file.stream();
    int32_t no = 0;
    for (const Case& c : cases) {
        merge(++no, "M");
        EXPECT_TRUE(c.sees(no)) << c.what;
    }
    // More than a statement's worth, in an order that their pointers keep.
    while (++no <= 1300) merge(no, "M" + std::to_string(no));
    file.flush();
    EXPECT_EQ(rt::error_code(), 0) << rt::error_text();
    Raw raw;
    EXPECT_EQ(raw.text("SELECT count(*) FROM PERSON"), "1300");
    EXPECT_EQ(raw.text("SELECT NAME FROM PERSON WHERE NO = 1300"), "M1300");
    EXPECT_EQ(raw.text("SELECT count(*) FROM PERSON a JOIN PERSON b ON a.ROWID < b.ROWID AND a.NO > b.NO"),
              "0");
}

TEST_F(MergeTest, WhatWaitsBelongsToTheBatchNotToATransactionBegunInItAndACloseKeepsIt) {
    file.stream();
    merge(8, "Batched");
    rt::logout(1, {&file});
    EXPECT_FALSE(file.batching());
    merge(9, "Undone");
    rt::rollback();
    file.flush();
    EXPECT_EQ(Stored(), "8|Batched|;");
    file.stream();
    merge(10, "Closed");
    file.close();
    EXPECT_EQ(rt::error_code(), 0) << rt::error_text();
    EXPECT_EQ(Stored(), "8|Batched|;10|Closed|;");
}

// Merges of distinct key values go in as mere additions until one meets a record of its key
// values, there before the batch or added by another station during it; that statement's merges
// and those after it are then written again exactly, also beyond the writes a server takes at once.
TEST_F(MergeTest, MergesThatMeetARecordOfTheirKeyValuesRewriteIt) {
    struct Case {
        const char* what;
        int merges, met;
        bool during;  // added by another station after the batch began
    } cases[] = {
        {"in the first write", 600, 3, false},
        {"in a later write", 1500, 1200, false},
        {"beyond what a server takes at once", 34000, 700, false},
        {"from another station", 1500, 1000, true},
    };
    Other b;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.during && !on_server()) continue;  // a batch holds a file alone for its writes
        file.empty();
        if (!c.during) add(c.met, "Old");
        file.stream();
        if (c.during) {
            b.file.open();
            b.rec.NO = c.met;
            b.rec.NAME = "Other";
            b.file.add();
            ASSERT_EQ(rt::error_code(), 0) << rt::error_text();
            b.file.close();
        }
        for (int no = 1; no <= c.merges; ++no) {
            fill(no, "New");
            file.merge(file.key(NOKEY));
        }
        file.flush();
        EXPECT_EQ(rt::error_code(), 0) << rt::error_text() << ": " << rt::file_error();
        Raw raw;
        EXPECT_EQ(raw.text("SELECT count(*) FROM PERSON WHERE NAME = 'New'"), std::to_string(c.merges));
        EXPECT_EQ(raw.text("SELECT count(*) FROM PERSON"), std::to_string(c.merges));
    }
}

// A refusal the file's definition knows nothing of: the merges written with the refused one are
// lost with it, which the operation that wrote them reports, and the batch's end again, which
// undoes the whole batch.
void RefuseBad() {
    Raw raw;
    ASSERT_EQ(raw.exec(on_server() ? "ALTER TABLE person ADD CONSTRAINT refuse CHECK (name <> 'BAD')"
                                   : "CREATE TRIGGER REFUSE BEFORE INSERT ON PERSON WHEN NEW.NAME = 'BAD' "
                                     "BEGIN SELECT RAISE(ABORT, 'refused'); END"),
              0);
}

TEST_F(MergeTest, AFailureOfWaitingMergesIsReportedByTheNextOperationAndTheBatchsEnd) {
    RefuseBad();
    file.stream();
    merge(1, "Good");
    merge(2, "BAD");
    EXPECT_EQ(file.records(), 0);
    EXPECT_EQ(rt::error_code(), rt::DriverError);
    merge(3, "Later");
    file.flush();
    EXPECT_EQ(rt::error_code(), rt::DriverError);
    EXPECT_EQ(Stored(), "");  // a batch whose writes failed is kept whole or not at all
    file.stream();
    merge(4, "Next");
    file.flush();
    EXPECT_EQ(rt::error_code(), 0) << rt::error_text();
}

// More merges than wait at once go in several writes; a refusal in a later one undoes the earlier
// ones too, with the refused write's own error, and the file takes the next batch.
TEST_F(MergeTest, ARefusalAmongManyWaitingMergesUndoesTheWholeBatch) {
    RefuseBad();
    struct Case {
        int merges, bad;
    } cases[] = {{600, 3}, {600, 300}, {600, 550}, {1100, 1100}, {3000, 700}, {34000, 600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bad);
        file.stream();
        for (int no = 1; no <= c.merges; ++no) {
            fill(no, no == c.bad ? "BAD" : "Good");
            file.merge(file.key(NOKEY));
        }
        file.flush();
        EXPECT_EQ(rt::error_code(), rt::DriverError);
        EXPECT_NE(rt::file_error().find(on_server() ? "refuse" : "refused"), std::string::npos)
            << rt::file_error();
        EXPECT_EQ(Stored(), "");
    }
    file.stream();
    merge(1, "Next");
    file.flush();
    EXPECT_EQ(rt::error_code(), 0) << rt::error_text();
    EXPECT_EQ(file.records(), 1);
}

// Where another unique key could refuse a record, nothing waits: the duplicate fails at once.
TEST_F(MergeTest, WithAnotherUniqueKeyAMergeIsWrittenAtOnce) {
    if (on_server()) GTEST_SKIP() << "on the server two files of one label are one table";
    file.close();
    rt::FileDef def = person_def;
    def.keys[NAMEKEY].unique = true;
    char name[] = {'P', 'A', 'I', 'R'};
    rt::File pair{def, &rec, memo.b, rt::text_var(name, sizeof name)};
    pair.create();
    pair.open();
    ASSERT_EQ(rt::error_code(), 0) << rt::error_text();
    pair.stream();
    fill(1, "Same");
    pair.merge(pair.key(NOKEY));
    EXPECT_EQ(rt::error_code(), 0) << rt::error_text();
    fill(2, "Same");
    pair.merge(pair.key(NOKEY));
    EXPECT_EQ(rt::error_code(), rt::DuplicateKey);
    pair.flush();
    EXPECT_EQ(rt::error_code(), 0) << rt::error_text();
    EXPECT_EQ(pair.records(), 1);
    pair.close();
}

// A batch's merges of a record of many fields go in statements that stay within the number of
// values one statement may bind.
TEST_F(MergeTest, AWideRecordsMergesStayWithinAStatementsValues) {
    if (on_server()) GTEST_SKIP() << "the server writes one merge a statement";
    file.close();
    constexpr int fields = 500, records = 600;
    uint8_t wide[fields] = {};
    std::vector<std::string> names;
    rt::FileDef def{"WIDE", "WID", fields, {}, {{"NOKEY", {0, 1}, true, false}}};
    for (int i = 0; i < fields; ++i) names.push_back("F" + std::to_string(i));
    for (int i = 0; i < fields; ++i) def.fields.push_back({names[i].c_str(), rt::Type::Byte, uint16_t(i), 1});
    char name[] = {'W', 'I', 'D', 'E'};
    rt::File w{def, wide, nullptr, rt::text_var(name, sizeof name)};
    w.create();
    w.open();
    ASSERT_EQ(rt::error_code(), 0) << rt::error_text();
    w.stream();
    for (int n = 0; n < records; ++n) {
        wide[0] = uint8_t(n % 256);
        wide[1] = uint8_t(n / 256);
        wide[fields - 1] = uint8_t(n % 7 + 1);
        w.merge(w.key(0));
        ASSERT_EQ(rt::error_code(), 0) << rt::error_text();
    }
    w.flush();
    EXPECT_EQ(rt::error_code(), 0) << rt::error_text();
    EXPECT_EQ(w.records(), records);
    w.close();
    Raw raw("WIDE");
    EXPECT_EQ(raw.text("SELECT F499 FROM WIDE WHERE F0 = 87 AND F1 = 2"), "5");  // record 599
}

}  // namespace
