// The order of the case-blind keys on SQLite: by the character codes of their upper case
// (compare_upper of core/fold.h), trailing blanks never mattering, as the match engines compare,
// so that the records a criterion matches lie together in key order. The indexes name it as an
// SQLite collation of this name, which every connection of the file services registers; another
// connection to a data file (a benchmark, a tool) registers it with register_key_order before it
// writes through such a key or reads in its order.
#pragma once

struct sqlite3;

namespace rt {

inline constexpr const char* key_collation = "LATIN1_UPPER";
int register_key_order(sqlite3* db);  // SQLite's result code

}  // namespace rt
