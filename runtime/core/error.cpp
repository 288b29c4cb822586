// The error state of all services and the one table of its codes and texts, with the way SQLite's
// results map onto those codes.
#include "runtime/core/error.h"

#include <sqlite3.h>

#include <QString>

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/core/values.h"

namespace rt {
namespace {

struct ErrorText {
    int code;
    const char* text;
};

constexpr ErrorText error_texts[] = {
    {NoError, "No Error"},
    {FileNotFound, "File Not Found"},
    {AccessDenied, "Access Denied"},
    {EntryNotFound, "Entry Not Found"},
    {FileLocked, "File Is Locked"},
    {NoRecord, "No Record Available"},
    {RecordNotFound, "Record Not Found"},
    {FileNotOpen, "File Not Open"},
    {DuplicateKey, "Duplicate Key Value"},
    {KeysNeedRebuild, "Keys Must Be Rebuilt"},
    {InvalidFile, "Invalid Data File"},
    {FileAlreadyOpen, "File Already Open"},
    {NoTransaction, "No Transaction Active"},
    {TransactionActive, "Transaction Already Active"},
    {DriverError, "File Driver Error"},
};

// SQLite's results as the programs see them; an extended code is looked up before its primary
// code, and anything not listed is the driver's own error.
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

// The state lives as long as the process: files that are static objects of other libraries close
// when those are unloaded, after this library's statics would have gone.
ErrorState& last() {
    static ErrorState& e = *new ErrorState;
    return e;
}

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

std::string system_text(int errnum) {
    return errnum ? std::strerror(errnum) : std::string();
}

namespace err {

// Every operation comes here: a known code's text is copied into the text's own buffer, which
// allocates nothing once it is large enough.
void recode(int code) {
    ErrorState& e = last();
    e.code = code;
    for (const ErrorText& t : error_texts) {
        if (t.code == code) {
            e.text = t.text;
            return;
        }
    }
    e.text = "Error " + std::to_string(code);
}

bool fail(int code) {
    recode(code);
    last().driver_code = 0;
    last().driver_text.clear();
    last().cause.clear();
    return false;
}

// A code that says what happened by itself needs no word of the system's besides.
bool self_explained(int code) {
    return code == FileNotFound || code == FileLocked;
}

bool fail_system(int code, int errnum) {
    fail(code);
    if (!self_explained(code)) last().cause = system_text(errnum);
    return false;
}

bool ok() {
    fail(NoError);
    return true;
}

bool fail_sqlite(sqlite3* db, int rc) {
    fail(code_of(db, rc));
    last().driver_code = rc;
    // SQLite's texts are UTF-8; the programs' texts are Latin-1.
    last().driver_text = to_latin1(QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
    if (!self_explained(last().code)) last().cause = system_text(system_errno_of(db, rc));
    return false;
}

}  // namespace err

int error_code() {
    return last().code;
}
std::string error_text() {
    return last().text;
}
int file_error_code() {
    return last().driver_code;
}
std::string file_error() {
    return last().driver_text;
}
std::string error_cause() {
    return last().cause;
}
void set_error(int code) {
    err::fail(code);
}
ErrorState error_state() {
    return last();
}
void set_error(const ErrorState& state) {
    last() = state;
}

}  // namespace rt
