// A connection of the file services to one SQLite database, with its statements. Internal to the
// runtime.
#pragma once

#include <sqlite3.h>

#include "runtime/file/driver.h"

namespace rt::fsql {

// Makes the connection wait up to wait_ms for another station's lock before an operation fails
// as busy, sleeping on the runtime's clock between tries.
void wait_when_busy(sqlite3* db, int wait_ms);

class Connection final : public fdrv::Connection {
  public:
    explicit Connection(sqlite3* db);  // takes it over
    ~Connection() override;

    const fdrv::Texts& texts() const override;
    std::unique_ptr<fdrv::Statement> prepare(const std::string& sql, bool persistent) override;
    bool fail() override;
    int64_t last_pointer() const override;
    int64_t changes() const override;
    bool in_transaction() const override;
    void wait_when_busy(int wait_ms) override;
    void set_row_test(fdrv::RowTestFunction test, void* context) override;
    bool find_table(const char* name, bool& found) override;
    bool build_keys(const FileDef& def) override;
    std::string where() const override;

    void note(int rc);  // a failure, for fail() to report
    sqlite3* db() const { return db_; }

  private:
    template <bool Dropped>
    static void row_test(sqlite3_context* ctx, int argc, sqlite3_value** argv);

    sqlite3* db_;
    ErrorState failure_;
    fdrv::RowTestFunction test_ = nullptr;
    void* test_context_ = nullptr;
};

// The index of a key made anew, dropped first if it is there; those of every key.
bool build_index(sqlite3* db, const FileDef& def, const KeyDef& key);
bool build_indexes(sqlite3* db, const FileDef& def);
bool exec_sql(sqlite3* db, const std::string& sql);  // false with the error set

}  // namespace rt::fsql
