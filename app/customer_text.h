// The customers' fields as plain text, the one form that leaves the program for other programs
// and for the saved searches: texts in UTF-8 without their trailing blanks, dates as yyyy-mm-dd
// (empty for no date), numbers as plain digits with a decimal point, check boxes and flags as
// their number.
#pragma once

#include <string>
#include <string_view>

#include "runtime/core/values.h"

// Appends field `f` of `record` to `out`.
void AppendFieldText(std::string& out, const rt::Field& f, const char* record);
std::string FieldText(const rt::Field& f, const char* record);

// Sets field `f` of `record` from its plain text; false, leaving the field as it was, when the
// text is not one the field can hold exactly (too long, a character beyond Latin-1, a date that
// does not exist, too many digits or decimals).
bool SetFieldText(const rt::Field& f, char* record, std::string_view text);

// UTF-8 as Latin-1 bytes (rt::append_utf8 goes the other way): false for a character beyond
// Latin-1 or a text that is no UTF-8.
bool Latin1From(std::string_view utf8, std::string& latin1);
// A UTF-8 text for a window, which takes Latin-1: as it is when it is not Latin-1.
std::string Latin1OrAsIs(const std::string& utf8);
