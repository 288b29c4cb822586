// What the benchmark programs share: a reporter that prints, after the usual table, the ratios of
// the runs that matter, each from the medians of at least five repetitions; the options for the
// size and place of the data; customer files made by custgen; and running the benchmarks where
// the program's procedures run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

// numerator's time per iteration over the denominator's, each the median of its repetitions;
// without a denominator, the numerator's median seconds per iteration. For two runs that do the
// same work, a time ratio is the inverse of their rate ratio: "file / raw rate" is raw's time over
// file's.
struct Ratio {
    const char* what;
    const char* numerator;
    const char* denominator;
    const char* wanted;
};

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    explicit RatioReporter(std::vector<Ratio> ratios) : ratios_(std::move(ratios)) {}
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

  private:
    std::vector<Ratio> ratios_;
    std::map<std::string, std::vector<double>> seconds_;  // per repetition
};

// Every benchmark runs this many times unless --benchmark_repetitions says otherwise; a ratio
// from fewer is not printed.
constexpr int repetitions = 5;

double median(std::vector<double> v);  // 0 of none

// A figure of /proc/self/status in MiB ("RssAnon:", "VmHWM:"); 0 when it is not there.
double status_mib(const char* field);

struct Options {
    int records;      // --records=N
    std::string dir;  // --dir=PATH, made absolute: where the data goes; a folder of its own when not given
    bool own_dir = false;
    std::vector<char*> rest;  // for Google Benchmark
};

Options parse(int argc, char** argv, int default_records, const char* name);

// A customer file of `count` customers at `path` made by custgen (found beside this program),
// unless the file is there already.
void make_customers(const std::string& path, int count);

// Runs the selected benchmarks, on a window thread or in the main context, in the data folder as
// the working directory (where the tag files go, as the program keeps them in its own), and
// removes a data folder of the program's own afterwards. Returns the exit code.
enum class Where { WindowThread, MainContext };
int run(Options& options, RatioReporter& reporter, Where where);

}  // namespace bench
