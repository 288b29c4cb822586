// Starting on a fresh data folder: stations that open or create the customer file and the tag file
// at the same moment all go on, and a create that fails on a full disk leaves nothing that keeps
// the next start from working. Every station and start is a process of its own.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/kit.h"
#include "app/program.h"
#include "runtime/testdriver.h"
#include "runtime/window/message.h"
#include "tests/scratch_dir.h"
#include "tests/sql_peek.h"
#include "v_taglib/tagfiles.h"

using namespace rt;

namespace {

// Runs body in a child process and gives its exit status; the child's failed checks make it 1.
int in_child(const std::function<void()>& body) {
    pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A start of the program as far as its files go: on a window thread, the way its windows open the
// customer file and the tag file. Says what stopped it, or "" when it went on.
std::string OpenTheFiles(test::Driver& driver, int way) {
    ThreadId t = driver.start([way] {
        if (way % 2 == 0) {
            OPENORCREATE(CUSTOMER);
            GETTAG_(1, 1);  // the library's own opener
        } else {
            OPENORCREATE(TAGFILE_, TAGFILE::ACCESS);
            OPENORCREATE(CUSTOMER);
            TAGFILE_.close();
        }
        EXPECT_EQ(CUSTOMER.records(), 0);
        CUSTOMER.close();
    });
    std::string stopped;
    while (auto box = driver.box(t)) {
        stopped += box->text + " / ";
        driver.answer(box->buttons & BUTTON_YES ? BUTTON_YES : BUTTON_OK, t);
    }
    EXPECT_TRUE(driver.finished(t));
    return stopped;
}

// Four stations, each waiting for the word to start; each round they open or create the files in
// a new, empty folder all at once.
TEST(StartupTest, StationsStartingTogetherOnAnEmptyFolderAllGoOn) {
    ScratchDir dir;
    constexpr int stations = 4, rounds = 15;
    struct Pipes {
        int go[2], done[2];
    } pipes[stations];
    for (Pipes& p : pipes) ASSERT_TRUE(pipe(p.go) == 0 && pipe(p.done) == 0);
    std::vector<pid_t> pids;
    for (int s = 0; s < stations; ++s) {
        pid_t pid = fork();
        if (pid == 0) {
            for (Pipes& p : pipes) close(p.go[1]);  // so that the end of the rounds reaches every station
            InitModuleData();
            test::Driver driver;
            char round;
            while (read(pipes[s].go[0], &round, 1) == 1) {
                std::string folder = "round" + std::to_string(int(round));
                CUSTOMER::NAME = folder + "/CUSTOMER";
                TAGFILE::NAME = folder + "/TagFile_.TPS";
                std::string stopped = OpenTheFiles(driver, s + round) + "\n";
                EXPECT_EQ(write(pipes[s].done[1], stopped.data(), stopped.size()), ssize_t(stopped.size()));
            }
            _exit(0);
        }
        pids.push_back(pid);
    }
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        std::string folder = "round" + std::to_string(round);
        std::filesystem::create_directory(folder);
        char r = char(round);
        for (Pipes& p : pipes) ASSERT_EQ(write(p.go[1], &r, 1), 1);
        for (int s = 0; s < stations; ++s) {
            std::string stopped;
            char c;
            while (read(pipes[s].done[0], &c, 1) == 1 && c != '\n') stopped += c;
            EXPECT_EQ(stopped, "") << "station " << s;
        }
        for (const std::string& name : Entries(folder))
            EXPECT_TRUE(name.starts_with("CUSTOMER") || name.starts_with("TagFile_.TPS")) << name;
        EXPECT_EQ(SqlPeek(folder + "/TagFile_.TPS", true).text("SELECT count(*) FROM TAGFILE"), "0");
    }
    for (Pipes& p : pipes) close(p.go[1]);
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

// The folder as a small disk of its own, filled but for a few pages: a tmpfs where this process
// may mount one in a mount namespace of its own, else a limit on the size of files written.
struct SmallDisk {
    bool mounted = false;

    void fill(const std::string& folder) {
        mounted = unshare(CLONE_NEWNS) == 0 &&
                  mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                  mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=512k") == 0;
        if (mounted) {
            ASSERT_EQ(chdir(folder.c_str()), 0);  // into the new disk
            std::ofstream("FILLER") << std::string(504 * 1024, 'x');
        }
    }
    // In the start that is to fail.
    void limit() const {
        if (mounted) return;
        signal(SIGXFSZ, SIG_IGN);
        rlimit small{8192, 8192};
        setrlimit(RLIMIT_FSIZE, &small);
    }
    void free_space() const {
        if (mounted) std::filesystem::remove("FILLER");
    }
};

TEST(StartupTest, ACreateOnAFullDiskSaysSoLeavesNothingAndTheNextStartWorks) {
    ScratchDir dir;
    EXPECT_EQ(in_child([&] {
                  SmallDisk disk;
                  disk.fill(dir.str());
                  std::set<std::string> before = Entries(".");
                  EXPECT_EQ(in_child([&] {
                                disk.limit();
                                InitModuleData();
                                test::Driver driver;
                                ThreadId t = driver.start([] { OPENORCREATE(CUSTOMER); });
                                auto box = driver.box(t);
                                ASSERT_TRUE(box);
                                EXPECT_EQ(box->caption, "File Creation Error");
                                if (disk.mounted)
                                    EXPECT_EQ(
                                        box->text,
                                        "Error: (database or disk is full (13): No space left on "
                                        "device) creating CUSTOMER.  Press OK to end this application.");
                                else
                                    EXPECT_TRUE(box->text.ends_with(
                                        ") creating CUSTOMER.  Press OK to end this application."))
                                        << box->text;
                                driver.answer(BUTTON_OK, t);
                                driver.answer(BUTTON_OK, t);
                                EXPECT_EQ(driver.halt_text(), "File Creation Error!");
                            }),
                            0);
                  EXPECT_EQ(Entries("."), before);

                  disk.free_space();
                  EXPECT_EQ(in_child([] {
                                InitModuleData();
                                test::Driver driver;
                                EXPECT_EQ(OpenTheFiles(driver, 0), "");
                            }),
                            0);
              }),
              0);
}

}  // namespace
