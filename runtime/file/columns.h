// Values between record buffers and a driver's columns and parameters: texts as UTF-8 with their
// trailing blanks removed, numbers and dates as integers, decimals with places as reals. Internal
// to the runtime.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/file/driver.h"

namespace rt::fcol {

// How a column stores a field: texts as texts, decimals with places as reals, other numbers and
// dates as integers. A NULL copied arrives as its kind's zero.
enum class Stored : uint8_t { Integer, Real, Text };
Stored stored_as(const Field& f);
// Copies value `column` of a row to parameter `param`, as a column of that kind holds it.
void copy_value(const fdrv::Values& from, int column, Stored kind, fdrv::Statement& to, int param);

// Binds a field of the record buffer, or the memo, as its column stores it.
void bind_field(fdrv::Statement& st, int param, const Field& f, const char* record);
void bind_text(fdrv::Statement& st, int param, const char* p, std::size_t n);
// Binds the key's component values from a record image to ?1..?n.
void bind_key(fdrv::Statement& st, const FileDef& def, const KeyDef& key, const char* image);
// Reads value `i` into the field of the record buffer; a NULL clears it (a text to blanks).
void load_field(const fdrv::Values& v, int i, const Field& f, char* record);
void load_text(const fdrv::Values& v, int i, char* p, std::size_t n);
// A value as a number or date field takes it, scaled by 10^places; false for a NULL.
bool scaled_value(const fdrv::Values& v, int i, const Field& f, int64_t& x);
// Latin-1 text as UTF-8, in `out`.
void latin1_to_utf8(std::string_view s, std::string& out);
// A UTF-8 text as n characters of Latin-1 hold it, clipped: the stored bytes themselves when
// they are ASCII, otherwise converted into `buffer`.
std::string_view latin1_value(std::string_view utf8, std::size_t n, std::string& buffer);

}  // namespace rt::fcol
