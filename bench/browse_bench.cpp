// The customer browse on a file of 1,000 customers and on a big one (made by custgen): what a page
// down, a scroll to the bottom, a typed-letter locate and the space bar's tagging cost, each event
// handled by the browse procedure itself on its own window thread, and what the browse holds in
// memory. Every list event reads about one page, and a tagging writes one tag and one row's mark,
// so the big file should cost at most a few times the small one.
//
//   browse_bench [--records=N] [--dir=PATH] [--drivers=both] [benchmark options]
//
// N defaults to 1,000,000. The files are SQLite files, or on the server VQ_DATABASE names;
// --drivers=both runs on each (bench_support.h).
// Runs on Qt's offscreen platform unless a display is given.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QTableView>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/controls.h"
#include "app/program.h"
#include "bench/bench_support.h"
#include "runtime/core/scheduler.h"
#include "runtime/testdriver.h"
#include "runtime/window/listbox.h"
#include "v_taglib/v_taglib.h"

namespace {

constexpr int small_records = 1000;
using BROWSECUSTOMERS_BROWSEWINDOW::LIST;

std::string small_file, big_file;

struct Memory {
    int rows = 0;        // rows the browse holds
    long long heap = 0;  // heap in use once its first page shows, beyond what was in use before
};
Memory small_memory, big_memory;

// A browse of one file, open on a window thread of its own for the length of one benchmark.
struct OpenBrowse {
    rt::ThreadId thread;

    explicit OpenBrowse(const std::string& file, Memory* memory) {
        CUSTOMER::NAME = file;
        bench::use_file(file);
        long long before = (long long)mallinfo2().uordblks;
        thread = rt::start([] { BROWSECUSTOMERS(); }, 25000);
        rt::sched::settle();
        if (memory) {
            memory->rows = rt::test::Driver::list(thread, LIST)->queue()->count();
            memory->heap = (long long)mallinfo2().uordblks - before;
        }
    }
    ~OpenBrowse() {
        window().post(rt::EVENT_CLOSEWINDOW);
        rt::sched::run_until([this] { return !rt::thread_alive(thread); });
    }
    rt::Window& window() const { return rt::test::Driver::win(thread); }
    int thumb() const { return int(window().prop_int(LIST, rt::PROP_VSCROLLPOS)); }

    // Waits for the browse to take its turn with what was handed to it.
    void handled(uint64_t turns_before) const {
        rt::sched::run_until([turns_before] { return rt::sched::turn_count() > turns_before; });
    }
    void list_event(int event) const {
        uint64_t turns = rt::sched::turn_count();
        window().post(event, LIST);
        handled(turns);
    }
    // A letter typed on the list, through the same path as a person's key.
    void type(char letter) const {
        uint64_t turns = rt::sched::turn_count();
        QTest::keyClick(rt::test::Driver::list(thread, LIST)->view(), letter);
        handled(turns);
    }
};

void page_down(benchmark::State& state, const std::string& file, Memory* memory) {
    OpenBrowse browse(file, memory);
    for (auto _ : state) {
        browse.list_event(rt::EVENT_PAGEDOWN);
        if (browse.thumb() == 100) {  // the end of the file: start over, untimed
            state.PauseTiming();
            browse.list_event(rt::EVENT_SCROLLTOP);
            state.ResumeTiming();
        }
    }
}

void scroll_to_bottom(benchmark::State& state, const std::string& file) {
    OpenBrowse browse(file, nullptr);
    for (auto _ : state) browse.list_event(rt::EVENT_SCROLLBOTTOM);
}

void locate(benchmark::State& state, const std::string& file) {
    OpenBrowse browse(file, nullptr);
    static const char letters[] = "mcbhwgsrpadktlj";
    std::size_t i = 0;
    for (auto _ : state) browse.type(letters[i++ % (sizeof letters - 1)]);
}

// The space bar tags or untags the highlighted customer and moves on; the tags go again afterwards,
// so that the next browse finds none of another file's.
void space(benchmark::State& state, const std::string& file) {
    OpenBrowse browse(file, nullptr);
    for (auto _ : state) browse.type(' ');
    NEWTAG_(1);
}

void BM_PageDown_Small(benchmark::State& s) {
    page_down(s, small_file, &small_memory);
}
void BM_PageDown_Big(benchmark::State& s) {
    page_down(s, big_file, &big_memory);
}
void BM_ScrollToBottom_Small(benchmark::State& s) {
    scroll_to_bottom(s, small_file);
}
void BM_ScrollToBottom_Big(benchmark::State& s) {
    scroll_to_bottom(s, big_file);
}
void BM_Locate_Small(benchmark::State& s) {
    locate(s, small_file);
}
void BM_Locate_Big(benchmark::State& s) {
    locate(s, big_file);
}

void BM_Space_Small(benchmark::State& s) {
    space(s, small_file);
}
void BM_Space_Big(benchmark::State& s) {
    space(s, big_file);
}

BENCHMARK(BM_PageDown_Small)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageDown_Big)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScrollToBottom_Small)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScrollToBottom_Big)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Locate_Small)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Locate_Big)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Space_Small)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Space_Big)->Unit(benchmark::kMicrosecond);

const std::vector<bench::Ratio> ratios = {
    {"page down, cost on the big file / on 1,000", "BM_PageDown_Big", "BM_PageDown_Small", "<= 3"},
    {"scroll to the bottom, cost on the big file / on 1,000", "BM_ScrollToBottom_Big",
     "BM_ScrollToBottom_Small", "<= 3"},
    {"typed-letter locate, cost on the big file / on 1,000", "BM_Locate_Big", "BM_Locate_Small", "<= 3"},
    {"space bar tagging, cost on the big file / on 1,000", "BM_Space_Big", "BM_Space_Small", "<= 2"},
};

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    bench::Options options = bench::parse(argc, argv, 1000000, "browse-bench");
    big_file = options.dir + "/CUSTOMER";
    small_file = options.dir + "/CUSTOMER-" + std::to_string(small_records);
    bench::make_customers(big_file, options.records);
    bench::make_customers(small_file, small_records);
    InitModuleData();
    CUSTOMER::NAME = big_file;
    bench::RatioReporter reporter(ratios);
    // The benchmarks hand events to the browse's own window thread and wait for it in between.
    int code = bench::run(options, reporter, bench::Where::MainContext);
    std::printf("\nMemory of one browse, once its first page shows:\n");
    std::printf("  rows held on 1,000 customers: %d, on %d: %d\n", small_memory.rows, options.records,
                big_memory.rows);
    std::printf("  heap in use beyond what was in use before: %.1f KiB on 1,000, %.1f KiB on %d\n",
                double(small_memory.heap) / 1024, double(big_memory.heap) / 1024, options.records);
    return code;
}
