// EXPORTCUSTOMERS (module TEST$test006): the customers written into a CSV file (app/csv.h) for
// other programs, all of them or only the tagged ones, in the order they were added. The file is
// written under a temporary name beside the target and takes its name only when whole, so a
// cancelled or failed export leaves no partial file and an old file as it was. Export reads the
// customer file only.
#pragma once

#include <string>

// The File menu's export: asks whether to export only the tagged customers when any are, asks
// for the file with the system's save dialog, and writes it in slices under a progress window
// whose Cancel stops it.
// Yields: other window threads may run.
void EXPORTCUSTOMERS();

// The same for scripts, without a window or a question: 0, or 1 with the reason in *error (a data
// file that cannot be opened, a file that cannot be written, no tagged customer, tags of another
// customer file); 128 + the signal's number when a stop signal ended it.
int ExportCustomersToCsv(const std::string& file, bool tagged_only, std::string* error);
