// BROWSECUSTOMERS (module TEST$test002), other stations' changes as the file services tell them:
// a customer another station added, changed or deleted reloads the page when the page lists it
// or when it would now stand among the page's rows; tags another station set or cleared show in
// the marks and the status bar's count. A change beyond the page reads nothing but the count.
#include <algorithm>
#include <utility>

#include "app/browse.h"
#include "app/controls.h"
#include "app/program.h"
#include "runtime/file/file.h"
#include "v_taglib/tagfiles.h"

using namespace BROWSECUSTOMERS_BROWSEWINDOW;

// What arrives while the thread is busy waits for it: one event for all of it.
void Browse::HearStations() {
    Hearing = rt::hear_stations([this](const rt::StationChange& change) {
        if (Heard.empty()) window.post(EVENT_STATIONCHANGED);
        Heard.push_back(change);
    });
}

void Browse::StationsChanged() {
    struct Locals {
        std::vector<rt::StationChange> heard;
        bool customers = false, tags = false, reload = false, top = false;
    } l{std::exchange(Heard, {})};
    for (const rt::StationChange& c : l.heard) {
        if (c.file == CUSTOMER.def().label) {
            l.customers = true;
            // Every change is looked at: one on the page must not hide an insert before it.
            bool top = false;
            if (PageTouched(c.pointer, top)) l.reload = true, l.top = l.top || top;
        } else if (c.file == TAGFILE_.def().label) {
            l.tags = true;
        }
    }
    if (l.reload) ReloadHeardPage(l.top);
    if (l.tags) TagsChangedElsewhere();
    if (l.customers) {
        CountCustomers();
        ShowTagCount();
    }
}

// Whether the page lists the customer, or would list it now; `top` when it now stands before the
// first row of a page that begins the list. Leaves the record buffer to the caller.
bool Browse::PageTouched(int32_t pointer, bool& top) {
    if (pointer == 0 || Rows() < RowsVisible()) return true;
    for (int n = 1; n <= Rows(); ++n) {
        BrowseQueue.get(n);
        if (Row.PTR == pointer) return true;
    }
    CUSTOMER.get(pointer);
    bool there = rt::error_code() == 0;
    if (there) CheckRecord();
    bool listed = there && RecordVerdict == 0;
    NamePlace at{std::string(CUS.LNAME.view()), std::string(CUS.FNAME.view()), pointer};
    RecordFromRow();
    if (!listed) return false;
    auto place = [this](int n) {
        BrowseQueue.get(n);
        return NamePlace{std::string(Row.LNAME.view()), std::string(Row.FNAME.view()), Row.PTR};
    };
    if (!NameBefore(at, place(1))) return NameBefore(at, place(Rows()));
    // Before the first row: on the page only when nothing else comes before it.
    PositionAtRow(1, false);
    CUSTOMER.previous();
    if (rt::error_code() == 0 && CUSTOMER.pointer() == pointer) CUSTOMER.previous();
    top = rt::error_code() != 0;
    RecordFromRow();
    return top;
}

// The page read again from its first row, or from the start of the list; the highlight stays on
// its customer while the page lists it, else on its row.
void Browse::ReloadHeardPage(bool top) {
    int row = Highlighted();
    BrowseQueue.get(row);
    rt::Str<255> highlighted = Row.RowPosition;
    uint8_t restart = std::exchange(RestartAtStart, uint8_t(top));
    BrowseQueue.get(1);
    ReloadPage();
    RestartAtStart = restart;
    int at = std::min(row, Rows());
    for (int n = 1; n <= Rows(); ++n) {
        BrowseQueue.get(n);
        if (Row.RowPosition == highlighted.view()) at = n;
    }
    if (Rows()) {
        window.select(LIST, at);
        RecordFromRow();
    }
    window.set(LIST, rt::PROP_VSCROLLPOS, ThumbPosition);
    window.display();
}
