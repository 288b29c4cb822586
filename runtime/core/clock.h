// The time the runtime's waits read and sleep on: the steady clock, unless a test puts a clock of
// its own in, for example one that moves only when a wait sleeps on it, so that how long a wait
// lasted is exact and costs no real time.
#pragma once

#include <chrono>

namespace rt {

using ClockTime = std::chrono::steady_clock::time_point;
using ClockSpan = std::chrono::steady_clock::duration;

ClockTime clock_now();
void clock_sleep(ClockSpan span);

struct ClockSource {
    ClockTime (*now)();
    void (*sleep)(ClockSpan);
};
// Puts `source` in for every later wait and returns the one it replaces.
ClockSource set_clock(ClockSource source);

}  // namespace rt
