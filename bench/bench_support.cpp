// The benchmarks' shared support: the ratio reporter, the options for the data, the customer
// files made by custgen, and running benchmarks where the procedures run.
#include "bench/bench_support.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "runtime/app.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/threads.h"

namespace fs = std::filesystem;

namespace bench {

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
        if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !r.error_occurred)
            seconds_[r.run_name.function_name].push_back(r.real_accumulated_time / double(r.iterations));
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double status_mib(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::strlen(field))) / 1024;
    return 0;
}

void RatioReporter::Finalize() {
    ConsoleReporter::Finalize();
    std::printf("\nRatios (same run, medians of at least %d repetitions):\n", repetitions);
    for (const Ratio& r : ratios_) {
        auto enough = [&](const char* name) {
            return !name || seconds_[name].size() >= std::size_t(repetitions);
        };
        if (!enough(r.numerator) || !enough(r.denominator)) continue;
        double value =
            median(seconds_[r.numerator]) / (r.denominator ? median(seconds_[r.denominator]) : 1.0);
        std::printf("  %-66s %9.4f  (wanted %s)\n", r.what, value, r.wanted);
    }
}

Options parse(int argc, char** argv, int default_records, const char* name) {
    Options o{default_records, {}, false, {argv[0]}};
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--records=", 0) == 0)
            o.records = std::atoi(a.c_str() + 10);
        else if (a.rfind("--dir=", 0) == 0)
            o.dir = a.substr(6);
        else
            o.rest.push_back(argv[i]);
    }
    if (o.dir.empty()) {
        std::string tmpl = (fs::temp_directory_path() / (std::string("vq-") + name + "-XXXXXX")).string();
        if (!mkdtemp(tmpl.data())) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        o.dir = tmpl;
        o.own_dir = true;
    }
    fs::create_directories(o.dir);
    o.dir = fs::absolute(o.dir).string();
    return o;
}

void make_customers(const std::string& path, int count) {
    if (fs::exists(path)) return;
    fs::path custgen = fs::read_symlink("/proc/self/exe").parent_path() / "custgen";
    std::string cmd =
        custgen.string() + " --count " + std::to_string(count) + " --seed 1 '" + path + "' >/dev/null";
    auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", cmd.c_str());
        std::exit(1);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("custgen --count %d: %.1f s, file size %.1f MiB (%lld bytes)\n", count, seconds,
                double(fs::file_size(path)) / (1 << 20), (long long)fs::file_size(path));
}

int run(Options& o, RatioReporter& reporter, Where where) {
    static std::string repeat = "--benchmark_repetitions=" + std::to_string(repetitions);
    bool told = std::any_of(o.rest.begin(), o.rest.end(), [](const char* a) {
        return std::string_view(a).starts_with("--benchmark_repetitions");
    });
    if (!told) o.rest.push_back(repeat.data());
    int n = int(o.rest.size());
    benchmark::Initialize(&n, o.rest.data());
    if (benchmark::ReportUnrecognizedArguments(n, o.rest.data())) return 1;
    fs::path old = fs::current_path();
    fs::current_path(o.dir);
    if (where == Where::MainContext) {
        rt::ensure_started();
        benchmark::RunSpecifiedBenchmarks(&reporter);
    } else {
        bool done = false;
        rt::start(
            [&] {
                benchmark::RunSpecifiedBenchmarks(&reporter);
                done = true;
            },
            64u << 20);
        rt::sched::run_until([&] { return done; });
    }
    fs::current_path(old);
    if (o.own_dir) fs::remove_all(o.dir);
    return 0;
}

}  // namespace bench
