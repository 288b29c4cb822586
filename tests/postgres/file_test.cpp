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

namespace {

using rt::fdrv::Step;

#pragma pack(push, 1)
struct Person {
    int32_t NO;
    rt::Str<12> NAME;
    rt::Str<8> FIRST;
    rt::Decimal<6, 2> AMOUNT;
};
#pragma pack(pop)

const rt::FileDef person_def{
    "PERSON",
    "PER",
    sizeof(Person),
    {
        {"NO", rt::Type::Long, offsetof(Person, NO), 4},
        {"NAME", rt::Type::String, offsetof(Person, NAME), 12},
        {"FIRST", rt::Type::String, offsetof(Person, FIRST), 8},
        {"AMOUNT", rt::Type::Decimal, offsetof(Person, AMOUNT), 6, 2},
    },
    {
        {"NOKEY", {0}, true, false},
        {"NAMEKEY", {1, 2}, false, true},
    },
    "NOTES",
    40,
};
enum { NOKEY, NAMEKEY };

// A station: one file object with its own buffers, and so its own connection.
struct Station {
    Person rec{};
    rt::Str<40> memo{};
    char name[6] = {'P', 'E', 'R', 'S', 'O', 'N'};
    rt::File file{person_def, &rec, memo.b, rt::text_var(name, sizeof name)};

    void fill(int32_t no, std::string_view last, std::string_view first = "", int64_t amount = 0) {
        rec = Person{};
        rec.NO = no;
        rec.NAME = last;
        rec.FIRST = first;
        rec.AMOUNT.set(amount);
        memo.clear();
    }
    bool add(int32_t no, std::string_view last, std::string_view first = "", int64_t amount = 0) {
        fill(no, last, first, amount);
        file.add();
        return rt::error_code() == 0;
    }
    // The numbers a walk returns until it ends.
    std::vector<int32_t> walk(bool forward) {
        std::vector<int32_t> out;
        for (;;) {
            forward ? file.next() : file.previous();
            if (rt::error_code() != 0) break;
            out.push_back(rec.NO);
        }
        EXPECT_EQ(rt::error_code(), rt::NoRecord) << rt::error_text() << ": " << rt::file_error();
        return out;
    }
};

class ServerFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* server = std::getenv("VQ_TEST_SERVER");
        ASSERT_TRUE(server) << "VQ_TEST_SERVER names the suite's server";
        admin = rt::fpg::Session::connect(server);
        ASSERT_TRUE(admin) << rt::file_error();
        schema = "t" + std::to_string(getpid());
        ASSERT_TRUE(exec("CREATE SCHEMA " + schema));
        // The programs' one setting; the driver reads it at the first use of a file.
        std::string conninfo = std::string(server) + " options='-csearch_path=" + schema + "'";
        setenv("VQ_DATABASE", conninfo.c_str(), 1);
        a.file.create();
        ASSERT_EQ(rt::error_code(), 0) << rt::error_text() << ": " << rt::file_error();
        a.file.open();
        ASSERT_EQ(rt::error_code(), 0) << rt::error_text() << ": " << rt::file_error();
    }
    void TearDown() override {
        a.file.close();
        b.file.close();
        if (admin) exec("DROP SCHEMA " + schema + " CASCADE");
    }
    bool exec(const std::string& sql) {
        auto st = admin->prepare(sql);
        return st && st->step() != Step::Failed;
    }

    std::unique_ptr<rt::fpg::Session> admin;
    std::string schema;
    Station a, b;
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
        ASSERT_TRUE(a.add(++no, n)) << rt::file_error();
        want.emplace_back(n, no);
    }
    // The engines' order, ties by record pointer: the order of adding.
    std::stable_sort(want.begin(), want.end(), [](const auto& x, const auto& y) {
        return rt::compare_upper(rt::Latin1Chars{x.first}, rt::Latin1Chars{y.first}, true) < 0;
    });
    std::vector<int32_t> order;
    for (const auto& w : want) order.push_back(w.second);
    a.file.set(a.file.key(NAMEKEY));
    EXPECT_EQ(a.walk(true), order);
    std::reverse(order.begin(), order.end());
    a.file.set_end(a.file.key(NAMEKEY));
    EXPECT_EQ(a.walk(false), order);
    // A lookup by key values in another case finds the first of them.
    a.fill(0, "ABC");
    a.file.get(a.file.key(NAMEKEY));
    EXPECT_EQ(rt::error_code(), 0) << rt::file_error();
    EXPECT_EQ(a.rec.NO, 6);
}

TEST_F(ServerFileTest, AWalkGoesOnAcrossTheServersPagesOfOneKeyValue) {
    // More than two pages of one name between two others.
    ASSERT_TRUE(a.add(1, "ADAMS"));
    std::vector<int32_t> smiths;
    for (int32_t no = 2; no < 2 + 150; ++no) {
        ASSERT_TRUE(a.add(no, "SMITH"));
        smiths.push_back(no);
    }
    ASSERT_TRUE(a.add(500, "YOUNG"));
    std::vector<int32_t> all{1};
    all.insert(all.end(), smiths.begin(), smiths.end());
    all.push_back(500);
    a.file.set(a.file.key(NAMEKEY));
    EXPECT_EQ(a.walk(true), all);
    std::reverse(all.begin(), all.end());
    a.file.set_end(a.file.key(NAMEKEY));
    EXPECT_EQ(a.walk(false), all);
    // From a position in the middle, back to the start.
    a.fill(100, "SMITH");
    a.file.get(a.file.key(NOKEY));
    ASSERT_EQ(rt::error_code(), 0);
    std::string at = a.file.position(a.file.key(NAMEKEY));
    a.file.reset(a.file.key(NAMEKEY), at);
    std::vector<int32_t> back = a.walk(false);
    ASSERT_EQ(back.size(), 100u);  // SMITH 100 down to 2, and ADAMS
    EXPECT_EQ(back.front(), 100);
    EXPECT_EQ(back.back(), 1);
    // A record pointer walk too.
    a.file.set_physical();
    EXPECT_EQ(a.walk(true).size(), 152u);
}

TEST_F(ServerFileTest, WritesReadBackAndFailWithTheirCodes) {
    ASSERT_TRUE(a.add(7, "O'Brien", "Zo\xeb", 123456));
    int32_t pointer = a.file.pointer();
    EXPECT_GT(pointer, 0);
    a.memo = "a note";
    a.file.put();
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

    EXPECT_FALSE(b.add(7, "AGAIN"));  // the number is a unique key
    EXPECT_EQ(rt::error_code(), rt::DuplicateKey);
    EXPECT_NE(rt::file_error().find("23505"), std::string::npos) << rt::file_error();

    a.file.erase();
    ASSERT_EQ(rt::error_code(), 0) << rt::file_error();
    b.file.get(pointer);
    EXPECT_EQ(rt::error_code(), rt::RecordNotFound);
    EXPECT_EQ(b.file.records(), 0);
}

TEST_F(ServerFileTest, ARowTestRunsOnTheWalksSideAcrossPagesOfFailures) {
    for (int32_t no = 1; no <= 200; ++no) ASSERT_TRUE(a.add(no, "SMITH", "", no % 100 == 0 ? 100000 : 0));
    rt::RowTest rich{{3}, [](const rt::Row& row) { return row.number(3) > 500; }};
    a.file.test_rows(&rich);
    a.file.set(a.file.key(NAMEKEY));
    EXPECT_EQ(a.walk(true), (std::vector<int32_t>{100, 200}));
    EXPECT_EQ(a.file.rows_tested(), 200);
    a.file.test_rows(nullptr);
}

TEST_F(ServerFileTest, AnotherStationsLockHoldsWritesOffUntilItLetsGo) {
    b.file.open();
    ASSERT_EQ(rt::error_code(), 0);
    b.file.lock();
    ASSERT_EQ(rt::error_code(), 0) << rt::file_error();
    rt::logout(0, {&a.file});
    EXPECT_EQ(rt::error_code(), rt::FileLocked) << rt::error_text() << ": " << rt::file_error();
    rt::rollback();
    b.file.unlock();
    rt::logout(0, {&a.file});
    ASSERT_EQ(rt::error_code(), 0) << rt::file_error();
    EXPECT_TRUE(a.add(1, "ONE"));
    rt::rollback();  // all of it undone
    EXPECT_EQ(a.file.records(), 0);
    rt::logout(1, {&a.file});
    EXPECT_TRUE(a.add(2, "TWO"));
    EXPECT_FALSE(a.add(2, "TWO AGAIN"));  // a failed write inside the transaction undoes only itself
    EXPECT_TRUE(a.add(3, "THREE"));
    rt::commit();
    EXPECT_EQ(rt::error_code(), 0) << rt::file_error();
    EXPECT_EQ(b.file.records(), 2);
}

TEST_F(ServerFileTest, ADenyModeHoldsTheFileAlone) {
    b.file.open(0x12);  // read/write, deny all: another station has it open
    EXPECT_EQ(rt::error_code(), rt::AccessDenied);
    a.file.close();
    b.file.open(0x12);
    ASSERT_EQ(rt::error_code(), 0) << rt::file_error();
    a.file.open();
    EXPECT_EQ(rt::error_code(), rt::AccessDenied);
}

TEST_F(ServerFileTest, KeepsItsIdentityAndNamedTexts) {
    std::string identity = a.file.identity();
    EXPECT_EQ(identity.size(), 32u);
    a.file.set_info("NOTE", "kept");
    ASSERT_EQ(rt::error_code(), 0) << rt::file_error();
    b.file.create();  // a file that is there keeps what it has
    b.file.open();
    EXPECT_EQ(b.file.identity(), identity);
    EXPECT_EQ(b.file.info("NOTE"), "kept");
    EXPECT_EQ(b.file.info("NONE"), "");
}

}  // namespace
