// Window threads: fibers on the GUI thread that take turns, one running at a time, each switching
// back to the scheduler while it waits for its next event. Services whose state must follow the
// running thread (file cursors and record buffers, read transactions) hook in here. The scheduler
// (scheduler.cpp) implements this and its own inner interface, scheduler.h. Calls anywhere in the
// runtime that may let another window thread run are marked "Yields" where they are declared.
#pragma once

#include <cstddef>
#include <functional>

namespace rt {

// 0 is the main context: the program's start-up code, a host that calls in without a window
// thread of its own, or a test body.
using ThreadId = int;

ThreadId current_thread();
bool on_window_thread();

// Starts procedure on a new window thread; it first runs when the scheduler next gets control
// (this call does not yield).
// Stacks are guard-paged and at least 1 MiB whatever is asked for.
ThreadId start(std::function<void()> procedure, std::size_t stack_size);
bool thread_alive(ThreadId t);

// Lets the event loop and the other window threads have a turn, then goes on at once: for long
// work on a window thread that must keep the program's windows live. Ends the turn as waiting
// does (on_turn_end). Does nothing in the main context.
// Yields: other window threads may run.
void yield_turn();

// Called when the code of thread `to` is about to run and the last thread that ran was `from`.
void on_thread_switch(std::function<void(ThreadId from, ThreadId to)> hook);
// Called when a thread's turn ends: it is about to wait for an event.
void on_turn_end(std::function<void()> hook);
// Called after a window thread has finished.
void on_thread_end(std::function<void(ThreadId)> hook);

}  // namespace rt
