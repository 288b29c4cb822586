// The folders that hold the page images of report runs. A run's folder goes with everything in it
// when the run's pages are freed, when the program ends, and when a signal ends it; a folder that
// a killed program left is taken back by the next run of the same program and user. Each folder
// holds a file "lock", locked for as long as its process lives, which tells the two apart.
// The folder is reached through handles the object holds, never by its whole path: its files'
// names (path()) are short whatever the length of the temporary folder's path.
#pragma once

#include <cstddef>
#include <string>

namespace rt {

class PageFolder {
  public:
    // Makes <base>/<program>-pages-XXXXXX. First removes the folders in base of the same program
    // and user whose process has gone.
    PageFolder(const std::string& base, const std::string& program);
    ~PageFolder();  // removes the folder with every page in it
    PageFolder(const PageFolder&) = delete;
    PageFolder& operator=(const PageFolder&) = delete;

    bool valid() const { return lock_ >= 0; }
    const std::string& error() const { return error_; }  // why it could not be made
    // The folder's name for the files of this process, "/proc/self/fd/N": the handle it holds.
    const std::string& path() const { return path_; }

    // Writes a file of the folder whole, every byte checked; false with AccessDenied and the
    // system's reason as the error's text and cause, and then no file of that name is left.
    bool write(const std::string& name, const char* data, std::size_t size) const;

    void remove();  // the folder with everything in it, now; path() names nothing afterwards

  private:
    bool make(const std::string& base, const std::string& program);

    std::string name_, path_, error_;
    int base_ = -1, folder_ = -1, lock_ = -1;  // handles of the base, the folder and its lock
};

// Removes every page folder this process still has; no page can be read afterwards. The program
// calls it at its end (it is also registered to run at exit), and when a signal stops it.
void remove_page_folders();

}  // namespace rt
