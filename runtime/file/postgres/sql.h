// PostgreSQL's dialect of the file services' statements, and the texts of a file's schema on the
// server: a table per file with an identity column as the record pointer, an index per key whose
// case-blind components order by the function vq_key exactly as the match engines compare, and
// one table fileinfo of the named texts of every file, by the file's label. Names are in lower
// case, so that psql reads them unquoted in any case, as sqlite3 reads a file (select LNAME from
// CUSTOMER). Internal to the runtime.
#pragma once

#include <string>
#include <vector>

#include "runtime/file/statements.h"

namespace rt::fpg {

// Rows a walk reads from the server at a time at first; each page size after doubles it.
constexpr int walk_page = 64;

std::string column_type(const Field& f);  // as information_schema names it
std::string create_table(const FileDef& def);
std::string index_name(const FileDef& def, const KeyDef& key);  // index names are the schema's
std::string create_index(const FileDef& def, const KeyDef& key);
// The functions of the schema, one statement of several: vq_key(text), the text's Latin-1 upper
// case (core/fold.h) as bytes, its trailing blanks removed, whose bytes order as compare_upper
// orders texts; vq_upper(text), the text as Row reads it (a character beyond Latin-1 as '?') in
// that upper case.
std::string text_functions();
std::string info_table();
// The advisory lock of a file in the session's schema, for a statement's text: `what` tells the
// write lock from the open's.
std::string file_lock_key(const FileDef& def, const char* what);
std::string literal(std::string_view text);  // a text of the program's own as an SQL literal
std::string lower(std::string_view name);

struct Texts final : fstmt::Texts {
    std::string key_column(const KeyDef& key, const Field& f) const override;
    std::string name(std::string_view n) const override;
    std::string control(fdrv::Control c, const FileDef& def) const override;
    std::string info_table() const override;
    std::string info_get(const FileDef& def) const override;
    std::string info_delete(const FileDef& def) const override;
    std::string info_insert(const FileDef& def) const override;
    std::string pointers_given(const FileDef& def) const override;
    std::string give_pointers_after(const FileDef& def) const override;
    std::string info_all(const FileDef& def) const override;
    std::string info_clear(const FileDef& def) const override;
    std::string number_bound(const Field& f, int param) const override;
    std::string like(const std::string& column, int param) const override;
    std::string exact_condition(const FileDef& def, const RowFilter& f, int param) const override;
    bool holds_whole_numbers_as_read(const Field& f) const override { return column_type(f) == "bigint"; }
    bool tests_in_step() const override { return false; }
    bool reads_share_snapshot() const override { return false; }  // read committed
    int walk_page(int page) const override { return fpg::walk_page << page; }
    int merge_rows() const override { return 1; }
    bool numbers_first() const override { return true; }

  protected:
    std::string key_value(const KeyDef& key, const Field& f, int param) const override;
    // The server keeps only the rows the filters it can hold pass; the walk runs the row test on
    // the rows it gives, on the columns the test reads, every one where the walk wants records.
    fdrv::Tested tested_walk(const FileDef& def, const RowTest& test, std::vector<int>& used) const override {
        return {filters_condition(def, test, used), test.pointers_only, test.fields};
    }
    std::string walk_end(int page) const override;
    std::string insert_end() const override;
    // xmin, the transaction that wrote the row's present version.
    std::string version_column() const override { return "xmin::text::bigint"; }
    std::string version_equals(int param) const override {
        return "xmin = ?" + std::to_string(param) + "::text::xid";
    }
};
const Texts& texts();

}  // namespace rt::fpg
