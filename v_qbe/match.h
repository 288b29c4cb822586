// The engines' rules on read-only inputs, for callers that test values they must not change or
// cannot reach as a record's copy: an SQL function of a walk's statement, say, which gets its
// arguments from SQLite's own buffers. The C entry points of v_qbe.h answer through these, so
// both ways of testing a record give the same result. Texts are Latin-1 and compared as v_qbe.h
// says, by the upper case of runtime/core/fold.h, which also orders the files' case-blind keys.
#pragma once

#include <cstdint>
#include <string_view>

#include "v_qbe/v_qbe.h"

namespace qbe {

V_QBE_EXPORT bool match_string(int16_t type, std::string_view value, std::string_view criterion,
                               std::string_view upper);
V_QBE_EXPORT bool match_number(int16_t type, double value, double criterion, double upper);
V_QBE_EXPORT bool match_text(int16_t type, std::string_view memo, std::string_view criterion);

}  // namespace qbe
