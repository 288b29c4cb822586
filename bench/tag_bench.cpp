// The tag library against raw SQLite on the same tag file, in one run: testing one record's tag
// while the file is held open, tagging 100,000 records, clearing a table that fills the file, and
// counting twice. The tag file holds 100,000 tags of table 1 among 1,000,000 customers (every
// tenth record pointer). The figures that count are the ratios printed at the end.
//
//   tag_bench [--records=N] [benchmark options]     (N customers, default 1,000,000)
//
// Everything runs on a window thread in a folder of its own, removed afterwards.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "app/kit.h"
#include "bench/bench_support.h"
#include "v_taglib/tagfiles.h"
#include "v_taglib/v_taglib.h"

namespace fs = std::filesystem;

namespace {

// Set from --records: the customers whose record pointers are tagged, every tenth of them.
int32_t customers = 1000000;
int32_t tags = customers / 10;
constexpr int32_t spacing = 10;

// The customers' record pointers in a fixed scattered order, as a browse meets them page by page
// at random places: about one in ten is tagged.
int32_t Customer(uint64_t i) {
    return int32_t((i * 2654435761u) % uint64_t(customers)) + 1;
}

sqlite3* RawOpen() {
    sqlite3* db = nullptr;
    sqlite3_open_v2("TagFile_.TPS", &db, SQLITE_OPEN_READWRITE, nullptr);
    // The settings the file services use, so that only the library's own work differs.
    sqlite3_exec(db,
                 "PRAGMA synchronous=NORMAL; PRAGMA cache_size=-8192; PRAGMA mmap_size=268435456; "
                 "PRAGMA secure_delete=OFF",
                 nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(db, 5000);
    return db;
}

sqlite3_stmt* RawPrepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "tag_bench: %s: %s\n", sql, sqlite3_errmsg(db));
        std::exit(1);
    }
    return st;
}

const char* const RawInsert = "INSERT INTO TAGFILE(USR, TBL, PTR, VAL) VALUES(0, 1, ?1, '')";

// An empty tag file made by the library, or one with the tags of table 1 (and `others` tags of
// table 2 after them), written raw in one transaction.
void FreshFile(int32_t count = 0, int32_t others = 0) {
    if (TAGFILE_.is_open()) TAGFILE_.close();
    for (const char* end : {"", "-wal", "-shm"}) fs::remove(std::string("TagFile_.TPS") + end);
    TAGFILE_.create();
    sqlite3* db = RawOpen();
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = RawPrepare(db, RawInsert);
    for (int32_t i = 0; i < count; ++i) {
        sqlite3_bind_int64(st, 1, 1 + int64_t(i) * spacing);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    st = RawPrepare(db, "INSERT INTO TAGFILE(USR, TBL, PTR, VAL) VALUES(0, 2, ?1, '')");
    for (int32_t i = 0; i < others; ++i) {
        sqlite3_bind_int64(st, 1, i + 1);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// The host's hold, as the browse keeps it for its lifetime.
void Hold() {
    HoldFile(TAGFILE_, TAGFILE::USED, TAGFILE::ACCESS);
}
void Release() {
    ReleaseFile(TAGFILE_, TAGFILE::USED);
}

// ---- Testing one record -------------------------------------------------------------------------

void BM_GetTag_Library(benchmark::State& state) {
    FreshFile(tags);
    Hold();
    uint64_t i = 0;
    int64_t tagged = 0;
    for (auto _ : state) tagged += GETTAG_(1, Customer(i++));
    state.counters["tagged"] = double(tagged) / double(i);
    state.SetItemsProcessed(int64_t(i));
    Release();
}

// Unique-key lookups inside one read transaction, reading every column of a hit.
void BM_GetTag_Raw(benchmark::State& state) {
    FreshFile(tags);
    sqlite3* db = RawOpen();
    sqlite3_stmt* st = RawPrepare(db,
                                  "SELECT ROWID, USR, TBL, PTR, VAL FROM TAGFILE WHERE USR = ?1 AND TBL = ?2 "
                                  "AND PTR = ?3 LIMIT 1");
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    uint64_t i = 0;
    int64_t tagged = 0, sum = 0;
    for (auto _ : state) {
        sqlite3_bind_int64(st, 1, 0);
        sqlite3_bind_int64(st, 2, 1);
        sqlite3_bind_int64(st, 3, Customer(i++));
        if (sqlite3_step(st) == SQLITE_ROW) {
            ++tagged;
            for (int c = 0; c < 4; ++c) sum += sqlite3_column_int64(st, c);
            sqlite3_column_text(st, 4);
            sum += sqlite3_column_bytes(st, 4);
        }
        sqlite3_reset(st);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(sum);
    state.counters["tagged"] = double(tagged) / double(i);
    state.SetItemsProcessed(int64_t(i));
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// ---- Tagging 100,000 records --------------------------------------------------------------------

void BM_SetTag_Library(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        FreshFile();
        Hold();
        state.ResumeTiming();
        for (int32_t i = 0; i < tags; ++i) SETTAG_(1, 1 + i * spacing, "", 0);
        state.PauseTiming();
        if (TAGFILE_.records() != tags) state.SkipWithError("tags missing");
        Release();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * tags);
}

// Each insert its own transaction, as each tagging is.
void RawInsertLoop(benchmark::State& state, bool one_transaction) {
    for (auto _ : state) {
        state.PauseTiming();
        FreshFile();
        sqlite3* db = RawOpen();
        sqlite3_stmt* st = RawPrepare(db, RawInsert);
        state.ResumeTiming();
        if (one_transaction) sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (int32_t i = 0; i < tags; ++i) {
            sqlite3_bind_int64(st, 1, 1 + int64_t(i) * spacing);
            if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(db));
            sqlite3_reset(st);
        }
        if (one_transaction) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_finalize(st);
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * tags);
}

void BM_SetTag_Raw(benchmark::State& state) {
    RawInsertLoop(state, false);
}
void BM_SetTag_RawOneTransaction(benchmark::State& state) {
    RawInsertLoop(state, true);
}

// ---- Clearing a table that fills the file -------------------------------------------------------

void BM_NewTag_Quick_Library(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        FreshFile(tags);
        state.ResumeTiming();
        NEWTAG_(1);
        state.PauseTiming();
        if (TAGFILE_.is_open() || GETTAG_(1, 1) != 0) state.SkipWithError("not cleared");
        state.ResumeTiming();
    }
}

void BM_NewTag_Quick_Raw(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        FreshFile(tags);
        sqlite3* db = RawOpen();
        state.ResumeTiming();
        sqlite3_exec(db, "DELETE FROM TAGFILE", nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
}

// ---- Counting twice -----------------------------------------------------------------------------

// The first count after the cache was lost reads the tags; the second reads nothing.
void BM_CntTag_First_Library(benchmark::State& state) {
    FreshFile(tags);
    Hold();
    for (auto _ : state) {
        state.PauseTiming();
        SETTAG_(2, 1, "", 0);  // a tag of another table: the count of table 1 is unknown again
        CLRTAG_(2, 1);
        state.ResumeTiming();
        if (CNTTAG_(1) != tags) state.SkipWithError("wrong count");
    }
    Release();
}

void BM_CntTag_Second_Library(benchmark::State& state) {
    FreshFile(tags);
    Hold();
    CNTTAG_(1);
    for (auto _ : state)
        if (CNTTAG_(1) != tags) state.SkipWithError("wrong count");
    Release();
}

// The same count the raw way: stepping through the tags as the library must, or asking SQLite.
void BM_CntTag_RawWalk(benchmark::State& state) {
    FreshFile(tags);
    sqlite3* db = RawOpen();
    sqlite3_stmt* st = RawPrepare(db,
                                  "SELECT ROWID, USR, TBL, PTR, VAL FROM TAGFILE WHERE USR = 0 AND TBL = 1 "
                                  "ORDER BY USR, TBL, VAL, ROWID");
    int64_t sum = 0;
    for (auto _ : state) {
        int32_t n = 0;
        for (; sqlite3_step(st) == SQLITE_ROW; ++n) {
            sum += sqlite3_column_int64(st, 3);
            sqlite3_column_text(st, 4);
        }
        sqlite3_reset(st);
        if (n != tags) state.SkipWithError("wrong count");
    }
    benchmark::DoNotOptimize(sum);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

void BM_CntTag_RawCount(benchmark::State& state) {
    FreshFile(tags);
    sqlite3* db = RawOpen();
    sqlite3_stmt* st = RawPrepare(db, "SELECT count(*) FROM TAGFILE WHERE USR = 0 AND TBL = 1");
    for (auto _ : state) {
        if (sqlite3_step(st) != SQLITE_ROW || sqlite3_column_int(st, 0) != tags)
            state.SkipWithError("wrong count");
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}

BENCHMARK(BM_GetTag_Library);
BENCHMARK(BM_GetTag_Raw);
BENCHMARK(BM_SetTag_Library)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SetTag_Raw)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SetTag_RawOneTransaction)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_NewTag_Quick_Library)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_NewTag_Quick_Raw)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CntTag_First_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CntTag_Second_Library)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CntTag_RawWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CntTag_RawCount)->Unit(benchmark::kMillisecond);

// ---- Ratios -------------------------------------------------------------------------------------

const std::vector<bench::Ratio> ratios = {
    {"GETTAG_ with the file held open, library / raw rate", "BM_GetTag_Raw", "BM_GetTag_Library", ">= 0.5"},
    {"SETTAG_ of 100,000, library / raw insert loop rate", "BM_SetTag_Raw", "BM_SetTag_Library", ">= 0.33"},
    {"  the same against raw inserts in one transaction", "BM_SetTag_RawOneTransaction", "BM_SetTag_Library",
     "for information"},
    {"NEWTAG_ quick path, library / raw DELETE rate", "BM_NewTag_Quick_Raw", "BM_NewTag_Quick_Library",
     "for information"},
    {"NEWTAG_ quick path on 100,000 tags, seconds", "BM_NewTag_Quick_Library", nullptr, "well under 1"},
    {"CNTTAG_ that reads, library / raw walk over the tags rate", "BM_CntTag_RawWalk",
     "BM_CntTag_First_Library", "for information"},
    {"CNTTAG_ that reads, library / raw count(*) rate", "BM_CntTag_RawCount", "BM_CntTag_First_Library",
     "for information"},
    {"CNTTAG_ again, cost / cost of the one that read", "BM_CntTag_Second_Library", "BM_CntTag_First_Library",
     "far below 1: no read"},
};

}  // namespace

int main(int argc, char** argv) {
    bench::Options options = bench::parse(argc, argv, customers, "tag-bench");
    customers = options.records;
    tags = customers / spacing;
    bench::RatioReporter reporter(ratios);
    int code = bench::run(options, reporter, bench::Where::WindowThread);
    if (TAGFILE_.is_open()) TAGFILE_.close();
    return code;
}
