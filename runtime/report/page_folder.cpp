// Page folders: made under a hidden name, locked and only then given their name, so that a
// folder that has its name and an unlocked lock belongs to a process that is gone. Everything is
// done relative to the handles of the base and the folder, so no path ever grows long.
#include "runtime/report/page_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "runtime/core/error.h"
#include "runtime/report/output_file.h"

namespace rt {

namespace {

constexpr const char* lock_name = "lock";

std::set<PageFolder*>& live() {
    static std::set<PageFolder*>& all = *new std::set<PageFolder*>;
    return all;
}

// The name through which this process reaches what it holds open as fd, whatever its path.
std::string held_path(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// The names in a folder held open as fd, but for "." and "..".
std::vector<std::string> entries(int fd) {
    std::vector<std::string> names;
    int own = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = own >= 0 ? fdopendir(own) : nullptr;
    if (!d) {
        if (own >= 0) close(own);
        return names;
    }
    while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
    return names;
}

// The folder `name` in the folder held as parent, with the files in it (a page folder holds no
// folders).
void remove_folder(int parent, const std::string& name) {
    int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        for (const std::string& file : entries(fd)) unlinkat(fd, file.c_str(), 0);
        close(fd);
    }
    unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// Folders <program>-pages-* of this user in base whose lock nobody holds.
void remove_dead_folders(int base, const std::string& program) {
    std::string start = program + "-pages-";
    for (const std::string& folder : entries(base)) {
        if (!folder.starts_with(start)) continue;
        struct stat st;
        if (fstatat(base, folder.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != geteuid())
            continue;
        // No lock: a folder of an older version, or of one whose lock cannot be read; left alone.
        int fd = openat(base, (folder + "/" + lock_name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) remove_folder(base, folder);
        close(fd);
    }
}

}  // namespace

PageFolder::PageFolder(const std::string& base, const std::string& program) {
    if (!make(base, program)) {
        error_ = system_text(errno);
        remove();
        return;
    }
    path_ = held_path(folder_);
    static bool at_exit = false;
    if (!std::exchange(at_exit, true)) std::atexit(remove_page_folders);
    live().insert(this);
}

// The folder under its hidden name, its lock taken, then named; false with errno when a step fails,
// and then no folder is left.
bool PageFolder::make(const std::string& base, const std::string& program) {
    base_ = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (base_ < 0) return false;
    remove_dead_folders(base_, program);
    std::string made = held_path(base_) + "/." + program + "-pages-XXXXXX";
    if (!mkdtemp(made.data())) return false;
    std::string hidden = made.substr(held_path(base_).size() + 1);
    name_ = hidden.substr(1);
    folder_ = openat(base_, hidden.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ >= 0) lock_ = openat(folder_, lock_name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (lock_ >= 0 && flock(lock_, LOCK_EX) == 0 &&
        renameat(base_, hidden.c_str(), base_, name_.c_str()) == 0)
        return true;
    int err = errno;
    remove_folder(base_, hidden);
    errno = err;
    return false;
}

PageFolder::~PageFolder() {
    remove();
}

void PageFolder::remove() {
    if (live().erase(this)) remove_folder(base_, name_);
    for (int* fd : {&lock_, &folder_, &base_})
        if (*fd >= 0) close(std::exchange(*fd, -1));
}

bool PageFolder::write(const std::string& name, const char* data, std::size_t size) const {
    int fd = openat(folder_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool good = fd >= 0 && write_all(fd, data, size);
    int err = errno;
    if (fd >= 0 && close(fd) != 0 && good && errno != EINTR) good = false, err = errno;
    if (good) return err::ok();
    if (fd >= 0) unlinkat(folder_, name.c_str(), 0);
    err::fail_system(AccessDenied, err);
    return err::reword(system_text(err));
}

void remove_page_folders() {
    for (PageFolder* f : std::set(live())) f->remove();
}

}  // namespace rt
