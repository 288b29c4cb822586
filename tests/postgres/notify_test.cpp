// Other stations' changes as a station hears them from the server: after their commit only, by
// record pointer or, for a write of many records, once for all, and never its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "runtime/core/program.h"
#include "runtime/file/file.h"
#include "runtime/file/postgres/notify.h"
#include "runtime/file/postgres/session.h"
#include "tests/event_loop.h"
#include "tests/runtime/file_fixture.h"

namespace {

using rt::fdrv::Step;

// A station of another program: a session that writes with SQL of its own.
struct Tool {
    std::unique_ptr<rt::fpg::Session> s = rt::fpg::Session::connect(std::getenv("VQ_DATABASE"));
    void exec(const std::string& sql) {
        ASSERT_TRUE(s);
        auto st = s->prepare(sql);
        ASSERT_TRUE(st) << sql;
        ASSERT_NE(st->step(), Step::Failed) << sql << ": " << (s->fail(), rt::error_text());
    }
};

class HeardTest : public FileTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(on_server()) << "VQ_DATABASE names the suite's server";
        rt::ensure_started();
        create_open();
        hearing = rt::hear_stations([this](const rt::StationChange& c) {
            heard.push_back(c.file + " " + std::to_string(c.pointer));
        });
    }
    void TearDown() override {
        rt::stop_hearing(hearing);
        file.close();
    }
    // Runs the event loop until `count` changes are heard, for at most ten seconds.
    void Hear(std::size_t count) {
        RunEventsUntil([&] { return heard.size() >= count; });
    }
    static std::string P(int32_t pointer) { return "PERSON " + std::to_string(pointer); }

    int hearing = 0;
    std::vector<std::string> heard;
    Tool other, third;
};

TEST_F(HeardTest, AnotherStationsWriteIsHeardOnCommitAndTheStationsOwnNever) {
    int32_t a = add(1, "Ann"), b = add(2, "Bob");
    other.exec("BEGIN");
    other.exec("DELETE FROM person WHERE rowid = " + std::to_string(a));
    third.exec("UPDATE person SET first = 'B' WHERE rowid = " + std::to_string(b));
    Hear(1);
    EXPECT_EQ(heard, std::vector<std::string>{P(b)}) << "the own adds and an uncommitted delete are not told";
    other.exec("COMMIT");
    Hear(2);
    EXPECT_EQ(heard, (std::vector<std::string>{P(b), P(a)}));
}

TEST_F(HeardTest, AWriteOfManyRecordsIsHeardOnceForAll) {
    for (int32_t no = 1; no <= 150; ++no) add(no, "N" + std::to_string(no));
    struct Case {
        std::string sql;
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {"UPDATE person SET rank = 1 WHERE no <= 2", {P(1), P(2)}},
        {"UPDATE person SET rank = 2", {"PERSON 0"}},
        {"DELETE FROM person WHERE no > 3", {"PERSON 0"}},
        {"INSERT INTO person (no, name) VALUES (500, 'New') ", {P(151)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        heard.clear();
        other.exec(c.sql);
        third.exec("UPDATE person SET rank = rank WHERE no = 1");  // told after the case's own
        std::vector<std::string> want = c.heard;
        want.push_back(P(1));
        Hear(want.size());
        EXPECT_EQ(heard, want);
    }
}

// A table made before stations told each other of their changes, as its triggers' absence shows.
TEST_F(HeardTest, ATableWithoutItsTriggersGetsThemWhenAStationOpensIt) {
    file.close();
    other.exec(
        "DROP TRIGGER vq_insert ON person; DROP TRIGGER vq_update ON person; DROP TRIGGER vq_delete "
        "ON person");
    Raw raw;
    ASSERT_EQ(
        raw.text("SELECT count(*) FROM pg_trigger WHERE tgrelid = 'person'::regclass AND tgname LIKE 'vq%'"),
        "0");
    file.open();
    ASSERT_EQ(rt::error_code(), 0) << rt::file_error();
    EXPECT_EQ(
        raw.text("SELECT count(*) FROM pg_trigger WHERE tgrelid = 'person'::regclass AND tgname LIKE 'vq%'"),
        "3");
    Other second;  // a station that finds them there
    second.file.open();
    ASSERT_EQ(rt::error_code(), 0) << rt::file_error();
    EXPECT_EQ(
        raw.text("SELECT count(*) FROM pg_trigger WHERE tgrelid = 'person'::regclass AND tgname LIKE 'vq%'"),
        "3");
    other.exec("INSERT INTO person (no, name) VALUES (1, 'New')");
    Hear(1);
    EXPECT_EQ(heard, std::vector<std::string>{P(1)});
    second.file.close();
}

// A schema made before the filters compared texts on the server: its first open makes the text
// functions again, whose absence would fail every search by a text.
TEST_F(HeardTest, ASchemaWithoutTheTextFunctionGetsItWhenAStationOpensAFile) {
    file.close();
    other.exec("DROP FUNCTION vq_upper(text)");
    Raw raw;
    const std::string count =
        "SELECT count(*) FROM pg_proc WHERE proname = 'vq_upper' AND pronamespace = "
        "to_regnamespace(quote_ident(current_schema()))";
    ASSERT_EQ(raw.text(count), "0");
    file.open();
    ASSERT_EQ(rt::error_code(), 0) << rt::file_error();
    EXPECT_EQ(raw.text(count), "1");
    EXPECT_EQ(raw.text("SELECT vq_upper('Café')"), "CAFÉ");
}

// The server ends the listening connection: it is made again at once, and what was committed
// while nobody listened is told as a change of many records.
TEST_F(HeardTest, AListeningConnectionLostIsMadeAgainAndTellsOfWhatWentUntold) {
    int32_t a = add(1, "Ann");
    other.exec(
        "SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity WHERE query = 'LISTEN vq_change' AND "
        "application_name = current_setting('application_name')");
    other.exec("UPDATE person SET first = 'X' WHERE rowid = " + std::to_string(a));  // nobody listens
    Hear(1);
    EXPECT_EQ(heard, std::vector<std::string>{"PERSON 0"});
    EXPECT_TRUE(rt::fpg::listening());
    third.exec("UPDATE person SET first = 'Y' WHERE rowid = " + std::to_string(a));
    Hear(2);
    EXPECT_EQ(heard, (std::vector<std::string>{"PERSON 0", P(a)}));
}

// A window thread's count of records is made once and kept while nothing may have changed it:
// made again after another station's change is heard, after the station's own writes and
// undone transaction, and after changes went untold; elsewhere it is made every time.
TEST_F(HeardTest, ACountIsMadeAgainOnlyWhenSomethingMayHaveChangedIt) {
    for (int32_t no = 1; no <= 3; ++no) add(no, "N" + std::to_string(no));
    // The count, and whether the server was asked for it.
    auto count = [&](bool window = true) {
        int64_t before = rt::fpg::rows_received();
        int32_t n = 0;
        if (window)
            on_window_thread([&] { n = file.records(); });
        else
            n = file.records();
        EXPECT_EQ(rt::error_code(), 0) << rt::error_text();
        return std::pair<int32_t, bool>{n, rt::fpg::rows_received() > before};
    };
    using Count = std::pair<int32_t, bool>;
    EXPECT_EQ(count(), Count(3, true));
    EXPECT_EQ(count(), Count(3, false)) << "nothing changed";
    EXPECT_EQ(count(false), Count(3, true)) << "not on a window thread";

    other.exec("INSERT INTO person (no, name) VALUES (10, 'OTHER')");
    Hear(1);
    EXPECT_EQ(count(), Count(4, true));
    EXPECT_EQ(count(), Count(4, false));

    add(11, "OWN");
    EXPECT_EQ(count(), Count(5, true));
    rt::logout(1, {&file});
    add(12, "UNDONE");
    EXPECT_EQ(count(), Count(6, true));
    rt::rollback();
    EXPECT_EQ(count(), Count(5, true));

    other.exec(
        "SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity WHERE query = 'LISTEN vq_change' AND "
        "application_name = current_setting('application_name')");
    other.exec("INSERT INTO person (no, name) VALUES (13, 'UNTOLD')");  // nobody listens
    Hear(2);
    ASSERT_EQ(heard.back(), "PERSON 0");
    EXPECT_EQ(count(), Count(6, true));
}

TEST(NoticeTest, PayloadsReadAsSchemaTableAndPointer) {
    struct Case {
        const char* payload;
        bool good;
        const char* schema = "";
        const char* table = "";
        int64_t pointer = 0;
    };
    const Case cases[] = {
        {"public customer 42", true, "public", "customer", 42},
        {"my schema tagfile 0", true, "my schema", "tagfile", 0},
        {"public customer", false},
        {"public customer x1", false},
        {"customer 42", false},
        {"", false},
        {"public  42", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        rt::fpg::Notice n;
        ASSERT_EQ(rt::fpg::read_notice(c.payload, n), c.good);
        if (!c.good) continue;
        EXPECT_EQ(n.schema, c.schema);
        EXPECT_EQ(n.table, c.table);
        EXPECT_EQ(n.pointer, c.pointer);
    }
}

}  // namespace
