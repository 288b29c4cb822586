// Searches through the file services against the same filter as one SQL query on the same
// customer file made by custgen, in one run: a full walk in record order, a walk of the state/city
// key bounded by the state, and selecting 100,000 matches against only finding them. The file
// services' walks test each record inside SQLite's step through a row test with the search's own
// criteria and record test, and test every record a read returns again on the record buffer, as
// the search does.
// The figures that count are the ratios printed at the end.
//
//   search_bench [--records=N] [--dir=PATH] [benchmark options]
//
// N customers (default 1,000,000) go into PATH/CUSTOMER (default: a folder of its own, removed
// afterwards); a file already there is used as it is, so the file of file_bench serves. The tag
// file goes beside it. Everything runs on a window thread, as the program's procedures do.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/controls.h"
#include "app/kit.h"
#include "app/test.h"
#include "app/v_qbe.h"
#include "bench/bench_support.h"
#include "v_taglib/tagfiles.h"
#include "v_taglib/v_taglib.h"

namespace fs = std::filesystem;

namespace {

std::string big_file;

// The customer's fields by their place in the file's definition.
enum { LNAME = 2, CITY = 4, STATE = 5, BIRTHDAY = 10, SALES = 11 };

// The record buffer as the search tests it, and a row test's row the same way.
BufferRow buffer() {
    return {CUSTOMER.def(), reinterpret_cast<const char*>(&CUS), CUS.COMMENTS.view()};
}

// ---- The searches' criteria, as the search compiles them from the form ------------------------

Criterion criterion(int control, int field, uint8_t kind, int16_t type, std::string text, double number = 0,
                    double upper = 0) {
    return {control, field, kind, type, std::move(text), {}, number, upper};
}

// Last name contains "SON", sales more than 1,000, born in the 20 years from 1950.
const double born_from = rt::date(1, 1, 1950), born_to = rt::date(31, 12, 1969);
const Criteria full_walk_criteria{{
    criterion(FormWindow::LNAME, LNAME, qbe::STRING, qbe::CONTAINS, "SON"),
    criterion(FormWindow::BIRTHDAY, BIRTHDAY, qbe::DATE, qbe::INSIDERANGE, "", born_from, born_to),
    criterion(FormWindow::SALES, SALES, qbe::NUMBER, qbe::MORETHAN, "", 1000),
}};
const char* const full_walk_sql =
    "SELECT count(*) FROM CUSTOMER WHERE LNAME LIKE '%SON%' AND SALES > 1000 AND BIRTHDAY BETWEEN ?1 AND ?2";

// State equals "CA", which bounds the walk of the state/city key, and last name contains "SON".
const Criteria key_walk{{
    criterion(FormWindow::LNAME, LNAME, qbe::STRING, qbe::CONTAINS, "SON"),
    criterion(FormWindow::STATE, STATE, qbe::STRING, qbe::EQUALS, "CA"),
}};
const Criterion& state_bound = key_walk.active[1];
// The selection's: the last name criterion alone.
const Criteria last_name{{key_walk.active[0]}};
const char* const key_walk_sql =
    "SELECT count(*) FROM CUSTOMER INDEXED BY STATECITYKEY WHERE STATE = 'CA' "
    "COLLATE LATIN1_UPPER AND LNAME LIKE '%SON%'";

// What the SQL queries count, for the file services' walks to find the same.
int64_t full_walk_count = 0, key_walk_count = 0;

// The search lets other windows in about every 50 ms: the row test passes a record early when the
// time is up, checking the clock every 1,024 records.
struct Turns {
    std::chrono::steady_clock::time_point due =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    int64_t turns = 0;
    bool due_now() {
        if ((CUSTOMER.rows_tested() & 1023) != 0 || std::chrono::steady_clock::now() < due) return false;
        due = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
        ++turns;
        return true;
    }
};

// ---- The raw side -------------------------------------------------------------------------------

// A connection of its own with the settings the file services use, so that only the services'
// own work differs, and the query prepared once.
struct RawQuery {
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    explicit RawQuery(const char* sql) {
        sqlite3_open_v2(big_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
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
    ~RawQuery() {
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    int64_t count() {
        int64_t n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
        sqlite3_reset(st);
        return n;
    }
};

void BM_FullWalkSearch_Sql(benchmark::State& state) {
    RawQuery q(full_walk_sql);
    for (auto _ : state) benchmark::DoNotOptimize(q.count());
}

void BM_KeySearch_Sql(benchmark::State& state) {
    RawQuery q(key_walk_sql);
    for (auto _ : state) benchmark::DoNotOptimize(q.count());
}

// ---- The file services' side --------------------------------------------------------------------

void open_customers() {
    if (CUSTOMER.is_open()) return;
    CUSTOMER::NAME = big_file;
    CUSTOMER.open();
    if (rt::error_code() != 0) {
        std::fprintf(stderr, "search_bench: %s: %s\n", big_file.c_str(), rt::error_text().c_str());
        std::exit(1);
    }
}

void BM_FullWalkSearch_File(benchmark::State& state) {
    open_customers();
    int64_t matches = 0, read = 0, turns = 0;
    for (auto _ : state) {
        Turns t;
        rt::RowTest test{{LNAME, BIRTHDAY, SALES},
                         [&](const rt::Row& r) { return QBEMATCHES(full_walk_criteria, r) || t.due_now(); }};
        matches = 0;
        CUSTOMER.test_rows(&test);
        CUSTOMER.set_physical();
        for (CUSTOMER.next(); rt::error_code() == 0; CUSTOMER.next())
            matches += QBEMATCHES(full_walk_criteria, buffer());
        read = CUSTOMER.rows_tested();
        CUSTOMER.test_rows(nullptr);
        turns += t.turns;
    }
    if (matches != full_walk_count) state.SkipWithError("found other records than the SQL query");
    state.counters["found"] = double(matches);
    state.counters["read"] = double(read);
    state.counters["turns"] = double(turns) / double(state.iterations());
}

// For comparison: every record into the buffer and tested there.
void BM_FullWalkSearch_PlainWalk(benchmark::State& state) {
    open_customers();
    int64_t matches = 0;
    for (auto _ : state) {
        matches = 0;
        CUSTOMER.set_physical();
        for (CUSTOMER.next(); rt::error_code() == 0; CUSTOMER.next())
            matches += QBEMATCHES(full_walk_criteria, buffer());
    }
    if (matches != full_walk_count) state.SkipWithError("found other records than the SQL query");
}

void BM_KeySearch_File(benchmark::State& state) {
    open_customers();
    int64_t matches = 0, read = 0;
    for (auto _ : state) {
        Turns turns;
        // The key's first field's bound lets the record that leaves the range through.
        rt::RowTest test{{LNAME, STATE}, [&](const rt::Row& r) {
                             return !QBEMATCHFIELD(state_bound, r) ||
                                    QBEMATCHES(key_walk, r, FormWindow::STATE) || turns.due_now();
                         }};
        matches = 0;
        CUS.STATE = "CA";
        rt::clear(rt::var(CUS.CITY), rt::Fill::Lowest);
        CUSTOMER.set_at(CUS.STATECITYKEY);
        CUSTOMER.test_rows(&test);
        for (CUSTOMER.next(); rt::error_code() == 0; CUSTOMER.next()) {
            if (!QBEMATCHFIELD(state_bound, buffer())) break;
            matches += QBEMATCHES(key_walk, buffer(), FormWindow::STATE);
        }
        read = CUSTOMER.rows_tested();
        CUSTOMER.test_rows(nullptr);
    }
    if (matches != key_walk_count) state.SkipWithError("found other records than the SQL query");
    state.counters["found"] = double(matches);
    state.counters["read"] = double(read);
}

// ---- Selecting 100,000 matches ------------------------------------------------------------------

int32_t select_count = 100000;

// The full walk's search on its last name criterion alone, stopped at the 100,000th match:
// finding the matches only, tagging each with SETTAG_, or for comparison with a raw insert of its
// tag. The tags go in one batch (one transaction) on the tag file, which the search holds open as
// the form does.
enum class Tags { None, Library, Raw };

void search_and_select(benchmark::State& state, Tags tags) {
    open_customers();
    HoldFile(TAGFILE_, TAGFILE::USED, TAGFILE::ACCESS);
    sqlite3* raw = nullptr;
    sqlite3_stmt* insert = nullptr;
    if (tags == Tags::Raw) {
        sqlite3_open_v2("TagFile_.TPS", &raw, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(raw, "PRAGMA synchronous=NORMAL; PRAGMA cache_size=-8192; PRAGMA mmap_size=268435456",
                     nullptr, nullptr, nullptr);
        sqlite3_prepare_v3(raw, "INSERT INTO TAGFILE(USR, TBL, PTR, VAL) VALUES(0, 1, ?1, '')", -1,
                           SQLITE_PREPARE_PERSISTENT, &insert, nullptr);
    }
    int32_t matches = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TAGFILE_.empty();
        state.ResumeTiming();
        Turns turns;
        rt::RowTest test{{LNAME},
                         [&](const rt::Row& r) { return QBEMATCHES(last_name, r) || turns.due_now(); }};
        matches = 0;
        if (tags == Tags::Library) TAGFILE_.stream();
        if (tags == Tags::Raw) sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        CUSTOMER.test_rows(&test);
        CUSTOMER.set_physical();
        for (CUSTOMER.next(); rt::error_code() == 0 && matches < select_count; CUSTOMER.next()) {
            if (!QBEMATCHES(last_name, buffer())) continue;
            ++matches;
            if (tags == Tags::Library) SETTAG_(1, CUSTOMER.pointer(), "", 0);
            if (tags == Tags::Raw) {
                sqlite3_bind_int64(insert, 1, CUSTOMER.pointer());
                sqlite3_step(insert);
                sqlite3_reset(insert);
            }
        }
        CUSTOMER.test_rows(nullptr);
        if (tags == Tags::Library) TAGFILE_.flush();
        if (tags == Tags::Raw) sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
    }
    if (tags != Tags::None && TAGFILE_.records() != matches) state.SkipWithError("tags missing");
    state.counters["found"] = matches;
    sqlite3_finalize(insert);
    sqlite3_close(raw);
    ReleaseFile(TAGFILE_, TAGFILE::USED);
}

void BM_Select100k_File(benchmark::State& state) {
    search_and_select(state, Tags::Library);
}
void BM_Select100k_RawTags(benchmark::State& state) {
    search_and_select(state, Tags::Raw);
}
void BM_Find100k_File(benchmark::State& state) {
    search_and_select(state, Tags::None);
}

BENCHMARK(BM_FullWalkSearch_File)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullWalkSearch_Sql)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullWalkSearch_PlainWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeySearch_File)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeySearch_Sql)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Select100k_File)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Select100k_RawTags)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Find100k_File)->Unit(benchmark::kMillisecond);

const std::vector<bench::Ratio> ratios = {
    {"full-walk search, file services / one SQL count(*) query, time", "BM_FullWalkSearch_File",
     "BM_FullWalkSearch_Sql", "<= 2"},
    {"  the same tested on the buffer after a plain walk / the SQL query", "BM_FullWalkSearch_PlainWalk",
     "BM_FullWalkSearch_Sql", "for information"},
    {"key-bounded search, file services / one SQL query on the same index, time", "BM_KeySearch_File",
     "BM_KeySearch_Sql", "<= 2"},
    {"selecting 100,000 matches / only finding them, time", "BM_Select100k_File", "BM_Find100k_File", "<= 2"},
    {"  the same with raw inserts of the tags in one transaction", "BM_Select100k_RawTags",
     "BM_Find100k_File", "for information"},
};

}  // namespace

int main(int argc, char** argv) {
    bench::Options options = bench::parse(argc, argv, 1000000, "search-bench");
    big_file = fs::absolute(options.dir + "/CUSTOMER").string();
    bench::make_customers(big_file, options.records);
    select_count = std::min(select_count, options.records / 10);
    full_walk_count = RawQuery(full_walk_sql).count();
    key_walk_count = RawQuery(key_walk_sql).count();
    fs::path old = fs::current_path();
    fs::current_path(options.dir);  // for the tag file
    for (const char* end : {"", "-wal", "-shm"}) fs::remove(std::string("TagFile_.TPS") + end);
    bench::RatioReporter reporter(ratios);
    int code = bench::run(options, reporter, bench::Where::WindowThread);
    if (CUSTOMER.is_open()) CUSTOMER.close();
    if (TAGFILE_.is_open()) TAGFILE_.close();
    fs::current_path(old);
    return code;
}
