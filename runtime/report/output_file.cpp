// Files written for the user: the temporary beside the target, its checked writes, the sync and
// the move into place, the refusal of the program's own data files, and the removal of what a
// killed writer left.
#include "runtime/report/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QIODevice>

#include <cerrno>

#include "runtime/core/error.h"
#include "runtime/file/file.h"
#include "runtime/file/paths.h"
#include "runtime/report/paper.h"

namespace rt {

// Collects output in memory and sends it through a loop that resumes after partial writes and
// interruptions. Constructing the writer settles the target: begin either opens a descriptor or
// records an error. Writes fill a buffer that is flushed at a threshold, and commit flushes the
// rest and completes the file. The first error sticks and makes later writes and commits fail, and
// the destructor clears up whatever was not committed.
bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

namespace {

constexpr std::size_t buffer_size = 64 * 1024;
constexpr std::size_t tail_kept = 4096;
constexpr std::string_view temp_suffix = ".writing";
// The length is_temporary_of demands of the random part; names made in begin must match it to be
// recognised later.
constexpr std::size_t temp_random = 16;

using fpath::folder_of;
using fpath::random_hex;

std::string name_of(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// .out.pdf-0123456789abcdef.writing
bool is_temporary_of(std::string_view entry, const std::string& base) {
    std::string start = "." + base + "-";
    if (!entry.starts_with(start) || !entry.ends_with(temp_suffix)) return false;
    // The lengths cannot overlap: start ends in a dash and the suffix has none, so the subtraction
    // does not go below zero.
    std::string_view middle = entry.substr(start.size(), entry.size() - start.size() - temp_suffix.size());
    return middle.size() == temp_random &&
           middle.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// A writer holds its temporary locked for as long as it lives: one that can be locked belongs to
// a writer that was killed. Only the user's own are looked at.
void remove_dead_temporaries(const std::string& folder, const std::string& base) {
    DIR* d = opendir(folder.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        if (!is_temporary_of(e->d_name, base)) continue;
        std::string path = folder + "/" + e->d_name;
        struct stat st;
        // lstat looks at the entry itself, so a symbolic link is passed over and not followed to
        // its file.
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        // Without waiting: a lock held by a live writer makes this fail at once, and its file
        // stays.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) unlink(path.c_str());
        close(fd);
    }
    closedir(d);
}

}  // namespace

struct OutputFile::Impl {
    std::string target, temp;  // temp is empty when the target is written as it is
    // -1 when nothing is open. The destructor closes whatever else it finds here.
    int fd = -1;
    std::string error;
    // buffer holds bytes not yet sent to the descriptor; last holds the end of all bytes accepted,
    // for tail().
    std::string buffer, last;
    bool committed = false;
    std::unique_ptr<QIODevice> device;

    bool failed(std::string why) {
        // Later failures are often consequences of the first, so the first reason is kept.
        if (error.empty()) error = std::move(why);
        return false;
    }
    bool failed_errno() { return failed(system_text(errno)); }

    void begin() {
        if (target.empty()) return void(failed("no file named"));
        std::string data = data_file_at(target);
        if (data.empty() && same_file(target, paper_settings_file())) data = paper_settings_file();
        if (!data.empty()) return void(failed("it is one of the program's data files (" + data + ")"));
        struct stat st;
        bool exists = stat(target.c_str(), &st) == 0;
        // Only a missing target may go on as a new file; another stat failure, such as a folder
        // that cannot be searched, is reported.
        if (!exists && errno != ENOENT) return void(failed_errno());
        if (exists && S_ISDIR(st.st_mode)) return void(failed(system_text(EISDIR)));
        if (exists && !S_ISREG(st.st_mode)) {
            // temp stays empty on this path, which tells finish to skip the sync and the rename.
            fd = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (fd < 0) failed_errno();
            return;
        }
        std::string folder = folder_of(target), base = name_of(target);
        remove_dead_temporaries(folder, base);
        // O_EXCL refuses a name already in use. Only that failure draws another random name, up to
        // eight times; any other ends the loop.
        for (int tries = 0; tries < 8 && fd < 0; ++tries) {
            temp = folder + "/." + base + "-" + random_hex() + std::string(temp_suffix);
            fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST) break;
        }
        if (fd < 0) {
            // The file of this name is not ours, so the destructor must not unlink it.
            temp.clear();
            return void(failed_errno());
        }
        // This is the lock remove_dead_temporaries tests; it lasts until the descriptor is closed.
        flock(fd, LOCK_EX | LOCK_NB);
        // The new file keeps the old one's permissions.
        if (exists) fchmod(fd, st.st_mode & 07777);
    }

    bool flush_buffer() {
        if (!error.empty()) return false;
        if (!write_all(fd, buffer.data(), buffer.size())) return failed_errno();
        buffer.clear();
        return true;
    }

    bool finish() {
        if (!flush_buffer()) return false;
        // The content must reach the disk before the rename, or a crash could leave the target's
        // name on an incomplete file.
        if (!temp.empty() && fsync(fd) != 0) return failed_errno();
        // fd becomes -1 even if close fails, so the destructor does not close the same number
        // again.
        int rc = close(std::exchange(fd, -1));
        if (rc != 0 && errno != EINTR) return failed_errno();
        if (temp.empty()) return true;
        if (rename(temp.c_str(), target.c_str()) != 0) return failed_errno();
        // The temporary's name no longer exists, so the destructor has nothing to unlink.
        temp.clear();
        // The rename itself on disk; the file is whole either way.
        int folder = open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            fsync(folder);
            close(folder);
        }
        return true;
    }
};

namespace {

// Every write goes through the writer, which sees and checks each.
class Device : public QIODevice {
  public:
    // Unbuffered, so that no bytes wait inside Qt where commit would miss them.
    explicit Device(OutputFile& out) : out_(out) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }

  protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        // All or nothing: a refused write gives -1, not a partial count.
        return out_.write(data, std::size_t(size)) ? size : -1;
    }

  private:
    OutputFile& out_;
};

}  // namespace

OutputFile::OutputFile(const std::string& target) : impl_(std::make_unique<Impl>()) {
    impl_->target = target;
    impl_->begin();
}

OutputFile::~OutputFile() {
    Impl& i = *impl_;
    // The device goes first, while the writer it refers to still exists.
    i.device.reset();
    if (i.fd >= 0) close(i.fd);
    if (!i.committed && !i.temp.empty()) unlink(i.temp.c_str());
}

bool OutputFile::ok() const {
    return impl_->error.empty();
}
const std::string& OutputFile::error() const {
    return impl_->error;
}
const std::string& OutputFile::target() const {
    return impl_->target;
}

bool OutputFile::write(const char* data, std::size_t size) {
    Impl& i = *impl_;
    if (!i.error.empty() || i.committed) return false;
    i.buffer.append(data, size);
    i.last.append(data, size);
    // Trimmed only past 8192 bytes, back to the last 4096, so small writes do not shift the string
    // each time.
    if (i.last.size() > 2 * tail_kept) i.last.erase(0, i.last.size() - tail_kept);
    // Below 64 KiB this succeeds without touching the descriptor, so a full disk may show only at
    // a later write or at commit.
    return i.buffer.size() < buffer_size || i.flush_buffer();
}

std::string OutputFile::tail(std::size_t size) const {
    const std::string& last = impl_->last;
    // After 300 bytes in all, tail(1024) gives those 300.
    size = std::min({size, tail_kept, last.size()});
    return last.substr(last.size() - size);
}

void OutputFile::fail(std::string why) {
    impl_->failed(std::move(why));
}

bool OutputFile::commit() {
    Impl& i = *impl_;
    // Repeating a successful commit is harmless; after a failed one the recorded error makes the
    // next line refuse.
    if (i.committed) return true;
    if (!i.error.empty() || i.fd < 0) return false;
    i.committed = i.finish();
    return i.committed;
}

QIODevice* OutputFile::device() {
    if (!impl_->device) impl_->device = std::make_unique<Device>(*this);
    return impl_->device.get();
}

}  // namespace rt
