// The customer report: how many customers a second PRINTCUSTOMERS turns into pages when its ticks
// come as fast as it takes them (the timer's wait taken out), the process's peak memory while it
// runs on a small and on a big file (pages go to disk as they are finished, so the big run should
// need hardly more), and what opening the preview and paging it cost on a report of many pages
// against one of 2 pages, and paging on and back against a report of 4 pages, the fewest that
// page both ways (it reads only the pages it shows).
//
//   report_bench [--records=N] [--dir=PATH] [benchmark options]   (N defaults to 100,000; the
//                                                                  small file holds N / 10)
//
// The ratios and memory figures are of the medians of the repetitions. Runs on Qt's offscreen
// platform unless a display is given.
#include <benchmark/benchmark.h>

#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/controls.h"
#include "app/program.h"
#include "app/report.h"
#include "bench/bench_support.h"
#include "runtime/core/scheduler.h"
#include "runtime/testdriver.h"

namespace {

using namespace REPORTPREVIEW_PREVIEWWINDOW;

int small_records = 0, big_records = 0;
std::string small_file, big_file;
// Peaks of each run, by customers, in MiB: of the memory the process itself holds (its anonymous
// memory, the heap included, sampled after every tick), and of the resident set as a whole, which
// also counts the pages of the customer file that SQLite maps (the system's file cache, bounded by
// the file layer's mmap_size, not memory of the report).
struct Peaks {
    std::vector<double> resident, held;
};
std::map<int, Peaks> peaks;

double status_mib(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::strlen(field))) / 1024;
    return 0;
}
void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

using Driver = rt::test::Driver;

// One whole run of PRINTCUSTOMERS, its ticks given one after the other, up to its preview.
void generate(benchmark::State& state, const std::string& file, int customers) {
    CUSTOMER::NAME = file;
    for (auto _ : state) {
        reset_peak();
        double held = 0;
        rt::ThreadId t = rt::start(PRINTCUSTOMERS, 25000);
        rt::sched::run_until([t] { return Driver::hold_timer(Driver::window(t)); });
        rt::sched::settle();
        while (Driver::title(t) == "Generating Report") {
            Driver::win(t).post(rt::EVENT_TIMER);
            rt::sched::settle();
            held = std::max(held, status_mib("RssAnon:"));
        }
        state.PauseTiming();
        peaks[customers].resident.push_back(status_mib("VmHWM:"));
        peaks[customers].held.push_back(held);
        Driver::win(t).post(rt::EVENT_ACCEPTED, PREVIEWCLOSE);
        rt::sched::run_until([t] { return !rt::thread_alive(t); });
        state.ResumeTiming();
    }
    state.counters["customers_per_s"] =
        benchmark::Counter(customers, benchmark::Counter::kIsIterationInvariantRate);
}

// A window thread that holds the pages of the first `customers` of a file in its own page queue
// and opens the preview on them each time it is told to.
struct PreviewThread {
    rt::ThreadId thread = 0;
    bool go = false, stop = false;
    int pages = 0;

    PreviewThread(const std::string& file, int customers) {
        thread = rt::start(
            [this, file, customers] {
                MakePages(file, customers);
                while (!stop) {
                    while (!go && !stop) rt::sched::park();
                    if (stop) break;
                    go = false;
                    REPORTPREVIEW();
                }
                PAGEQUEUE.free();
            },
            0);
        rt::sched::settle();
    }
    ~PreviewThread() {
        stop = true;
        rt::sched::wake(thread);
        rt::sched::run_until([this] { return !rt::thread_alive(thread); });
    }
    void MakePages(const std::string& file, int customers) {
        CUSTOMER::NAME = file;
        CUSTOMER.open();
        CUSTOMER.set(CUS.NAMEKEY);
        rt::Report report = CustomerReport();
        report.open();
        report.preview(PAGEQUEUE);
        for (int i = 0; i < customers; ++i) {
            CUSTOMER.next();
            if (rt::error_code() != 0) break;
            report.print(PRINTCUSTOMERS_REPORT::DETAIL);
        }
        report.end_page();
        pages = PAGEQUEUE.count();
        report.close();
        CUSTOMER.close();
    }
    rt::Window::Impl* Open() {
        go = true;
        rt::sched::wake(thread);
        rt::sched::settle();
        rt::Window::Impl* w = Driver::window(thread);
        Driver::client(w)->repaint();
        return w;
    }
    void Press(rt::Window::Impl* w, int button) {
        Driver::win(thread).post(rt::EVENT_ACCEPTED, button);
        rt::sched::settle();
        if (QWidget* client = Driver::client(w)) client->repaint();  // Close has taken the window away
    }
};

// Opening the preview: its first two pages read and drawn, then closed.
void open_preview(benchmark::State& state, int customers) {
    PreviewThread p(small_file, customers);
    for (auto _ : state) p.Press(p.Open(), PREVIEWCLOSE);
    state.counters["pages"] = p.pages;
}

// Paging in an open preview: on to the next two pages and back, each drawn.
void page_preview(benchmark::State& state, int customers) {
    PreviewThread p(small_file, customers);
    rt::Window::Impl* w = p.Open();
    for (auto _ : state) {
        p.Press(w, PREVIEWNEXTPAGE);
        p.Press(w, PREVIEWPREVIOUSPAGE);
    }
    p.Press(w, PREVIEWCLOSE);
    state.counters["pages"] = p.pages;
}

void BM_Generate_Small(benchmark::State& s) {
    generate(s, small_file, small_records);
}
void BM_Generate_Big(benchmark::State& s) {
    generate(s, big_file, big_records);
}
void BM_PreviewOpen_TwoPages(benchmark::State& s) {
    open_preview(s, 20);
}
void BM_PreviewOpen_AllPages(benchmark::State& s) {
    open_preview(s, small_records);
}
void BM_PreviewPage_FourPages(benchmark::State& s) {
    page_preview(s, 40);
}
void BM_PreviewPage_AllPages(benchmark::State& s) {
    page_preview(s, small_records);
}

BENCHMARK(BM_Generate_Small)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Generate_Big)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PreviewOpen_TwoPages)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreviewOpen_AllPages)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreviewPage_FourPages)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreviewPage_AllPages)->Unit(benchmark::kMicrosecond);

const std::vector<bench::Ratio> ratios = {
    {"generating the report, seconds per small file", "BM_Generate_Small", nullptr, "for information"},
    {"generating the report, seconds per big file", "BM_Generate_Big", nullptr, "for information"},
    {"preview open, cost on all pages / on 2 pages", "BM_PreviewOpen_AllPages", "BM_PreviewOpen_TwoPages",
     "<= 1.5"},
    {"preview page on and back, cost on all pages / on 4 pages", "BM_PreviewPage_AllPages",
     "BM_PreviewPage_FourPages", "<= 1.5"},
};

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    bench::Options options = bench::parse(argc, argv, 100000, "report-bench");
    big_records = options.records;
    small_records = std::max(1, options.records / 10);
    big_file = options.dir + "/CUSTOMER";
    small_file = options.dir + "/CUSTOMER-" + std::to_string(small_records);
    bench::make_customers(big_file, big_records);
    bench::make_customers(small_file, small_records);
    setenv("TMPDIR", options.dir.c_str(), 1);  // the page folders
    InitModuleData();
    bench::RatioReporter reporter(ratios);
    int code = bench::run(options, reporter, bench::Where::MainContext);
    std::printf("\nPeak memory while generating (median; wanted: big / small <= 1.2):\n");
    for (auto [what, of] : {std::pair{"held by the process (RssAnon)", &Peaks::held},
                            std::pair{"resident with the mapped file (VmHWM)", &Peaks::resident}}) {
        double small = bench::median(peaks[small_records].*of), big = bench::median(peaks[big_records].*of);
        std::printf("  %-40s %d customers: %.1f MiB, %d: %.1f MiB, ratio %.3f\n", what, small_records, small,
                    big_records, big, small > 0 ? big / small : 0);
    }
    return code;
}
