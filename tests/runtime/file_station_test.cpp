// Several stations (processes) on one file: a station killed in the middle of a write, waits for
// another station's transaction, and a file held exclusively.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <random>
#include <string>

#include "file_fixture.h"
#include "runtime/core/clock.h"

namespace {

// A child process for another station; it talks to this one through two pipes.
class Station {
  public:
    template <class Body>
    explicit Station(Body body) {
        EXPECT_EQ(pipe(to_parent_), 0);
        EXPECT_EQ(pipe(to_child_), 0);
        pid_ = fork();
        if (pid_ == 0) {
            body(*this);
            _exit(::testing::Test::HasFailure() ? 1 : 0);
        }
    }
    ~Station() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Either side: send one byte to the other, or wait for one.
    void tell(char c) { EXPECT_EQ(write(pid_ == 0 ? to_parent_[1] : to_child_[1], &c, 1), 1); }
    char hear() {
        char c = 0;
        EXPECT_EQ(read(pid_ == 0 ? to_child_[0] : to_parent_[0], &c, 1), 1);
        return c;
    }
    void kill_now() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        reaped_ = true;
    }
    int exit_status() {
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int to_parent_[2] = {-1, -1};
    int to_child_[2] = {-1, -1};
};

class StationTest : public FileTest {
  protected:
    void SetUp() override {
        FileTest::SetUp();
        create_open();
        for (int i = 1; i <= 10; ++i) add(i, "KEEP");
        file.close();  // a connection must not be carried into a child
    }
};

// Each station numbers its new records as the form does: one more than the highest number there
// is, and again after a duplicate, which another station took meanwhile.
TEST_F(StationTest, TwoStationsNumberingAThousandRecordsEachAtOnceShareNoNumberAndLoseNone) {
    constexpr int each = 1000;
    auto number = [&](Station& me, std::string_view who) {
        file.open();
        me.tell('r');
        me.hear();
        for (int i = 0; i < each; ++i) {
            for (;;) {
                file.set_end(file.key(NOKEY));
                file.previous();
                int32_t next = rt::error_code() ? 1 : rec.NO + 1;
                fill(next, who);
                file.add();
                if (rt::error_code() == 0) break;
                ASSERT_EQ(rt::error_code(), rt::DuplicateKey) << rt::error_text() << ": " << rt::file_error();
            }
        }
        file.close();
    };
    Station a([&](Station& me) { number(me, "A"); });
    Station b([&](Station& me) { number(me, "B"); });
    ASSERT_EQ(a.hear(), 'r');
    ASSERT_EQ(b.hear(), 'r');
    a.tell('g');
    b.tell('g');
    EXPECT_EQ(a.exit_status(), 0);
    EXPECT_EQ(b.exit_status(), 0);
    Raw raw;
    EXPECT_EQ(raw.rows("SELECT count(*), count(DISTINCT NO), max(NO) FROM PERSON"), "2010|2010|2010;");
    EXPECT_EQ(raw.rows("SELECT NAME, count(*) FROM PERSON WHERE NO > 10 GROUP BY NAME ORDER BY NAME"),
              "A|1000;B|1000;");
}

TEST_F(StationTest, AStationKilledInsideATransactionLeavesNoneOfIt) {
    Station other([&](Station& me) {
        file.open();
        rt::logout(1, {&file});
        for (int i = 0; i < 500; ++i) add(100 + i, "HALFWAY");
        me.tell('w');
        pause();
    });
    ASSERT_EQ(other.hear(), 'w');
    other.kill_now();
    file.open();
    ASSERT_EQ(rt::error_code(), 0) << rt::error_text();
    EXPECT_EQ(file.records(), 10);
    add(11, "AFTER");  // and the file takes writes again
    EXPECT_EQ(file.records(), 11);
}

// Each round's station goes on numbering from the highest number in the file, and is killed at
// some moment after its first commit: every round keeps whole batches of 50, at least one.
TEST_F(StationTest, AStationKilledAtAnyMomentLeavesWholeTransactionsOnly) {
    std::mt19937 rng(3);
    int32_t before = 10;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        Station other([&](Station& me) {
            file.open();
            file.set_end(file.key(NOKEY));
            file.previous();
            for (int32_t no = rec.NO + 1;; no += 50) {
                rt::logout(1, {&file});
                for (int i = 0; i < 50; ++i) add(no + i, "BATCH");
                rt::commit();
                ASSERT_EQ(rt::error_code(), 0) << rt::error_text();
                if (no == before + 1) me.tell('c');
            }
        });
        ASSERT_EQ(other.hear(), 'c');
        // Where in a later transaction the kill falls does not matter; it varies from round to round.
        usleep(useconds_t(rng() % 20000));
        other.kill_now();
        file.open();
        ASSERT_EQ(rt::error_code(), 0) << rt::error_text();
        int32_t n = file.records();
        EXPECT_EQ((n - before) % 50, 0) << n;
        EXPECT_GE(n - before, 50);
        Raw raw;
        if (!on_server()) {
            EXPECT_EQ(raw.text("PRAGMA integrity_check"), "ok");
        }
        EXPECT_EQ(raw.text("SELECT max(NO) FROM PERSON"), std::to_string(n));  // numbered 1 to n
        file.close();
        before = n;
    }
}

TEST_F(StationTest, ATransactionWaitsItsLimitForAnotherOneThenRefusesWorkUntilRolledBack) {
    if (on_server()) GTEST_SKIP() << "the server waits on its own clock, not the runtime's";
    Station other([&](Station& me) {
        file.open();
        rt::logout(1, {&file});
        fill(1, "OTHER");
        file.get(file.key(NOKEY));
        rec.NAME = "CHANGED";
        file.put();
        me.tell('h');
        EXPECT_EQ(me.hear(), 'c');
        rt::commit();
        EXPECT_EQ(rt::error_code(), 0);
        me.tell('d');
    });
    file.open();
    ASSERT_EQ(other.hear(), 'h');
    // The wait runs on a clock that moves only when it sleeps, so its length is exact.
    static rt::ClockTime now{};
    rt::ClockSource real = rt::set_clock({[] { return now; }, [](rt::ClockSpan s) { now += s; }});
    rt::logout(1, {&file});
    rt::set_clock(real);
    EXPECT_EQ(rt::error_code(), rt::FileLocked) << rt::error_text();
    EXPECT_EQ(now - rt::ClockTime{}, std::chrono::seconds(1));
    file.get(1);
    EXPECT_EQ(rt::error_code(), rt::FileLocked);  // refused until the transaction ends
    rt::commit();
    EXPECT_EQ(rt::error_code(), rt::FileLocked);  // nothing was committed
    file.get(1);
    EXPECT_EQ(rt::error_code(), 0);  // reads go on beside the other station's transaction
    EXPECT_EQ(rec.NAME, "KEEP");
    other.tell('c');
    ASSERT_EQ(other.hear(), 'd');
    file.get(1);
    EXPECT_EQ(rec.NAME, "CHANGED");
    rt::logout(1, {&file});
    EXPECT_EQ(rt::error_code(), 0);
    rt::rollback();
    EXPECT_EQ(other.exit_status(), 0);
}

TEST_F(StationTest, AWalkSeesAnotherStationsCommitsBetweenReads) {
    // The second time through a row test that passes the first record and the replaced one.
    rt::RowTest test{{0}, [](const rt::Row& r) { return r.number(0) == 1 || r.number(0) == 3; }};
    for (int32_t replaced : {2, 3}) {
        SCOPED_TRACE(replaced);
        Station other([&](Station& me) {
            EXPECT_EQ(me.hear(), 'g');
            file.open();
            file.get(replaced);
            file.erase();
            fill(replaced, "REPLACED");
            file.add();
            me.tell('d');
        });
        file.open();
        file.test_rows(replaced == 3 ? &test : nullptr);
        file.set(file.key(NOKEY));
        file.next();
        ASSERT_EQ(rec.NO, 1);
        other.tell('g');
        ASSERT_EQ(other.hear(), 'd');
        EXPECT_EQ(other.exit_status(), 0);
        file.next();
        EXPECT_EQ(rec.NO, replaced);
        EXPECT_EQ(rec.NAME, "REPLACED");
        file.close();
    }
}

TEST_F(StationTest, AFileOpenedDenyingOthersHoldsThemOff) {
    Station other([&](Station& me) {
        file.open(0x12);
        EXPECT_EQ(rt::error_code(), 0);
        me.tell('o');
        me.hear();
        file.close();
        me.tell('c');
    });
    ASSERT_EQ(other.hear(), 'o');
    file.open();
    EXPECT_EQ(rt::error_code(), rt::AccessDenied) << rt::error_text();
    other.tell('x');
    ASSERT_EQ(other.hear(), 'c');
    file.open();
    EXPECT_EQ(rt::error_code(), 0);
    EXPECT_EQ(other.exit_status(), 0);
}

}  // namespace
