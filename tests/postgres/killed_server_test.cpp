// The file services when the server itself dies: each test starts a private server of its own
// (tests/pg_server.sh), kills it in the middle of a transaction or of its commit as a power cut
// would, starts it again, and looks at what the server kept and what the program was told.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <stdlib.h>

#include <QCoreApplication>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "runtime/core/program.h"
#include "runtime/file/file.h"
#include "runtime/file/postgres/notify.h"
#include "tests/event_loop.h"
#include "tests/runtime/file_fixture.h"

namespace {

// A server of the test's own, started before the test's working folder (a schema on it) is made.
class PrivateServer {
  protected:
    PrivateServer() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vqpg-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) return;
        dir_ = tmpl;
        started_ = step("start");
        conninfo_ = "host=" + dir_ + " dbname=postgres user=vq";
        setenv("VQ_DATABASE", conninfo_.c_str(), 1);
    }
    ~PrivateServer() {
        if (!dir_.empty()) step("stop");
    }
    bool step(const char* what) const {
        return std::system((std::string(VQ_PG_SERVER_SCRIPT) + " " + what + " " + dir_).c_str()) == 0;
    }

    std::string dir_, conninfo_;
    bool started_ = false;
};

class KilledServerTest : protected PrivateServer, public FileTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(started_) << "no private server in " << dir_;
        create_open();
    }
    void TearDown() override { file.close(); }

    bool crash() const { return step("crash"); }
    bool resume() const { return step("resume"); }
};

TEST_F(KilledServerTest, ATransactionCutOffByTheServersDeathIsReportedAndNothingOfItKept) {
    add(1, "KEPT");
    rt::logout(1, {&file});
    ASSERT_EQ(rt::error_code(), 0) << rt::file_error();
    add(2, "LOST");
    ASSERT_TRUE(crash());
    fill(3, "AFTER");
    file.add();
    EXPECT_EQ(rt::error_code(), rt::DriverError) << rt::error_text();
    rt::commit();
    EXPECT_NE(rt::error_code(), 0) << "a commit on a dead server is never taken for done";
    ASSERT_TRUE(resume());
    // The next operation connects to the server again, which kept nothing of the transaction.
    EXPECT_EQ(file.records(), 1);
    EXPECT_EQ(rt::error_code(), 0) << rt::file_error();
    add(4, "AGAIN");
    EXPECT_EQ(Raw().rows("SELECT NO FROM PERSON ORDER BY NO"), "1;4;");
}

// The server comes back before the transaction's next statement: the connection is new, and the
// transaction that was on the old one must not go on there in pieces.
TEST_F(KilledServerTest, ATransactionWhoseServerCameBackMeanwhileFailsWhole) {
    rt::logout(1, {&file});
    ASSERT_EQ(rt::error_code(), 0) << rt::file_error();
    add(1, "LOST");
    ASSERT_TRUE(crash());
    ASSERT_TRUE(resume());
    for (int32_t no : {2, 3}) {
        fill(no, "AFTER");
        file.add();
        EXPECT_NE(rt::error_code(), 0) << "write " << no << " went on outside its transaction";
    }
    rt::commit();
    EXPECT_NE(rt::error_code(), 0) << "a transaction cut off by the server's death is never kept";
    EXPECT_EQ(file.records(), 0);
    EXPECT_EQ(rt::error_code(), 0) << rt::file_error();
    add(4, "AGAIN");
    EXPECT_EQ(Raw().rows("SELECT NO FROM PERSON ORDER BY NO"), "4;");
}

// The commit of many rows is held on the server by a deferred trigger that waits for a lock the
// test holds; the server dies while the commit waits there. After the restart the rows are all
// there or none.
TEST_F(KilledServerTest, AServerKilledDuringACommitOfManyRowsKeepsAllOrNone) {
    constexpr int rows = 1000;
    Raw holder;
    auto function = holder.server->prepare(
        "CREATE FUNCTION held() RETURNS trigger LANGUAGE plpgsql SET lock_timeout = 0 AS "
        "$$ BEGIN PERFORM pg_advisory_xact_lock_shared(4242); RETURN NULL; END $$");
    ASSERT_TRUE(function && function->step() == rt::fdrv::Step::Done);
    ASSERT_EQ(holder.exec("CREATE CONSTRAINT TRIGGER held AFTER INSERT ON person DEFERRABLE INITIALLY "
                          "DEFERRED FOR EACH ROW EXECUTE FUNCTION held()"),
              SQLITE_OK);
    ASSERT_EQ(holder.exec("SELECT pg_advisory_lock(4242)"), SQLITE_OK);
    rt::logout(1, {&file});
    ASSERT_EQ(rt::error_code(), 0) << rt::file_error();
    for (int32_t no = 1; no <= rows; ++no) add(no, "MANY");

    // Kills the server once the commit waits for the lock.
    std::atomic<bool> killed{false}, returned{false};
    std::thread killer([&] {
        PGconn* watch = PQconnectdb(conninfo_.c_str());
        while (!returned) {
            PGresult* r = PQexec(watch,
                                 "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND "
                                 "wait_event = 'advisory'");
            bool waiting = PQresultStatus(r) == PGRES_TUPLES_OK && std::string(PQgetvalue(r, 0, 0)) == "1";
            bool failed = PQresultStatus(r) != PGRES_TUPLES_OK;
            PQclear(r);
            if (failed) break;
            if (waiting) {
                killed = crash();
                break;
            }
        }
        PQfinish(watch);
    });
    rt::commit();
    int code = rt::error_code();
    returned = true;
    killer.join();
    ASSERT_TRUE(killed);
    EXPECT_NE(code, 0) << "the commit the server died in is never taken for done";
    ASSERT_TRUE(resume());
    std::string kept = Raw().text("SELECT count(*) FROM person");
    EXPECT_TRUE(kept == "0" || kept == std::to_string(rows)) << kept << " of " << rows << " rows kept";
    EXPECT_EQ(file.records(), std::stoll(kept));
    EXPECT_EQ(rt::error_code(), 0) << rt::file_error();
}

// The listening connection dies with the server and cannot be made again while it is down; the
// station's operation that connects again once it is back starts listening again, telling that
// changes may have gone untold.
TEST_F(KilledServerTest, ListeningStartsAgainWhenTheStationConnectsAgain) {
    rt::ensure_started();
    std::vector<std::string> heard;
    int hearing = rt::hear_stations(
        [&](const rt::StationChange& c) { heard.push_back(c.file + " " + std::to_string(c.pointer)); });
    ASSERT_TRUE(rt::fpg::listening());
    int32_t a = add(1, "Ann");
    ASSERT_TRUE(crash());
    ASSERT_TRUE(RunEventsUntil([] { return !rt::fpg::listening(); }));
    ASSERT_TRUE(resume());
    QCoreApplication::processEvents();
    EXPECT_FALSE(rt::fpg::listening()) << "nothing has connected again yet";
    file.records();  // meets the connection the server's death broke
    EXPECT_NE(rt::error_code(), 0);
    EXPECT_EQ(file.records(), 1) << rt::file_error();  // connects again
    EXPECT_TRUE(RunEventsUntil([] { return rt::fpg::listening(); }));
    EXPECT_EQ(heard, std::vector<std::string>{"PERSON 0"});
    ASSERT_EQ(Raw().exec("UPDATE person SET first = 'X' WHERE rowid = " + std::to_string(a)), SQLITE_OK);
    EXPECT_TRUE(RunEventsUntil([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard, (std::vector<std::string>{"PERSON 0", "PERSON " + std::to_string(a)}));
    rt::stop_hearing(hearing);
}

}  // namespace
