// Creating a data file whole or not at all: what an interrupted create of any kind leaves, and a
// create killed at any moment.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <set>

#include "file_fixture.h"

namespace {

std::set<std::string> folder_entries() {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(".")) names.insert(e.path().filename().string());
    return names;
}

// A database that SQLite keeps in WAL mode, with its WAL left beside it as a killed station leaves it.
void wal_left_behind(const char* sql) {
    Raw raw;
    raw.exec("PRAGMA journal_mode=WAL");
    raw.exec(sql);
    sqlite3_db_config(raw.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

struct Found {
    const char* what;
    void (*make)();
    int open_code;
    bool made_anew;  // by the create that follows; else the file is kept as it was
};

class LeftoverTest : public FileTest, public ::testing::WithParamInterface<Found> {};

TEST_P(LeftoverTest, OpenAndCreateTellALeftoverFromAnotherFile) {
    const Found& c = GetParam();
    c.make();
    auto bytes = [] { return FileBytes("PERSON") + "|" + FileBytes("PERSON-wal"); };
    std::string before = bytes();
    file.open();
    EXPECT_EQ(rt::error_code(), c.open_code) << rt::error_text();
    EXPECT_FALSE(file.is_open());
    if (!c.made_anew) {
        EXPECT_EQ(bytes(), before);
    }

    file.create();
    ASSERT_EQ(rt::error_code(), 0) << rt::error_text();
    if (!c.made_anew) {
        EXPECT_EQ(bytes(), before);
        file.open();
        EXPECT_EQ(rt::error_code(), rt::InvalidFile);
        return;
    }
    EXPECT_EQ(folder_entries(), std::set<std::string>{"PERSON"});  // the leftover's WAL went with it
    file.open();
    ASSERT_EQ(rt::error_code(), 0) << rt::error_text();
    EXPECT_EQ(file.records(), 0);
    Raw raw;
    EXPECT_EQ(raw.text("PRAGMA user_version"), "0");
    EXPECT_EQ(raw.text("PRAGMA journal_mode"), "wal");
}

INSTANTIATE_TEST_SUITE_P(
    FileTest, LeftoverTest,
    ::testing::Values(Found{"AnEmptyFile", [] { std::ofstream("PERSON"); }, rt::FileNotFound, true},
                      Found{"ADatabaseWithoutTables", [] { Raw().exec("PRAGMA user_version = 7"); },
                            rt::FileNotFound, true},
                      Found{"AWalDatabaseWithoutTablesAndItsWal",
                            [] { wal_left_behind("PRAGMA user_version = 7"); }, rt::FileNotFound, true},
                      Found{"AnotherTable", [] { Raw().exec("CREATE TABLE OTHER(X)"); }, rt::InvalidFile,
                            false},
                      Found{"AnotherTableInItsWal", [] { wal_left_behind("CREATE TABLE OTHER(X)"); },
                            rt::InvalidFile, false}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(FileTest, ACreateKilledAtAnyMomentLeavesAFileTheNextOpenOrCreateMakesWhole) {
    auto create_in_child = [&] {
        pid_t pid = fork();
        if (pid == 0) {
            file.create();
            _exit(rt::error_code() == 0 ? 0 : 1);
        }
        return pid;
    };
    auto remove_file = [] {
        for (const char* f : {"PERSON", "PERSON-wal", "PERSON-shm"}) std::filesystem::remove(f);
    };
    // How long a create takes from the fork on, so that the kills fall all over it.
    std::chrono::microseconds span{0};
    for (int i = 0; i < 3; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        int status = 0;
        waitpid(create_in_child(), &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        span = std::max(span, std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::steady_clock::now() - t0));
        remove_file();
    }

    std::mt19937 rng(11);
    int interrupted = 0;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        pid_t pid = create_in_child();
        usleep(useconds_t(rng() % span.count()));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);

        // The opener's steps: open, and create only when there is no file yet.
        file.open();
        if (rt::error_code() == rt::FileNotFound) {
            ++interrupted;
            file.create();
            ASSERT_EQ(rt::error_code(), 0) << rt::error_text();
            file.open();
        }
        ASSERT_EQ(rt::error_code(), 0) << rt::error_text();
        EXPECT_EQ(file.records(), 0);
        file.close();
        {
            Raw raw;
            EXPECT_EQ(raw.text("PRAGMA integrity_check"), "ok");
            EXPECT_EQ(raw.text("PRAGMA journal_mode"), "wal");
        }
        remove_file();  // what a killed create left beside it stays for the next create to find
    }
    EXPECT_GT(interrupted, 0);
    EXPECT_LT(interrupted, 30);

    file.create();
    ASSERT_EQ(rt::error_code(), 0) << rt::error_text();
    EXPECT_EQ(folder_entries(), std::set<std::string>{"PERSON"});
}

}  // namespace
