// Copying data files from SQLite onto a server: each file read in one read transaction of its
// own, every file written through one session on the server in one write transaction.
#include "runtime/file/copy.h"

#include <algorithm>
#include <initializer_list>

#include "runtime/file/columns.h"
#include "runtime/file/impl.h"

namespace rt {
using namespace fimpl;

namespace {

constexpr uint8_t read_only = 0x40, held_alone = 0x12;  // deny none; read/write, deny all

// Runs a statement once with bound integers; `out`, when given, takes the first column of its
// first row. False with the error set when it fails.
bool run(fdrv::Connection& db, const std::string& sql, std::initializer_list<int64_t> params = {},
         int64_t* out = nullptr) {
    Stmt st = db.prepare(sql, false);
    if (!st) return db.fail();
    int i = 1;
    for (int64_t p : params) st->bind_integer(i++, p);
    fdrv::Step step = st->step();
    if (step == fdrv::Step::Failed) return db.fail();
    if (out) *out = step == fdrv::Step::Row ? st->value<int64_t>(0) : 0;
    return true;
}

struct Copy {
    const std::vector<File*>& files;
    bool replace;
    CopyOutcome& out;
    // Each file's SQLite file (none when it is not there) and its table on the server; the first
    // table's session writes them all.
    std::vector<std::unique_ptr<fdrv::Connection>> from{}, to{};
    fdrv::Connection* server = nullptr;
    std::size_t at = 0;  // the file it works on

    const FileDef& def(std::size_t i) const { return files[i]->def(); }

    bool OpenSources() {
        for (at = 0; at < files.size(); ++at) {
            File* f = files[at];
            from.push_back(fdrv::sqlite_driver().open(f->name(), f->def(), read_only));
            if (!from.back()) {
                if (error_code() != FileNotFound) return false;
                continue;
            }
            if (!run(*from.back(), from.back()->texts().control(fdrv::Begin, f->def()))) return false;
        }
        return true;
    }

    // Every table held alone until the copy ends; one that is not there is made first, empty, as
    // a program's first start would make it.
    bool OpenTables(const fdrv::Driver& driver) {
        for (at = 0; at < files.size(); ++at) {
            File* f = files[at];
            to.push_back(driver.open(f->name(), f->def(), held_alone));
            if (!to.back() && error_code() == FileNotFound) {
                if (!driver.create(f->name(), f->def(), new_file_identity())) return false;
                to.back() = driver.open(f->name(), f->def(), held_alone);
            }
            if (!to.back()) {
                if (error_code() == AccessDenied)
                    err::reword(std::string("A station has ") + f->def().label + " open on the server");
                return false;
            }
        }
        at = 0;
        server = to.front().get();
        return run(*server, server->texts().control(fdrv::BeginWrite, def(0)));
    }

    bool CopyFile(std::size_t i) {
        const fdrv::Texts& sql = server->texts();
        int64_t there = 0;
        if (!run(*server, sql.control(fdrv::Count, def(i)), {}, &there)) return false;
        if (there > 0 && !replace) {
            out.result = Copied::ServerHoldsRecords;
            return err::fail(AccessDenied, "The server holds " + std::to_string(there) + " records of " +
                                               def(i).label + " already");
        }
        if (there > 0 && !run(*server, sql.control(fdrv::Empty, def(i)))) return false;
        if (!run(*server, sql.info_clear(def(i)))) return false;
        int64_t copied = 0;
        if (from[i] && !(CopyInfo(i) && CopyRecords(i, copied) && CopyPointers(i))) return false;
        if (!Counted(i, copied)) return false;
        out.records.push_back(copied);
        return true;
    }

    bool CopyInfo(std::size_t i) {
        fdrv::Connection& source = *from[i];
        bool table = false;
        if (!source.find_table("FILEINFO", table)) return false;
        if (!table) return true;
        Stmt read = source.prepare(source.texts().info_all(def(i)), false);
        Stmt write = server->prepare(server->texts().info_insert(def(i)), true);
        if (!read) return source.fail();
        if (!write) return server->fail();
        fdrv::Step step;
        while ((step = read->step()) == fdrv::Step::Row) {
            fcol::copy_value(*read, 0, fcol::Stored::Text, *write, 1);
            fcol::copy_value(*read, 1, fcol::Stored::Text, *write, 2);
            if (write->step() == fdrv::Step::Failed) return server->fail();
            write->reset();
        }
        return step == fdrv::Step::Done || source.fail();
    }

    // In record pointer order, in one statement: the source is an SQLite file, which walks
    // without pages.
    bool CopyRecords(std::size_t i, int64_t& copied) {
        fdrv::Connection& source = *from[i];
        const FileDef& d = def(i);
        std::vector<fcol::Stored> kinds{fcol::Stored::Integer};  // the pointer, then insert_at's columns
        for (const Field& f : d.fields) kinds.push_back(fcol::stored_as(f));
        if (d.memo_name) kinds.push_back(fcol::Stored::Text);
        Stmt walk = source.prepare(source.texts().walk_all(d, physical, true, nullptr), false);
        Stmt insert = server->prepare(server->texts().insert_at(d), true);
        if (!walk) return source.fail();
        if (!insert) return server->fail();
        int columns = int(kinds.size());
        fdrv::Step step;
        while ((step = walk->step()) == fdrv::Step::Row) {
            for (int c = 1; c < columns; ++c) fcol::copy_value(*walk, c, kinds[std::size_t(c)], *insert, c);
            fcol::copy_value(*walk, 0, fcol::Stored::Integer, *insert, columns);
            if (insert->step() == fdrv::Step::Failed) return server->fail();
            insert->reset();
            ++copied;
        }
        return step == fdrv::Step::Done || source.fail();
    }

    // No pointer given before is given again on the server: neither one the folder gave to a
    // record since deleted, nor one the server gave before the records it held were replaced.
    bool CopyPointers(std::size_t i) {
        int64_t folder = 0, there = 0;
        return run(*from[i], from[i]->texts().pointers_given(def(i)), {}, &folder) &&
               run(*server, server->texts().pointers_given(def(i)), {}, &there) &&
               run(*server, server->texts().give_pointers_after(def(i)), {std::max(folder, there)});
    }

    bool Counted(std::size_t i, int64_t copied) {
        int64_t source = 0, there = 0;
        if (from[i] && !run(*from[i], from[i]->texts().control(fdrv::Count, def(i)), {}, &source))
            return false;
        if (!run(*server, server->texts().control(fdrv::Count, def(i)), {}, &there)) return false;
        if (there == copied && there == source) return true;
        return err::fail(InvalidFile, std::string(def(i).label) + " on the server holds " +
                                          std::to_string(there) + " records after the copy, not " +
                                          std::to_string(source));
    }

    bool Commit() { return run(*server, server->texts().control(fdrv::Commit, def(0))); }

    // Nothing of the copy stays on the server; the error stays that of the failure.
    CopyOutcome Fail() {
        ErrorState e = error_state();
        if (server && server->in_transaction()) run(*server, server->texts().control(fdrv::Rollback, def(0)));
        set_error(e);
        out.records.clear();
        if (at < files.size()) out.file = def(at).label;
        return out;
    }
};

}  // namespace

CopyOutcome copy_to_server(const std::string& conninfo, const std::vector<File*>& files, bool replace) {
    CopyOutcome out;
    Copy c{files, replace, out};
    if (!c.OpenSources() || !c.OpenTables(fdrv::postgres_driver(conninfo))) return c.Fail();
    for (c.at = 0; c.at < files.size(); ++c.at)
        if (!c.CopyFile(c.at)) return c.Fail();
    if (!files.empty() && !c.Commit()) return c.Fail();
    err::ok();
    out.result = Copied::Whole;
    return out;
}

}  // namespace rt
