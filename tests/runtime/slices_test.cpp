// The pace of long work: when a slice is over, by the clock as the program has it and by units of
// work as a test sets it. Holds are shown by the search run that waits in them (app tests).
#include <gtest/gtest.h>

#include "runtime/core/clock.h"
#include "runtime/core/slices.h"

namespace {

using namespace std::chrono_literals;

// A clock that moves only when told to.
rt::ClockTime now{};

class SlicesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        real = rt::set_clock({[] { return now; }, [](rt::ClockSpan s) { now += s; }});
    }
    void TearDown() override {
        rt::set_clock(real);
        rt::set_slice_policy({});
    }
    // The units done when the slice is first over, or 0 when it is not within `most` of them; the
    // clock moves `step` with each unit.
    int over_after(int most, rt::ClockSpan step) {
        rt::Slices slices;
        slices.start();
        for (int unit = 1; unit <= most; ++unit) {
            now += step;
            if (slices.due()) {
                EXPECT_TRUE(slices.over());
                EXPECT_TRUE(slices.due());  // it stays over until the next start
                return unit;
            }
        }
        return 0;
    }
    rt::ClockSource real{};
};

TEST_F(SlicesTest, TheProgramsSliceIsFiftyMillisecondsOfTheClockLookedAtEvery1024Units) {
    struct Case {
        const char* what;
        rt::ClockSpan step;
        int over_at;
    };
    const Case cases[] = {
        {"time up long before the first look", 1ms, 1024},
        {"50.2 ms at the first look", 49us, 1024},
        {"41 ms at the first look, 82 at the second", 40us, 2048},
        {"the clock standing still", 0us, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(over_after(5000, c.step), c.over_at) << c.what;
}

TEST_F(SlicesTest, ATestsSliceIsSoManyUnitsWhateverTheClockSays) {
    rt::SlicePolicy p;
    p.units = 7;
    rt::set_slice_policy(p);
    EXPECT_EQ(over_after(100, 1h), 7);
    EXPECT_EQ(over_after(100, 0ms), 7);
}

}  // namespace
