// UPDATECUSTOMER (module TEST$test004), the search run of its query mode: asks what to do with the
// matches, walks the customer file by the cheapest key (or the tags, to unselect or narrow), tests
// every record against the criteria, and offers each match for editing, or tags or untags them all,
// or untags the tagged that do not match; a run that changes tags is one step of them
// (app/tag_steps.h). It runs in slices (rt::Slices, 50 ms each), between which the event loop comes
// in, so the program's other windows stay live and the progress window's Cancel can stop it.
#include <algorithm>

#include "app/controls.h"
#include "app/form_query.h"
#include "app/kit.h"
#include "app/tag_steps.h"
#include "runtime/window/message.h"
#include "v_taglib/tagfiles.h"
#include "v_taglib/v_taglib.h"

namespace {

using namespace UPDATECUSTOMER_FORMWINDOW;

enum Answer { EditIt, FindNext, Cancelled };

void Exclaim(std::string_view text) {
    rt::message(text, "", rt::ICON_EXCLAMATION);
}

}  // namespace

// ---- Begin Search ---------------------------------------------------------------------------------

void QueryMode::BeginSearch() {
    TakeSnapshot();
    if (!ACTIVECOUNT) {
        Exclaim("You must specify at least one search field!");
        return;
    }
    TASK = QBETASK_(1, FSTTAG_(CustomerTags), PreferredTask);
    if (TASK == TASK_CANCEL) return;
    PreferredTask = TASK;
    KeepLastSearch();
    if (Tagging() && !Step.emplace().Begin(true)) return Step.reset();
    if (TASK == TASK_SELECT && FSTTAG_(CustomerTags) &&
        rt::message("Clear old selections first?", "", rt::ICON_EXCLAMATION,
                    rt::BUTTON_YES | rt::BUTTON_NO) == rt::BUTTON_YES)
        Step->ClearAll();  // before the run's first batch of tags, which its own would end
    ChooseWalk();
    InstallTest();
    PROCESSED = 0;
    FOUND = 0;
    PERCENT.set(0);
    Stopped = false;
    if (TASK == TASK_EDIT)
        EditMatches();
    else
        TagMatches();
    CUSTOMER.test_rows(nullptr);  // before the form reads or changes the customer found
    LastSearch = {TOTAL, PROCESSED, FOUND};
    Step.reset();
}

bool QueryMode::Tagging() const {
    return TASK == TASK_SELECT || TASK == TASK_UNSELECT || TASK == TASK_NARROW;
}

// A criterion on the last name, or else on the state, that bounds its key lets the walk read only
// that key's range; an unselect without one, and a narrowing, read only the tagged customers.
void QueryMode::ChooseWalk() {
    WALKTAGS = 0;
    KEYFIELD = 0;
    if (TASK == TASK_NARROW) return WalkTheTags();
    TOTAL = CUSTOMER.records();
    if (SETQBEKEY_(CUSTOMER, CUS.NAMEKEY, MATCHTYPE[CUS_LNAME], CUS_LNAME, CUSTOMER.field("LNAME"), KEYFIELD))
        return;
    if (SETQBEKEY_(CUSTOMER, CUS.STATECITYKEY, MATCHTYPE[CUS_STATE], CUS_STATE, CUSTOMER.field("STATE"),
                   KEYFIELD))
        return;
    if (TASK == TASK_UNSELECT) return WalkTheTags();
    CUSTOMER.set_physical();
}

// ---- The walk's row test --------------------------------------------------------------------------

namespace {

// What the row test makes of a record: beyond the key's range when it fails the key-bounding
// criterion, else a match when it passes every other one.
template <class Row>
QueryMode::Verdict Judge(const Criteria& criteria, const Criterion* key, int keyfield, const Row& r) {
    if (key && !QBEMATCHFIELD(*key, r)) return QueryMode::Beyond;
    return QBEMATCHES(criteria, r, keyfield) ? QueryMode::Matched : QueryMode::PassedEarly;
}

}  // namespace

// A file walk tests the records inside the read, so that only matches reach the record buffer (or,
// for tags, only their pointers); it lets through the record that leaves the key's range, and the
// one that ends a slice, saying which it was. Every record it reads counts, and counts towards the
// slice. The criteria also go to the file as filters, which rule out most records before the
// engines see them (a server keeps them back, so that they are never sent). The one that bounds
// the key gives only the end of its range, which a server then does not read beyond; elsewhere
// the record that leaves the range still reaches the test and ends the walk.
void QueryMode::InstallTest() {
    if (WALKTAGS) return;
    const Criterion* key = criteria.of(KEYFIELD);
    WalkTest = {};
    for (const Criterion& c : criteria.active) {
        WalkTest.fields.push_back(c.field);
        &c == key ? AddKeyBound(c, WalkTest.filters) : AddRowFilters(c, WalkTest.filters);
    }
    WalkTest.test = [this, key](const rt::Row& r) {
        bool due = Pace.due();
        Passed = Judge(criteria, key, KEYFIELD, r);
        return due || Passed != PassedEarly;
    };
    if (key) WalkTest.dropped_fields = {key->field};
    WalkTest.dropped = [this, key](const rt::Row& r) {
        bool due = Pace.due();
        Passed = key && !QBEMATCHFIELD(*key, r) ? Beyond : PassedEarly;
        return due || Passed == Beyond;
    };
    WalkTest.pointers_only = TASK == TASK_SELECT || TASK == TASK_UNSELECT;
    CUSTOMER.test_rows(&WalkTest);
}

void QueryMode::WalkTheTags() {
    // Counted before the walk starts: counting walks the tags itself when the count is not known.
    TOTAL = CNTTAG_(CustomerTags);
    NEXTTAG = FSTTAG_(CustomerTags);
    WALKTAGS = 1;
}

// ---- Select and unselect --------------------------------------------------------------------------

// Every match is tagged (or untagged) as it is found; a narrowing untags the tagged customers that
// do not match as it meets them. The tags of one slice go in one transaction. A run the user
// cancels keeps what it did and ends as a finished one; a run whose tags could not all be written
// is taken back whole, and so is a narrowing that nothing matched.
void QueryMode::TagMatches() {
    rt::set_cursor(rt::CURSOR_WAIT);
    OpenProgress();
    StartSlice();
    for (bool found = FindNextMatch(); found; found = FindNextMatch())
        if (TASK != TASK_NARROW) Step->Set(CUSTOMER.pointer(), TASK == TASK_SELECT);
    EndOfSlice();
    CloseProgress();
    rt::set_cursor({});
    if (Step->Failed() || (TASK == TASK_NARROW && !FOUND)) {
        if (Step->TakeBack()) FOUND = 0;
    } else {
        Step->Finish();
    }
    if (FOUND)
        OUTCOME = 2;
    else
        NoMatch();
}

// ---- Edit one by one ------------------------------------------------------------------------------

void QueryMode::EditMatches() {
    if (!FindNextMatch()) return NoMatch();
    for (;;) {
        switch (EditThisRecord()) {
            case EditIt:
                OUTCOME = 1;
                return;
            case FindNext:
                if (FindNextMatch()) continue;
                break;
            case Cancelled:
                form.select(ACTIONMESSAGE);
                CANCELLED = 1;
                break;
        }
        if (!CANCELLED) Exclaim("There are no more matching records!");
        OUTCOME = 0;
        RestoreSnapshot();
        return;
    }
}

// The form shows the match, read-only, and its two buttons become the answers.
int QueryMode::EditThisRecord() {
    for (int c = 1; c <= FormControls; ++c)
        if (!HIDEINQUERY[c]) form.set(c, rt::PROP_READONLY, 1);
    std::string help = form.prop(QBEHELP, rt::PROP_TEXT), work = form.prop(QBEWORK, rt::PROP_TEXT);
    form.set(QBEHELP, rt::PROP_TEXT, "&Edit This");
    form.set(QBEWORK, rt::PROP_TEXT, "Find &Next");
    ActionMessage = "Edit This Record?";
    form.display();
    int answer = Cancelled;
    bool asking = true;
    while (asking && form.accept()) {
        switch (form.event()) {
            case rt::EVENT_ACCEPTED:
                if (form.control() == QBEHELP) answer = EditIt, asking = false;
                if (form.control() == QBEWORK) answer = FindNext, asking = false;
                if (form.control() == CANCEL) form.post(rt::EVENT_CLOSEWINDOW);
                break;
            case rt::EVENT_CLOSEWINDOW:
            case rt::EVENT_CLOSEDOWN:
                form.cycle();  // the form stays open, back in query mode
                asking = false;
                break;
        }
    }
    form.set(QBEHELP, rt::PROP_TEXT, help);
    form.set(QBEWORK, rt::PROP_TEXT, work);
    ActionMessage = "Enter Search Criteria";
    for (int c = 1; c <= FormControls; ++c)
        if (!HIDEINQUERY[c]) form.set(c, rt::PROP_READONLY, int64_t(0));
    form.display(ACTIONMESSAGE);
    return answer;
}

// Nothing found, or the user cancelled before anything was: back to query mode with the criteria.
void QueryMode::NoMatch() {
    if (!CANCELLED) Exclaim("There are no matching records!");
    OUTCOME = 0;
    RestoreSnapshot();
}

// ---- Finding the next match -----------------------------------------------------------------------

// Reads on until a record passes every criterion, the key-bounding one first: a record that fails
// that one has left the key's range, which ends the walk. False at the end of the walk, or when
// the user cancelled (CANCELLED then says so).
bool QueryMode::FindNextMatch() {
    if (TASK == TASK_EDIT) {
        rt::set_cursor(rt::CURSOR_WAIT);
        OpenProgress();
        StartSlice();
    }
    CANCELLED = 0;
    MATCHED = 0;
    BufferRow row{CUSTOMER.def(), reinterpret_cast<const char*>(&CUS), CUS.COMMENTS.view()};
    for (;;) {
        if (Pace.over()) LetOthersRun();
        if (Stopped) break;
        bool gone = false;
        bool read = ReadNext(gone);
        if (WALKTAGS) Pace.due();
        PROCESSED = WALKTAGS ? PROCESSED + int32_t(read) : int32_t(CUSTOMER.rows_tested());
        if (!read) break;
        if (gone) {
            if (TASK == TASK_NARROW) Step->Set(GONETAG, false);  // it names no customer, which cannot match
            continue;
        }
        if (WALKTAGS) Passed = Judge(criteria, nullptr, 0, row);
        if (Passed == Beyond) break;
        if (Passed == PassedEarly) {
            if (TASK == TASK_NARROW)
                Step->Set(CUSTOMER.pointer(), false);  // a narrowing walks the tags alone
            continue;
        }
        ++FOUND;
        MATCHED = 1;
        break;
    }
    if (Stopped) CANCELLED = 1;
    if (TASK == TASK_EDIT) {
        EndOfSlice();
        CloseProgress();
        rt::set_cursor({});
    }
    return MATCHED;
}

// The next record of the walk into the buffer; false at its end. A tag whose customer is gone is
// read as `gone`, to be passed over.
bool QueryMode::ReadNext(bool& gone) {
    if (!WALKTAGS) {
        CUSTOMER.next();
        return rt::error_code() == 0;
    }
    if (!NEXTTAG) return false;
    CUSTOMER.get(NEXTTAG);
    gone = rt::error_code() != 0;
    if (gone) GONETAG = NEXTTAG;
    NEXTTAG = NXTTAG_(CustomerTags);
    return true;
}

// ---- Slices of the run ----------------------------------------------------------------------------

// The tags a slice writes go in one transaction; it ends before others get their turn, so that
// they never wait on it.
void QueryMode::StartSlice() {
    Pace.start();
    StoredFound = FOUND;
    if (Tagging()) Step->StartSlice();
}

// A slice whose tags could not be written is reported as the tag library reports its own writes,
// and the run stops there: nothing of the slice is kept, and its matches no longer count.
void QueryMode::EndOfSlice() {
    if (!Tagging()) return;
    if (!Step->EndSlice("QBE/TAGS")) {
        Stopped = true;
        CANCELLED = 1;  // said already: no word of matches follows
        FOUND = StoredFound;
    }
    StoredFound = FOUND;
}

// Other windows get their turn and the progress window repaints; its Cancel (or closing it)
// stops the run after the record at hand. A run held between slices looks at its events each
// time one wakes it, and goes on once the hold is released.
void QueryMode::LetOthersRun() {
    EndOfSlice();
    ShowProgress();
    if (PauseBetweenSlices(Pace, progress, UPDATECUSTOMER_PROGRESSWINDOW::PROGRESS_CANCEL)) Stopped = true;
    StartSlice();
}

// ---- The progress window --------------------------------------------------------------------------

void QueryMode::OpenProgress() {
    progress = rt::Window::load("TEST$test004", "UPDATECUSTOMER$PROGRESSWINDOW");
    progress.open();
    progress.set(0, rt::PROP_TEXT, "Searching for Matching Records");
    progress.set(UPDATECUSTOMER_PROGRESSWINDOW::PROGRESS_THERMOMETER, rt::PROP_WIDTH, int64_t(0));
    progress.set(UPDATECUSTOMER_PROGRESSWINDOW::PROGRESS_PCTTEXT, rt::PROP_TEXT, "0.0% Completed");
    FoundShown = -1;
    ShowProgress(true);
}

void QueryMode::CloseProgress() {
    progress.close();
}

// The texts change only when what they show does, and only when the event loop is about to come
// in, which alone shows them: the percentage at most a thousand times a run, the count of matches
// with it and between slices.
void QueryMode::ShowProgress(bool opened) {
    int64_t now = TOTAL > 0 ? std::min<int64_t>(1000, int64_t(PROCESSED) * 1000 / TOTAL) : 0;
    if (now != PERCENT.get() || opened) {
        PERCENT.set(now);
        ShowTenthsCompleted(progress, UPDATECUSTOMER_PROGRESSWINDOW::PROGRESS_THERMOMETER,
                            UPDATECUSTOMER_PROGRESSWINDOW::PROGRESS_PCTTEXT, now);
    }
    ShowFound();
}

// While tags are written, only those already stored count.
void QueryMode::ShowFound() {
    int32_t found = Tagging() ? StoredFound : FOUND;
    if (found == FoundShown || !progress.is_open()) return;
    FoundShown = found;
    progress.set(UPDATECUSTOMER_PROGRESSWINDOW::PROGRESS_USERSTRING, rt::PROP_TEXT,
                 std::to_string(found) + " Found");
}
