// SQLite's results as the programs see them.
#include "runtime/file/sqlite/result.h"

#include <sqlite3.h>

#include <QString>

#include <unistd.h>

#include <cerrno>

#include "runtime/core/error.h"
#include "runtime/core/values.h"

namespace rt::err {
namespace {

// An extended code is looked up before its primary code; anything not listed is the driver's
// own error.
struct SqliteCode {
    int rc;
    int code;
};

constexpr SqliteCode sqlite_codes[] = {
    {SQLITE_CONSTRAINT_UNIQUE, DuplicateKey},
    {SQLITE_CONSTRAINT_PRIMARYKEY, DuplicateKey},
    {SQLITE_CORRUPT_INDEX, KeysNeedRebuild},
    {SQLITE_BUSY, FileLocked},
    {SQLITE_LOCKED, FileLocked},
    {SQLITE_NOTADB, InvalidFile},
    {SQLITE_READONLY, AccessDenied},
    {SQLITE_PERM, AccessDenied},
    {SQLITE_AUTH, AccessDenied},
    {SQLITE_CANTOPEN, AccessDenied},
};

int code_of(sqlite3* db, int rc) {
    if ((rc & 0xFF) == SQLITE_CANTOPEN && db && sqlite3_system_errno(db) == ENOENT) return FileNotFound;
    for (const SqliteCode& m : sqlite_codes)
        if (m.rc == rc) return m.code;
    for (const SqliteCode& m : sqlite_codes)
        if (m.rc == (rc & 0xFF)) return m.code;
    return DriverError;
}

// The system's reason for a failed SQLite call, when SQLite keeps it: the errno of a failed I/O
// or open; a full disk, which SQLite reports without one; a write refused on a file that SQLite
// opened read-only, where the file itself tells why.
int system_errno_of(sqlite3* db, int rc) {
    switch (rc & 0xFF) {
        case SQLITE_FULL:
            return ENOSPC;
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN:
            return db ? sqlite3_system_errno(db) : 0;
        case SQLITE_READONLY:
        case SQLITE_PERM: {
            const char* file = db ? sqlite3_db_filename(db, "main") : nullptr;
            if (!file || !*file) return 0;
            return access(file, W_OK) == 0 ? 0 : errno;
        }
        default:
            return 0;
    }
}

}  // namespace

// SQLite's texts are UTF-8; the programs' texts are Latin-1.
ErrorState sqlite_failure(sqlite3* db, int rc) {
    return driver_failure(code_of(db, rc), rc,
                          to_latin1(QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc))),
                          system_errno_of(db, rc), (rc & 0xFF) == SQLITE_IOERR);
}

bool fail_sqlite(sqlite3* db, int rc) {
    set_error(sqlite_failure(db, rc));
    return false;
}

}  // namespace rt::err
