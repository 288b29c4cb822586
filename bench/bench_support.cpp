// The benchmarks' shared support: the ratio reporter, the options for the data, the customer
// files made by custgen, and running benchmarks where the procedures run.
#include "bench/bench_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string_view>

#include "runtime/app.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/threads.h"
#include "runtime/file/postgres/session.h"

namespace fs = std::filesystem;

namespace bench {

namespace {

// Set once, at the end of parse, as an absolute path; schema_of and make_customers measure paths
// against it, so parse has to run before a schema name is asked for.
std::string data_dir;                   // Options::dir
std::vector<std::string> made_schemas;  // in a folder of the program's own, to drop at its end

// Null for an unset and for an empty variable alike, so an empty VQ_DATABASE also means SQLite
// files.
const char* server() {
    const char* s = std::getenv("VQ_DATABASE");
    return s && *s ? s : nullptr;
}

// The schema of a path on the server: its place in the data folder, in the names the server
// takes unquoted, and the folder's own hash, so that another folder's files are other schemas.
std::string schema_of(const std::string& path) {
    // With the data folder /tmp/d, the path /tmp/d/Big/customer.db gives vqbench_big_customer_db_
    // and then the hash remainder, at most five digits. The casts keep bytes above 127 from
    // reaching isalnum and tolower as negative values, which is undefined.
    std::string schema = "vqbench_";
    for (char c : fs::path(path).lexically_relative(data_dir).string())
        schema += std::isalnum((unsigned char)c) ? char(std::tolower((unsigned char)c)) : '_';
    return schema + "_" + std::to_string(std::hash<std::string>{}(data_dir) % 100000);
}

// Never returns null: a failed connection ends the program, so callers use the session unchecked.
// VQ_DATABASE must be set.
std::unique_ptr<rt::fpg::Session> connect() {
    auto s = rt::fpg::Session::connect(server());
    if (!s) {
        std::fprintf(stderr, "no connection to the server %s\n", server());
        std::exit(1);
    }
    return s;
}

// The text of the first column of the first row, "" for none.
std::string first_value(rt::fpg::Session& s, const std::string& sql) {
    auto st = s.prepare(sql);
    if (!st || st->step() != rt::fdrv::Step::Row) return "";
    return std::string(st->value<std::string_view>(0));
}

// Both a row and a plain end of the statement count as success; only a failure ends the program.
void command(rt::fpg::Session& s, const std::string& sql) {
    auto st = s.prepare(sql);
    if (!st || st->step() == rt::fdrv::Step::Failed) {
        std::fprintf(stderr, "failed on the server: %s: %s\n", sql.c_str(), rt::error_text().c_str());
        std::exit(1);
    }
}

// This program once more, with the arguments but `skip`, in the environment as it is now.
int run_child(int argc, char** argv, const std::string& skip) {
    // The skipped argument is the one that asks for both drivers: passed on, it would make each
    // child start two more.
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i)
        if (argv[i] != skip) args.push_back(argv[i]);
    args.push_back(nullptr);
    // Text still buffered here would otherwise come out after the child's when stdout is a pipe or
    // a file.
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        execv("/proc/self/exe", args.data());
        // Reached only when execv fails; _exit leaves the parent's exit handlers and buffers
        // alone.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal counts as failed, with code 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// The run on SQLite files, then the one on a server: VQ_DATABASE's, or a private one.
int run_both(int argc, char** argv, const std::string& flag) {
    // Copied before the variable is removed, since the children take their driver from the
    // environment they inherit.
    std::string wanted = server() ? server() : "";
    unsetenv("VQ_DATABASE");
    std::printf("==== Driver: SQLite files ====\n");
    int code = run_child(argc, argv, flag);
    std::string own;
    if (wanted.empty()) {
        own = (fs::temp_directory_path() / ("vq-bench-pg-" + std::to_string(getpid()))).string();
        std::string start = std::string(VQ_PG_SERVER) + " start '" + own + "'";
        if (std::system(start.c_str()) != 0) {
            std::fprintf(stderr, "failed: %s\n", start.c_str());
            return 1;
        }
        // A host that is a directory makes libpq connect through the Unix socket in it.
        wanted = "host=" + own + " dbname=postgres user=vq";
    }
    setenv("VQ_DATABASE", wanted.c_str(), 1);
    std::printf("\n==== Driver: PostgreSQL server (%s) ====\n", wanted.c_str());
    // The child stands first so that it runs even when the SQLite run failed. The result is 0 only
    // when both gave 0: codes 3 and 0 make 1.
    code = run_child(argc, argv, flag) || code;
    if (!own.empty()) std::system((std::string(VQ_PG_SERVER) + " stop '" + own + "'").c_str());
    return code;
}

}  // namespace

bool on_server() {
    return server() != nullptr;
}

void use_file(const std::string& path) {
    // libpq reads PGOPTIONS while connecting, so this affects only sessions opened afterwards, and
    // a later call replaces the earlier path.
    if (server()) setenv("PGOPTIONS", ("-csearch_path=" + schema_of(path)).c_str(), 1);
}

struct ServerQuery::Impl {
    // Declared before the statement, so that it is destroyed after it: members go in reverse
    // order.
    std::unique_ptr<rt::fpg::Session> session;
    std::unique_ptr<rt::fdrv::Statement> st;
};

ServerQuery::ServerQuery(const char* sql, const std::string& path, std::vector<double> params, bool parallel)
    : impl_(new Impl) {
    use_file(path);
    impl_->session = connect();
    if (parallel) command(*impl_->session, "SET max_parallel_workers_per_gather TO DEFAULT");
    impl_->st = impl_->session->prepare(sql);
    if (!impl_->st) {
        std::fprintf(stderr, "%s: %s\n", sql, rt::error_text().c_str());
        std::exit(1);
    }
    // Parameters are numbered from 1 in SQL, hence the shift from the vector's index.
    for (std::size_t i = 0; i < params.size(); ++i) impl_->st->bind_real(int(i + 1), params[i]);
}

ServerQuery::~ServerQuery() {
    delete impl_;
}

int64_t ServerQuery::count() {
    rt::fdrv::Statement& st = *impl_->st;
    // -1 tells a query that gave no row, or failed, from a true count of 0.
    int64_t n = st.step() == rt::fdrv::Step::Row ? st.value<int64_t>(0) : -1;
    st.reset();
    return n;
}

int64_t ServerQuery::rows() {
    rt::fdrv::Statement& st = *impl_->st;
    int64_t n = 0;
    while (st.step() == rt::fdrv::Step::Row) ++n;
    st.reset();
    return n;
}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    // Aggregate rows such as the mean are left out, as they would pass for further repetitions.
    // The accumulated time covers all iterations: 2 s over 1000 of them is kept as 0.002 s.
    for (const Run& r : runs)
        if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !r.error_occurred)
            seconds_[r.run_name.function_name].push_back(r.real_accumulated_time / double(r.iterations));
}

// Sorts its own copy. 3, 1, 2 give 2; 4, 1, 3, 2 give 2.5, the mean of the middle two.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The field is matched as a prefix of the line, and the kB figure after it is divided by 1024:
// 2048 kB gives 2. A field not found gives 0.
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
        // A ratio is left out when either benchmark has too few runs, as after a filter. A null
        // denominator passes, and the value printed is then the numerator's median in seconds.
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
    // The program's name comes first in rest because the benchmark library expects a full argument
    // vector.
    Options o{default_records, {}, false, {argv[0]}};
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--drivers=both")
            std::exit(run_both(argc, argv, a));
        else if (a.rfind("--records=", 0) == 0)
            o.records = std::atoi(a.c_str() + 10);
        else if (a.rfind("--dir=", 0) == 0)
            o.dir = a.substr(6);
        else
            o.rest.push_back(argv[i]);
    }
    if (o.dir.empty()) {
        std::string tmpl = (fs::temp_directory_path() / (std::string("vq-") + name + "-XXXXXX")).string();
        // mkdtemp writes the final name over the X's in place, so tmpl is the folder's path
        // afterwards.
        if (!mkdtemp(tmpl.data())) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        o.dir = tmpl;
        o.own_dir = true;
    }
    fs::create_directories(o.dir);
    // Made absolute because run changes the current folder.
    o.dir = fs::absolute(o.dir).string();
    data_dir = o.dir;
    return o;
}

void make_customers(const std::string& path, int count) {
    std::string place;
    std::unique_ptr<rt::fpg::Session> s;
    if (server()) {
        std::string schema = schema_of(path);
        s = connect();
        // to_regclass gives NULL for a missing table instead of an error. A table already there is
        // kept whatever its number of records, as an existing file is below.
        if (!first_value(*s, "SELECT to_regclass('" + schema + ".customer')::text").empty()) return;
        command(*s, "CREATE SCHEMA IF NOT EXISTS " + schema);
        if (path.rfind(data_dir, 0) == 0) made_schemas.push_back(schema);
        // Set in front of the command, the variable reaches custgen alone and leaves this
        // process's PGOPTIONS as it was.
        place = "PGOPTIONS=-csearch_path=" + schema + " ";
    } else if (fs::exists(path)) {
        return;
    }
    // Looked for beside the running executable, so the current folder does not matter.
    fs::path custgen = fs::read_symlink("/proc/self/exe").parent_path() / "custgen";
    std::string cmd = place + custgen.string() + " --count " + std::to_string(count) + " --seed 1 '" + path +
                      "' >/dev/null";
    auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", cmd.c_str());
        std::exit(1);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    long long bytes = s ? std::atoll(first_value(*s, "SELECT pg_total_relation_size('" + schema_of(path) +
                                                         ".customer')::text")
                                         .c_str())
                        : (long long)fs::file_size(path);
    std::printf("custgen --count %d: %.1f s, %s size %.1f MiB (%lld bytes)\n", count, seconds,
                s ? "table" : "file", double(bytes) / (1 << 20), bytes);
}

int run(Options& o, RatioReporter& reporter, Where where) {
    // Static because rest keeps a bare pointer into it, which outlives this call.
    static std::string repeat = "--benchmark_repetitions=" + std::to_string(repetitions);
    // A number of repetitions given by the user wins; one below `repetitions` leaves the ratios
    // out.
    bool told = std::any_of(o.rest.begin(), o.rest.end(), [](const char* a) {
        return std::string_view(a).starts_with("--benchmark_repetitions");
    });
    if (!told) o.rest.push_back(repeat.data());
    int n = int(o.rest.size());
    benchmark::Initialize(&n, o.rest.data());
    // Initialize has taken out the arguments it knows and lowered n, so whatever remains besides
    // the program's name is unknown.
    if (benchmark::ReportUnrecognizedArguments(n, o.rest.data())) return 1;
    fs::path old = fs::current_path();
    fs::current_path(o.dir);
    if (where == Where::MainContext) {
        rt::ensure_started();
        benchmark::RunSpecifiedBenchmarks(&reporter);
    } else {
        // The started procedure sets this by reference; run_until returns only once it is true, so
        // the captured locals outlive their use.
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
    // Schemas in a folder the user named stay, like its files, and the next run finds them made.
    if (!made_schemas.empty() && o.own_dir) {
        auto s = connect();
        for (const std::string& schema : made_schemas) command(*s, "DROP SCHEMA " + schema + " CASCADE");
    }
    return 0;
}

}  // namespace bench
