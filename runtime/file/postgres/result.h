// PostgreSQL's results as the programs see them: the code of the file services that a SQLSTATE
// stands for, with the server's own text, its SQLSTATE in it, beside. Internal to the runtime.
#pragma once

#include <string_view>

#include "runtime/core/error.h"

namespace rt::fpg {

// The error state for a failure with SQLSTATE `state` (five characters; empty when the server
// gave none, as for a lost connection) and the server's message.
ErrorState pg_failure(std::string_view state, std::string_view message);
// A SQLSTATE as the driver's code: the number of an all-digit state (23505), else its five
// characters read as a number in base 36; 0 for none. The text names the state itself.
int state_code(std::string_view state);

}  // namespace rt::fpg
