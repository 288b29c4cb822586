// Inside the tag library: the store's routines, and the steps both families share, run on a
// family's file, record buffer, keys, count cache and status windows.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/file/file.h"
#include "v_taglib/tagfiles.h"

// ---- The store (tagstore.cpp) -------------------------------------------------------------------

// Set by USRTAG_; both families read the user id through it.
extern int32_t* UserReference;
int32_t CurrentUser();  // 0 until USRTAG_ names a variable

// One tag file as the library shares it with its host.
struct TagStore {
    rt::File& file;
    int32_t& used;
    uint8_t& access;
};

// A hold on the file through its use counter (rt::hold_file): the first opens it, creating a
// missing one and offering to rebuild damaged keys; any other failure ends the program with its
// message. The last release closes it.
// Yields: other window threads may run.
void UseTagFile(const TagStore& store);
void ReleaseTagFile(const TagStore& store);

// A string argument of the C interface.
inline std::string_view Text(const char* p, std::size_t n) {
    return p ? std::string_view(p, n) : std::string_view();
}

// ---- The families (v_tagptr.cpp) ----------------------------------------------------------------

// The number of tags of (user, table), known for one user and table at a time; table 0 means
// nothing is known.
struct CountCache {
    int32_t user = 0;
    int16_t table = 0;
    int32_t count = 0;
};

// Where a failed write is reported from.
struct CodePositions {
    const char* set_put;
    const char* set_add;
    const char* clr_delete;
    const char* rvs_add;
    const char* rvs_delete;
    const char* quick_empty;
    const char* slow_delete;
};

template <class Record>
struct TagFamily {
    TagStore store;
    Record& record;
    rt::Key by_id;     // finds the tag of one record
    rt::Key clearing;  // the order in which the clearing finds the first, last and next tags
    CountCache& cache;
    const char* module;  // the status windows
    const char* clearing_window;
    const char* counting_window;
    CodePositions at;
};

// How each family names a record in its record buffer.
inline void SetId(struct TF_& record, int32_t pointer) {
    record.PTR = pointer;
}
inline void SetId(struct TP_& record, std::string_view position) {
    record.POS = position;
}

enum Direction { Forward, Backward };

// The operations of a family; each may open the file or report a failed write, and NewTag runs
// the clearing window's event loop.
// Yields: other window threads may run.

template <class R, class Id>
uint8_t GetTag(const TagFamily<R>& f, int16_t table, Id id);
template <class R, class Id>
void SetTag(const TagFamily<R>& f, int16_t table, Id id, std::string_view value);
template <class R, class Id>
void ClrTag(const TagFamily<R>& f, int16_t table, Id id);
template <class R, class Id>
void RvsTag(const TagFamily<R>& f, int16_t table, Id id, std::string_view value);
// True when the walk reached a tag of (user, table), which the record buffer then holds.
template <class R>
bool WalkStart(const TagFamily<R>& f, int16_t table, Direction direction);
template <class R>
bool WalkStep(const TagFamily<R>& f, int16_t table, Direction direction);
template <class R>
void NewTag(const TagFamily<R>& f, int16_t table);
template <class R>
int32_t CntTag(const TagFamily<R>& f, int16_t table);
