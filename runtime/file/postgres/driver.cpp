// PostgreSQL as the file services' driver: every file is one table of the database that the
// connection string names, in the session's schema. Opening checks that the table is the one the
// definition describes and takes the file's open lock, shared or, for a deny mode, alone;
// creating makes the table, its keys and its identity in one transaction under the file's lock,
// so that stations that create it at once make it once.
#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "runtime/file/postgres/copy.h"
#include "runtime/file/postgres/notify.h"
#include "runtime/file/postgres/session.h"
#include "runtime/file/postgres/sql.h"

namespace rt::fpg {
namespace {

// Runs a statement with bound texts; `out` takes the first column of its first row, "" for none.
// False with the error set.
bool run(Session& s, const std::string& sql, std::initializer_list<std::string_view> params = {},
         std::string* out = nullptr) {
    auto st = s.prepare(sql);
    if (!st) return s.fail();
    int i = 1;
    for (std::string_view p : params) st->bind_text(i++, p);
    fdrv::Step step = st->step();
    if (step == fdrv::Step::Failed) return s.fail();
    if (out) *out = step == fdrv::Step::Row ? std::string(st->value<std::string_view>(0)) : "";
    return true;
}

bool build_keys(Session& s, const FileDef& def) {
    for (const KeyDef& key : def.keys)
        if (!run(s, "DROP INDEX IF EXISTS " + texts().name(index_name(def, key))) ||
            !run(s, create_index(def, key)))
            return false;
    return true;
}

// Ends the transaction the caller began, keeping its work when `good`; the error state stays
// that of the failure.
bool end(Session& s, bool good) {
    if (good) return run(s, "COMMIT");
    ErrorState e = error_state();
    run(s, "ROLLBACK");
    set_error(e);
    return false;
}

class Connection final : public fdrv::Connection {
  public:
    Connection(std::unique_ptr<Session> s, std::string conninfo)
        : s_(std::move(s)), conninfo_(std::move(conninfo)) {
        own_session(s_.get(), true);
    }
    ~Connection() override { own_session(s_.get(), false); }

    const fdrv::Texts& texts() const override { return fpg::texts(); }
    std::unique_ptr<fdrv::Statement> prepare(const std::string& sql, bool) override {
        return s_->prepare(sql);
    }
    bool fail() override { return s_->fail(); }
    int64_t last_pointer() const override { return s_->last_pointer(); }
    int64_t last_version() const override { return s_->last_version(); }
    int64_t changes() const override { return s_->changes(); }
    bool in_transaction() const override { return s_->in_transaction(); }
    void wait_when_busy(int wait_ms) override { s_->wait_when_busy(wait_ms); }
    void set_row_test(fdrv::RowTestFunction, void*) override {}  // the walk runs it
    bool find_table(const char* name, bool& found) override {
        std::string one;
        if (!run(*s_, "SELECT 'yes' FROM pg_tables WHERE schemaname = current_schema() AND tablename = ?1",
                 {lower(name)}, &one))
            return false;
        found = !one.empty();
        return true;
    }
    bool build_keys(const FileDef& def) override { return fpg::build_keys(*s_, def); }
    std::string where() const override { return {}; }
    bool write_together(const std::function<bool()>& writes) override {
        return s_->pipeline(writes) || s_->fail();
    }
    bool send_together(const std::function<bool()>& writes) override {
        return s_->pipeline(writes, true) || s_->fail();
    }
    bool answered() override { return s_->answered() || s_->fail(); }
    std::unique_ptr<fdrv::Bulk> add_in_bulk(const FileDef& def) override { return copy_in(*s_, def); }
    uint64_t heard_mark(const std::string& label) const override { return fpg::heard_mark(conninfo_, label); }

  private:
    std::unique_ptr<Session> s_;
    std::string conninfo_;
};

// The table must have exactly the definition's columns, in order (InvalidFile otherwise), and
// every key its index (KeysNeedRebuild otherwise). Reads only.
bool check_table(Session& s, const FileDef& def) {
    auto st = s.prepare(
        "SELECT column_name::text, data_type::text FROM information_schema.columns "
        "WHERE table_schema = current_schema() AND table_name = ?1 ORDER BY ordinal_position");
    if (!st) return s.fail();
    st->bind_text(1, lower(def.label));
    std::vector<std::pair<std::string, std::string>> want{{lower(fstmt::pointer_column), "bigint"}};
    for (const Field& f : def.fields) want.emplace_back(lower(f.name), column_type(f));
    if (def.memo_name) want.emplace_back(lower(def.memo_name), "text");
    std::size_t n = 0;
    bool match = true;
    fdrv::Step step;
    while ((step = st->step()) == fdrv::Step::Row) {
        match = match && n < want.size() && st->value<std::string_view>(0) == want[n].first &&
                st->value<std::string_view>(1) == want[n].second;
        ++n;
    }
    if (step == fdrv::Step::Failed) return s.fail();
    if (n == 0) return err::fail(FileNotFound);
    if (!match || n != want.size()) return err::fail(InvalidFile);
    for (const KeyDef& key : def.keys) {
        std::string found;
        if (!run(s, "SELECT 'yes' FROM pg_indexes WHERE schemaname = current_schema() AND indexname = ?1",
                 {index_name(def, key)}, &found))
            return false;
        if (found.empty()) return err::fail(KeysNeedRebuild);
    }
    return true;
}

constexpr const char* create_lock = "hashtext(current_schema() || '#create')";

// What a table made by an earlier version of the programs may lack: the triggers that tell
// other stations of its changes (notify.h), and the schema's text functions of the filters.
struct Parts {
    bool triggers = true, functions = true;
    bool whole() const { return triggers && functions; }
};

// Which of them the table has, or the error set.
bool find_parts(Session& s, const FileDef& def, Parts& found) {
    std::string counts;
    if (!run(s,
             "SELECT (SELECT count(*) FROM pg_trigger WHERE tgrelid = "
             "to_regclass(quote_ident(current_schema()) || '.' || quote_ident(?1)) AND tgname LIKE "
             "'vq\\_%')::text || ' ' || (SELECT count(*) FROM pg_proc WHERE proname = 'vq_upper' AND "
             "pronamespace = to_regnamespace(quote_ident(current_schema())))::text",
             {lower(def.label)}, &counts))
        return false;
    found.triggers = counts.starts_with(std::to_string(notify_triggers(def).size()) + " ");
    found.functions = !counts.ends_with(" 0");
    return true;
}

bool make_triggers(Session& s, const FileDef& def) {
    bool good = run(s, notify_function());
    for (const std::string& trigger : notify_triggers(def)) good = good && run(s, trigger);
    return good;
}

// A table made by an earlier version gets what it lacks at its first open: under the schema's
// create lock, checked again there, so that stations opening it at once make them once. A station
// not allowed to make them still opens the file.
void add_missing_parts(Session& s, const FileDef& def) {
    Parts found;
    ErrorState kept = error_state();
    if (find_parts(s, def, found) && !found.whole() && run(s, "BEGIN")) {
        bool good = run(s, std::string("SELECT pg_advisory_xact_lock(") + create_lock + ")::text") &&
                    find_parts(s, def, found) && (found.functions || run(s, text_functions())) &&
                    (found.triggers || make_triggers(s, def));
        end(s, good);
    }
    set_error(kept);
}

struct Driver final : fdrv::Driver {
    std::string conninfo;

    std::unique_ptr<Session> connect(const std::string& name) const {
        if (name.empty()) {
            err::fail(FileNotFound);
            return nullptr;
        }
        return Session::connect(conninfo);
    }

    std::unique_ptr<fdrv::Connection> open(const std::string& name, const FileDef& def,
                                           uint8_t mode) const override {
        auto s = connect(name);
        if (!s || !check_table(*s, def)) return nullptr;
        add_missing_parts(*s, def);
        // Any denial holds the file alone from the open on; every other open shares it.
        bool exclusive = (mode & 0xF0) != 0x40 && (mode & 0xF0) != 0;
        std::string held;
        if (!run(*s,
                 std::string("SELECT ") +
                     (exclusive ? "pg_try_advisory_lock(" : "pg_try_advisory_lock_shared(") +
                     file_lock_key(def, "#open") + ")::text",
                 {}, &held))
            return nullptr;
        if (held != "true") {
            err::fail(AccessDenied);
            return nullptr;
        }
        if ((mode & 0x0F) == 0 && !run(*s, "SET default_transaction_read_only = on")) return nullptr;
        return std::make_unique<Connection>(std::move(s), conninfo);
    }

    bool create(const std::string& name, const FileDef& def, const std::string& identity) const override {
        auto s = connect(name);
        if (!s) return false;
        if (!run(*s, "BEGIN")) return false;
        // The schema's files are made one at a time: they share the key function and the named
        // texts' table.
        bool good = run(*s, std::string("SELECT pg_advisory_xact_lock(") + create_lock + ")::text") &&
                    run(*s, text_functions()) && run(*s, create_table(def)) && run(*s, info_table());
        for (const KeyDef& key : def.keys) good = good && run(*s, create_index(def, key));
        good = good && make_triggers(*s, def);
        // A file that is there keeps its records and its identity.
        good = good && run(*s,
                           "INSERT INTO fileinfo SELECT " + literal(def.label) +
                               ", 'IDENTITY', ?1 WHERE NOT EXISTS (SELECT 1 FROM fileinfo WHERE file = " +
                               literal(def.label) + " AND name = 'IDENTITY')",
                           {identity});
        return end(*s, good);
    }

    bool build(const std::string& name, const FileDef& def) const override {
        auto s = connect(name);
        if (!s || !check_table(*s, def)) {
            if (error_code() != KeysNeedRebuild) return false;
        }
        if (!run(*s, "BEGIN")) return false;
        bool good = run(*s, "SELECT pg_advisory_xact_lock(" + file_lock_key(def, "") + ")::text") &&
                    build_keys(*s, def);
        return end(*s, good);
    }

    std::vector<std::string> files_of(const std::string&) const override { return {}; }
    bool listen(Heard heard) const override { return fpg::listen(conninfo, heard); }
    std::unique_ptr<fdrv::Rows> read_all(const std::string& name, const FileDef& def) const override {
        auto s = connect(name);
        return s ? copy_out(std::move(s), def) : nullptr;
    }
};

}  // namespace
}  // namespace rt::fpg

namespace rt::fdrv {

const Driver& postgres_driver(const std::string& conninfo) {
    static fpg::Driver d;
    d.conninfo = conninfo;
    return d;
}

}  // namespace rt::fdrv
