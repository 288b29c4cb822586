/* The tag library: marks that a user has put on records of any table of a host program, kept in
 * two small indexed files in the working directory. The pointer family (USRTAG_ ... PRVTAG_)
 * names a record by its 32-bit record pointer and keeps its tags in "TagFile_.TPS"; the position
 * family (NEWTAGPOS_ ... PRVTAGPOS_) names it by a position string of up to 256 characters and
 * keeps its tags in "TagFileP.TPS". The two families are independent of each other.
 *
 * A tag belongs to a user, a table and a record, and carries a value of up to 10 characters.
 *
 * Users: USRTAG_ names the caller's variable that holds the user id; every later operation of
 * both families reads it at the moment it runs. Operations before USRTAG_ act for user id 0.
 *
 * Strings are a pointer and a length (Latin-1, not terminated; a null pointer is the empty
 * string). A value is cut to 10 characters and a position to 256, shorter ones are blank-filled,
 * so trailing blanks never make two tags differ; letter case does.
 *
 * Table 0 stands for no table: GETTAG_ and CNTTAG_ answer 0 for it and NEWTAG_ does nothing,
 * while SETTAG_, CLRTAG_, RVSTAG_ and the walks treat it like any other table.
 *
 * Walks: FSTTAG_ and then NXTTAG_ until it returns 0, or LSTTAG_ and then PRVTAG_, visit the tags
 * of (user, table) in value order, equal values in the order they were tagged. A tag of pointer
 * 0 is stored like any other, but a walk cannot tell it from the end. The position twins write
 * the 256 characters of the stored position into `out` (when it is not null) and return 256,
 * or return 0 at the end, so that a tag of a blank position is still told from the end. Untagging the record
 * a walk has just returned (CLRTAG_ between NXTTAG_ calls) leaves every remaining tag within its reach. Each
 * window thread of the host has its own walk position and record buffer: a walk started on one window thread
 * continues on that thread.
 *
 * Files: every operation holds the tag file open while it runs; a host that holds it (through
 * the use counter, see tagfiles.h) spares it an open and a close per call. A walk start that
 * finds nobody holding the file takes a hold that it never gives back, so the file stays open.
 * A missing file is created; a file that cannot be opened shows a message and ends the program.
 * A write that fails is reported as "Unexpected Error #..." with the place in the library, and
 * the operation goes on.
 *
 * Status windows: NEWTAG_ and CNTTAG_ (and their twins) may show a small "Please wait..."
 * window with the busy cursor. Clearing the tags of a table that shares the file with other tags
 * deletes them a few at a time from the window's timer and can be cancelled; meanwhile the
 * host's other windows run and must not use that tag file until the call returns. Call these on
 * a window thread, or from a host whose own event loop is not running (a plain C program: the
 * run-time starts itself on first use, without a window system where there is no display).
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#define V_TAGLIB_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

V_TAGLIB_EXPORT void USRTAG_(int32_t* user);

/* Every other call may show a message box: when it has to open a tag file and cannot, or when a
 * write fails. NEWTAG_ and NEWTAGPOS_ also wait on their status window while they clear. */
// Yields: other window threads may run.
V_TAGLIB_EXPORT void NEWTAG_(int16_t table);
V_TAGLIB_EXPORT int32_t CNTTAG_(int16_t table);
V_TAGLIB_EXPORT uint8_t GETTAG_(int16_t table, int32_t pointer);
V_TAGLIB_EXPORT void SETTAG_(int16_t table, int32_t pointer, const char* value, size_t value_len);
V_TAGLIB_EXPORT void CLRTAG_(int16_t table, int32_t pointer);
V_TAGLIB_EXPORT void RVSTAG_(int16_t table, int32_t pointer, const char* value, size_t value_len);
V_TAGLIB_EXPORT int32_t FSTTAG_(int16_t table);
V_TAGLIB_EXPORT int32_t NXTTAG_(int16_t table);
V_TAGLIB_EXPORT int32_t LSTTAG_(int16_t table);
V_TAGLIB_EXPORT int32_t PRVTAG_(int16_t table);

// Yields: other window threads may run.
V_TAGLIB_EXPORT void NEWTAGPOS_(int16_t table);
V_TAGLIB_EXPORT int32_t CNTTAGPOS_(int16_t table);
V_TAGLIB_EXPORT uint8_t GETTAGPOS_(int16_t table, const char* pos, size_t pos_len);
V_TAGLIB_EXPORT void SETTAGPOS_(int16_t table, const char* pos, size_t pos_len, const char* value,
                                size_t value_len);
V_TAGLIB_EXPORT void CLRTAGPOS_(int16_t table, const char* pos, size_t pos_len);
V_TAGLIB_EXPORT void RVSTAGPOS_(int16_t table, const char* pos, size_t pos_len, const char* value,
                                size_t value_len);
V_TAGLIB_EXPORT size_t FSTTAGPOS_(int16_t table, char out[256]);
V_TAGLIB_EXPORT size_t NXTTAGPOS_(int16_t table, char out[256]);
V_TAGLIB_EXPORT size_t LSTTAGPOS_(int16_t table, char out[256]);
V_TAGLIB_EXPORT size_t PRVTAGPOS_(int16_t table, char out[256]);

#ifdef __cplusplus
}
#endif
