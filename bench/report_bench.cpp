// The customer report: how long a user waits for PRINTCUSTOMERS, from its window opening to its
// preview showing, with its ticks coming as the program gives them, against the report's own work
// (the same walk and pages without a window); that work against drawing the same texts with
// QPainter into a QPicture; the page files a big report leaves in the temporary folder; the
// process's peak memory while it runs on a small and on a big file (pages go to disk as they are
// finished, so the big run should need hardly more); and what opening the preview and paging it
// cost on a report of many pages against one of 2 pages, and paging on and back against a report
// of 4 pages, the fewest that page both ways (it reads only the pages it shows).
//
//   report_bench [--records=N] [--dir=PATH] [benchmark options]   (N defaults to 100,000; the
//                                                                  small file holds N / 10)
//
// The ratios and memory figures are of the medians of the repetitions. Runs on Qt's offscreen
// platform unless a display is given.
#include <benchmark/benchmark.h>

#include <QPainter>
#include <QPicture>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/controls.h"
#include "app/program.h"
#include "app/report.h"
#include "bench/bench_support.h"
#include "runtime/core/picture.h"
#include "runtime/core/scheduler.h"
#include "runtime/report/report.h"
#include "runtime/testdriver.h"

namespace {

using namespace REPORTPREVIEW_PREVIEWWINDOW;

int small_records = 0, big_records = 0;
std::string small_file, big_file, data_dir;
// Peaks of each run, by customers, in MiB: of the memory the process itself holds (its anonymous
// memory, the heap included, sampled after every tick), and of the resident set as a whole, which
// also counts the pages of the customer file that SQLite maps (the system's file cache, bounded by
// the file layer's mmap_size, not memory of the report).
struct Peaks {
    std::vector<double> resident, held;
};
std::map<int, Peaks> peaks;

void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

using Driver = rt::test::Driver;

// The page files of the report runs now in the data folder (the benchmark's temporary folder).
double page_files_mib(const std::string& dir) {
    std::uintmax_t bytes = 0;
    for (const auto& folder : std::filesystem::directory_iterator(dir))
        if (folder.path().filename().string().find("-pages-") != std::string::npos)
            for (const auto& page : std::filesystem::directory_iterator(folder.path()))
                if (page.path().extension() == ".vqp") bytes += page.file_size();
    return double(bytes) / (1 << 20);
}
std::map<int, std::vector<double>> page_mib;

// The user's wait: one whole run of PRINTCUSTOMERS, its window opened and its ticks given by the
// program, until its preview shows; the memory the process holds is sampled every 40 turns.
void wait(benchmark::State& state, const std::string& file, int customers) {
    CUSTOMER::NAME = file;
    for (auto _ : state) {
        reset_peak();
        double held = 0;
        int turns = 0;
        rt::ThreadId t = rt::start(PRINTCUSTOMERS, 25000);
        rt::sched::run_until([&] {
            if (++turns % 40 == 0) held = std::max(held, bench::status_mib("RssAnon:"));
            return Driver::title(t) == "Print Preview";
        });
        state.PauseTiming();
        peaks[customers].resident.push_back(bench::status_mib("VmHWM:"));
        peaks[customers].held.push_back(std::max(held, bench::status_mib("RssAnon:")));
        page_mib[customers].push_back(page_files_mib(data_dir));
        Driver::win(t).post(rt::EVENT_ACCEPTED, PREVIEWCLOSE);
        rt::sched::run_until([t] { return !rt::thread_alive(t); });
        state.ResumeTiming();
    }
    state.counters["customers_per_s"] =
        benchmark::Counter(customers, benchmark::Counter::kIsIterationInvariantRate);
}

// The report's own work: the same walk and pages on a window thread, in one turn, without a
// window, an event loop or the ticks; as for the wait, until the last page is written.
void work(benchmark::State& state, const std::string& file, int customers) {
    CUSTOMER::NAME = file;
    bool written = false;
    auto pages = [&written] {
        CUSTOMER.open();
        CUSTOMER.set(CUS.NAMEKEY);
        rt::Report report = CustomerReport();
        report.open();
        report.preview(PAGEQUEUE);
        for (CUSTOMER.next(); rt::error_code() == 0; CUSTOMER.next())
            report.print(PRINTCUSTOMERS_REPORT::DETAIL);
        report.end_page();
        written = true;
        rt::sched::park();  // until the pages have been timed
        report.close();
        PAGEQUEUE.free();
        CUSTOMER.close();
    };
    for (auto _ : state) {
        written = false;
        rt::ThreadId t = rt::start(pages, 0);
        rt::sched::run_until([&] { return written; });
        state.PauseTiming();
        rt::sched::wake(t);
        rt::sched::run_until([t] { return !rt::thread_alive(t); });
        state.ResumeTiming();
    }
    state.counters["customers_per_s"] =
        benchmark::Counter(customers, benchmark::Counter::kIsIterationInvariantRate);
}

// The same texts drawn with QPainter into a QPicture, ten customers to a page as the report has
// them, at their places of the report's definition and in its fonts: the texts are read and put
// through their pictures beforehand.
struct Placed {
    const char* field;  // nullptr: the check box's text
    const char* picture;
    QRect at;
    int flags;
};
const Placed detail[] = {
    {"LNAME", "s20", {400, 100, 0, 154}, Qt::AlignLeft},
    {"FNAME", "s15", {2000, 100, 0, 154}, Qt::AlignLeft},
    {"PHONE", "p(###)###-####pb", {4300, 100, 1100, 200}, Qt::AlignLeft},
    {"CITY", "s20", {400, 300, 0, 154}, Qt::AlignLeft},
    {"STATE", "s2", {2000, 300, 0, 154}, Qt::AlignLeft},
    {"ZIP", "s10", {2300, 300, 0, 154}, Qt::AlignLeft},
    {"SEX", "s6", {3700, 300, 600, 200}, Qt::AlignLeft},
    {nullptr, nullptr, {4870, 400, 530, 300}, Qt::AlignVCenter},
    {"BIRTHDAY", "D9b", {3700, 500, 600, 200}, Qt::AlignLeft},
    {"SALES", "n$14.2b", {3200, 100, 1062, 200}, Qt::AlignRight},
};

void draw_qpicture(benchmark::State& state, const std::string& file, int customers) {
    std::vector<std::array<QString, std::size(detail)>> texts;
    CUSTOMER::NAME = file;
    CUSTOMER.open();
    CUSTOMER.set(CUS.NAMEKEY);
    for (CUSTOMER.next(); rt::error_code() == 0 && int(texts.size()) < customers; CUSTOMER.next()) {
        auto& row = texts.emplace_back();
        for (std::size_t i = 0; i < std::size(detail); ++i) {
            if (!detail[i].field) {
                row[i] = "Retired";
                continue;
            }
            std::string shown =
                rt::Picture::parse(detail[i].picture)->format(CUSTOMER.field(detail[i].field));
            row[i] = QString::fromLatin1(shown).trimmed();
        }
    }
    CUSTOMER.close();
    QFont font({"Arial", "Liberation Sans", "DejaVu Sans"});
    font.setPixelSize(139);
    QFont title = font;
    title.setPixelSize(194);
    title.setBold(true);
    QPen pen(Qt::black), stroke(Qt::black, 10, Qt::SolidLine, Qt::FlatCap);
    for (auto _ : state) {
        for (std::size_t first = 0; first < texts.size(); first += 10) {
            QPicture page;
            QPainter p(&page);
            p.setRenderHint(QPainter::TextAntialiasing);
            p.fillRect(QRect(0, 0, 8500, 11000), Qt::white);
            p.setFont(title);
            p.setPen(pen);
            p.drawText(QRect(3400, 450, 0, 216), Qt::AlignLeft | Qt::TextDontClip, "Customers");
            p.setPen(stroke);
            p.drawLine(1200, 850, 6700, 850);
            for (std::size_t c = first; c < std::min(texts.size(), first + 10); ++c) {
                int y = 1000 + int(c - first) * 892;
                p.setFont(font);
                p.setPen(pen);
                for (std::size_t i = 0; i < std::size(detail); ++i)
                    p.drawText(detail[i].at.translated(1000, y), detail[i].flags | Qt::TextDontClip,
                               texts[c][i]);
                p.setPen(stroke);
                p.drawRect(5700, y + 495, 110, 110);
                p.drawLine(1200, y + 800, 6700, y + 800);
            }
            p.end();
            benchmark::DoNotOptimize(page.size());
        }
    }
    state.counters["customers_per_s"] =
        benchmark::Counter(double(texts.size()), benchmark::Counter::kIsIterationInvariantRate);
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

void BM_Wait_Small(benchmark::State& s) {
    wait(s, small_file, small_records);
}
void BM_Wait_Big(benchmark::State& s) {
    wait(s, big_file, big_records);
}
void BM_Work_Small(benchmark::State& s) {
    work(s, small_file, small_records);
}
void BM_Work_Big(benchmark::State& s) {
    work(s, big_file, big_records);
}
void BM_QPicture_Small(benchmark::State& s) {
    draw_qpicture(s, small_file, small_records);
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

BENCHMARK(BM_Wait_Small)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Wait_Big)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Work_Small)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Work_Big)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_QPicture_Small)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PreviewOpen_TwoPages)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreviewOpen_AllPages)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreviewPage_FourPages)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreviewPage_AllPages)->Unit(benchmark::kMicrosecond);

const std::vector<bench::Ratio> ratios = {
    {"the user's wait for the big report / the report's own work", "BM_Wait_Big", "BM_Work_Big", "<= 1.3"},
    {"the user's wait for the small report / the report's own work", "BM_Wait_Small", "BM_Work_Small",
     "for information"},
    {"the report's own work / the same texts into a QPicture, small file", "BM_Work_Small",
     "BM_QPicture_Small", "<= 2"},
    {"the report's own work, seconds per big file", "BM_Work_Big", nullptr, "for information"},
    {"the user's wait, seconds per big file", "BM_Wait_Big", nullptr, "for information"},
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
    data_dir = options.dir;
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
    std::printf("\nPage files of a report (median; wanted for the big one: <= 100 MiB):\n");
    for (int customers : {small_records, big_records})
        std::printf("  %d customers: %.1f MiB\n", customers, bench::median(page_mib[customers]));
    return code;
}
