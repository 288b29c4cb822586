// The scheduler's inner interface, for the runtime's own services: how a thread waits and how an
// event for it wakes it. Program code uses threads.h and the window services instead.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "runtime/core/threads.h"

namespace rt::sched {

// Makes the current thread wait until someone wakes it. On a window thread this switches back to
// the scheduler; in the main context it runs the application's event loop until woken (that loop
// must not be running already). Waits are always loops over a condition: wakes may be spurious.
// Yields: other window threads may run.
void park();
// Lets thread t run again (soon, from the event loop). Waking the running thread does nothing.
void wake(ThreadId t);

// Runs the event loop from the main context until `done` holds; `done` is tested after every
// window thread's turn and at least every `poll_ms`. Returns false on timeout (timeout_ms < 0:
// none). Yields: other window threads may run.
bool run_until(const std::function<bool()>& done, int timeout_ms = -1, int poll_ms = 20);
// Runs the event loop until every window thread waits and no posted work is left.
// Yields: other window threads may run.
void settle();

// Ends the running window thread at once, unwinding its stack (used by halt).
[[noreturn]] void end_thread();
// Destroys every waiting window thread, unwinding their stacks.
void end_all_threads();

// Set once halt has been called; no window thread runs after that.
bool halted();
const std::string& halt_text();
void set_halted(std::string text);

// Turns window threads have taken so far: one more each time a thread has run until it waits.
uint64_t turn_count();

}  // namespace rt::sched
