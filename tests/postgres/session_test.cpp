// A session with the suite's private server: statements in the file services' terms, values
// through parameters, the server's failures with their SQLSTATE, a failed statement inside a
// transaction, and the wait for another session's lock.
#include "runtime/file/postgres/session.h"

#include "runtime/file/postgres/result.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using rt::fdrv::Step;
using rt::fpg::Session;

// Gives null when the connection fails. The expectations here only record the failure, so each
// test asserts the session before using it.
std::unique_ptr<Session> connect() {
    const char* server = std::getenv("VQ_DATABASE");
    EXPECT_TRUE(server) << "VQ_DATABASE names the suite's server";
    auto s = Session::connect(server ? server : "");
    EXPECT_TRUE(s) << rt::error_text() << ": " << rt::file_error();
    return s;
}

// Runs a statement of no rows; false with the error set.
bool run(Session& s, const std::string& sql) {
    auto st = s.prepare(sql);
    if (!st) return s.fail();
    // A statement that yields a row counts as a failure here too, because only Done passes.
    return st->step() == Step::Done || s.fail();
}

// Reads the first column of the first row, or -1 when the statement fails or has no row, which no
// real count can equal.
int64_t count(Session& s, const std::string& sql) {
    auto st = s.prepare(sql);
    EXPECT_TRUE(st) << rt::file_error();
    if (!st || st->step() != Step::Row) return -1;
    return st->value<int64_t>(0);
}

TEST(ServerParameters, AreNumberedAsTheServerNumbersThem) {
    struct Case {
        const char* sql;
        const char* text;
        int count;
    };
    // The number returned is the highest parameter used, not how many there are: ?1 with ?12 gives
    // 12, and ?2, ?1, ?2 gives 2. A question mark without digits stays as it is.
    const Case cases[] = {
        {"SELECT 1", "SELECT 1", 0},
        {"a = ?1 AND b > ?12", "a = $1 AND b > $12", 12},
        {"x = ?2 OR x = ?1 OR y = ?2", "x = $2 OR x = $1 OR y = $2", 2},
        {"'?1' || ?1 || \"?2\"", "'?1' || $1 || \"?2\"", 1},  // quoted texts and names keep theirs
        {"a ? b", "a ? b", 0},
    };
    for (const Case& c : cases) {
        // Starts at a value no case expects, so a call that leaves it unset fails even where 0 is
        // wanted.
        int n = -1;
        EXPECT_EQ(rt::fpg::server_parameters(c.sql, n), c.text) << c.sql;
        EXPECT_EQ(n, c.count) << c.sql;
    }
}

TEST(Session, GivesBackWhatItsParametersCarried) {
    auto s = connect();
    ASSERT_TRUE(s);
    // The casts give the server each parameter's type. One binding of ?1 serves both of its
    // places, and ?4 is left unbound on purpose.
    auto st = s->prepare("SELECT ?1::bigint, ?2::double precision, ?3::text, ?4::text, ?1::bigint + 1");
    ASSERT_TRUE(st) << rt::file_error();
    st->bind_integer(1, INT64_MIN + 1);
    // The fraction is 1/16, exact in binary, so the value can be compared for equality.
    st->bind_real(2, 1234.0625);
    st->bind_text(3, "Zo\xc3\xab O'Brien");
    ASSERT_EQ(st->step(), Step::Row) << rt::file_error();
    EXPECT_EQ(st->value<int64_t>(0), INT64_MIN + 1);
    EXPECT_EQ(st->value<double>(1), 1234.0625);
    EXPECT_EQ(st->value<std::string_view>(2), "Zo\xc3\xab O'Brien");
    std::string_view never = "kept";
    EXPECT_FALSE(st->get(3, never));  // never bound: NULL
    EXPECT_EQ(never, "kept");
    EXPECT_EQ(st->value<int64_t>(4), INT64_MIN + 2);
    EXPECT_EQ(st->step(), Step::Done);
    // Reset, it runs again with what is bound now.
    st->reset();
    // Column 4 is ?1 + 1, so 42 shows that the new value was used and not the one from the first
    // run.
    st->bind_integer(1, 41);
    ASSERT_EQ(st->step(), Step::Row);
    EXPECT_EQ(st->value<int64_t>(4), 42);
}

TEST(Session, TellsTheRowsAWriteTouchedAndTheRecordAnInsertMade) {
    auto s = connect();
    ASSERT_TRUE(s);
    // A temporary table belongs to its session and goes with it, so nothing needs dropping.
    ASSERT_TRUE(run(*s, "CREATE TEMP TABLE t (id bigint GENERATED ALWAYS AS IDENTITY, v text)"));
    auto add = s->prepare("INSERT INTO t (v) VALUES (?1) RETURNING id");
    ASSERT_TRUE(add) << rt::file_error();
    for (const char* v : {"a", "b", "c"}) {
        add->bind_text(1, v);
        EXPECT_EQ(add->step(), Step::Done);  // an insert returns no row to its caller
        add->reset();
    }
    EXPECT_EQ(s->last_pointer(), 3);
    // Counts the last statement alone: 1, although three inserts ran.
    EXPECT_EQ(s->changes(), 1);
    ASSERT_TRUE(run(*s, "UPDATE t SET v = 'x' WHERE id < 3"));
    EXPECT_EQ(s->changes(), 2);
    // The ids end at 3, so no row matches, and the count must fall to 0 instead of staying at the
    // update's 2.
    ASSERT_TRUE(run(*s, "DELETE FROM t WHERE id > 5"));
    EXPECT_EQ(s->changes(), 0);
}

TEST(Session, AFailureKeepsTheServersStateAndText) {
    auto s = connect();
    ASSERT_TRUE(s);
    ASSERT_TRUE(run(*s, "CREATE TEMP TABLE u (k integer PRIMARY KEY)"));
    ASSERT_TRUE(run(*s, "INSERT INTO u VALUES (1)"));
    struct Case {
        const char* sql;
        int code;
        int driver_code;
        const char* state;
    };
    const Case cases[] = {
        {"INSERT INTO u VALUES (1)", rt::DuplicateKey, 23505, "(SQLSTATE 23505)"},
        {"SELEC 1", rt::DriverError, 42601, "(SQLSTATE 42601)"},
        {"SELECT * FROM no_such_table", rt::FileNotFound, rt::fpg::state_code("42P01"), "(SQLSTATE 42P01)"},
    };
    for (const Case& c : cases) {
        // Cleared first, so that the code checked below comes from this case and not from the one
        // before.
        rt::set_error(rt::NoError);
        EXPECT_FALSE(run(*s, c.sql)) << c.sql;
        EXPECT_EQ(rt::error_code(), c.code) << c.sql;
        EXPECT_EQ(rt::file_error_code(), c.driver_code) << c.sql;
        EXPECT_NE(rt::file_error().find(c.state), std::string::npos) << rt::file_error();
    }
    // If this were 0, the missing table's case above could match a driver code that was never set.
    EXPECT_NE(rt::fpg::state_code("42P01"), 0);
}

TEST(Session, AFailedStatementInsideATransactionUndoesOnlyItself) {
    auto s = connect();
    ASSERT_TRUE(s);
    ASSERT_TRUE(run(*s, "CREATE TEMP TABLE u (k integer PRIMARY KEY)"));
    ASSERT_TRUE(run(*s, "BEGIN"));
    EXPECT_TRUE(s->in_transaction());
    ASSERT_TRUE(run(*s, "INSERT INTO u VALUES (1)"));
    EXPECT_FALSE(run(*s, "INSERT INTO u VALUES (1)"));
    EXPECT_EQ(rt::error_code(), rt::DuplicateKey);
    // PostgreSQL by itself refuses every statement after a failed one until the transaction ends,
    // so this passes only if the session confines the failure to the duplicate insert.
    EXPECT_TRUE(run(*s, "INSERT INTO u VALUES (2)")) << rt::file_error();
    ASSERT_TRUE(run(*s, "COMMIT")) << rt::file_error();
    EXPECT_FALSE(s->in_transaction());
    // PostgreSQL answers the COMMIT of an aborted transaction with a rollback and no error, so
    // only the rows 1 and 2 prove that it was kept.
    EXPECT_EQ(count(*s, "SELECT count(*) FROM u"), 2);
}

TEST(Session, WaitsForAnotherSessionsLockOnlyAsLongAsItIsToldThenFailsAsLocked) {
    auto holder = connect();
    auto waiter = connect();
    ASSERT_TRUE(holder && waiter);
    // The process id as key keeps test processes running at the same time on one server from
    // blocking each other. The lock lasts until its transaction ends, hence the BEGIN before it is
    // taken.
    std::string lock = "SELECT pg_advisory_xact_lock(" + std::to_string(getpid()) + ")::text";
    ASSERT_TRUE(run(*holder, "BEGIN"));
    auto held = holder->prepare(lock);
    ASSERT_TRUE(held && held->step() == Step::Row) << rt::file_error();
    waiter->wait_when_busy(20);
    ASSERT_TRUE(run(*waiter, "BEGIN"));
    auto wait = waiter->prepare(lock);
    ASSERT_TRUE(wait);
    EXPECT_EQ(wait->step(), Step::Failed);
    waiter->fail();
    EXPECT_EQ(rt::error_code(), rt::FileLocked) << rt::file_error();
    // 55P03 is PostgreSQL's state for a lock that could not be had.
    EXPECT_NE(rt::file_error().find("55P03"), std::string::npos) << rt::file_error();
    // Once the holder lets go, the same statement gets the lock.
    ASSERT_TRUE(run(*holder, "COMMIT"));
    wait->reset();
    EXPECT_EQ(wait->step(), Step::Row) << rt::file_error();
}

TEST(Session, ALostConnectionFailsTheStatementThatMetItAndTheNextOneConnectsAgain) {
    auto s = connect();
    auto other = connect();
    ASSERT_TRUE(s && other);
    // An ordinary table, since a temporary one would die with the session ended below and be out
    // of the other session's sight.
    std::string table = "lost" + std::to_string(getpid());
    ASSERT_TRUE(run(*s, "CREATE TABLE " + table + " (k integer)"));
    auto add = s->prepare("INSERT INTO " + table + " (k) VALUES (?1)");
    ASSERT_TRUE(add);
    ASSERT_TRUE(run(*s, "BEGIN"));
    add->bind_integer(1, 1);
    ASSERT_EQ(add->step(), Step::Done);
    // The server ends the session in the middle of its transaction.
    int64_t backend = count(*s, "SELECT pg_backend_pid()");
    // With a timeout in milliseconds the server waits for the backend to end, so "true" means it
    // is gone before the next insert is tried.
    auto end = other->prepare("SELECT pg_terminate_backend(?1, 5000)::text");
    ASSERT_TRUE(end);
    end->bind_integer(1, backend);
    ASSERT_EQ(end->step(), Step::Row) << rt::file_error();
    ASSERT_EQ(end->value<std::string_view>(0), "true");

    add->reset();
    add->bind_integer(1, 2);
    EXPECT_EQ(add->step(), Step::Failed);  // never taken for done
    s->fail();
    EXPECT_EQ(rt::error_code(), rt::DriverError);
    // Until the transaction ends, no statement goes on alone on a new connection.
    add->reset();
    add->bind_integer(1, 3);
    EXPECT_EQ(add->step(), Step::Failed);
    // The server's transaction is already gone; the session still counts itself inside one until
    // the ROLLBACK.
    EXPECT_TRUE(s->in_transaction());
    EXPECT_TRUE(run(*s, "ROLLBACK"));
    EXPECT_FALSE(s->in_transaction());
    // The next statement connects again; what the transaction wrote went with it, whole.
    add->reset();
    // Still bound to 3, and prepared before the connection was lost.
    EXPECT_EQ(add->step(), Step::Done) << rt::file_error();
    EXPECT_EQ(count(*s, "SELECT count(*) FROM " + table), 1);
    // Only the 3 is there: the 1 was lost with its transaction and the 2 never went in. Asking
    // from the other session shows that the row was committed.
    EXPECT_EQ(count(*other, "SELECT sum(k) FROM " + table), 3);
    EXPECT_TRUE(run(*s, "DROP TABLE " + table));
}

}  // namespace
