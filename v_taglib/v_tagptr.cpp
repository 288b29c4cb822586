// Tags by record pointer, and the steps the position family repeats on its own file: test, tag,
// untag and reverse one record, walk the tags of a table in value order, count them with a
// cache, and clear them all, emptying the file when it holds nothing else. Also which data file
// the pointers of a table belong to.
#include "runtime/window/message.h"
#include "runtime/window/window.h"
#include "v_taglib/tagging.h"

namespace {

constexpr int BatchSize = 5;  // deletions per timer tick of the clearing window

template <class R>
void SetOwner(const TagFamily<R>& f, int16_t table) {
    f.record.USR = CurrentUser();
    f.record.TBL = table;
}

template <class R, class Id>
bool FindTag(const TagFamily<R>& f, int16_t table, Id id) {
    SetOwner(f, table);
    SetId(f.record, id);
    f.store.file.get(f.by_id);
    return rt::error_code() == 0;
}

template <class R>
void ClearRecord(const TagFamily<R>& f, rt::Fill fill = rt::Fill::Blank) {
    rt::clear_record(&f.record, f.store.file.def().fields, fill);
}

template <class R>
bool IsTagOf(const TagFamily<R>& f, int16_t table) {
    return f.record.TBL == table && f.record.USR == CurrentUser();
}

// After a read: the buffer no longer holds a tag of (user, table), or nothing was read.
template <class R>
bool TagWalkEnded(const TagFamily<R>& f, int16_t table) {
    return !IsTagOf(f, table) || rt::error_code() != 0;
}

// The count follows each tag added or deleted for the table it knows; a change for another
// table or user makes it unknown.
void CountCacheStep(CountCache& cache, int16_t table, int32_t step) {
    if (cache.table == table && cache.user == CurrentUser())
        cache.count += step;
    else
        cache = {};
}
void CountCacheAdd(CountCache& cache, int16_t table) {
    CountCacheStep(cache, table, 1);
}
void CountCacheRemove(CountCache& cache, int16_t table) {
    CountCacheStep(cache, table, -1);
}
void CountCacheSet(CountCache& cache, int16_t table, int32_t count) {
    cache = {CurrentUser(), table, count};
}

// Empties the whole file when its first and last records in the clearing order are tags of
// (user, table): the order starts with user and table, so everything between them is too.
// False when the tags must be deleted one by one instead.
template <class R>
bool TryQuick(const TagFamily<R>& f, int16_t table) {
    rt::File& file = f.store.file;
    file.set(f.clearing);
    file.next();
    if (rt::error_code() != 0) return true;  // nothing left to clear
    if (!IsTagOf(f, table)) return false;
    file.set_end(f.clearing);
    file.previous();
    if (rt::error_code() != 0 || !IsTagOf(f, table)) return false;
    file.lock(1);
    if (rt::error_code() != 0) return false;
    file.empty();
    bool emptied = !ReportUnexpectedError(f.at.quick_empty);
    file.unlock();
    if (emptied) CountCacheSet(f.cache, table, 0);
    return true;
}

// Deletes the tags of (user, table) a batch per timer tick of the clearing window, until they
// are gone or the window is closed (its Cancel button closes it). The count is known again only
// when every tag went.
template <class R>
void SlowButSure(const TagFamily<R>& f, int16_t table, rt::Window& window) {
    rt::File& file = f.store.file;
    rt::set_cursor(rt::CURSOR_WAIT);
    window.open();
    window.draw();
    file.lock(1);  // may fail: the deletions go without it, each in its own transaction
    file.stream();
    ClearRecord(f, rt::Fill::Lowest);
    SetOwner(f, table);
    file.set_at(f.clearing);
    bool done = false, failed = false;
    while (!done && window.accept()) {
        if (window.event() == rt::EVENT_CLOSEWINDOW) break;
        if (window.event() != rt::EVENT_TIMER) continue;
        for (int n = 0; n < BatchSize; ++n) {
            file.next();
            done = TagWalkEnded(f, table);
            if (done) break;
            file.erase();
            failed = ReportUnexpectedError(f.at.slow_delete) || failed;
        }
    }
    ClearRecord(f);
    // The deletions are kept when the batch ends; a failure there loses them all.
    file.flush();
    failed = ReportUnexpectedError(f.at.slow_delete) || failed;
    file.unlock();
    failed = ReportUnexpectedError(f.at.slow_delete) || failed;
    if (done && !failed) CountCacheSet(f.cache, table, 0);
    rt::set_cursor({});
}

// Counts the tags of (user, table) into the cache, showing the counting window while it reads.
template <class R>
void CountTags(const TagFamily<R>& f, int16_t table, rt::Window& window) {
    UseTagFile(f.store);
    int32_t count = 0;
    if (WalkStart(f, table, Forward)) {
        rt::set_cursor(rt::CURSOR_WAIT);
        window.open();
        window.draw();
        count = 1;
        while (WalkStep(f, table, Forward)) ++count;
        rt::set_cursor({});
    }
    CountCacheSet(f.cache, table, count);
    ReleaseTagFile(f.store);
}

}  // namespace

template <class R, class Id>
uint8_t GetTag(const TagFamily<R>& f, int16_t table, Id id) {
    if (table == 0) return 0;
    UseTagFile(f.store);
    bool found = FindTag(f, table, id);
    if (!found) ClearRecord(f);
    ReleaseTagFile(f.store);
    return found ? 1 : 0;
}

// In a batch the tag is merged without a look first, so that the batch's tags go many in one
// statement; whether it was new is known only once it is written, so the count is unknown then.
template <class R, class Id>
void SetTag(const TagFamily<R>& f, int16_t table, Id id, std::string_view value) {
    UseTagFile(f.store);
    if (f.store.file.batching()) {
        SetOwner(f, table);
        SetId(f.record, id);
        f.record.VAL = value;
        f.store.file.merge(f.by_id);
        ReportUnexpectedError(f.at.set_add);
        f.cache = {};
        ReleaseTagFile(f.store);
        return;
    }
    bool found = FindTag(f, table, id);
    f.record.VAL = value;
    if (found) {
        f.store.file.put();
        ReportUnexpectedError(f.at.set_put);
    } else {
        f.store.file.add();
        if (!ReportUnexpectedError(f.at.set_add)) CountCacheAdd(f.cache, table);
    }
    ReleaseTagFile(f.store);
}

template <class R, class Id>
void ClrTag(const TagFamily<R>& f, int16_t table, Id id) {
    UseTagFile(f.store);
    if (FindTag(f, table, id)) {
        f.store.file.erase();
        if (!ReportUnexpectedError(f.at.clr_delete)) CountCacheRemove(f.cache, table);
    }
    ClearRecord(f);
    ReleaseTagFile(f.store);
}

template <class R, class Id>
void RvsTag(const TagFamily<R>& f, int16_t table, Id id, std::string_view value) {
    UseTagFile(f.store);
    FindTag(f, table, id);
    if (rt::error_code() == rt::RecordNotFound) {
        f.record.VAL = value;
        f.store.file.add();
        if (!ReportUnexpectedError(f.at.rvs_add)) CountCacheAdd(f.cache, table);
    } else if (rt::error_code() == 0) {
        f.store.file.erase();
        bool failed = ReportUnexpectedError(f.at.rvs_delete);
        ClearRecord(f);
        if (!failed) CountCacheRemove(f.cache, table);
    }
    ReleaseTagFile(f.store);
}

template <class R>
bool WalkStart(const TagFamily<R>& f, int16_t table, Direction direction) {
    if (f.store.used == 0) UseTagFile(f.store);  // kept: the walk goes on without holds
    SetOwner(f, table);
    rt::clear(rt::var(f.record.VAL), direction == Forward ? rt::Fill::Lowest : rt::Fill::Highest);
    f.store.file.set_at(R::VALKEY);
    return WalkStep(f, table, direction);
}

template <class R>
bool WalkStep(const TagFamily<R>& f, int16_t table, Direction direction) {
    direction == Forward ? f.store.file.next() : f.store.file.previous();
    return !TagWalkEnded(f, table);
}

template <class R>
void NewTag(const TagFamily<R>& f, int16_t table) {
    rt::Window window = rt::Window::load(f.module, f.clearing_window);
    if (table != 0) {
        UseTagFile(f.store);
        // Whether a tag was found, not what its pointer is: a tag of pointer 0 goes too.
        if (WalkStart(f, table, Forward)) {
            f.cache = {};
            if (!TryQuick(f, table)) SlowButSure(f, table, window);
        }
        ReleaseTagFile(f.store);
    }
    window.close();
}

// Tags another station writes leave the count to be counted anew.
template <class R>
void ForgetCountOnOtherStations(const TagFamily<R>& f) {
    static const int hearing = rt::hear_stations([&f](const rt::StationChange& change) {
        if (change.file == f.store.file.def().label) f.cache = {};
    });
    (void)hearing;
}

template <class R>
int32_t CntTag(const TagFamily<R>& f, int16_t table) {
    ForgetCountOnOtherStations(f);
    rt::Window window = rt::Window::load(f.module, f.counting_window);
    int32_t count = 0;
    if (table != 0) {
        if (f.cache.table != table || f.cache.user != CurrentUser()) CountTags(f, table, window);
        count = f.cache.count;
    }
    window.close();
    return count;
}

// The position family runs the same steps on its own file.
template uint8_t GetTag(const TagFamily<struct TP_>&, int16_t, std::string_view);
template void SetTag(const TagFamily<struct TP_>&, int16_t, std::string_view, std::string_view);
template void ClrTag(const TagFamily<struct TP_>&, int16_t, std::string_view);
template void RvsTag(const TagFamily<struct TP_>&, int16_t, std::string_view, std::string_view);
template bool WalkStart(const TagFamily<struct TP_>&, int16_t, Direction);
template bool WalkStep(const TagFamily<struct TP_>&, int16_t, Direction);
template void NewTag(const TagFamily<struct TP_>&, int16_t);
template int32_t CntTag(const TagFamily<struct TP_>&, int16_t);

// ---- The pointer family -------------------------------------------------------------------------

namespace {

CountCache PointerCount;

constinit const TagFamily<struct TF_> Pointers{
    {TAGFILE_, TAGFILE::USED, TAGFILE::ACCESS},
    TF_,
    TF_::PTRKEY,
    TF_::PTRKEY,
    PointerCount,
    "V_TAGLIB$v_tagptr",
    "NEWTAG_$TAGGINGSTATUSSCREEN",
    "CNTTAG_$TAGGINGSTATUSSCREEN",
    {"SetTag_/PUT", "SetTag_/ADD", "ClrTag_/DELETE", "RvsTag_/ADD", "RvsTag_/DELETE",
     "NewTag_/TryQuick/EMPTY", "NewTag_/SlowButSure/DELETE"},
};

int32_t Found(bool found) {
    return found ? TF_.PTR : 0;
}

}  // namespace

void USRTAG_(int32_t* user) {
    UserReference = user;
}

void NEWTAG_(int16_t table) {
    NewTag(Pointers, table);
}

int32_t CNTTAG_(int16_t table) {
    return CntTag(Pointers, table);
}

uint8_t GETTAG_(int16_t table, int32_t pointer) {
    return GetTag(Pointers, table, pointer);
}

void SETTAG_(int16_t table, int32_t pointer, const char* value, size_t value_len) {
    SetTag(Pointers, table, pointer, Text(value, value_len));
}

void CLRTAG_(int16_t table, int32_t pointer) {
    ClrTag(Pointers, table, pointer);
}

void RVSTAG_(int16_t table, int32_t pointer, const char* value, size_t value_len) {
    RvsTag(Pointers, table, pointer, Text(value, value_len));
}

void TagCountsUnknown() {
    PointerCount = {};
}

int32_t FSTTAG_(int16_t table) {
    return Found(WalkStart(Pointers, table, Forward));
}

int32_t NXTTAG_(int16_t table) {
    return Found(WalkStep(Pointers, table, Forward));
}

int32_t LSTTAG_(int16_t table) {
    return Found(WalkStart(Pointers, table, Backward));
}

int32_t PRVTAG_(int16_t table) {
    return Found(WalkStep(Pointers, table, Backward));
}

namespace {

// Under this name a tag file keeps the identity of the data file whose records a table's tags
// name (rt::File::info).
std::string OwnerName(int16_t table) {
    return "TABLE " + std::to_string(table) + " FILE";
}

// Deletes the tags of the table, of every user: the whole file at once when it holds no others.
// False when there were none.
bool ClearTable(const TagFamily<struct TF_>& f, int16_t table) {
    rt::File& file = f.store.file;
    bool mine = false, others = false;
    file.set_physical();
    for (file.next(); rt::error_code() == 0 && !(mine && others); file.next())
        (f.record.TBL == table ? mine : others) = true;
    if (!mine) return false;
    f.cache = {};
    file.lock(1);
    if (!others) {
        file.empty();
        ReportUnexpectedError(f.at.quick_empty);
    } else {
        file.stream();
        file.set_physical();
        for (file.next(); rt::error_code() == 0; file.next()) {
            if (f.record.TBL != table) continue;
            file.erase();
            if (ReportUnexpectedError(f.at.slow_delete)) break;
        }
        file.flush();
        ReportUnexpectedError(f.at.slow_delete);
    }
    file.unlock();
    ClearRecord(f);
    return true;
}

}  // namespace

// A file whose owner cannot be read is left alone: only a known other owner clears tags.
bool TagsBelongTo(int16_t table, std::string_view identity) {
    if (table == 0) return false;
    UseTagFile(Pointers.store);
    rt::File& file = Pointers.store.file;
    bool cleared = false;
    std::string owner = file.info(OwnerName(table));
    if (rt::error_code() == 0 && owner != identity) {
        cleared = ClearTable(Pointers, table);
        file.set_info(OwnerName(table), identity);
        ReportUnexpectedError("TagsBelongTo/PUT");
    }
    ReleaseTagFile(Pointers.store);
    return cleared;
}

std::string TagsOwner(int16_t table) {
    UseTagFile(Pointers.store);
    std::string owner = Pointers.store.file.info(OwnerName(table));
    ReleaseTagFile(Pointers.store);
    return owner;
}
