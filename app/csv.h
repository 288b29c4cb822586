// Customers as CSV (RFC 4180) in UTF-8: a header row of the customer file's field names and the
// memo's, then one row per customer, each field as its plain text (app/customer_text.h), rows
// ended by CR LF. A field with a comma, a quote or a line break is quoted, its quotes doubled; a
// text that a spreadsheet would run as a formula (beginning with =, +, -, @, a tab or a carriage
// return) is written with a leading apostrophe inside quotes, so that it is shown as text.
#pragma once

#include <string>
#include <string_view>

#include "app/program.h"

// Appends one field; `text` for a text field, which may need neutralising as a formula.
void AppendCsvField(std::string& out, std::string_view utf8, bool text);
std::string CustomerCsvHeader();
// The customer in the record buffer and its memo.
void AppendCustomerCsvRow(std::string& out, const CustomerRecord& record, std::string_view memo);
