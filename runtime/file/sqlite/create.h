// Making a data file whole or not at all. A create builds the complete database under a
// temporary name in the file's folder and moves it into place in one step that never replaces a
// file another station made meanwhile, so no station ever opens a half-made file. Internal to the
// runtime.
#pragma once

#include <sqlite3.h>

#include <string>

namespace rt::fcreate {

// A lock on the folder that holds a data file. Creates take it exclusively for the whole create;
// opens take it shared while they look at what lies at the name, so that a create never swaps a
// leftover file under an open that is looking at it. Waits a few seconds at most.
class FolderLock {
  public:
    FolderLock(const std::string& path, bool exclusive);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool held() const { return held_; }
    int error() const { return error_; }  // errno when not held
    int fd() const { return fd_; }        // the folder, open

  private:
    int fd_ = -1;
    bool held_ = false;
    int error_ = 0;
};

// What an interrupted create of an earlier kind leaves at a file's name: a database (or an empty
// file) without any table, index or view.
bool is_leftover(sqlite3* db);

// Makes the data file at `path` by running `schema` on a new database under a temporary name and
// moving the result into place. A file at `path` that is not a leftover is kept as it is; a
// leftover is replaced. Temporaries of creates that were killed are removed first. False with the
// error state set when it fails, leaving nothing behind; SQLite's failures go through `report`,
// the file system's as their errno and text (driver error 90) unless a code of the file services
// says it (access denied, file not found, file locked).
bool create_whole(const std::string& path, const std::string& schema, bool (*report)(sqlite3*, int));

// The steps of a create, in the order it takes them: the folder locked, dead temporaries removed,
// the temporary made, opened, its schema run (its connection still open), closed, synced,
// SQLite's old files beside the name removed, the temporary moved into place, the folder synced.
enum class CreateStep {
    Locked,
    Cleared,
    TempMade,
    TempOpen,
    Built,
    TempClosed,
    Synced,
    SidesRemoved,
    Moved,
    FolderSynced,
};
// Called after each step of every create (nullptr: nothing), so that a test can stop a create
// at each of them, as a crash there would.
void on_create_step(void (*hook)(CreateStep));

}  // namespace rt::fcreate
