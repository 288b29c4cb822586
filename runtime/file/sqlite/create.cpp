// Making a data file whole or not at all: the folder lock that creates and opens share, the
// temporary that a create builds, and its move into place.
//
// Every create holds the folder's lock exclusively from its first look at the name to the move,
// so a temporary found while holding it belongs to a create that was killed, and two stations
// that start together build one file: the second finds the first one's file and keeps it.
#include "runtime/file/sqlite/create.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "runtime/core/clock.h"
#include "runtime/file/file.h"
#include "runtime/file/paths.h"
#include "runtime/file/sqlite/key_order.h"

namespace rt::fcreate {

using fpath::folder_of;
using fpath::random_hex;

namespace {

constexpr auto lock_wait = std::chrono::seconds(10);
// The files SQLite keeps beside a database while it works on it.
constexpr const char* side_suffixes[] = {"-journal", "-wal", "-shm"};
constexpr std::string_view temp_suffix = ".creating";

struct ErrnoCode {
    int err;
    int code;
};

constexpr ErrnoCode errno_codes[] = {
    {EACCES, AccessDenied}, {EPERM, AccessDenied},   {EROFS, AccessDenied},
    {ENOENT, FileNotFound}, {ENOTDIR, FileNotFound}, {EWOULDBLOCK, FileLocked},
};

// A failed step of the file system: a code of the file services where one says it, else the
// driver's error with the system's number and text.
bool fail_errno(int err) {
    for (const ErrnoCode& m : errno_codes) {
        if (m.err == err) return err::fail_system(m.code, err);
    }
    err::fail_system(DriverError, err);
    ErrorState e = error_state();
    e.driver_code = err;
    e.driver_text = std::strerror(err);
    set_error(e);
    return false;
}

void remove_with_sides(const std::string& path) {
    unlink(path.c_str());
    for (const char* s : side_suffixes) unlink((path + s).c_str());
}

enum class Found { Missing, Leftover, Kept, NotAFile, Unreadable };

void (*step_hook)(CreateStep) = nullptr;

void reached(CreateStep step) {
    if (step_hook) step_hook(step);
}

struct Create {
    const std::string& path;
    const std::string& schema;
    bool (*report)(sqlite3*, int);
    std::string prefix;  // the folder part of path, with its slash
    std::string base;    // the file's own name
    std::string temp;
    int look_errno = 0;

    Create(const std::string& p, const std::string& s, bool (*r)(sqlite3*, int))
        : path(p), schema(s), report(r) {
        auto slash = path.rfind('/');
        prefix = slash == std::string::npos ? "" : path.substr(0, slash + 1);
        base = path.substr(prefix.size());
    }

    // .CUSTOMER-0123456789abcdef.creating, and SQLite's files beside it
    bool is_temporary(std::string_view name) const {
        std::string start = "." + base + "-";
        if (!name.starts_with(start)) return false;
        name.remove_prefix(start.size());
        auto at = name.find(temp_suffix);
        if (at == std::string_view::npos) return false;
        std::string_view rest = name.substr(at + temp_suffix.size());
        if (rest.empty()) return true;
        for (const char* s : side_suffixes)
            if (rest == s) return true;
        return false;
    }

    void remove_dead_temporaries() const {
        DIR* d = opendir(folder_of(path).c_str());
        if (!d) return;
        while (dirent* e = readdir(d))
            if (is_temporary(e->d_name)) unlink((prefix + e->d_name).c_str());
        closedir(d);
    }

    Found look() {
        struct stat st;
        if (stat(path.c_str(), &st) != 0) {
            look_errno = errno;
            return errno == ENOENT ? Found::Missing : Found::Unreadable;
        }
        if (!S_ISREG(st.st_mode)) return Found::NotAFile;
        if (st.st_size == 0) return Found::Leftover;
        sqlite3* db = nullptr;
        bool leftover =
            sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK && is_leftover(db);
        sqlite3_close_v2(db);
        return leftover ? Found::Leftover : Found::Kept;
    }

    bool make_temporary() {
        for (int tries = 0; tries < 8; ++tries) {
            temp = prefix + "." + base + "-" + random_hex() + std::string(temp_suffix);
            int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd >= 0) {
                close(fd);
                return true;
            }
            if (errno != EEXIST) {
                int err = errno;
                temp.clear();
                return fail_errno(err);
            }
        }
        temp.clear();
        return fail_errno(EEXIST);
    }

    // The schema, then the journal mode. Closing the only connection folds the temporary's WAL
    // back into it and removes WAL and shared memory, so nothing names the temporary afterwards.
    bool build() {
        sqlite3* db = nullptr;
        int rc = sqlite3_open_v2(temp.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        if (rc == SQLITE_OK) {
            reached(CreateStep::TempOpen);
            sqlite3_extended_result_codes(db, 1);
            rc = register_key_order(db);  // the indexes name it
        }
        if (rc == SQLITE_OK) rc = sqlite3_exec(db, schema.c_str(), nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            reached(CreateStep::Built);
        else
            report(db, rc);
        sqlite3_close_v2(db);
        if (rc == SQLITE_OK) reached(CreateStep::TempClosed);
        return rc == SQLITE_OK;
    }

    // On disk before its name is: a station that finds the file after a crash finds all of it.
    bool sync_temporary() const {
        for (const char* s : side_suffixes)
            if (access((temp + s).c_str(), F_OK) == 0) return fail_errno(EBUSY);
        int fd = open(temp.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return fail_errno(errno);
        bool good = fsync(fd) == 0 || fail_errno(errno);
        close(fd);
        return good;
    }

    // A leftover is replaced; a missing file is put in place unless one appeared meanwhile (made
    // by something that takes no lock), which is then kept.
    bool move(bool replace) {
        if (replace) return rename(temp.c_str(), path.c_str()) == 0 || fail_errno(errno);
        if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (errno == EINVAL || errno == ENOSYS) {  // a file system without it: a link never replaces
            if (link(temp.c_str(), path.c_str()) == 0) {
                unlink(temp.c_str());
                return true;
            }
        }
        if (errno == EEXIST) {
            remove_with_sides(temp);
            return true;
        }
        return fail_errno(errno);
    }

    bool run() {
        FolderLock lock(path, true);
        if (!lock.held()) return fail_errno(lock.error());
        reached(CreateStep::Locked);
        remove_dead_temporaries();
        reached(CreateStep::Cleared);
        Found found = look();
        switch (found) {
            case Found::Kept:
                return true;
            case Found::NotAFile:
                set_error(InvalidFile);
                return false;
            case Found::Unreadable:
                return fail_errno(look_errno);
            case Found::Missing:
            case Found::Leftover:
                break;
        }
        if (!make_temporary()) return false;
        reached(CreateStep::TempMade);
        if (!build() || !sync_temporary()) {
            remove_with_sides(temp);
            return false;
        }
        reached(CreateStep::Synced);
        // SQLite's files of a leftover, or of a file deleted by hand, would be read as the new one's.
        for (const char* s : side_suffixes) unlink((path + s).c_str());
        reached(CreateStep::SidesRemoved);
        if (!move(found == Found::Leftover)) {
            remove_with_sides(temp);
            return false;
        }
        reached(CreateStep::Moved);
        fsync(lock.fd());
        reached(CreateStep::FolderSynced);
        return true;
    }
};

}  // namespace

FolderLock::FolderLock(const std::string& path, bool exclusive) {
    fd_ = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = errno;
        return;
    }
    ClockTime until = clock_now() + lock_wait;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
            held_ = true;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        if (clock_now() >= until) break;
        clock_sleep(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    error_ = errno;
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) close(fd_);
}

bool is_leftover(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &st, nullptr) != SQLITE_OK)
        return false;
    bool empty = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int64(st, 0) == 0;
    sqlite3_finalize(st);
    return empty;
}

bool create_whole(const std::string& path, const std::string& schema, bool (*report)(sqlite3*, int)) {
    return Create(path, schema, report).run();
}

void on_create_step(void (*hook)(CreateStep)) {
    step_hook = hook;
}

}  // namespace rt::fcreate
