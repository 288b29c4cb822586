// Long work on a window thread (a search through a big file) runs in slices, and between two of
// them the event loop and the other window threads get their turn. The program's slices last
// 50 ms of the runtime's clock. A test sets a policy of its own: slices of so many units of work,
// and a hold after each slice, in which the work waits until the test lets it go on, so that the
// test sees the work still running, at a point it chose, however fast the machine is.
#pragma once

#include <cstdint>

#include "runtime/core/clock.h"
#include "runtime/core/threads.h"

namespace rt {

struct SlicePolicy {
    ClockSpan length = std::chrono::milliseconds(50);  // on the clock, read every 1,024 units
    int64_t units = 0;                                 // above 0: a slice is this many units instead
    bool hold = false;                                 // after each slice, wait until released
};
// For every piece of long work from its next slice on. Holds in force end with the old policy.
void set_slice_policy(const SlicePolicy& policy);
const SlicePolicy& slice_policy();

// The pacing of one piece of long work, on the window thread that does it.
class Slices {
  public:
    void start();  // a slice begins
    // One unit of work done (a record read): whether the slice is over. It stays over until the
    // next start. Cheap enough to ask inside a walk's row test.
    bool due();
    bool over() const { return over_; }
    // Between two slices: the other threads and the event loop get their turn, then the work goes
    // on. Under a hold the thread waits instead, until the hold is released or an event for one
    // of its windows wakes it (then `held()` still holds, and the work looks at its events and
    // pauses again).
    // Yields: other window threads may run.
    void pause();
    bool held() const { return held_; }

  private:
    ClockTime began_{};
    int64_t units_ = 0;
    bool over_ = false;
    bool held_ = false;
};

// For tests: whether thread t waits in a hold now, and letting it go on with its next slice.
bool slice_held(ThreadId t);
void release_slice(ThreadId t);

}  // namespace rt
