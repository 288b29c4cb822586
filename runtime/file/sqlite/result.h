// SQLite's results as the programs see them: the code of the file services a result stands for,
// with SQLite's own code and text and the system's word on it beside, in the error state.
#pragma once

struct sqlite3;

namespace rt::err {

// Sets the error state from SQLite's result `rc` on connection `db` (nullptr when there is none);
// false, as a failed operation returns.
bool fail_sqlite(sqlite3* db, int rc);

}  // namespace rt::err
