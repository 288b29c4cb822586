// The customer report of TEST for scripts: the same pages as PRINTCUSTOMERS, written straight into
// a PDF file without a window or a question.
#pragma once

#include <string>

#include "runtime/report.h"

// "PRINTCUSTOMERS$REPORT" with its fields bound to the customer record buffer.
rt::Report CustomerReport();

// All customers of the working folder, or only the tagged ones, in name order, into the PDF file.
// Returns 0, or 1 with the reason in *error: no customer to print, a data file that cannot be
// opened, a file that cannot be written.
int PrintCustomersToPdf(const std::string& file, bool tagged_only, std::string* error);
