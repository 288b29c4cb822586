// BROWSECUSTOMERS (module TEST$test002), the paging customer list: its locals, shared by its three
// files: the window, its events and the actions of its buttons in browse.cpp, the paging list
// engine (the page of rows, how it is loaded around the highlighted customer and how it follows the
// list's scrolls, pages, jumps and keys) in browse_list.cpp, and tagging by hand with the marks of
// the rows and the count in the status bar in browse_tags.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/kit.h"
#include "runtime/core/queue.h"
#include "runtime/core/values.h"
#include "runtime/file/file.h"
#include "runtime/window/window.h"

// Another station changed customers or tags: the browse looks at what it heard.
inline constexpr int EVENT_STATIONCHANGED = 0x1001;

// A customer's place in name order: its names, then its record pointer.
struct NamePlace {
    std::string last, first;
    int32_t pointer;
};
bool NameBefore(const NamePlace& a, const NamePlace& b);  // a at or before b

#pragma pack(push, 1)
struct BrowseRow {
    rt::Str<20> LNAME;
    rt::Str<15> FNAME;
    rt::Str<20> CITY;
    rt::Str<2> STATE;
    rt::Str<10> ZIP;
    rt::Decimal<6, 0> PHONE;
    rt::Str<6> SEX;
    int32_t NO;
    rt::Str<255> RowPosition;
    uint8_t reserved;
    rt::Str<1> MARK;  // "X" for a tagged customer: the list's first column shows a check mark
    int32_t PTR;      // its record pointer, for tagging it without reading it again
};
#pragma pack(pop)
static_assert(sizeof(BrowseRow) == 344);

struct Browse {
    static const std::vector<rt::Field> Columns;  // the mark and the seven the list shows, in order
    static constexpr uint8_t Skip = 2;            // RecordVerdict of a record the page does not list

    BrowseRow Row{};
    rt::Queue BrowseQueue{&Row, sizeof Row, Columns};
    ProcedureCall call;
    int32_t BrowseRequest = 0;  // the caller's request, or the one of the form call under way
    int32_t RowsToLoad = 0;
    uint8_t RecordVerdict = 0;
    uint8_t RecordTagged = 0;  // of the record CheckRecord looked at
    uint8_t ThumbPosition = 0;
    uint8_t RestartAtStart = 0;
    uint8_t TaggedOnly = 0;
    rt::Str<255> HighlightPosition;
    int32_t ReloadFromFile = 0;
    int32_t WindowPrepared = 0;
    int32_t WindowShown = 0;
    rt::Str<255> TagAnchor;  // the row last toggled by hand, where a Shift range starts
    rt::Window window;
    int Hearing = 0;                       // of other stations' changes, while open
    std::vector<rt::StationChange> Heard;  // since the browse last looked

    // ---- Opening and closing ---------------------------------------------------------------------

    // A file that cannot be opened is reported.
    // Yields: other window threads may run.
    void Open();
    void HoldTagFile();

    void Close();

    // ---- Events ----------------------------------------------------------------------------------

    // Waiting for the next event, and the buttons that call the form.
    // Yields: other window threads may run.
    void Events();
    void ButtonPressed(int control);

    void WindowEvent();
    void ListEvent();

    // ---- Rows and the record buffer --------------------------------------------------------------

    int RowsVisible() const;
    int Highlighted() const;
    int Rows() const;
    void CheckRecord();
    void RowFromRecord();
    void RecordFromRow();
    void RereadHighlighted();
    void PositionAtRow(int n, bool forward);
    static void ClearCustomer();
    void ShowEmptyOrFilled();

    // ---- Loading pages ---------------------------------------------------------------------------

    void LoadForward();
    void LoadBackward();
    void ResetAroundRecord();
    int HighlightedRowOf(const rt::Str<255>& position);
    void ReloadPage();
    void RefreshBrowse();
    void ResetToStart();
    void FollowHighlight();
    void InitialLoad();
    void PrepareWindow();

    // ---- List events -----------------------------------------------------------------------------

    void FitPage();
    void FillPage();
    void ScrollUp();
    void ScrollDown();
    void PageUp();
    void PageDown();
    void ScrollTop();
    void ScrollBottom();
    void ThumbDragged();
    bool AlertedKey();

    // ---- Buttons ---------------------------------------------------------------------------------

    // Each calls the form.
    // Yields: other window threads may run.
    void RunForm();
    void Insert();
    void Change();
    void Search();
    void Delete();

    void Rebuild();
    void FollowChanged(int row);
    void Leave(int32_t response);
    void SwitchView();

    // ---- Tagging by hand -------------------------------------------------------------------------

    // Space, Ctrl+click, Shift+click and Shift+arrow on the list; false for another key.
    // Yields: only when the tag library reports a failed write.
    bool TagKey(int key);
    std::optional<bool> ToggleRow(int row);
    void TagRange(const rt::Str<255>& from, int row);
    bool Before(const rt::Str<255>& a, const rt::Str<255>& b);
    void ShowMark(int row, bool tagged);
    void LeaveTaggedView(int row);
    void ShowMarks();
    void TagsChangedElsewhere();
    void RebuildTaggedPage();
    void ShowTagCount();
    void CountCustomers();

    // ---- Other stations' changes -------------------------------------------------------------------

    void HearStations();
    void StationsChanged();
    bool PageTouched(int32_t pointer, bool& top);
    void ReloadHeardPage(bool top);
};
