// The statement texts of the file services in the SQL their drivers share, built from a file
// definition; a driver's dialect says what differs: how a key component compares and how a bound
// value compares beside it, its row test, its page of a walk, how an insert gives its record
// pointer, and its control and named-text statements. Internal to the runtime.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/file/driver.h"

namespace rt::fstmt {

// The record pointer's column.
inline constexpr const char* pointer_column = "ROWID";

// The filters of a row test in a walk's condition take filter_params parameters each from
// ?first_filter_param on, in order, above every parameter of the walk's own.
inline constexpr int first_filter_param = 101, filter_params = 4;

std::string quoted(std::string_view name);
// Whether a key component compares case-blind.
bool folds(const KeyDef& key, const Field& f);
// Whether a field (or Row::memo) holds a text.
bool is_text(const FileDef& def, int field);

class Texts : public fdrv::Texts {
  public:
    std::string walk_all(const FileDef& def, int key, bool forward, const fdrv::Tested* tested,
                         int page) const final;
    std::string walk_same(const FileDef& def, int key, bool forward, const fdrv::Tested* tested,
                          int page) const final;
    std::string walk_beyond(const FileDef& def, int key, bool forward, const fdrv::Tested* tested,
                            int page) const final;
    std::string get_by_key(const FileDef& def, int key) const final;
    std::string duplicate_of(const FileDef& def, int key) const final;
    std::string any_between(const FileDef& def, int key) const final;
    std::string insert(const FileDef& def) const final;
    std::string insert_at(const FileDef& def) const final;
    std::string merge(const FileDef& def, int key, int records, bool exact) const final;
    std::string update(const FileDef& def) const final;
    std::string get_by_pointer(const FileDef& def) const final;
    std::string erase_by_pointer(const FileDef& def) const final;

    // The index's own expression for a key component, which orders and comparisons repeat for the
    // index to serve them.
    virtual std::string key_column(const KeyDef& key, const Field& f) const = 0;
    // A table's or column's name as a statement writes it.
    virtual std::string name(std::string_view n) const;
    // The columns every read returns: the record pointer, the fields in order, the memo.
    std::string select_list(const FileDef& def) const;
    // The condition of the filters of `test` that SQL can hold to their promise, "" for none;
    // `used` gets their indices in test.filters.
    std::string filters_condition(const FileDef& def, const RowTest& test, std::vector<int>& used) const;
    void bind_filters(fdrv::Statement& st, const FileDef& def, const RowTest& test,
                      const std::vector<int>& used) const final;
    // A filter's number bound ?param as it compares with the column of number field `f`, and the
    // condition that a text column holds the LIKE pattern ?param, given in ASCII upper case, its
    // ASCII letters in either case.
    virtual std::string number_bound(const Field& /*f*/, int param) const {
        return "?" + std::to_string(param);
    }
    virtual std::string like(const std::string& column, int param) const {
        return column + " LIKE ?" + std::to_string(param);
    }
    bool versions() const final { return !version_column().empty(); }
    // The condition of a filter beyond the bounds and Contains, with its parameters from ?param
    // on as bind_filters binds them, that reads the column as Row does; "" where the dialect has
    // none.
    virtual std::string exact_condition(const FileDef&, const RowFilter&, int) const { return {}; }
    // Whether a field of whole numbers holds in its column exactly what Row::number reads of it
    // (where the field can hold it), so that a bound needs no room for a rounding.
    virtual bool holds_whole_numbers_as_read(const Field&) const { return false; }

  protected:
    ~Texts() = default;
    // A bound value ?param as it compares with key_column.
    virtual std::string key_value(const KeyDef& key, const Field& f, int param) const = 0;
    // The two sides of a row value over several components, column and bound value.
    virtual std::string row_column(const KeyDef& key, const Field& f) const { return key_column(key, f); }
    virtual std::string row_value(const KeyDef& key, const Field& f, int param) const {
        return key_value(key, f, param);
    }
    // Whether a row test's filters of numbers go before those of texts: a server that runs the
    // conditions of like cost in the order given then reads a text only in the rows the numbers
    // pass (SQLite's walk is the slower for it).
    virtual bool numbers_first() const { return false; }
    // What ends a walk's text of page size `page` ("" for none) and an insert's.
    virtual std::string walk_end(int) const { return {}; }
    virtual std::string insert_end() const { return {}; }
    // A row's version as a read returns it, "" for a driver that keeps none, and the condition that
    // the row still has the version bound ?param.
    virtual std::string version_column() const { return {}; }
    virtual std::string version_equals(int param) const {
        (void)param;
        return {};
    }

  private:
    std::string select(const FileDef& def) const;
    std::string insert_rows(const FileDef& def, int records, bool pointers = false) const;
    std::string order_by(const FileDef& def, int k, bool forward) const;
    std::string key_equals(const FileDef& def, const KeyDef& key) const;
    std::string walk_select(const FileDef& def, int k, const fdrv::Tested* tested) const;
    std::string walk(const FileDef& def, const std::string& condition, const fdrv::Tested* tested, int k,
                     bool forward, int page) const;
};

}  // namespace rt::fstmt
