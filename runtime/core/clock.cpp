// The runtime's clock: the steady clock and a real sleep, or what a test put in instead.
#include "runtime/core/clock.h"

#include <thread>

namespace rt {
namespace {

ClockSource& source() {
    static ClockSource s{[] { return std::chrono::steady_clock::now(); },
                         [](ClockSpan span) { std::this_thread::sleep_for(span); }};
    return s;
}

}  // namespace

ClockTime clock_now() {
    return source().now();
}

void clock_sleep(ClockSpan span) {
    source().sleep(span);
}

ClockSource set_clock(ClockSource s) {
    ClockSource old = source();
    source() = s;
    return old;
}

}  // namespace rt
