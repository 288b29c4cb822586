// The file services against raw SQLite on the same customer files, made by custgen, in one run:
// walks over the name key and in record order, positioning at a name and reading a page, and
// adding records inside one transaction. The figures that count are the ratios printed at the end.
//
//   file_bench [--records=N] [--dir=PATH] [benchmark options]
//
// N customers (default 1,000,000) go into PATH/CUSTOMER (default: a folder of its own, removed
// afterwards), beside a file of 1,000 for the positioning ratio; files already in PATH are used as
// they are. Everything runs on a window thread, as the program's procedures do.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/program.h"
#include "bench/bench_support.h"
#include "runtime/file/sqlite/key_order.h"

namespace fs = std::filesystem;

namespace {

constexpr int small_records = 1000;
constexpr int page_rows = 20;
constexpr int added_per_run = 20000;

std::string big_file, small_file, scratch_file;
std::vector<std::pair<std::string, std::string>> big_names, small_names;  // (last, first) to position at

// The columns every read returns, as the file services ask for them.
std::string columns() {
    return "ROWID, NO, FLAG, LNAME, FNAME, CITY, STATE, ZIP, PHONE, SEX, RETIRED, BIRTHDAY, SALES, COMMENTS";
}

sqlite3* raw_open(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    rt::register_key_order(db);  // the name key's order, for its walk and the adds through it
    // The settings the file services use, so that only the services' own work differs.
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL; PRAGMA cache_size=-8192; PRAGMA mmap_size=268435456",
                 nullptr, nullptr, nullptr);
    return db;
}

sqlite3_stmt* raw_prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "file_bench: %s: %s\n", sql.c_str(), sqlite3_errmsg(db));
        std::exit(1);
    }
    return st;
}

// A raw client reads every column of the row it stepped to.
int64_t raw_read_row(sqlite3_stmt* st) {
    int64_t sum = 0;
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
        switch (sqlite3_column_type(st, i)) {
            case SQLITE_INTEGER:
                sum += sqlite3_column_int64(st, i);
                break;
            case SQLITE_FLOAT:
                sum += int64_t(sqlite3_column_double(st, i));
                break;
            case SQLITE_TEXT:
                sqlite3_column_text(st, i);
                sum += sqlite3_column_bytes(st, i);
                break;
            default:
                break;
        }
    }
    return sum;
}

void open_customers(const std::string& path) {
    if (CUSTOMER.is_open()) CUSTOMER.close();
    CUSTOMER::NAME = path;
    CUSTOMER.open();
    if (rt::error_code() != 0) {
        std::fprintf(stderr, "file_bench: %s: %s\n", path.c_str(), rt::error_text().c_str());
        std::exit(1);
    }
}

// ---- Walks --------------------------------------------------------------------------------------

void walk_file(benchmark::State& state, bool by_name) {
    open_customers(big_file);
    int64_t rows = 0;
    for (auto _ : state) {
        by_name ? CUSTOMER.set(CUS.NAMEKEY) : CUSTOMER.set_physical();
        for (CUSTOMER.next(); rt::error_code() == 0; CUSTOMER.next()) ++rows;
    }
    state.SetItemsProcessed(rows);
    CUSTOMER.close();
}

void walk_raw(benchmark::State& state, bool by_name) {
    sqlite3* db = raw_open(big_file);
    sqlite3_stmt* st =
        raw_prepare(db, "SELECT " + columns() + " FROM CUSTOMER ORDER BY " +
                            (by_name ? "LNAME COLLATE LATIN1_UPPER, FNAME COLLATE LATIN1_UPPER, ROWID"
                                     : std::string("ROWID")));
    int64_t rows = 0, sum = 0;
    for (auto _ : state) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            sum += raw_read_row(st);
            ++rows;
        }
        sqlite3_reset(st);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(rows);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

void BM_NameKeyWalk_File(benchmark::State& s) {
    walk_file(s, true);
}
void BM_NameKeyWalk_Raw(benchmark::State& s) {
    walk_raw(s, true);
}
void BM_PhysicalWalk_File(benchmark::State& s) {
    walk_file(s, false);
}
void BM_PhysicalWalk_Raw(benchmark::State& s) {
    walk_raw(s, false);
}

// ---- Positioning at a name and reading a page ---------------------------------------------------

void page(benchmark::State& state, const std::string& path,
          const std::vector<std::pair<std::string, std::string>>& names) {
    open_customers(path);
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& [last, first] = names[i++ % names.size()];
        CUS.LNAME = last;
        CUS.FNAME = first;
        CUSTOMER.set_at(CUS.NAMEKEY);
        for (int r = 0; r < page_rows; ++r) CUSTOMER.next();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * page_rows);
    CUSTOMER.close();
}

void BM_PageAtName_File_Big(benchmark::State& s) {
    page(s, big_file, big_names);
}
void BM_PageAtName_File_Small(benchmark::State& s) {
    page(s, small_file, small_names);
}

// Names spread over the file, read the raw way.
std::vector<std::pair<std::string, std::string>> sample_names(const std::string& path) {
    sqlite3* db = raw_open(path);
    sqlite3_stmt* st = raw_prepare(
        db,
        "SELECT LNAME, FNAME FROM CUSTOMER WHERE ROWID % (SELECT max(1, count(*) / 1000) FROM CUSTOMER) = 0");
    std::vector<std::pair<std::string, std::string>> names;
    while (sqlite3_step(st) == SQLITE_ROW)
        names.emplace_back(
            rt::to_latin1(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)))),
            rt::to_latin1(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)))));
    sqlite3_finalize(st);
    sqlite3_close(db);
    // Shuffled the same way every run, so that pages do not follow each other.
    for (std::size_t i = names.size(); i > 1; --i) std::swap(names[i - 1], names[(i * 2654435761u) % i]);
    return names;
}

// ---- Adding inside one transaction --------------------------------------------------------------

// The records added: the first ones of the small file, as record buffers for the file services
// and as column values for the raw client.
struct Row {
    CustomerRecord record;
    rt::Str<120> memo;
};
std::vector<Row> rows_to_add;

struct RawValue {
    int type;
    int64_t i;
    double d;
    std::string s;
};
std::vector<std::vector<RawValue>> raw_rows_to_add;

void load_rows_to_add() {
    open_customers(small_file);
    CUSTOMER.set_physical();
    for (CUSTOMER.next(); rt::error_code() == 0; CUSTOMER.next()) rows_to_add.push_back({CUS, CUS.COMMENTS});
    CUSTOMER.close();
    sqlite3* db = raw_open(small_file);
    sqlite3_stmt* st =
        raw_prepare(db,
                    "SELECT NO, FLAG, LNAME, FNAME, CITY, STATE, ZIP, PHONE, SEX, RETIRED, BIRTHDAY, "
                    "SALES, COMMENTS FROM CUSTOMER ORDER BY ROWID");
    while (sqlite3_step(st) == SQLITE_ROW) {
        std::vector<RawValue> row;
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            RawValue v{
                sqlite3_column_type(st, c), sqlite3_column_int64(st, c), sqlite3_column_double(st, c), {}};
            if (v.type == SQLITE_TEXT) v.s = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
            row.push_back(std::move(v));
        }
        raw_rows_to_add.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// A new, empty customer file, made and left closed by the file services.
void fresh_file() {
    if (CUSTOMER.is_open()) CUSTOMER.close();
    for (const char* end : {"", "-wal", "-shm"}) fs::remove(scratch_file + end);
    CUSTOMER::NAME = scratch_file;
    CUSTOMER.create();
}

void BM_AddInOneTransaction_File(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        fresh_file();
        CUSTOMER.open();
        state.ResumeTiming();
        rt::logout(10, {&CUSTOMER});
        for (int i = 0; i < added_per_run; ++i) {
            const Row& r = rows_to_add[std::size_t(i) % rows_to_add.size()];
            CUS = r.record;
            CUS.COMMENTS = r.memo;
            CUS.NO = i + 1;
            CUSTOMER.add();
        }
        rt::commit();
        state.PauseTiming();
        if (CUSTOMER.records() != added_per_run) state.SkipWithError("records missing");
        CUSTOMER.close();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * added_per_run);
}

void BM_AddInOneTransaction_Raw(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        fresh_file();
        sqlite3* db = raw_open(scratch_file);
        sqlite3_stmt* st =
            raw_prepare(db,
                        "INSERT INTO CUSTOMER(NO, FLAG, LNAME, FNAME, CITY, STATE, ZIP, PHONE, SEX, "
                        "RETIRED, BIRTHDAY, SALES, COMMENTS) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
                        "?9, ?10, ?11, ?12, ?13)");
        state.ResumeTiming();
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (int i = 0; i < added_per_run; ++i) {
            const auto& row = raw_rows_to_add[std::size_t(i) % raw_rows_to_add.size()];
            for (int c = 0; c < int(row.size()); ++c) {
                const RawValue& v = row[std::size_t(c)];
                if (c == 0)
                    sqlite3_bind_int64(st, 1, i + 1);
                else if (v.type == SQLITE_TEXT)
                    sqlite3_bind_text(st, c + 1, v.s.data(), int(v.s.size()), SQLITE_STATIC);
                else if (v.type == SQLITE_FLOAT)
                    sqlite3_bind_double(st, c + 1, v.d);
                else
                    sqlite3_bind_int64(st, c + 1, v.i);
            }
            if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(db));
            sqlite3_reset(st);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_finalize(st);
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * added_per_run);
}

BENCHMARK(BM_NameKeyWalk_File)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NameKeyWalk_Raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhysicalWalk_File)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhysicalWalk_Raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageAtName_File_Big)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageAtName_File_Small)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddInOneTransaction_File)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddInOneTransaction_Raw)->Unit(benchmark::kMillisecond);

// ---- Set-up -------------------------------------------------------------------------------------

const std::vector<bench::Ratio> ratios = {
    {"read next over the name key, file / raw rate", "BM_NameKeyWalk_Raw", "BM_NameKeyWalk_File", ">= 0.5"},
    {"read next in record order, file / raw rate", "BM_PhysicalWalk_Raw", "BM_PhysicalWalk_File", ">= 0.5"},
    {"position at a name + 20 rows, cost on the big file / on 1,000", "BM_PageAtName_File_Big",
     "BM_PageAtName_File_Small", "<= 3"},
    {"add inside one transaction, file / raw rate", "BM_AddInOneTransaction_Raw",
     "BM_AddInOneTransaction_File", ">= 0.5"},
};

}  // namespace

int main(int argc, char** argv) {
    bench::Options options = bench::parse(argc, argv, 1000000, "file-bench");
    big_file = options.dir + "/CUSTOMER";
    small_file = options.dir + "/CUSTOMER-" + std::to_string(small_records);
    scratch_file = options.dir + "/CUSTOMER-added";
    bench::make_customers(big_file, options.records);
    bench::make_customers(small_file, small_records);
    big_names = sample_names(big_file);
    small_names = sample_names(small_file);
    load_rows_to_add();
    bench::RatioReporter reporter(ratios);
    int code = bench::run(options, reporter, bench::Where::WindowThread);
    if (CUSTOMER.is_open()) CUSTOMER.close();
    return code;
}
