// SQLite's dialect of the file services' statements, built from a file definition, and the
// texts of a file's schema. Internal to the runtime.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "runtime/file/sqlite/key_order.h"
#include "runtime/file/statements.h"

namespace rt::fsql {

std::string create_table(const FileDef& def);
// Exactly the text SQLite keeps in its schema, which is how an open recognises the index. Its
// case-blind text components name `collation`: the key order, or the one files were made with
// before it (NOCASE), by which an open recognises a file to bring to the key order.
std::string create_index(const FileDef& def, const KeyDef& key, const char* collation = key_collation);
inline constexpr const char* former_collation = "NOCASE";
std::string column_type(const Field& f);
// The table of a file's named texts; it has no key of its own, so that a tool that lists a
// file's indexes sees only the keys'.
inline constexpr const char* info_table_sql = "CREATE TABLE IF NOT EXISTS FILEINFO (NAME TEXT, VALUE TEXT)";

// What runs a row test in a walk's WHERE: the SQL function row_test, called with the columns of
// the test's fields (Row::memo: the memo) in their order, on the rows the filters SQL can hold to
// their promise keep (Texts::filters_condition), and row_dropped, with the columns of its
// dropped_fields, on the others.
inline constexpr const char* row_test_function = "row_test";
inline constexpr const char* row_dropped_function = "row_dropped";

struct Texts final : fstmt::Texts {
    std::string key_column(const KeyDef& key, const Field& f) const override;
    std::string control(fdrv::Control c, const FileDef& def) const override;
    std::string info_table() const override;
    std::string info_get(const FileDef& def) const override;
    std::string info_delete(const FileDef& def) const override;
    std::string info_insert(const FileDef& def) const override;
    std::string pointers_given(const FileDef& def) const override;
    std::string give_pointers_after(const FileDef& def) const override;
    std::string info_all(const FileDef& def) const override;
    std::string info_clear(const FileDef& def) const override;

  protected:
    std::string key_value(const KeyDef& key, const Field& f, int param) const override;
    // SQLite seeks on a row value whose columns are plain and whose bound values carry the
    // index's collation.
    std::string row_column(const KeyDef& key, const Field& f) const override;
    std::string row_value(const KeyDef& key, const Field& f, int param) const override;
    fdrv::Tested tested_walk(const FileDef& def, const RowTest& test, std::vector<int>& used) const override;
};
const Texts& texts();

}  // namespace rt::fsql
