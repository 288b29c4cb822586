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

// The files are on the PostgreSQL server VQ_DATABASE names, as in the program, or SQLite files.
// `--drivers=both` runs the program once on each, each run a process of its own with its own
// figures, on the server VQ_DATABASE names or else on a private one (tests/pg_server.sh) started
// for the run and removed after it.
bool on_server();

struct Options {
    int records;      // --records=N
    std::string dir;  // --dir=PATH, made absolute: where the data goes; a folder of its own when not given
    bool own_dir = false;
    std::vector<char*> rest;  // for Google Benchmark
};

Options parse(int argc, char** argv, int default_records, const char* name);

// A customer file of `count` customers at `path` made by custgen (found beside this program),
// unless the file is there already. On a server each path is a schema of its own.
void make_customers(const std::string& path, int count);

// Makes the files that open next those of the folder of `path`: on a server, that schema.
void use_file(const std::string& path);

// The first column of the first row of `sql` with its ?1, ?2 ... bound to `params`, run on the
// server in the schema of `path`, with the statement prepared once; -1 when it fails. Its session
// is one the file services make, without parallel workers, unless `parallel`.
class ServerQuery {
  public:
    ServerQuery(const char* sql, const std::string& path, std::vector<double> params = {},
                bool parallel = false);
    ~ServerQuery();
    int64_t count();  // the first column of its one row
    int64_t rows();   // how many rows it gives

  private:
    struct Impl;
    Impl* impl_;
};

// Runs the selected benchmarks, on a window thread or in the main context, in the data folder as
// the working directory (where the tag files go, as the program keeps them in its own), and
// removes a data folder of the program's own afterwards. Returns the exit code.
enum class Where { WindowThread, MainContext };
int run(Options& options, RatioReporter& reporter, Where where);

}  // namespace bench
