// The file services on the suite's private server (VQ_DATABASE set), each test in a schema of its
// own: keys in the engines' order, walks across the server's pages, writes and their errors, a
// row test run on the walk's side, locks between stations, transactions, deny modes and the
// named texts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/core/fold.h"
#include "runtime/file/file.h"
#include "runtime/file/postgres/session.h"
#include "tests/runtime/file_fixture.h"

namespace {

// The file services' fixture on the server that VQ_DATABASE names, its working folder a schema
// of its own there (scratch_dir.h).
class ServerFileTest : public FileTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(on_server()) << "VQ_DATABASE names the suite's server";
        create_open();
    }
    void TearDown() override {
        file.close();
        b.file.close();
    }

    Other b;
};

TEST_F(ServerFileTest, CaseBlindKeysOrderAsTheEnginesCompare) {
    const char* names[] = {"\xe9mile",
                           "Zed",
                           "zo\xeb",
                           "\xc9MILE",
                           "_x",
                           "abc",
                           "ABD",
                           "Ab",
                           "ab",
                           "\xdf"
                           "a",
                           "Z"};
    std::vector<std::pair<std::string, int32_t>> want;
    int32_t no = 0;
    for (const char* n : names) {
        add(++no, n);
        want.emplace_back(n, no);
    }
    // The engines' order, ties by record pointer: the order of adding.
    std::stable_sort(want.begin(), want.end(), [](const auto& x, const auto& y) {
        return rt::compare_upper(rt::Latin1Chars{x.first}, rt::Latin1Chars{y.first}, true) < 0;
    });
    std::vector<int32_t> order;
    for (const auto& w : want) order.push_back(w.second);
    file.set(file.key(NAMEKEY));
    EXPECT_EQ(walk(true), order);
    std::reverse(order.begin(), order.end());
    file.set_end(file.key(NAMEKEY));
    EXPECT_EQ(walk(false), order);
    // A lookup by key values in another case finds the first of them.
    fill(0, "ABC");
    file.get(file.key(NAMEKEY));
    EXPECT_EQ(rt::error_code(), 0) << rt::file_error();
    EXPECT_EQ(rec.NO, 6);
}

TEST_F(ServerFileTest, AWalkGoesOnAcrossTheServersPagesOfOneKeyValue) {
    // More than two pages of one name between two others.
    add(1, "ADAMS");
    std::vector<int32_t> smiths;
    for (int32_t no = 2; no < 2 + 150; ++no) {
        add(no, "SMITH");
        smiths.push_back(no);
    }
    add(500, "YOUNG");
    std::vector<int32_t> all{1};
    all.insert(all.end(), smiths.begin(), smiths.end());
    all.push_back(500);
    file.set(file.key(NAMEKEY));
    EXPECT_EQ(walk(true), all);
    std::reverse(all.begin(), all.end());
    file.set_end(file.key(NAMEKEY));
    EXPECT_EQ(walk(false), all);
    // From a position in the middle, back to the start.
    fill(100, "SMITH");
    file.get(file.key(NOKEY));
    ASSERT_EQ(rt::error_code(), 0);
    std::string at = file.position(file.key(NAMEKEY));
    file.reset(file.key(NAMEKEY), at);
    std::vector<int32_t> back = walk(false);
    ASSERT_EQ(back.size(), 100u);  // SMITH 100 down to 2, and ADAMS
    EXPECT_EQ(back.front(), 100);
    EXPECT_EQ(back.back(), 1);
    // A record pointer walk too.
    file.set_physical();
    EXPECT_EQ(walk(true).size(), 152u);
}

// A walk that reads on fetches ever bigger pages. What another station writes between two turns
// of it, into a page the walk had fetched, and a turn back, it meets as a walk of one record at a
// time would.
TEST_F(ServerFileTest, AWalkThatGrowsItsPagesMeetsOtherStationsWritesAndTurnsBack) {
    constexpr int32_t count = 1500;  // through the pages of 64, 128, 256 and 512, into one of 1,024
    auto name_of = [](int32_t no) {
        std::string n = std::to_string(no);
        return "R" + std::string(4 - n.size(), '0') + n;
    };
    rt::logout(5, {&file});
    for (int32_t no = 1; no <= count; ++no) add(no, name_of(no));
    rt::commit();
    ASSERT_EQ(rt::error_code(), 0) << rt::file_error();
    b.file.open();
    ASSERT_EQ(rt::error_code(), 0);
    std::vector<int32_t> model;  // the numbers in both orders
    for (int32_t no = 1; no <= count; ++no) model.push_back(no);
    struct Case {
        const char* what;
        bool by_name;
        int32_t erased, added;
    };
    for (const Case& c : {Case{"record order", false, 800, 1501}, Case{"name key", true, 850, 1502}}) {
        SCOPED_TRACE(c.what);
        std::vector<int32_t> first, on, back, rest;
        auto reads = [&](std::vector<int32_t>& out, std::size_t n, bool forward) {
            while (out.size() < n && (forward ? file.next() : file.previous(), rt::error_code() == 0))
                out.push_back(rec.NO);
        };
        on_window_thread([&] {
            c.by_name ? file.set(file.key(NAMEKEY)) : file.set_physical();
            reads(first, 700, true);
            b.rec = {};
            b.rec.NO = c.erased;
            b.file.get(b.file.key(NOKEY));
            b.file.erase();
            b.rec = {};
            b.rec.NO = c.added;
            b.rec.NAME = name_of(c.added);
            b.file.add();
            EXPECT_EQ(rt::error_code(), 0) << rt::file_error();
            rt::yield_turn();
            reads(on, 300, true);
            reads(back, 300, false);
            reads(rest, std::size_t(count), true);
        });
        model.erase(std::find(model.begin(), model.end(), c.erased));
        model.push_back(c.added);
        auto at = [&](std::size_t from, std::size_t to) {
            return std::vector<int32_t>(model.begin() + long(from), model.begin() + long(to));
        };
        EXPECT_EQ(first, at(0, 700));
        EXPECT_EQ(on, at(700, 1000));
        EXPECT_EQ(back, std::vector<int32_t>(model.rbegin() + long(model.size() - 999),
                                             model.rbegin() + long(model.size() - 699)));
        EXPECT_EQ(rest, at(700, model.size()));
    }
}

TEST_F(ServerFileTest, WritesReadBackAndFailWithTheirCodes) {
    add(7, "O'Brien", "Zo\xeb", 123456);
    int32_t pointer = file.pointer();
    EXPECT_GT(pointer, 0);
    memo = "a note";
    file.put();
    ASSERT_EQ(rt::error_code(), 0) << rt::file_error();
    b.file.open();
    ASSERT_EQ(rt::error_code(), 0) << rt::file_error();
    b.file.get(pointer);
    ASSERT_EQ(rt::error_code(), 0) << rt::file_error();
    EXPECT_EQ(b.rec.NO, 7);
    EXPECT_EQ(b.rec.NAME.view(), "O'Brien     ");
    EXPECT_EQ(b.rec.FIRST.view(), "Zo\xeb     ");
    EXPECT_EQ(b.rec.AMOUNT.get(), 123456);
    EXPECT_EQ(b.memo.clipped(), "a note");
    EXPECT_EQ(b.file.records(), 1);

    b.rec = rec;  // the number is a unique key
    b.file.add();
    EXPECT_EQ(rt::error_code(), rt::DuplicateKey);
    EXPECT_NE(rt::file_error().find("23505"), std::string::npos) << rt::file_error();

    file.erase();
    ASSERT_EQ(rt::error_code(), 0) << rt::file_error();
    b.file.get(pointer);
    EXPECT_EQ(rt::error_code(), rt::RecordNotFound);
    EXPECT_EQ(b.file.records(), 0);
}

// Another station's write between a read and a put or an erase, even of the values it read,
// gives the record a new version: the write fails as a record not found and leaves the other
// station's. Its own writes keep the version it holds, so that it can write again.
TEST_F(ServerFileTest, APutOrEraseTouchesTheRecordOnlyInTheVersionItRead) {
    struct Case {
        const char* what;
        void (rt::File::*write)();
    };
    const Case cases[] = {{"a put", &rt::File::put}, {"an erase", &rt::File::erase}};
    b.file.open();
    ASSERT_EQ(rt::error_code(), 0) << rt::file_error();
    int32_t no = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t pointer = add(++no, "FIRST");
        file.put();  // its own write
        ASSERT_EQ(rt::error_code(), 0) << rt::file_error();
        int64_t version = file.version();
        EXPECT_NE(version, 0);
        b.file.get(pointer);
        b.file.put();  // the values it read
        ASSERT_EQ(rt::error_code(), 0) << rt::file_error();
        fill(no, "MINE");
        (file.*c.write)();
        EXPECT_EQ(rt::error_code(), rt::RecordNotFound);
        EXPECT_EQ(file.version(), version);
        b.file.get(pointer);
        EXPECT_EQ(b.rec.NAME.view(), "FIRST       ");
        file.get(pointer);  // read again, it writes
        EXPECT_EQ(file.version(), b.file.version());
        fill(no, "MINE");
        (file.*c.write)();
        EXPECT_EQ(rt::error_code(), 0) << rt::file_error();
        b.file.get(pointer);
        if (c.write == &rt::File::put) {
            EXPECT_EQ(b.rec.NAME.view(), "MINE        ");
        } else {
            EXPECT_EQ(rt::error_code(), rt::RecordNotFound);
        }
    }
}

TEST_F(ServerFileTest, ARowTestRunsOnTheWalksSideAcrossPagesOfFailures) {
    for (int32_t no = 1; no <= 200; ++no) add(no, "SMITH", "", no % 100 == 0 ? 100000 : 0);
    constexpr int amount = 5;
    rt::RowTest rich{{amount}, [](const rt::Row& row) { return row.number(amount) > 500; }};
    file.test_rows(&rich);
    file.set(file.key(NAMEKEY));
    EXPECT_EQ(walk(true), (std::vector<int32_t>{100, 200}));
    EXPECT_EQ(file.rows_tested(), 200);
    file.test_rows(nullptr);
}

// The server keeps back the rows the filters drop: the walk receives only those they keep, page
// after page, and tests each of them; without filters it receives every row.
TEST_F(ServerFileTest, AFilteredWalkReceivesOnlyTheRowsTheFiltersKeep) {
    for (int32_t no = 1; no <= 200; ++no) {
        fill(no, no % 10 == 0 ? "JONES" : "SMITH", no % 20 == 0 ? "Ann" : "", no % 100 == 0 ? 100000 : 0);
        rec.BORN = rt::date(no % 28 + 1, 6, no % 20 == 0 ? 1990 : 1991);
        file.add();
        ASSERT_EQ(rt::error_code(), 0) << rt::file_error();
    }
    constexpr int no = 0, name = 3, first = 4, amount = 5, born = 7;
    using F = rt::RowFilter;
    struct Case {
        const char* what;
        std::vector<rt::RowFilter> filters;
        int64_t received;
    };
    const Case cases[] = {
        {"no filters", {}, 200},
        {"a text in either case", {{F::Contains, name, 0, "jOn  "}}, 20},
        {"an upper bound", {{F::AtMost, amount, 0.004, {}}}, 198},
        {"an upper bound and a text", {{F::AtMost, amount, 0.004, {}}, {F::Contains, first, 0, "NN"}}, 8},
        {"a text SQL cannot compare keeps every row", {{F::Contains, name, 0, "?"}}, 200},
        {"a text equal once left-justified", {{F::Compare, first, 0, "ANN", 0, F::Equal | F::Justified}}, 10},
        {"a text before another", {{F::Compare, name, 0, "K", 0, F::Less}}, 20},
        {"a text's first letters", {{F::Compare, name, 0, "JO", 0, F::Equal | F::Justified | F::Prefix}}, 20},
        {"a text outside a range of first letters", {{F::Outside, name, 0, "K", 0, 0, "SM"}}, 20},
        {"a text's last letters", {{F::EndsWith, name, 0, "  NES "}}, 20},
        {"a text without another", {{F::NotContains, name, 0, "MIT"}}, 20},
        {"a whole number other than one", {{F::Outside, no, 50, {}, 50}}, 199},
        {"whole numbers outside a range", {{F::Outside, no, 41, {}, 59}}, 181},
        {"a number's last digit", {{F::EndsWith, no, 0, {}}}, 20},
        {"a date's year", {{F::SameDate, born, double(rt::date(9, 9, 1990)), {}, 0, F::Year}}, 10},
        {"a date's year and month",
         {{F::SameDate, born, double(rt::date(9, 6, 1990)), {}, 0, F::Year | F::Month},
          {F::Contains, first, 0, "N"}},
         10},
        {"the end of the name key's range", {{F::UpTo, name, 0, "JONES"}}, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int32_t> want;
        for (int32_t no = 20; no <= 200; no += 20)
            if (no % 100 != 0) want.push_back(no);
        rt::RowTest test{
            {amount, first},
            [](const rt::Row& row) { return row.number(amount) < 500 && row.text(first) == "Ann"; },
            c.filters};
        int64_t received = rt::fpg::rows_received(), tested = 0;
        std::vector<int32_t> got;
        on_window_thread([&] {
            file.test_rows(&test);
            file.set(file.key(NAMEKEY));
            got = walk(true);
            tested = file.rows_tested();
            file.test_rows(nullptr);
        });
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want);
        EXPECT_EQ(rt::fpg::rows_received() - received, c.received);
        EXPECT_EQ(tested, c.received);
    }
}

// A column of whole numbers meets a bound with places as the whole number on the side the
// comparison keeps; one beyond what a column can hold keeps nothing of the numbers.
TEST_F(ServerFileTest, ABoundWithPlacesOnWholeNumbersKeepsExactlyTheNumbersItMeets) {
    for (int32_t no = 1; no <= 100; ++no) {
        fill(no, "SMITH");
        rec.BORN = 1000 + no;
        file.add();
        ASSERT_EQ(rt::error_code(), 0) << rt::file_error();
    }
    constexpr int no = 0, born = 7;
    using F = rt::RowFilter;
    struct Case {
        const char* what;
        rt::RowFilter filter;
        int64_t received;  // rows the server sends: a filter keeps one unit of the field beyond its bound
    };
    const Case cases[] = {
        {"at least, between two", {F::AtLeast, no, 40.5, {}}, 61},  // 40 to 100
        {"at least, negative", {F::AtLeast, no, -0.5, {}}, 100},    // -1.5: every one
        {"at most, between two", {F::AtMost, no, 40.5, {}}, 41},    // 1 to 41
        {"at most, a whole one", {F::AtMost, no, 40, {}}, 41},
        {"outside, between two", {F::Outside, no, 40.5, {}, 59.5}, 81},  // 1 to 40, 60 to 100
        {"outside, of a date", {F::Outside, born, 1040.5, {}, 1059.5}, 81},
        {"at least, beyond any column", {F::AtLeast, no, 1e30, {}}, 0},
        {"at most, below any column", {F::AtMost, no, -1e30, {}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rt::RowTest test{{no}, [](const rt::Row&) { return true; }, {c.filter}};
        int64_t received = rt::fpg::rows_received();
        std::vector<int32_t> got;
        on_window_thread([&] {
            file.test_rows(&test);
            file.set_physical();
            got = walk(true);
            file.test_rows(nullptr);
        });
        EXPECT_EQ(rt::fpg::rows_received() - received, c.received);
        EXPECT_EQ(int64_t(got.size()), c.received);
    }
}

TEST_F(ServerFileTest, AnotherStationsLockHoldsWritesOffUntilItLetsGo) {
    b.file.open();
    ASSERT_EQ(rt::error_code(), 0);
    b.file.lock();
    ASSERT_EQ(rt::error_code(), 0) << rt::file_error();
    rt::logout(0, {&file});
    EXPECT_EQ(rt::error_code(), rt::FileLocked) << rt::error_text() << ": " << rt::file_error();
    rt::rollback();
    b.file.unlock();
    rt::logout(0, {&file});
    ASSERT_EQ(rt::error_code(), 0) << rt::file_error();
    add(1, "ONE");
    rt::rollback();  // all of it undone
    EXPECT_EQ(file.records(), 0);
    rt::logout(1, {&file});
    add(2, "TWO");
    fill(2, "TWO AGAIN");
    file.add();  // a failed write inside the transaction undoes only itself
    EXPECT_EQ(rt::error_code(), rt::DuplicateKey);
    add(3, "THREE");
    rt::commit();
    EXPECT_EQ(rt::error_code(), 0) << rt::file_error();
    EXPECT_EQ(b.file.records(), 2);
}

TEST_F(ServerFileTest, ALostConnectionFailsTheTransactionWholeAndTheNextOperationConnectsAgain) {
    add(1, "KEPT");
    rt::logout(1, {&file});
    ASSERT_EQ(rt::error_code(), 0) << rt::file_error();
    add(2, "LOST");
    // The server ends the file's session in the middle of its transaction, as a restart would.
    Raw other;
    ASSERT_EQ(
        other.text("SELECT count(pg_terminate_backend(pid, 5000)) FROM pg_stat_activity WHERE "
                   "application_name = current_setting('application_name') AND pid <> pg_backend_pid()"),
        "1");
    // Every write of the transaction fails, also once the server could be reached again: a new
    // connection has no transaction for them to join.
    for (int32_t no : {3, 5}) {
        fill(no, "AFTER");
        file.add();
        EXPECT_EQ(rt::error_code(), rt::DriverError) << rt::error_text();  // never taken for done
    }
    rt::commit();
    EXPECT_NE(rt::error_code(), 0) << "a transaction whose connection was lost is not kept";
    // The next operation connects again; of the transaction nothing is there.
    EXPECT_EQ(file.records(), 1);
    EXPECT_EQ(rt::error_code(), 0) << rt::file_error();
    add(4, "AGAIN");
    EXPECT_EQ(other.rows("SELECT NO FROM PERSON ORDER BY NO"), "1;4;");
}

TEST_F(ServerFileTest, ADenyModeHoldsTheFileAlone) {
    b.file.open(0x12);  // read/write, deny all: another station has it open
    EXPECT_EQ(rt::error_code(), rt::AccessDenied);
    file.close();
    b.file.open(0x12);
    ASSERT_EQ(rt::error_code(), 0) << rt::file_error();
    file.open();
    EXPECT_EQ(rt::error_code(), rt::AccessDenied);
}

TEST_F(ServerFileTest, KeepsItsIdentityAndNamedTexts) {
    std::string identity = file.identity();
    EXPECT_EQ(identity.size(), 32u);
    file.set_info("NOTE", "kept");
    ASSERT_EQ(rt::error_code(), 0) << rt::file_error();
    b.file.create();  // a file that is there keeps what it has
    b.file.open();
    EXPECT_EQ(b.file.identity(), identity);
    EXPECT_EQ(b.file.info("NOTE"), "kept");
    EXPECT_EQ(b.file.info("NONE"), "");
}

}  // namespace
