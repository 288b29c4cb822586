// SIGTERM, SIGINT and SIGHUP as a request to stop the program: the handler only notes the signal
// and wakes the event loop through a pipe; the program then ends its own way, removing what it
// keeps in the temporary folder as on a normal end. A loop that runs without the event loop asks
// stop_signal() as it goes.
#pragma once

#include <functional>
#include <string>

namespace rt {

// From now on the three signals are caught; the first one runs on_stop(signal) from the event
// loop, once (nothing when on_stop is empty: the program only asks stop_signal()).
void catch_stop_signals(std::function<void(int)> on_stop = {});
// The first of the signals caught, 0 while none was.
int stop_signal();
// "Stopped by SIGTERM (Terminated)"
std::string stop_signal_text(int signal);

}  // namespace rt
