// The system's dialog for the name of a file to write. Like a message box it is non-modal, and
// the calling window thread waits on it while the others run on.
#pragma once

#include <string>
#include <string_view>

namespace rt {

// The file the user chose to write (a path in the system's encoding), starting from `suggested`
// in the working folder and showing the files that `filter` names ("CSV files (*.csv)"); empty
// when the user cancels. It does not ask about a file that is there: the caller does.
// Yields: other window threads may run.
std::string ask_save_file(std::string_view title, std::string_view suggested, std::string_view filter);

}  // namespace rt
