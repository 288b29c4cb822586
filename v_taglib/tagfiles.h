// The tag library's exported data: its two tag files with their name, access mode and use
// counter, their keys and record buffers. A host that keeps a window open for long holds a tag
// file open for the window's lifetime by the use-count protocol:
//
//     if (TAGFILE::USED == 0) open TAGFILE_ with the mode TAGFILE::ACCESS (creating it if missing);
//     ++TAGFILE::USED;
//     ...
//     if (--TAGFILE::USED == 0) TAGFILE_.close();
//
// (rt::hold_file and rt::release_file in runtime/opener.h do exactly this.) The library follows
// the same protocol around each of its operations, so while a host holds the file the library
// neither opens nor closes it. The name may be changed before the first open.
// Like every file's, the record buffers are each window thread's own (runtime/file/file.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/core/values.h"
#include "runtime/file/file.h"
#include "v_taglib/v_taglib.h"

// ---- Tags by record pointer ---------------------------------------------------------------------

namespace TAGFILE {
V_TAGLIB_EXPORT extern rt::Str<50> NAME;  // "TagFile_.TPS", in the working directory
V_TAGLIB_EXPORT extern uint8_t ACCESS;    // 0x42: read/write, deny none
V_TAGLIB_EXPORT extern int32_t USED;      // holders that need the file open
}  // namespace TAGFILE

// The table TAGFILE, one row per tag.
V_TAGLIB_EXPORT extern rt::File TAGFILE_;

// After a write to a tag file, the library's own or a host's batch of them ending: when the last
// file operation failed, shows the error with the code position and returns true once the user
// goes on.
// Yields: other window threads may run.
V_TAGLIB_EXPORT bool ReportUnexpectedError(std::string_view position);

// A host whose batch or transaction around the library's pointer tags was undone says so: the count
// the library keeps of them followed writes that are gone, and is counted again when next asked.
V_TAGLIB_EXPORT void TagCountsUnknown();

// Which data file the pointer tags of a table belong to. Record pointers mean something only in
// their file: a file deleted and made anew gives its pointers to other records. A host names the
// identity of the file whose records it tags (rt::File::identity()) when it starts to use the
// tags; tags kept for another file under that table, of every user, are then cleared, and the
// tag file remembers the new owner. True when tags were cleared.
// Yields: other window threads may run.
V_TAGLIB_EXPORT bool TagsBelongTo(int16_t table, std::string_view identity);
// The identity the tag file remembers for the table; "" when never told, or for a file that had
// none.
V_TAGLIB_EXPORT std::string TagsOwner(int16_t table);

// The record buffer TF_ (TF_:RECORD), 20 bytes as stored.
#pragma pack(push, 1)
struct TF_ {
    int32_t USR;      // user id
    int16_t TBL;      // table id; 0 = no table
    int32_t PTR;      // record pointer of the tagged record in that table
    rt::Str<10> VAL;  // tag value

    static constexpr rt::Key PTRKEY{&TAGFILE_, 0};  // USR, TBL, PTR: unique
    static constexpr rt::Key VALKEY{&TAGFILE_, 1};  // USR, TBL, VAL: the order of walks
};
#pragma pack(pop)
static_assert(sizeof(struct TF_) == 20);
static_assert(offsetof(struct TF_, TBL) == 4 && offsetof(struct TF_, PTR) == 6 &&
              offsetof(struct TF_, VAL) == 10);

V_TAGLIB_EXPORT extern struct TF_ TF_;

// ---- Tags by position ---------------------------------------------------------------------------

namespace TAGFILEPOS {
V_TAGLIB_EXPORT extern rt::Str<50> NAME;  // "TagFileP.TPS"
V_TAGLIB_EXPORT extern uint8_t ACCESS;    // 0x42
V_TAGLIB_EXPORT extern int32_t USED;
}  // namespace TAGFILEPOS

// The table TAGFILEPOS.
V_TAGLIB_EXPORT extern rt::File TAGFILEPOS_;

// The record buffer TP_ (TP_:RECORD), 272 bytes.
#pragma pack(push, 1)
struct TP_ {
    int32_t USR;
    int16_t TBL;
    rt::Str<256> POS;  // position string of the tagged record
    rt::Str<10> VAL;

    static constexpr rt::Key POSKEY{&TAGFILEPOS_, 0};  // USR, TBL, POS: unique
    static constexpr rt::Key VALKEY{&TAGFILEPOS_, 1};  // USR, TBL, VAL
};
#pragma pack(pop)
static_assert(sizeof(struct TP_) == 272);
static_assert(offsetof(struct TP_, POS) == 6 && offsetof(struct TP_, VAL) == 262);

V_TAGLIB_EXPORT extern struct TP_ TP_;
