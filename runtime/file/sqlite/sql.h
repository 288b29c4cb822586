// SQLite's dialect of the file services' statements, built from a file definition, and the
// texts of a file's schema. Internal to the runtime.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "runtime/file/driver.h"
#include "runtime/file/sqlite/key_order.h"

namespace rt::fsql {

// The rowid column; record pointers are its values.
inline constexpr const char* rowid_column = "ROWID";

std::string create_table(const FileDef& def);
// Exactly the text SQLite keeps in its schema, which is how an open recognises the index. Its
// case-blind text components name `collation`: the key order, or the one files were made with
// before it (NOCASE), by which an open recognises a file to bring to the key order.
std::string create_index(const FileDef& def, const KeyDef& key, const char* collation = key_collation);
inline constexpr const char* former_collation = "NOCASE";
// The columns every read returns: the rowid, the fields in order, the memo.
std::string select_list(const FileDef& def);
std::string column_type(const Field& f);
// The table of a file's named texts; it has no key of its own, so that a tool that lists a
// file's indexes sees only the keys'.
inline constexpr const char* info_table_sql = "CREATE TABLE IF NOT EXISTS FILEINFO (NAME TEXT, VALUE TEXT)";

// The tested walks call the row test as this SQL function.
inline constexpr const char* row_test_function = "row_test";

struct Texts final : fdrv::Texts {
    std::string walk_all(const FileDef& def, int key, bool forward,
                         const std::vector<int>* tested) const override;
    std::string walk_same(const FileDef& def, int key, bool forward,
                          const std::vector<int>* tested) const override;
    std::string walk_beyond(const FileDef& def, int key, bool forward,
                            const std::vector<int>* tested) const override;
    std::string get_by_key(const FileDef& def, int key) const override;
    std::string duplicate_of(const FileDef& def, int key) const override;
    std::string any_between(const FileDef& def, int key) const override;
    std::string insert(const FileDef& def) const override;
    std::string merge(const FileDef& def, int key, int records) const override;
    std::string update(const FileDef& def) const override;
    std::string get_by_pointer(const FileDef& def) const override;
    std::string erase_by_pointer(const FileDef& def) const override;
    std::string control(fdrv::Control c, const FileDef& def) const override;
    std::string info_table() const override;
    std::string info_get() const override;
    std::string info_delete() const override;
    std::string info_insert() const override;
};
const Texts& texts();

}  // namespace rt::fsql
