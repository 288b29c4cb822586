// Page folders: made under a hidden name, locked and only then given their name, so that a
// folder that has its name and an unlocked lock belongs to a process that is gone.
#include "runtime/report/page_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <utility>

#include "runtime/core/error.h"
#include "runtime/report/output_file.h"

namespace rt {

namespace {

constexpr const char* lock_name = "lock";

std::set<const PageFolder*>& live() {
    static std::set<const PageFolder*>& all = *new std::set<const PageFolder*>;
    return all;
}

void remove_folder(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

// Folders <program>-pages-* of this user in base whose lock nobody holds.
void remove_dead_folders(const std::string& base, const std::string& program) {
    DIR* d = opendir(base.c_str());
    if (!d) return;
    std::string start = program + "-pages-";
    while (dirent* e = readdir(d)) {
        std::string_view entry = e->d_name;
        if (!entry.starts_with(start)) continue;
        std::string folder = base + "/" + e->d_name;
        struct stat st;
        if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
        // No lock: a folder of an older version, or of one whose lock cannot be read; left alone.
        int fd = open((folder + "/" + lock_name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) remove_folder(folder);
        close(fd);
    }
    closedir(d);
}

}  // namespace

PageFolder::PageFolder(const std::string& base, const std::string& program) {
    remove_dead_folders(base, program);
    std::string hidden = base + "/." + program + "-pages-XXXXXX";
    if (!mkdtemp(hidden.data())) {
        error_ = system_text(errno);
        return;
    }
    int fd = open((hidden + "/" + lock_name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) {
        error_ = system_text(errno);
        if (fd >= 0) close(fd);
        remove_folder(hidden);
        return;
    }
    std::string named = base + "/" + hidden.substr(base.size() + 2);
    if (rename(hidden.c_str(), named.c_str()) != 0) {
        error_ = system_text(errno);
        close(fd);
        remove_folder(hidden);
        return;
    }
    path_ = named;
    lock_ = fd;
    static bool at_exit = false;
    if (!std::exchange(at_exit, true)) std::atexit(remove_page_folders);
    live().insert(this);
}

PageFolder::~PageFolder() {
    if (lock_ < 0) return;
    live().erase(this);
    remove_folder(path_);
    close(lock_);
}

bool PageFolder::write(const std::string& name, const char* data, std::size_t size) const {
    std::string file = path_ + "/" + name;
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool good = fd >= 0 && write_all(fd, data, size);
    int err = errno;
    if (fd >= 0 && close(fd) != 0 && good && errno != EINTR) good = false, err = errno;
    if (good) return err::ok();
    if (fd >= 0) unlink(file.c_str());
    err::fail_system(AccessDenied, err);
    return err::reword(system_text(err));
}

void remove_page_folders() {
    for (const PageFolder* f : live()) remove_folder(f->path());
}

}  // namespace rt
