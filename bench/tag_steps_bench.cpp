// The steps of the tags on a big customer file (made by custgen), each as the program runs it: the
// search's select through the customer form's own windows (criteria typed, Search Type chosen,
// Begin Search and Select pressed), Undo Tagging and Invert Tags as the Edit menu calls them, each
// on a window thread of its own. Undoing a select of about a tenth of the customers is set against
// that select, inverting the tags of every customer against selecting them all.
//
//   tag_steps_bench [--records=N] [--dir=PATH] [benchmark options]     (N defaults to 1,000,000)
//
// Runs on Qt's offscreen platform unless a display is given.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "app/controls.h"
#include "app/program.h"
#include "app/qbe_dialogs.h"
#include "app/tag_steps.h"
#include "bench/bench_support.h"
#include "runtime/testdriver.h"
#include "v_taglib/tagfiles.h"
#include "v_taglib/v_taglib.h"

namespace {

using namespace UPDATECUSTOMER_FORMWINDOW;

rt::test::Driver* driver = nullptr;

// One field's sample and the match type Search Type gives it.
struct Criterion {
    int field;
    const char* typed;
    int16_t type;
};
// Sales more than 70,900: about one customer in ten of custgen's. A state other than "ZZ": all.
constexpr Criterion TenthOfThem{CUS_SALES, "70900", qbe::MORETHAN};
constexpr Criterion AllOfThem{CUS_STATE, "zz", qbe::NOTEQUALS};

// The form in query mode with the criterion given, up to the task dialog.
rt::ThreadId AskTask(const Criterion& c) {
    rt::ThreadId form = driver->start([] {
        RequestCode = RequestQuery;
        UPDATECUSTOMER();
    });
    driver->type(form, c.field, c.typed);
    driver->widget(form, c.field)->setFocus(Qt::TabFocusReason);
    driver->settle();
    driver->click(form, QBEHELP);
    driver->click(form, MatchTypeChoices[c.type]);
    driver->click(form, ASKMATCHTYPE_WINDOW::OKBUTTON);
    driver->click(form, QBEWORK);
    return form;
}

void Finish(rt::ThreadId t) {
    driver->run_until([t] { return driver->finished(t); }, 600000);
}

void Select(rt::ThreadId form) {
    driver->click(form, QBETASK_WINDOW::SELECTBUTTON);
    Finish(form);
}

// A step of the Edit menu on a thread of its own, as the frame runs it on its own.
void Run(void (*step)()) {
    Finish(driver->start(step));
}

// No tag, and no step to undo.
void NoTags() {
    NEWTAG_(CustomerTags);
    ForgetTagSteps();
}

// What the last run tagged; then the tags go, so that no other benchmark on the same folder finds
// them.
void Count(benchmark::State& state) {
    state.counters["tagged"] = double(CNTTAG_(CustomerTags));
    NoTags();
}

void select(benchmark::State& state, const Criterion& c) {
    for (auto _ : state) {
        state.PauseTiming();
        NoTags();
        rt::ThreadId form = AskTask(c);
        state.ResumeTiming();
        Select(form);
    }
    Count(state);
}

void BM_SelectATenth(benchmark::State& state) {
    select(state, TenthOfThem);
}

// The undo of a step that is made again before each, untimed; what the step tagged is counted.
void undo(benchmark::State& state, const std::function<void()>& step) {
    int32_t tagged = 0;
    for (auto _ : state) {
        state.PauseTiming();
        NoTags();
        step();
        tagged = CNTTAG_(CustomerTags);
        state.ResumeTiming();
        Run([] { UNDOTAGGING(); });
    }
    if (CNTTAG_(CustomerTags) != 0) state.SkipWithError("tags left after the undo");
    state.counters["tagged"] = double(tagged);
}

void BM_UndoSelectATenth(benchmark::State& state) {
    undo(state, [] { Select(AskTask(TenthOfThem)); });
}

void BM_SelectAll(benchmark::State& state) {
    select(state, AllOfThem);
}

void BM_InvertAll(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        NoTags();
        state.ResumeTiming();
        Run(INVERTTAGS);
    }
    Count(state);
}

// For information: the undo of that invert, every customer's tag taken away again in one
// transaction.
void BM_UndoInvertAll(benchmark::State& state) {
    undo(state, [] { Run(INVERTTAGS); });
}

BENCHMARK(BM_SelectATenth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndoSelectATenth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InvertAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndoInvertAll)->Unit(benchmark::kMillisecond);

const std::vector<bench::Ratio> ratios = {
    {"undo of a select of a tenth of the customers / the select, time", "BM_UndoSelectATenth",
     "BM_SelectATenth", "<= 2"},
    {"invert of every customer / a select of every customer, time", "BM_InvertAll", "BM_SelectAll", "<= 3"},
    {"  the undo of that invert / the invert, time", "BM_UndoInvertAll", "BM_InvertAll", "for information"},
};

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    bench::Options options = bench::parse(argc, argv, 1000000, "tag-steps-bench");
    std::string file = options.dir + "/CUSTOMER";
    bench::make_customers(file, options.records);
    rt::test::Driver the_driver;
    driver = &the_driver;
    InitModuleData();
    CUSTOMER::NAME = file;
    bench::RatioReporter reporter(ratios);
    // The steps run on window threads of their own; the benchmarks hand them input and wait.
    return bench::run(options, reporter, bench::Where::MainContext);
}
