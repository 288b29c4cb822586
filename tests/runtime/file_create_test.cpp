// Creating a data file whole or not at all: what an interrupted create of any kind leaves, and a
// create killed at each of its steps.
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <set>

#include "file_fixture.h"
#include "runtime/file/sqlite/create.h"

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
    if (on_server()) GTEST_SKIP() << "leftovers are SQLite files";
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

// A create in a child that kills itself at one of the create's steps, for every step in turn: up
// to the move into place the file is not there yet and the next create makes it; from the move on
// it is there, whole.
TEST_F(FileTest, ACreateKilledAtAnyStepLeavesAFileTheNextOpenOrCreateMakesWhole) {
    if (on_server()) GTEST_SKIP() << "the steps are those of an SQLite file's create";
    using rt::fcreate::CreateStep;
    static CreateStep stop_at;
    for (int step = 0; step <= int(CreateStep::FolderSynced); ++step) {
        SCOPED_TRACE(step);
        stop_at = CreateStep(step);
        pid_t pid = fork();
        if (pid == 0) {
            rt::fcreate::on_create_step([](CreateStep s) {
                if (s == stop_at) raise(SIGKILL);
            });
            file.create();
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the step was not reached";

        // The opener's steps: open, and create only when there is no file yet.
        file.open();
        bool interrupted = rt::error_code() == rt::FileNotFound;
        EXPECT_EQ(interrupted, step < int(CreateStep::Moved)) << rt::error_text();
        if (interrupted) {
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
        // What a killed create left beside it stays for the next create to find.
        for (const char* f : {"PERSON", "PERSON-wal", "PERSON-shm"}) std::filesystem::remove(f);
    }
    file.create();
    ASSERT_EQ(rt::error_code(), 0) << rt::error_text();
    EXPECT_EQ(folder_entries(), std::set<std::string>{"PERSON"});
}

}  // namespace
