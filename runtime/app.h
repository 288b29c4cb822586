// Running a program: one instance per user and working directory, its first window thread, and the
// event loop until that thread ends. The top of the runtime: nothing in it builds on this.
#pragma once

#include <functional>

#include "runtime/core/program.h"

namespace rt {

// Creates the application, makes sure no other instance of the program runs for this user and
// working directory (else brings that one's frame to the front and returns 0 at once), then runs
// body on the first window thread until it returns. Returns the program's exit code: 0, or 128 +
// the number of a stop signal that ended it.
int run_program(int argc, char** argv, const ProgramInfo& info, std::function<void()> body);

// Runs body on a window thread of its own until it returns, and returns its result: a run for
// scripts, without the single-instance rule and without a window of the program's. On a window
// thread a walk of a file keeps one statement stepping inside one read transaction, where the
// main context would end both after every read.
int run_on_window_thread(std::function<int()> body);

// What run_program does on SIGTERM, SIGINT and SIGHUP: the program halts, without a question,
// saying so on standard error, and its page folders go at once.
void halt_on_stop_signals();

// The single-instance rule, as run_program applies it: hand the start over to an instance that
// already runs for this program, user and working directory (which brings its frame to the
// front), or become the one that answers later starts. The socket lies in a folder only the user
// can reach ($XDG_RUNTIME_DIR, else the user's own mode-0700 folder in the temporary folder), and
// neither side trusts a peer of another user; a socket left by a killed instance is replaced.
bool hand_to_running_instance();
void serve_instance();

}  // namespace rt
