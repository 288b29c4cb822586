// Starting the run-time: for a program, which it then runs, or on first use by a host that calls
// in without starting it (a plain C program loading a library of ours).
#pragma once

#include <functional>
#include <string>

namespace rt {

struct ProgramInfo {
    std::string name;  // shown where a box has no caption of its own; names the single instance
    std::string help;  // resource path of the program's help text (HTML)
};

// Creates the application, makes sure no other instance of the program runs for this user and
// working directory (else brings that one's frame to the front and returns 0 at once), then runs
// body on the first window thread until it returns. Returns the program's exit code.
int run_program(int argc, char** argv, const ProgramInfo& info, std::function<void()> body);

// The single-instance rule, as run_program applies it: hand the start over to an instance that
// already runs for this program, user and working directory (which brings its frame to the
// front), or become the one that answers later starts. The socket lies in a folder only the user
// can reach ($XDG_RUNTIME_DIR, else the user's own mode-0700 folder in the temporary folder), and
// neither side trusts a peer of another user; a socket left by a killed instance is replaced.
bool hand_to_running_instance();
void serve_instance();

// Makes sure the application object exists; without a display it starts headless.
void ensure_started();

const ProgramInfo& program();
void set_program(const ProgramInfo& info);

}  // namespace rt
