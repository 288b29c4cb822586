// The search as the program runs it, against the same filter as one SQL query on the same customer
// file made by custgen, in one run: a full walk in record order, the same on a file of 10,000
// customers, a walk of the state/city key bounded by the state, and selecting every match of a
// full walk against only finding them. Each
// search is the form's own query mode: the criteria set on it as the user's typing and Search Type
// set them, the walk it chooses, and its run with the progress window, in slices of 50 ms between
// which the event loop comes in, as users get it.
// The figures that count are the ratios printed at the end.
//
//   search_bench [--records=N] [--dir=PATH] [--drivers=both] [benchmark options]
//
// N customers (default 1,000,000) go into PATH/CUSTOMER (default: a folder of its own, removed
// afterwards), 10,000 into PATH/small/CUSTOMER; a file already there is used as it is, so the
// file of file_bench serves. The tag
// file goes beside it, in the data folder as the working directory. Everything runs on a window
// thread, as the program's procedures do. On a server (VQ_DATABASE, or --drivers=both for both
// drivers in one run) the SQL queries are the same filters in the server's SQL, there.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/controls.h"
#include "app/form_query.h"
#include "app/kit.h"
#include "app/program.h"
#include "app/qbe_dialogs.h"
#include "bench/bench_support.h"
#include "runtime/file/sqlite/key_order.h"
#include "v_taglib/tagfiles.h"
#include "v_taglib/v_taglib.h"

namespace fs = std::filesystem;

namespace {

std::string big_file, small_file;
constexpr int small_records = 10000;

// ---- The searches' criteria, as the user gives them on the form --------------------------------

// One field's sample as typed into the form (into the record buffer it is bound to), the match type
// it gets, and the upper limit of a range.
struct Sample {
    int control;
    void (*type_in)();
    int16_t type;
    double upper = 0;
};
using Samples = std::vector<Sample>;

// Last name contains "SON", sales more than 1,000, born in the 20 years from 1950.
const double born_from = rt::date(1, 1, 1950), born_to = rt::date(31, 12, 1969);
const Samples full_walk{
    {UPDATECUSTOMER_FORMWINDOW::CUS_LNAME, [] { CUS.LNAME = "son"; }, qbe::CONTAINS},
    {UPDATECUSTOMER_FORMWINDOW::CUS_BIRTHDAY, [] { CUS.BIRTHDAY = int32_t(born_from); }, qbe::INSIDERANGE,
     born_to},
    {UPDATECUSTOMER_FORMWINDOW::CUS_SALES, [] { CUS.SALES.set(100000); }, qbe::MORETHAN},
};
const char* const full_walk_sql =
    "SELECT count(*) FROM CUSTOMER WHERE LNAME LIKE '%SON%' AND SALES > 1000 AND BIRTHDAY BETWEEN ?1 AND ?2";

// State equals "CA", which bounds the walk of the state/city key, and last name contains "SON".
const Samples key_walk{
    {UPDATECUSTOMER_FORMWINDOW::CUS_LNAME, [] { CUS.LNAME = "son"; }, qbe::CONTAINS},
    {UPDATECUSTOMER_FORMWINDOW::CUS_STATE, [] { CUS.STATE = "ca"; }, qbe::EQUALS},
};
const char* const key_walk_sql =
    "SELECT count(*) FROM CUSTOMER INDEXED BY STATECITYKEY WHERE STATE = 'CA' "
    "COLLATE LATIN1_UPPER AND LNAME LIKE '%SON%'";

// The selection's: last name contains "SON" alone, through the whole file.
const Samples last_name{key_walk[0]};
const char* const last_name_sql = "SELECT count(*) FROM CUSTOMER WHERE LNAME LIKE '%SON%'";

// The same queries on the server: its case-blind keys and texts compare in the ASCII upper case.
const char* const full_walk_server =
    "SELECT count(*) FROM customer WHERE upper(lname) LIKE '%SON%' AND sales > 1000 AND birthday BETWEEN ?1 "
    "AND ?2";
// The rows the full walk finds, in its order: what one statement for the whole walk would read.
const char* const full_walk_rows_server =
    "SELECT rowid FROM customer WHERE upper(lname) LIKE '%SON%' AND sales > 1000 AND birthday BETWEEN ?1 "
    "AND ?2 ORDER BY rowid";
const char* const key_walk_server =
    "SELECT count(*) FROM customer WHERE vq_key(state) = vq_key('CA') AND upper(lname) LIKE '%SON%'";
const char* const last_name_server = "SELECT count(*) FROM customer WHERE upper(lname) LIKE '%SON%'";

// What the SQL queries count, for the program's searches to find the same.
int64_t full_walk_count = 0, key_walk_count = 0, last_name_count = 0, small_count = 0;

// ---- The raw side -------------------------------------------------------------------------------

// A connection of its own with the settings the file services use, so that only the services'
// own work differs, and the query prepared once.
struct SqliteQuery {
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    explicit SqliteQuery(const char* sql, const std::string& file) {
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        rt::register_key_order(db);
        sqlite3_exec(db, "PRAGMA cache_size=-8192; PRAGMA mmap_size=268435456", nullptr, nullptr, nullptr);
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "search_bench: %s: %s\n", sql, sqlite3_errmsg(db));
            std::exit(1);
        }
        if (sqlite3_bind_parameter_count(st) == 2) {
            sqlite3_bind_double(st, 1, born_from);
            sqlite3_bind_double(st, 2, born_to);
        }
    }
    ~SqliteQuery() {
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    int64_t count() {
        int64_t n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
        sqlite3_reset(st);
        return n;
    }
};

// The query on the driver's side: SQLite's text on a file, the server's on a server.
struct RawQuery {
    std::optional<SqliteQuery> sqlite;
    std::optional<bench::ServerQuery> server;
    RawQuery(const char* sqlite_text, const char* server_text, const std::string& file = big_file,
             bool parallel = false) {
        if (bench::on_server())
            server.emplace(server_text, file, std::vector<double>{born_from, born_to}, parallel);
        else
            sqlite.emplace(sqlite_text, file);
    }
    int64_t count() { return server ? server->count() : sqlite->count(); }
};

// A benchmark of one driver's: on the other it says so and runs nothing.
bool only_on(benchmark::State& state, bool here, const char* why) {
    if (here) return true;
    state.SkipWithError(why);
    for (auto _ : state) {
    }
    return false;
}

void BM_FullWalkSearch_Sql(benchmark::State& state) {
    RawQuery q(full_walk_sql, full_walk_server);
    for (auto _ : state) benchmark::DoNotOptimize(q.count());
}

// On a server, the same query with the parallel workers the server starts for it by default.
void BM_FullWalkSearch_SqlParallel(benchmark::State& state) {
    if (!only_on(state, bench::on_server(), "on a server only")) return;
    RawQuery q(full_walk_sql, full_walk_server, big_file, true);
    for (auto _ : state) benchmark::DoNotOptimize(q.count());
}

void BM_FullWalkSearch_SqlRows(benchmark::State& state) {
    if (!only_on(state, bench::on_server(), "on a server only")) return;
    bench::ServerQuery q(full_walk_rows_server, big_file, {born_from, born_to});
    for (auto _ : state) benchmark::DoNotOptimize(q.rows());
}

// The full walk's filter on a file of 10,000 customers, where what a search costs whatever the
// file's size shows.
void BM_SmallSearch_Sql(benchmark::State& state) {
    RawQuery q(full_walk_sql, full_walk_server, small_file);
    for (auto _ : state) benchmark::DoNotOptimize(q.count());
}

void BM_KeySearch_Sql(benchmark::State& state) {
    RawQuery q(key_walk_sql, key_walk_server);
    for (auto _ : state) benchmark::DoNotOptimize(q.count());
}

// ---- The program's side -------------------------------------------------------------------------

// The customer form in query mode on this window thread, holding the files as the form does, with
// the samples given: a search begins from here.
struct SearchForm {
    rt::Str<40> action;
    rt::Window form = LoadFormWindow(action);
    QueryMode query{form, action};

    const Samples& samples;

    explicit SearchForm(const Samples& given, const std::string& file = big_file) : samples(given) {
        CUSTOMER::NAME = file;
        bench::use_file(file);
        HoldFile(TAGFILE_, TAGFILE::USED, TAGFILE::ACCESS);
        HoldFile(CUSTOMER, CUSTOMER::USED);
        if (rt::error_code() != 0) {
            std::fprintf(stderr, "search_bench: %s: %s\n", file.c_str(), rt::error_text().c_str());
            std::exit(1);
        }
        query.Enter();
        for (const Sample& s : samples) {
            query.MATCHTYPE[s.control] = s.type;
            query.RefreshIndicator(s.control);
            if (s.type == qbe::INSIDERANGE) {
                bool existed = query.FindLimit(s.control);
                query.LIMIT.UPPERREAL = s.upper;
                query.StoreLimit(s.control, existed);
            }
        }
    }
    ~SearchForm() {
        form.close();
        ReleaseFile(CUSTOMER, CUSTOMER::USED);
        ReleaseFile(TAGFILE_, TAGFILE::USED);
    }

    // The samples typed in, then Begin Search with Select chosen, up to the run itself: the
    // criteria from the form, the walk, the counts at zero.
    void begin_select() {
        QueryMode& q = query;
        for (const Sample& s : samples) s.type_in();
        q.TakeSnapshot();
        q.TASK = TASK_SELECT;
        q.Step.emplace().Begin(true);  // the tags a select changes are one step
        q.ChooseWalk();
        q.InstallTest();
        q.PROCESSED = 0;
        q.FOUND = 0;
        q.PERCENT.set(0);
        q.Stopped = false;
    }
    // The select's run without its tags: every match found, one after another, with the progress
    // window and the slices.
    void find_all() {
        QueryMode& q = query;
        begin_select();
        q.OpenProgress();
        q.StartSlice();
        while (q.FindNextMatch()) {
        }
        q.EndOfSlice();
        q.CloseProgress();
        CUSTOMER.test_rows(nullptr);
    }
    void select_all() {
        begin_select();
        query.TagMatches();
        CUSTOMER.test_rows(nullptr);
    }
};

void report(benchmark::State& state, const SearchForm& f, int64_t expected) {
    if (f.query.FOUND != expected) state.SkipWithError("found other records than the SQL query");
    state.counters["found"] = double(f.query.FOUND);
    state.counters["read"] = double(f.query.PROCESSED);
}

// The form's event loop comes in after a search, as it does for the user, and with it the
// deletion of the progress window closed: without it, thousands of windows the searches closed
// would stay for Qt to look through.
void between_searches(benchmark::State& state) {
    state.PauseTiming();
    rt::yield_turn();
    state.ResumeTiming();
}

// Each search of the samples finds every match; `before` runs ahead of each, untimed.
void find_all(benchmark::State& state, const Samples& samples, int64_t expected,
              const std::string& file = big_file, void (*before)(benchmark::State&) = nullptr) {
    SearchForm f(samples, file);
    for (auto _ : state) {
        if (before) {
            state.PauseTiming();
            before(state);
            state.ResumeTiming();
        }
        f.find_all();
        between_searches(state);
    }
    report(state, f, expected);
}

void BM_FullWalkSearch_Program(benchmark::State& state) {
    find_all(state, full_walk, full_walk_count);
}
// The same, each search after a write of the customer file, as after any change a station makes or
// hears of: on a server the search counts the file again, which it otherwise keeps.
void BM_FullWalkSearch_ProgramAfterAWrite(benchmark::State& state) {
    find_all(state, full_walk, full_walk_count, big_file, [](benchmark::State& s) {
        CUSTOMER.set_physical();
        CUSTOMER.next();
        CUSTOMER.put();
        if (rt::error_code() != 0) s.SkipWithError("the write failed");
    });
}
void BM_SmallSearch_Program(benchmark::State& state) {
    find_all(state, full_walk, small_count, small_file);
}
void BM_KeySearch_Program(benchmark::State& state) {
    find_all(state, key_walk, key_walk_count);
}

// ---- Selecting the matches of a full walk -------------------------------------------------------

// The program's select, each match tagged with SETTAG_ in the run's batches, against the same run
// without the tags.
void BM_SelectAll_Program(benchmark::State& state) {
    SearchForm f(last_name);
    for (auto _ : state) {
        state.PauseTiming();
        TAGFILE_.empty();
        state.ResumeTiming();
        f.select_all();
        between_searches(state);
    }
    if (TAGFILE_.records() != f.query.FOUND) state.SkipWithError("tags missing");
    report(state, f, last_name_count);
}

void BM_FindAll_Program(benchmark::State& state) {
    // From no tags, as each select starts: a search begins by reading the tags it would change.
    find_all(state, last_name, last_name_count, big_file, [](benchmark::State&) { TAGFILE_.empty(); });
}

// For comparison: as many tags as the select writes, by raw single-row inserts in one transaction.
void BM_RawTagInserts(benchmark::State& state) {
    if (!only_on(state, !bench::on_server(), "raw SQLite inserts: on SQLite files only")) return;
    HoldFile(TAGFILE_, TAGFILE::USED, TAGFILE::ACCESS);
    sqlite3* raw = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_open_v2("TagFile_.TPS", &raw, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(raw, "PRAGMA synchronous=NORMAL; PRAGMA cache_size=-8192; PRAGMA mmap_size=268435456",
                 nullptr, nullptr, nullptr);
    sqlite3_prepare_v3(raw, "INSERT INTO TAGFILE(USR, TBL, PTR, VAL) VALUES(0, 1, ?1, '')", -1,
                       SQLITE_PREPARE_PERSISTENT, &insert, nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        TAGFILE_.empty();
        state.ResumeTiming();
        sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (int64_t p = 1; p <= last_name_count; ++p) {
            sqlite3_bind_int64(insert, 1, p * 7);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
    }
    if (TAGFILE_.records() != last_name_count) state.SkipWithError("tags missing");
    sqlite3_finalize(insert);
    sqlite3_close(raw);
    ReleaseFile(TAGFILE_, TAGFILE::USED);
}

BENCHMARK(BM_FullWalkSearch_Program)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullWalkSearch_ProgramAfterAWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullWalkSearch_Sql)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullWalkSearch_SqlParallel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullWalkSearch_SqlRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallSearch_Program)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallSearch_Sql)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeySearch_Program)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeySearch_Sql)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectAll_Program)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindAll_Program)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawTagInserts)->Unit(benchmark::kMillisecond);

const std::vector<bench::Ratio> ratios = {
    {"full-walk search, the program's run / one SQL count(*) query, time", "BM_FullWalkSearch_Program",
     "BM_FullWalkSearch_Sql", "<= 1.3"},
    {"  the same, each search after a write of the file", "BM_FullWalkSearch_ProgramAfterAWrite",
     "BM_FullWalkSearch_Sql", "for information"},
    {"  the same against the query with the server's parallel workers", "BM_FullWalkSearch_Program",
     "BM_FullWalkSearch_SqlParallel", "for information"},
    {"  the same against one SQL query giving the rows it finds, in its order", "BM_FullWalkSearch_Program",
     "BM_FullWalkSearch_SqlRows", "for information"},
    {"the same search of 10,000 customers, the program's run / one SQL count(*) query, time",
     "BM_SmallSearch_Program", "BM_SmallSearch_Sql", "<= 2"},
    {"key-bounded search, the program's run / one SQL query on the same index, time", "BM_KeySearch_Program",
     "BM_KeySearch_Sql", "<= 1.3"},
    {"selecting every match of a full walk / only finding them, time", "BM_SelectAll_Program",
     "BM_FindAll_Program", "<= 1.5"},
    {"  as many tags by raw single-row inserts in one transaction / the finding", "BM_RawTagInserts",
     "BM_FindAll_Program", "for information"},
};

}  // namespace

int main(int argc, char** argv) {
    bench::Options options = bench::parse(argc, argv, 1000000, "search-bench");
    big_file = options.dir + "/CUSTOMER";
    bench::make_customers(big_file, options.records);
    fs::create_directories(options.dir + "/small");
    small_file = options.dir + "/small/CUSTOMER";
    bench::make_customers(small_file, small_records);
    full_walk_count = RawQuery(full_walk_sql, full_walk_server).count();
    small_count = RawQuery(full_walk_sql, full_walk_server, small_file).count();
    key_walk_count = RawQuery(key_walk_sql, key_walk_server).count();
    last_name_count = RawQuery(last_name_sql, last_name_server).count();
    std::printf("matches: full walk %lld, key-bounded %lld, selected %lld\n", (long long)full_walk_count,
                (long long)key_walk_count, (long long)last_name_count);
    InitModuleData();
    for (const char* end : {"", "-wal", "-shm"}) fs::remove(options.dir + "/TagFile_.TPS" + end);
    bench::RatioReporter reporter(ratios);
    return bench::run(options, reporter, bench::Where::WindowThread);
}
