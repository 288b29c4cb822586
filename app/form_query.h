// UPDATECUSTOMER (module TEST$test004), its query mode: the criteria the user gives the form's
// fields (a match type per field, the limits of ranges, the sample values), the indicator beside
// each field, and the search run that walks the customer file with them and edits, tags or untags
// what it finds. Query mode lives in form_query.cpp, the run in form_search.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/controls.h"
#include "app/program.h"
#include "app/qbe_dialogs.h"
#include "app/search_store.h"
#include "app/tag_steps.h"
#include "runtime/core/queue.h"
#include "runtime/core/slices.h"
#include "runtime/core/values.h"
#include "runtime/window/window.h"

// What the last search run did, for the run's own tests: records the run expected to visit, records
// (or tags) it read, and matches it found.
struct SearchCounts {
    int32_t total = 0, processed = 0, found = 0;
};
extern SearchCounts LastSearch;

// The form's window, UPDATECUSTOMER$FORMWINDOW, its fields bound to the customer's record buffer
// and its action message to `action_message`; query mode runs on it.
rt::Window LoadFormWindow(rt::Str<40>& action_message);

// The locals of query mode, a member of the form's locals for as long as the form runs.
struct QueryMode {
    // The controls of UPDATECUSTOMER$FORMWINDOW; the indicator beside a field, made at run time, is
    // numbered after them.
    static constexpr int FormControls = UPDATECUSTOMER_FORMWINDOW::LastControl;
    static constexpr int IndicatorOf(int field) { return field + FormControls; }

    // One entry of QBE:LIMITS: the upper limit of a range, or the divisor of BEGINSWITH on the
    // phone, of one control.
    struct LimitRow {
        int16_t FIELD;
        rt::Str<255> UPPER;  // a text range's upper limit, as typed
        double UPPERREAL;    // a number's or date's upper limit, or the divisor
    };

    rt::Window& form;
    rt::Str<40>& ActionMessage;

    // Per control of the form, numbered from 1.
    uint8_t FIELDKIND[FormControls + 1] = {};
    uint8_t HIDEINQUERY[FormControls + 1] = {};
    int16_t MATCHTYPE[FormControls + 1] = {};
    int16_t CURRENTFIELD = 0;

    LimitRow LIMIT{};
    rt::Queue LIMITS{&LIMIT, sizeof LIMIT, {{"FIELD", rt::Type::Short, 0, 2}}};

    // The snapshot of the sample values (QBE:SAVED): the whole record and memo, texts upper-cased.
    CustomerRecord SAVED{};
    rt::Str<120> SAVEDMEMO{};
    uint8_t ACTIVE[FormControls] = {};
    uint8_t ACTIVECOUNT = 0;
    Criteria criteria;

    // The task the task dialog offers first: the one chosen last, or the one of the search opened;
    // and the name of the search opened or saved last, offered when saving again.
    uint8_t PreferredTask = TASK_EDIT;
    std::string OpenedName;

    // The search run.
    uint8_t TASK = 0;
    uint8_t KEYFIELD = 0;
    uint8_t WALKTAGS = 0;
    int32_t NEXTTAG = 0;
    int32_t GONETAG = 0;  // the tag just read whose customer is gone
    int32_t TOTAL = 0;
    int32_t PROCESSED = 0;
    int32_t FOUND = 0;
    rt::Decimal<3, 1> PERCENT{};
    uint8_t MATCHED = 0;
    uint8_t CANCELLED = 0;
    uint8_t OUTCOME = 0;
    rt::Window progress;
    // The walk's row test, installed for the whole run, and what it made of the record it let
    // through last.
    rt::RowTest WalkTest;
    enum Verdict : uint8_t { Matched, PassedEarly, Beyond };
    Verdict Passed = PassedEarly;
    bool Stopped = false;     // the progress window's Cancel was pressed, or a slice failed
    int32_t StoredFound = 0;  // of FOUND, those whose tags are stored: all but the slice's own
    int32_t FoundShown = -1;
    rt::Slices Pace;
    std::optional<TagStep> Step;  // the tags a select, unselect or narrowing changes

    QueryMode(rt::Window& form_window, rt::Str<40>& action_message);

    // Runs query mode on the form, opening and closing its window, and returns QBE:OUTCOME: 0 the
    // user left it, 1 edit the found customer (now in the record buffer) as a change, 2 FOUND
    // customers were selected or unselected.
    // Yields: other window threads may run.
    uint8_t Run();

    // ---- Query mode (form_query.cpp) ----
    void Enter();
    // The event loop, and the buttons with the dialogs and boxes they open.
    // Yields: other window threads may run.
    void Events();
    void ButtonRules(int control);
    void SearchType();
    void RangeStep(int f, int16_t t);

    void TrackCurrentField(int control);
    void DefaultOnEntry(int control);
    void StoreLimit(int f, bool existed);
    void StoreDivisor(int f);
    void RefreshIndicator(int f);
    bool FindLimit(int f);
    void TakeSnapshot();
    void RestoreSnapshot();
    void CompileCriteria();

    // ---- Saved searches and the last search (form_saved.cpp) ----
    // The criteria as a search to keep: the samples as the fields show them, as typed (before the
    // run puts back the snapshot's upper case), the types and limits as TakeSnapshot found them.
    SavedSearch KeptSearch(const std::string& name);
    // Fills the form exactly as the search was kept: match types, samples, limits and divisor, its
    // task offered first. A search that no longer fits the form changes nothing and says why.
    bool FillFrom(const SavedSearch& search, std::string* why);
    void ClearCriteria();
    std::string RadioValue(int radio) const;
    // The buttons, with the dialogs and boxes they open.
    // Yields: other window threads may run.
    void SaveSearch();
    void OpenSearch();
    void FillWithLastSearch();
    void KeepLastSearch();

    // ---- The search run (form_search.cpp) ----
    // The run and its steps that ask, report or give the other windows their turn.
    // Yields: other window threads may run.
    void BeginSearch();
    bool FindNextMatch();
    void TagMatches();
    void EditMatches();
    int EditThisRecord();
    void LetOthersRun();
    void NoMatch();

    bool Tagging() const;  // a select, unselect or narrowing
    void ChooseWalk();
    void InstallTest();
    void WalkTheTags();
    void OpenProgress();
    void CloseProgress();
    void ShowProgress(bool opened = false);
    void ShowFound();
    bool ReadNext(bool& gone);
    void StartSlice();
    void EndOfSlice();
};
