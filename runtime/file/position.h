// Position strings: a key's component values from a record image, then the record pointer, each
// in a fixed width, so that a position finds its record again and orders among duplicates; blanks
// clipped from its end do not matter. Internal to the runtime.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/file/file.h"

namespace rt::fpos {

std::string encode_position(const FileDef& def, const KeyDef& key, const char* image, int64_t pointer);
bool decode_position(const FileDef& def, const KeyDef& key, std::string_view position, char* image,
                     int64_t& pointer);

}  // namespace rt::fpos
