// Export of the customers into a CSV file: TEST --export-csv's own run, on a window thread as the
// script runs it, against the SQLite shell writing the same table as CSV (`sqlite3 -csv CUSTOMER
// 'select * from CUSTOMER'`) from the same file, in the same run; and the peak of the memory the
// process holds (RssAnon, sampled every millisecond by a thread of the benchmark's own) while it
// exports the big file against a file a tenth its size.
//
//   export_bench [--records=N] [--dir=PATH] [benchmark options]   (N defaults to 1,000,000)
//
// The ratios are of the medians of the repetitions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/export.h"
#include "app/program.h"
#include "bench/bench_support.h"

namespace {

int small_records = 0, big_records = 0;
std::string small_file, big_file, out_file, shell_out_file;
std::map<int, std::vector<double>> peaks;  // RssAnon in MiB, per customers

void export_program(benchmark::State& state, const std::string& file, int customers) {
    CUSTOMER::NAME = file;
    for (auto _ : state) {
        std::atomic<bool> done = false;
        double peak = 0;
        std::thread sampler([&] {
            while (!done) {
                peak = std::max(peak, bench::status_mib("RssAnon:"));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        std::string error;
        if (ExportCustomersToCsv(out_file, false, &error) != 0) state.SkipWithError(error.c_str());
        done = true;
        sampler.join();
        peaks[customers].push_back(peak);
    }
    state.counters["customers_per_s"] =
        benchmark::Counter(customers, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Export_Program(benchmark::State& s) {
    export_program(s, big_file, big_records);
}
void BM_Export_Program_Small(benchmark::State& s) {
    export_program(s, small_file, small_records);
}
void BM_Export_SqliteShell(benchmark::State& state) {
    std::string command =
        "sqlite3 -csv '" + big_file + "' 'select * from CUSTOMER' > '" + shell_out_file + "'";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("sqlite3 failed");
    state.counters["customers_per_s"] =
        benchmark::Counter(big_records, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_Export_SqliteShell)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Export_Program)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Export_Program_Small)->Unit(benchmark::kMillisecond)->UseRealTime();

const std::vector<bench::Ratio> ratios = {
    {"export, the program's rate / the SQLite shell's", "BM_Export_SqliteShell", "BM_Export_Program",
     ">= 0.5"},
    {"export, seconds per big file", "BM_Export_Program", nullptr, "for information"},
};

}  // namespace

int main(int argc, char** argv) {
    bench::Options options = bench::parse(argc, argv, 1000000, "export-bench");
    big_records = options.records;
    small_records = std::max(1, options.records / 10);
    big_file = options.dir + "/CUSTOMER";
    small_file = options.dir + "/CUSTOMER-" + std::to_string(small_records);
    out_file = options.dir + "/export.csv";
    shell_out_file = options.dir + "/export-sqlite3.csv";
    bench::make_customers(big_file, big_records);
    bench::make_customers(small_file, small_records);
    InitModuleData();
    bench::RatioReporter reporter(ratios);
    int code = bench::run(options, reporter, bench::Where::WindowThread);
    double small = bench::median(peaks[small_records]), big = bench::median(peaks[big_records]);
    std::printf(
        "\nPeak memory the process holds while exporting (median, RssAnon; wanted: flat):\n"
        "  %d customers: %.1f MiB, %d: %.1f MiB, ratio %.3f\n",
        small_records, small, big_records, big, small > 0 ? big / small : 0);
    std::remove(out_file.c_str());
    std::remove(shell_out_file.c_str());
    return code;
}
