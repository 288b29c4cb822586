// ASKMATCHTYPE_, GETUPPERLIMIT_ and QBETASK_ (module TEST$v_qbe), the search by example's library
// module: the dialogs for the match type of one field, the upper limit of a range, and what to do
// with the records a search finds, each opening over the window of the calling thread and returning
// the user's decision; the record test over compiled criteria; and the start of a key walk bounded
// by a criterion. The match engines, their field kinds and match types are those of the library
// (v_qbe/v_qbe.h).
#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "app/controls.h"
#include "runtime/core/values.h"
#include "runtime/file/file.h"
#include "v_qbe/match.h"
#include "v_qbe/v_qbe.h"

// The radio of ASKMATCHTYPE_'s window that offers each match type, by its code.
inline constexpr int MatchTypeChoices[] = {
    ASKMATCHTYPE_WINDOW::LOC_MATCHTYPE_IGNOREFIELD,  ASKMATCHTYPE_WINDOW::LOC_MATCHTYPE_EQUALS,
    ASKMATCHTYPE_WINDOW::LOC_MATCHTYPE_NOTEQUALS,    ASKMATCHTYPE_WINDOW::LOC_MATCHTYPE_MORETHAN,
    ASKMATCHTYPE_WINDOW::LOC_MATCHTYPE_LESSTHAN,     ASKMATCHTYPE_WINDOW::LOC_MATCHTYPE_MOREOREQUAL,
    ASKMATCHTYPE_WINDOW::LOC_MATCHTYPE_LESSOREQUAL,  ASKMATCHTYPE_WINDOW::LOC_MATCHTYPE_INSIDERANGE,
    ASKMATCHTYPE_WINDOW::LOC_MATCHTYPE_OUTSIDERANGE, ASKMATCHTYPE_WINDOW::LOC_MATCHTYPE_BEGINSWITH,
    ASKMATCHTYPE_WINDOW::LOC_MATCHTYPE_ENDSWITH,     ASKMATCHTYPE_WINDOW::LOC_MATCHTYPE_CONTAINS,
    ASKMATCHTYPE_WINDOW::LOC_MATCHTYPE_NOTCONTAINS,  ASKMATCHTYPE_WINDOW::LOC_MATCHTYPE_EQMTH,
    ASKMATCHTYPE_WINDOW::LOC_MATCHTYPE_EQDAY,        ASKMATCHTYPE_WINDOW::LOC_MATCHTYPE_EQYEAR,
    ASKMATCHTYPE_WINDOW::LOC_MATCHTYPE_EQMTHDAY,     ASKMATCHTYPE_WINDOW::LOC_MATCHTYPE_EQYRMTH,
};
static_assert(std::size(MatchTypeChoices) == qbe::MATCHTYPES);

// The match type for a field of the given kind, offering only the types that kind allows (all of
// them for a kind outside 1 to 7), with `current` chosen to start with: the chosen code, or -1
// (qbe::CANCELLED) when the user cancels or closes the window.
// Yields: other window threads may run.
int16_t ASKMATCHTYPE_(uint8_t kind, uint8_t current);

enum : uint8_t { TASK_CANCEL = 0, TASK_EDIT = 1, TASK_SELECT = 2, TASK_UNSELECT = 3, TASK_NARROW = 4 };
// What to do with the matches: 0 cancel, 1 edit one by one, 2 select (tag), 3 unselect (untag), 4
// narrow (keep tagged only the tagged that match). Without tagging (0) nothing is asked and the
// answer is 1; `first_tag` 0 (nothing is tagged yet) leaves out Unselect and Narrow. The button of
// `preferred` is the default one, which Enter presses.
// Yields: other window threads may run.
uint8_t QBETASK_(int16_t tagging, int32_t first_tag, uint8_t preferred = TASK_CANCEL);

// The match types offered for a field of the given kind, one bit per code (bit 0 IGNOREFIELD).
uint32_t MatchTypesOffered(uint8_t kind);

// The upper limit of a range from `lower`, shown through the field's picture; an upper limit below
// the lower one starts as the lower one. Numbers and day numbers are compared as numbers, texts
// as texts, case-blind by character code, as the search compares values with them. 1 when the user confirms,
// and `upper` then holds the limit entered; 0 when the user cancels, and `upper` is left as it was. A text
// upper limit keeps the case it was typed in.
// Yields: other window threads may run.
uint8_t GETUPPERLIMIT_(std::string_view lower, const rt::Var& upper, std::string_view picture);
uint8_t GETUPPERLIMIT_(double lower, double& upper, std::string_view picture);

// The character a match type's indicator shows: the Unicode glyph that its "Symbol" byte stands
// for (u'≠' for NOTEQUALS), or its letter for the date parts; 0 for IGNOREFIELD and other codes.
char16_t MATCHGLYPH_(int16_t type);

// ---- Testing a record ----------------------------------------------------------------------------

// One criterion of a search, compiled once per search from the sample values: the field of the
// record it tests, the engine (by the field's kind) and what the engine compares with.
struct Criterion {
    int control = 0;          // the form's control that carries it
    int field = 0;            // index into the file's fields, or rt::Row::memo
    uint8_t kind = 0;         // qbe::STRING ... qbe::OPTION
    int16_t type = 0;         // the match type
    std::string text;         // a text's sample, upper-cased (STRING, OPTION, TEXT)
    std::string upper;        // the upper limit of a text range, as typed
    double number = 0;        // a number's, date's or check box's sample
    double upper_number = 0;  // the upper limit of a numeric range, or the divisor of BEGINSWITH
};

// The criteria of one search, in ascending control order.
struct Criteria {
    std::vector<Criterion> active;

    const Criterion* of(int control) const {
        for (const Criterion& c : active)
            if (c.control == control) return &c;
        return nullptr;
    }
};

// Whether a record satisfies one criterion. Row is whatever holds the record: it offers
// `std::string_view text(int field)` (Latin-1, trailing blanks may be clipped) and
// `double number(int field)`, fields numbered as in Criterion::field.
template <class Row>
bool QBEMATCHFIELD(const Criterion& c, const Row& r) {
    switch (c.kind) {
        case qbe::STRING:
        case qbe::OPTION:
            return qbe::match_string(c.type, r.text(c.field), c.text, c.upper);
        case qbe::TEXT:
            return qbe::match_text(c.type, r.text(c.field), c.text);
        default:
            return qbe::match_number(c.type, r.number(c.field), c.number, c.upper_number);
    }
}

// Whether a record satisfies every criterion but the one of `skip_control` (the key-bounding
// field, tested first on its own), stopping at the first that fails.
template <class Row>
bool QBEMATCHES(const Criteria& criteria, const Row& r, int skip_control = 0) {
    for (const Criterion& c : criteria.active)
        if (c.control != skip_control && !QBEMATCHFIELD(c, r)) return false;
    return true;
}

// The filters a file may run for a criterion before the engines see a record: they keep every
// record the criterion matches, and rule out most others. A criterion they cannot put that way
// adds none.
void AddRowFilters(const Criterion& c, std::vector<rt::RowFilter>& filters);
// The filter that ends a key walk's range for the criterion that bounds it, so that a server stops
// reading at the range's end; none where the criterion has no end on its text.
void AddKeyBound(const Criterion& c, std::vector<rt::RowFilter>& filters);

// A record in a file's record and memo buffers, as the record test reads it.
struct BufferRow {
    const rt::FileDef& def;
    const char* record;
    std::string_view memo;

    std::string_view text(int field) const {
        if (field == rt::Row::memo) return memo;
        const rt::Field& f = def.fields[std::size_t(field)];
        return {record + f.offset, f.size};
    }
    double number(int field) const {
        const rt::Field& f = def.fields[std::size_t(field)];
        return double(rt::get_scaled(rt::field_var(const_cast<char*>(record), f))) /
               double(rt::pow10(f.places));
    }
};

// Starts a walk of `key`, whose first component is the search field `control` bound to `field`,
// so that it reads only the run of records that the field's criterion of match type `type` can
// match: in key order from the field's value in the record buffer (the key's other components
// set to their lowest), or from the first key for LESSTHAN and LESSOREQUAL; EQYEAR and EQYRMTH
// first move a date to the first day of its year or month. `keyfield` becomes the control when
// the first record that fails the criterion ends the run (0 for MORETHAN and MOREOREQUAL, which
// read on to the end). 1 when a walk was started; 0, changing nothing, for a match type that no
// key order helps, and for EQUALS, INSIDERANGE and BEGINSWITH on a text while the key holds a
// value with leading blanks (these criteria left-justify the value, the key does not).
uint8_t SETQBEKEY_(rt::File& file, rt::Key key, int16_t type, uint8_t control, const rt::Var& field,
                   uint8_t& keyfield);
