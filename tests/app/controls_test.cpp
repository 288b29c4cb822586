// The control numbers app/controls.h gives, written from the window definitions at build time,
// against the runtime's own numbering of the same definitions: each use name's number must be the
// one the runtime gives it, and every control the runtime numbers must have one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/controls.h"
#include "app/program.h"
#include "runtime/report/report.h"
#include "runtime/testdriver.h"
#include "runtime/window/window.h"

namespace {

struct Structure {
    std::string module, name, kind;
    std::vector<const ControlNumber*> numbers;
};

std::vector<Structure> structures() {
    std::vector<Structure> out;
    for (const ControlNumber& n : ControlNumbers) {
        if (out.empty() || out.back().module != n.module || out.back().name != n.structure)
            out.push_back({n.module, n.structure, n.kind, {}});
        out.back().numbers.push_back(&n);
    }
    return out;
}

TEST(ControlsTest, EveryNumberOfAWindowIsTheOneTheRuntimeGivesItsUseName) {
    rt::test::Driver driver;
    InitModuleData();
    for (const Structure& s : structures()) {
        if (s.kind == "report") continue;
        int controls = 0;
        rt::ThreadId t = driver.start([&] {
            rt::Window window = rt::Window::load(s.module, s.name);
            window.open();  // a frame numbers its menu items as it builds the menu
            for (const ControlNumber* n : s.numbers)
                EXPECT_EQ(window.number(n->use), n->number) << s.name << " " << n->use;
            for (const rt::test::ControlView& c : rt::test::Driver::controls(window.impl()))
                if (!c.use.isEmpty()) ++controls;
        });
        EXPECT_TRUE(driver.finished(t)) << s.name;
        int named = 0;
        for (const ControlNumber* n : s.numbers) named += n->number > 0;
        EXPECT_EQ(named, controls) << s.name << ": controls the header leaves out";
    }
}

TEST(ControlsTest, EveryNumberOfAReportIsTheOneTheRuntimeGivesItsUseName) {
    for (const Structure& s : structures()) {
        if (s.kind != "report") continue;
        rt::Report report = rt::Report::load(s.module, s.name);
        for (const ControlNumber* n : s.numbers)
            EXPECT_EQ(report.number(n->use), n->number) << s.name << " " << n->use;
    }
}

}  // namespace
