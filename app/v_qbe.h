// The search by example's dialogs (module "TEST$v_qbe"): the match type of one field, the upper
// limit of a range, and what to do with the records a search finds. Each opens over the window of
// the calling thread, waits for the user's decision and returns it. The match engines, their
// field kinds and match types are those of the library (v_qbe/v_qbe.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/values.h"
#include "v_qbe/v_qbe.h"

// The match type for a field of the given kind, offering only the types that kind allows (all of
// them for a kind outside 1 to 7), with `current` chosen to start with: the chosen code, or -1
// (qbe::CANCELLED) when the user cancels or closes the window.
int16_t ASKMATCHTYPE_(uint8_t kind, uint8_t current);

// What to do with the matches: 0 cancel, 1 edit one by one, 2 select (tag), 3 unselect (untag).
// Without tagging (0) nothing is asked and the answer is 1; `first_tag` 0 (nothing is tagged yet)
// leaves out Unselect.
uint8_t QBETASK_(int16_t tagging, int32_t first_tag);
enum : uint8_t { TASK_CANCEL = 0, TASK_EDIT = 1, TASK_SELECT = 2, TASK_UNSELECT = 3 };

// The upper limit of a range from `lower`, shown through the field's picture; an upper limit below
// the lower one starts as the lower one. Numbers and day numbers are compared as numbers, texts
// as texts, case-blind by character code, as the search compares values with them. 1 when the user confirms,
// and `upper` then holds the limit entered; 0 when the user cancels, and `upper` is left as it was. A text
// upper limit keeps the case it was typed in.
uint8_t GETUPPERLIMIT_(std::string_view lower, const rt::Var& upper, std::string_view picture);
uint8_t GETUPPERLIMIT_(double lower, double& upper, std::string_view picture);

// The character a match type's indicator shows: the Unicode glyph that its "Symbol" byte stands
// for (u'≠' for NOTEQUALS), or its letter for the date parts; 0 for IGNOREFIELD and other codes.
char16_t MATCHGLYPH_(int16_t type);
