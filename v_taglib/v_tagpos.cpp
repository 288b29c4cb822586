// Tags by position string: the pointer family's steps on the file TAGFILEPOS, with its own count
// cache and status windows. The clearing reads in value order, which starts with user and table
// too.
#include <cstring>

#include "v_taglib/tagging.h"

namespace {

CountCache PositionCount;

constinit const TagFamily<struct TP_> Positions{
    {TAGFILEPOS_, TAGFILEPOS::USED, TAGFILEPOS::ACCESS},
    TP_,
    TP_::POSKEY,
    TP_::VALKEY,
    PositionCount,
    "V_TAGLIB$v_tagpos",
    "NEWTAGPOS_$TAGGINGSTATUSSCREEN",
    "CNTTAGPOS_$TAGGINGSTATUSSCREEN",
    {"SetTagPos_/PUT", "SetTagPos_/ADD", "ClrTagPos_/DELETE", "RvsTagPos_/ADD", "RvsTagPos_/DELETE",
     "NewTagPos_/TryQuick/EMPTY", "NewTagPos_/SlowButSure/DELETE"},
};

// The stored position, all of it, or the empty string at the end of a walk.
size_t Found(bool found, char* out) {
    if (!found) return 0;
    if (out) std::memcpy(out, TP_.POS.b, sizeof TP_.POS.b);
    return sizeof TP_.POS.b;
}

}  // namespace

void NEWTAGPOS_(int16_t table) {
    NewTag(Positions, table);
}

int32_t CNTTAGPOS_(int16_t table) {
    return CntTag(Positions, table);
}

uint8_t GETTAGPOS_(int16_t table, const char* pos, size_t pos_len) {
    return GetTag(Positions, table, Text(pos, pos_len));
}

void SETTAGPOS_(int16_t table, const char* pos, size_t pos_len, const char* value, size_t value_len) {
    SetTag(Positions, table, Text(pos, pos_len), Text(value, value_len));
}

void CLRTAGPOS_(int16_t table, const char* pos, size_t pos_len) {
    ClrTag(Positions, table, Text(pos, pos_len));
}

void RVSTAGPOS_(int16_t table, const char* pos, size_t pos_len, const char* value, size_t value_len) {
    RvsTag(Positions, table, Text(pos, pos_len), Text(value, value_len));
}

size_t FSTTAGPOS_(int16_t table, char out[256]) {
    return Found(WalkStart(Positions, table, Forward), out);
}

size_t NXTTAGPOS_(int16_t table, char out[256]) {
    return Found(WalkStep(Positions, table, Forward), out);
}

size_t LSTTAGPOS_(int16_t table, char out[256]) {
    return Found(WalkStart(Positions, table, Backward), out);
}

size_t PRVTAGPOS_(int16_t table, char out[256]) {
    return Found(WalkStep(Positions, table, Backward), out);
}
