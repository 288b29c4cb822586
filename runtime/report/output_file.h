// Files written for the user (a PDF, an export): whole or not at all. The writing goes into a
// temporary beside the target; every write, the sync and the close are checked, and only then
// does the temporary replace the target in one rename. On any failure, or when the writer goes
// without a commit, the temporary is removed and an old target stays as it was.
//
//   rt::OutputFile out(target);
//   if (!out.ok()) ... out.error();
//   out.write(data, n) ...;
//   if (!out.commit()) ... out.error();   // e.g. "No space left on device"
//
// A target that is one of the program's data files, one of the files SQLite keeps beside them,
// or the program's settings file in the working folder, is refused before anything is written.
// A target that exists but is no regular file (a pipe, a terminal, /dev/null) is written as it
// is, every write checked; a folder is refused.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

class QIODevice;

namespace rt {

class OutputFile {
  public:
    explicit OutputFile(const std::string& target);
    ~OutputFile();  // without a commit: the temporary goes, the target stays
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // False once anything failed; error() then says what, in the system's words.
    bool ok() const;
    const std::string& error() const;
    const std::string& target() const;

    bool write(const char* data, std::size_t size);
    bool write(std::string_view data) { return write(data.data(), data.size()); }
    // The last bytes written (at most the last 4 KiB), for a check that the content is whole.
    std::string tail(std::size_t size) const;
    // A check of the caller's own failed: nothing is committed, and error() says why.
    void fail(std::string why);
    // Writes what is buffered, syncs, closes and puts the file in place. False with error().
    bool commit();

    // The writes as a device open for writing, for writers that take one; a failed write fails
    // the device's write too. It lives as long as this writer.
    QIODevice* device();

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// Writes all of data to the descriptor, going on after interruptions; false with errno set when
// the system takes less.
bool write_all(int fd, const char* data, std::size_t size);

}  // namespace rt
