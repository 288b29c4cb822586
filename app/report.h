// PRINTCUSTOMERS (module TEST$test003), the customer report of TEST for scripts: the same pages as
// PRINTCUSTOMERS, written straight into a PDF file without a window or a question.
#pragma once

#include <string>

#include "runtime/report/report.h"

// "PRINTCUSTOMERS$REPORT" with its fields bound to the customer record buffer.
rt::Report CustomerReport();

// All customers of the working folder, or only the tagged ones, in name order, into the PDF file,
// which is replaced only by a whole one; with `progress` each finished page's number is told on
// standard error. Returns 0, or 1 with the reason in *error: no customer to print, a data file
// that cannot be opened, a file that cannot be written; 128 + the signal's number when a stop
// signal ended the run.
int PrintCustomersToPdf(const std::string& file, bool tagged_only, bool progress, std::string* error);
