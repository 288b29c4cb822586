// The program the runtime serves, and the application object: made by the program's start, or on
// first use by a host that calls in without starting it (a plain C program loading a library of
// ours).
#pragma once

#include <string>

namespace rt {

struct ProgramInfo {
    std::string name;  // shown where a box has no caption of its own; names the single instance
    std::string help;  // resource path of the program's help text (HTML)
};

// Makes sure the application object exists; without a display it starts headless.
void ensure_started();

const ProgramInfo& program();
void set_program(const ProgramInfo& info);

}  // namespace rt
