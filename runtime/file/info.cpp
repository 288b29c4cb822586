// The few named texts a data file keeps beside its records, in a table FILEINFO of its own: the
// identity that its create stamps, and what its users note there.
#include "runtime/file/impl.h"
#include "runtime/file/paths.h"

namespace rt {
using namespace fimpl;

namespace {

constexpr const char* identity_name = "IDENTITY";

// Runs a statement with bound texts, once; `out`, when given, takes the first column of its
// first row, "" when it gives none. False with the error set when it fails.
bool run_bound(fdrv::Connection& db, const std::string& sql, std::initializer_list<std::string_view> params,
               std::string* out = nullptr) {
    Stmt st = db.prepare(sql, false);
    if (!st) return db.fail();
    int i = 1;
    for (std::string_view p : params) st->bind_text(i++, p);
    fdrv::Step step = st->step();
    if (out) *out = step == fdrv::Step::Row ? std::string(st->value<std::string_view>(0)) : "";
    return step != fdrv::Step::Failed || db.fail();
}

}  // namespace

namespace fimpl {

std::string new_file_identity() {
    return fpath::random_hex() + fpath::random_hex();
}

}  // namespace fimpl

std::string File::info(std::string_view name) {
    Impl& f = *impl_;
    Checked checked{f};
    if (!f.usable()) return {};
    f.begin_read();
    std::string value;
    bool table = false;
    bool good = f.db->find_table("FILEINFO", table) &&
                (!table || run_bound(*f.db, f.sql().info_get(f.def), {name}, &value));
    f.end_op();
    if (good) err::ok();
    return value;
}

void File::set_info(std::string_view name, std::string_view value) {
    Impl& f = *impl_;
    Checked checked{f};
    if (!f.writable() || !f.hold(default_wait_ms)) return;
    bool good = run_bound(*f.db, f.sql().info_table(), {}) &&
                run_bound(*f.db, f.sql().info_delete(f.def), {name}) &&
                run_bound(*f.db, f.sql().info_insert(f.def), {name, value});
    if (!good && f.holds == 1) {
        ErrorState e = error_state();
        f.holds = 0;
        f.run(fdrv::Rollback);
        set_error(e);
        return;
    }
    if (f.release() && good) err::ok();
}

std::string File::identity() {
    return info(identity_name);
}

}  // namespace rt
