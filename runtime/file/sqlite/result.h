// SQLite's results as the programs see them: the code of the file services a result stands for,
// with SQLite's own code and text and the system's word on it beside, in the error state.
#pragma once

#include "runtime/core/error.h"

struct sqlite3;

namespace rt::err {

// The error state for SQLite's result `rc` on connection `db` (nullptr when there is none).
ErrorState sqlite_failure(sqlite3* db, int rc);
// Sets it; false, as a failed operation returns.
bool fail_sqlite(sqlite3* db, int rc);

}  // namespace rt::err
