/* The match engines of the search by example: whether one field of a record satisfies one
 * criterion, by the same rules for every program that links the library. No windows, no files,
 * no state between calls: every engine answers from its arguments alone, so it may be called from
 * any thread and from inside an SQLite step.
 *
 * Texts are single-byte Latin-1, a pointer and a length, blank-padded and not terminated; a null
 * pointer with length 0 is the empty text. Trailing blanks never make two texts differ, so a
 * field may be passed with its padding or without it. The value's upper case (Latin-1 letters
 * fold, accented ones too) is compared by character code with the criterion exactly as the caller
 * gives it: a caller that wants a case-blind match passes the criterion in upper case, as a search
 * does with what the user typed; MATCHSTRING_(QBE_EQUALS, "smith", 5, "smith", 5, NULL, 0) is 0.
 * A range's upper limit is upper-cased as the value is, so a limit typed in small letters bounds
 * the range as it reads.
 *
 * MATCHSTRING_ upper-cases `value` in place for CONTAINS and NOTCONTAINS: pass a work copy of the
 * record's field, never the field itself. MATCHTEXT_ leaves the memo as it is. No engine writes
 * the criterion or the upper limit.
 *
 * Numbers and dates reach MATCHNUMBER_ as reals; dates are day numbers (Julian Day Numbers,
 * 1 January 2000 is 2451545, 0 no date, whose month, day and year count as 0). For BEGINSWITH the
 * upper value is the divisor of the sample's trailing zeros (10 to the power of their number; 0
 * or less counts as 1); `upper` is read only by INSIDERANGE, OUTSIDERANGE and BEGINSWITH and may
 * be null otherwise.
 *
 * A match type that an engine does not use (IGNOREFIELD, a code outside 0 to 17, a date part on
 * a text) matches every value, so that an unusable criterion never excludes a record. A blank
 * criterion is a criterion like any other: EQUALS finds the blank values, BEGINSWITH and CONTAINS
 * find every value, NOTCONTAINS none.
 *
 * Each engine returns 1 when the value matches and 0 when it does not.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#define V_QBE_EXPORT __attribute__((visibility("default")))

/* The constants are qbe::EQUALS, qbe::STRING ... in C++ and QBE_EQUALS, QBE_STRING ... in C. */
#ifdef __cplusplus
#define V_QBE_NAME(n) n
namespace qbe {
#else
#define V_QBE_NAME(n) QBE_##n
#endif

/* Field kinds: which engine tests a field and which match types it may carry. */
enum {
    V_QBE_NAME(NOFIELD) = 0, /* not a search field */
    V_QBE_NAME(STRING) = 1,  /* a text entry: MATCHSTRING_, types 0 to 12 */
    V_QBE_NAME(NUMBER) = 2,  /* a number: MATCHNUMBER_, types 0 to 8 */
    V_QBE_NAME(PICTURE) = 3, /* a number shown through a picture: MATCHNUMBER_, types 0 to 10 */
    V_QBE_NAME(DATE) = 4,    /* a day number: MATCHNUMBER_, types 0 to 8 and 13 to 17 */
    V_QBE_NAME(TEXT) = 5,    /* a memo: MATCHTEXT_, types 0, 1, 2, 9 to 12 */
    V_QBE_NAME(CHECK) = 6,   /* a check box, 0 or 1: MATCHNUMBER_, types 0 to 2 */
    V_QBE_NAME(OPTION) = 7   /* the chosen radio's text: MATCHSTRING_, types 0 to 2 */
};

/* Match types. CANCELLED is only ever a dialog's answer, never a field's type. */
enum {
    V_QBE_NAME(CANCELLED) = -1,
    V_QBE_NAME(IGNOREFIELD) = 0,
    V_QBE_NAME(EQUALS) = 1,
    V_QBE_NAME(NOTEQUALS) = 2,
    V_QBE_NAME(MORETHAN) = 3,
    V_QBE_NAME(LESSTHAN) = 4,
    V_QBE_NAME(MOREOREQUAL) = 5,
    V_QBE_NAME(LESSOREQUAL) = 6,
    V_QBE_NAME(INSIDERANGE) = 7,  /* lower <= value <= upper; on texts the bounds are prefixes */
    V_QBE_NAME(OUTSIDERANGE) = 8, /* value < lower or value > upper */
    V_QBE_NAME(BEGINSWITH) = 9,
    V_QBE_NAME(ENDSWITH) = 10,
    V_QBE_NAME(CONTAINS) = 11,
    V_QBE_NAME(NOTCONTAINS) = 12,
    V_QBE_NAME(EQMTH) = 13,    /* same month of any year */
    V_QBE_NAME(EQDAY) = 14,    /* same day of any month */
    V_QBE_NAME(EQYEAR) = 15,   /* same year */
    V_QBE_NAME(EQMTHDAY) = 16, /* same month and day */
    V_QBE_NAME(EQYRMTH) = 17,  /* same year and month */
    V_QBE_NAME(MATCHTYPES) = 18
};

#ifdef __cplusplus
}  // namespace qbe
extern "C" {
#endif
#undef V_QBE_NAME

V_QBE_EXPORT uint8_t MATCHSTRING_(int16_t type, char* value, size_t value_len, const char* criterion,
                                  size_t criterion_len, const char* upper, size_t upper_len);
V_QBE_EXPORT uint8_t MATCHNUMBER_(int16_t type, const double* value, const double* criterion,
                                  const double* upper);
V_QBE_EXPORT uint8_t MATCHTEXT_(int16_t type, const char* memo, size_t memo_len, const char* criterion,
                                size_t criterion_len);

/* The indicator of a match type, as a byte of the "Symbol" font for codes 1 to 12 (= is 0x3D,
 * not-equal 0xB9, > 0x3E, < 0x3C, >= 0xB3, <= 0xA3, double arrow 0xAB, lozenge 0xE0, right arrow
 * 0xAE, left arrow 0xAC, logical and 0xD9, logical or 0xDA) and a plain letter for the date parts
 * 13 to 17 (m d y M Y); 0, the empty text, for IGNOREFIELD and any other code. */
V_QBE_EXPORT uint8_t MATCHSYMBOL_(int16_t type);

#ifdef __cplusplus
}
#endif
