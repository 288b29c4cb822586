// Tests of full disks. A test runs one of its suite's own cases, the inner one, in a process of
// its own for which a folder is a small disk: a tmpfs in a mount namespace of that process where
// the machine allows one (the system then says "No space left on device"), else a limit on the
// size of the files that the process writes once it asks for it ("File too large"). The inner
// case skips itself when it is run on its own.
//
//   TEST_F(Suite, Outer) { EXPECT_EQ(RunOnSmallDisk("Suite.Inner", folder), 0); }
//   TEST_F(Suite, Inner) {
//       SmallDisk disk;
//       if (!disk.active()) GTEST_SKIP();
//       ... disk.fill(); the writes that fail ...; disk.free_space(); the next run ...
//   }
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

// Runs the test case `inner` ("Suite.Case") of this binary with `folder` as a disk of `size`
// bytes with `room` bytes free, or with files limited to `limit` bytes. Gives its exit status.
inline int RunOnSmallDisk(const std::string& inner, const std::string& folder, std::size_t room = 32 * 1024,
                          std::size_t limit = 64 * 1024, std::size_t size = 512 * 1024) {
    std::filesystem::create_directories(folder);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string run = "'" + self + "' --gtest_filter='" + inner + "' > '" + folder + ".log' 2>&1";
    std::string env = "VQ_SMALL_DISK_FOLDER='" + folder + "' ";
    bool may_mount = std::system("unshare -m true > /dev/null 2>&1") == 0;
    std::string command = may_mount ? env +
                                          "VQ_SMALL_DISK=mounted unshare -m sh -c 'mount --make-rprivate / "
                                          "&& mount -t tmpfs -o size=" +
                                          std::to_string(size) + " tmpfs \"$0\" && head -c " +
                                          std::to_string(size - room) +
                                          " /dev/zero > \"$0/FILLER\" && exec " + run + "' '" + folder + "'"
                                    : env + "VQ_SMALL_DISK=limit:" + std::to_string(limit) + " " + run;
    int status = std::system(command.c_str());
    std::ifstream log(folder + ".log");
    std::string line, text;
    while (std::getline(log, line)) text += line + "\n";
    bool passed = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                  text.find("[  PASSED  ] 1 test") != std::string::npos;
    if (!passed) ADD_FAILURE() << inner << " on a small disk:\n" << text;
    return passed ? 0 : 1;
}

// The inner case's side: the disk it was given.
class SmallDisk {
  public:
    SmallDisk() {
        const char* how = std::getenv("VQ_SMALL_DISK");
        const char* at = std::getenv("VQ_SMALL_DISK_FOLDER");
        if (!how || !at) return;
        folder_ = at;
        mounted_ = std::string(how) == "mounted";
        if (!mounted_) limit_ = std::strtoull(how + std::string_view(how).find(':') + 1, nullptr, 10);
    }
    bool active() const { return !folder_.empty(); }
    bool mounted() const { return mounted_; }
    const std::string& folder() const { return folder_; }
    // From now on writes fail: the disk is full, or files are limited.
    void fill() const {
        if (mounted_) return;
        signal(SIGXFSZ, SIG_IGN);
        rlimit r{};
        getrlimit(RLIMIT_FSIZE, &r);
        r.rlim_cur = limit_;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    // Room again: the filler goes, or the limit.
    void free_space() const {
        if (mounted_) {
            std::filesystem::remove(folder_ + "/FILLER");
            return;
        }
        rlimit r{};
        getrlimit(RLIMIT_FSIZE, &r);
        r.rlim_cur = r.rlim_max;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    // The system's word for the writes that fail.
    const char* full() const { return mounted_ ? "No space left on device" : "File too large"; }
    // The disk's files, its filler aside.
    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder_))
            if (e.path().filename() != "FILLER") names.insert(e.path().filename().string());
        return names;
    }

  private:
    std::string folder_;
    bool mounted_ = false;
    std::size_t limit_ = 0;
};
