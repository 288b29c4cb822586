// BROWSECUSTOMERS (module TEST$test002), its paging list engine: the page of rows the list shows
// and the customer record buffer kept in step with its highlight, the page loaded forward and
// backward around a customer by position in name order (skipping the untagged ones in the tagged
// view), and the list's own events: scrolls, pages, jumps, thumb drags and keys.
#include <algorithm>
#include <cstddef>

#include "app/browse.h"
#include "app/controls.h"
#include "app/program.h"
#include "app/tag_steps.h"
#include "runtime/file/file.h"
#include "runtime/window/message.h"
#include "v_taglib/v_taglib.h"

using namespace BROWSECUSTOMERS_BROWSEWINDOW;

const std::vector<rt::Field> Browse::Columns = {
    {"MARK", rt::Type::String, offsetof(BrowseRow, MARK), 1},
    {"LNAME", rt::Type::String, offsetof(BrowseRow, LNAME), 20},
    {"FNAME", rt::Type::String, offsetof(BrowseRow, FNAME), 15},
    {"CITY", rt::Type::String, offsetof(BrowseRow, CITY), 20},
    {"STATE", rt::Type::String, offsetof(BrowseRow, STATE), 2},
    {"ZIP", rt::Type::String, offsetof(BrowseRow, ZIP), 10},
    {"PHONE", rt::Type::Decimal, offsetof(BrowseRow, PHONE), 6},
    {"SEX", rt::Type::String, offsetof(BrowseRow, SEX), 6},
};

void Browse::ListEvent() {
    struct Handler {
        int event;
        void (Browse::*handle)();  // none: the new highlight is only followed
    };
    static constexpr Handler moves[] = {
        {rt::EVENT_NEWSELECTION, nullptr},
        {rt::EVENT_SCROLLUP, &Browse::ScrollUp},
        {rt::EVENT_SCROLLDOWN, &Browse::ScrollDown},
        {rt::EVENT_PAGEUP, &Browse::PageUp},
        {rt::EVENT_PAGEDOWN, &Browse::PageDown},
        {rt::EVENT_SCROLLTOP, &Browse::ScrollTop},
        {rt::EVENT_SCROLLBOTTOM, &Browse::ScrollBottom},
        {rt::EVENT_ROOMFORROWS, &Browse::FillPage},
    };
    int event = window.event();
    FitPage();
    if (event == rt::EVENT_SCROLLDRAG) return ThumbDragged();
    if (event == rt::EVENT_ALERTKEY) {
        if (AlertedKey()) FollowHighlight();
        return;
    }
    for (const Handler& h : moves)
        if (h.event == event) {
            if (h.handle) (this->*h.handle)();
            FollowHighlight();
        }
}

int Browse::RowsVisible() const {
    return int(window.prop_int(LIST, rt::PROP_ITEMS));
}

int Browse::Highlighted() const {
    return window.choice(LIST);
}

int Browse::Rows() const {
    return BrowseQueue.count();
}

// The tag is looked up in both views: the row shows it.
void Browse::CheckRecord() {
    RecordVerdict = Skip;
    RecordTagged = GETTAG_(CustomerTags, CUSTOMER.pointer());
    if (TaggedOnly && !RecordTagged) return;
    RecordVerdict = 0;
}

void Browse::RowFromRecord() {
    Row.LNAME = CUS.LNAME.view();
    Row.FNAME = CUS.FNAME.view();
    Row.CITY = CUS.CITY.view();
    Row.STATE = CUS.STATE.view();
    Row.ZIP = CUS.ZIP.view();
    Row.PHONE = CUS.PHONE;
    Row.SEX = CUS.SEX.view();
    Row.NO = CUS.NO;
    Row.RowPosition = CUSTOMER.position(CUS.NAMEKEY);
    Row.MARK = RecordTagged ? "X" : "";
    Row.PTR = CUSTOMER.pointer();
}

void Browse::RecordFromRow() {
    BrowseQueue.get(Highlighted());
    CUS.LNAME = Row.LNAME.view();
    CUS.FNAME = Row.FNAME.view();
    CUS.CITY = Row.CITY.view();
    CUS.STATE = Row.STATE.view();
    CUS.ZIP = Row.ZIP.view();
    CUS.PHONE = Row.PHONE;
    CUS.SEX = Row.SEX.view();
    CUS.NO = Row.NO;
}

void Browse::RereadHighlighted() {
    if (!Rows()) return;
    BrowseQueue.get(Highlighted());
    CUSTOMER.reget(CUS.NAMEKEY, Row.RowPosition.view());
}

// The file is positioned at row n's own record, so that the next read away from it returns
// its neighbour.
void Browse::PositionAtRow(int n, bool forward) {
    BrowseQueue.get(n);
    CUSTOMER.reset(CUS.NAMEKEY, Row.RowPosition.view());
    if (forward)
        CUSTOMER.next();
    else
        CUSTOMER.previous();
}

void Browse::ClearCustomer() {
    rt::clear_record(&CUS, CUSTOMER.def().fields);
    CUS.COMMENTS.clear();
}

// An empty page leaves nothing to change or delete, and no customer in the buffer.
void Browse::ShowEmptyOrFilled() {
    bool empty = Rows() == 0;
    if (empty) ClearCustomer();
    window.enable(LIST, !empty);
    window.enable(CHANGE, !empty);
    window.enable(DELETE, !empty);
}

void Browse::LoadForward() {
    while (RowsToLoad) {
        CUSTOMER.next();
        if (rt::error_code()) return;
        CheckRecord();
        if (RecordVerdict == Skip) continue;
        if (Rows() >= RowsVisible()) {
            BrowseQueue.get(1);
            BrowseQueue.remove();
        }
        --RowsToLoad;
        RowFromRecord();
        BrowseQueue.append();
    }
}

void Browse::LoadBackward() {
    while (RowsToLoad) {
        CUSTOMER.previous();
        if (rt::error_code()) return;
        CheckRecord();
        if (RecordVerdict == Skip) continue;
        if (Rows() >= RowsVisible()) {
            BrowseQueue.get(Rows());
            BrowseQueue.remove();
        }
        --RowsToLoad;
        RowFromRecord();
        BrowseQueue.insert(1);
    }
}

// Rebuilds the page around the customer in the record buffer: the first listed customer at
// or after it in name order is highlighted, or the last row when there is none.
void Browse::ResetAroundRecord() {
    rt::set_cursor(rt::CURSOR_WAIT);
    BrowseQueue.free();
    CUSTOMER.set_at(CUS.NAMEKEY);
    HighlightPosition.clear();
    for (;;) {
        CUSTOMER.next();
        if (rt::error_code()) break;
        CheckRecord();
        if (RecordVerdict == Skip) continue;
        HighlightPosition = CUSTOMER.position(CUS.NAMEKEY);
        CUSTOMER.reset(CUS.NAMEKEY, HighlightPosition.view());
        break;
    }
    RowsToLoad = RowsVisible();
    ThumbPosition = 50;
    LoadForward();
    if (RowsToLoad) {
        ThumbPosition = 100;
        if (Rows())
            PositionAtRow(1, false);
        else
            CUSTOMER.set_end(CUS.NAMEKEY);
        LoadBackward();
        if (RowsToLoad) ThumbPosition = 0;
    }
    ShowEmptyOrFilled();
    if (Rows()) {
        window.select(LIST, HighlightedRowOf(HighlightPosition));
        RecordFromRow();
    }
    rt::set_cursor({});
}

int Browse::HighlightedRowOf(const rt::Str<255>& position) {
    if (position == "") return Rows();
    for (int n = 1; n <= Rows(); ++n) {
        BrowseQueue.get(n);
        if (Row.RowPosition == position.view()) return n;
    }
    return Rows();
}

void Browse::ReloadPage() {
    rt::set_cursor(rt::CURSOR_WAIT);
    if (RestartAtStart) {
        CUSTOMER.set(CUS.NAMEKEY);
    } else {
        BrowseQueue.free();
        CUSTOMER.reset(CUS.NAMEKEY, Row.RowPosition.view());
    }
    BrowseQueue.free();
    RowsToLoad = RowsVisible();
    ThumbPosition = 50;
    LoadForward();
    if (!RestartAtStart && RowsToLoad) {
        // With no row left after the position, the position itself is where the page ends:
        // there is no row of its own to read past.
        if (Rows()) PositionAtRow(1, false);
        ThumbPosition = 100;
        LoadBackward();
    }
    if (RowsToLoad) ThumbPosition = 0;
    ShowEmptyOrFilled();
    if (Rows()) RecordFromRow();
    rt::set_cursor({});
}

void Browse::RefreshBrowse() {
    // The tagged view tests the highlighted customer itself, so it reads it from the file: the
    // file's current record may be any of those the last page load passed over.
    bool reread = ReloadFromFile || TaggedOnly;
    bool gone = false;
    if (!reread) {
        RecordFromRow();
    } else if (Rows()) {
        BrowseQueue.get(Highlighted());
        CUSTOMER.reget(CUS.NAMEKEY, Row.RowPosition.view());
        gone = rt::error_code() != 0;
    }
    CheckRecord();
    if (gone && TaggedOnly) RecordVerdict = Skip;
    if (RecordVerdict == Skip)
        ResetToStart();
    else if (ReloadFromFile)
        ResetAroundRecord();
    else
        RecordFromRow();
    window.set(LIST, rt::PROP_VSCROLLPOS, ThumbPosition);
    window.display();
    ReloadFromFile = 0;
}

void Browse::ResetToStart() {
    RestartAtStart = 1;
    ReloadPage();
    BrowseQueue.get(1);
    FollowHighlight();
}

void Browse::FollowHighlight() {
    if (!Rows()) return;
    RecordFromRow();
    RefreshBrowse();
}

void Browse::InitialLoad() {
    if (BrowseRequest == RequestSelect) {
        CUSTOMER.set_at(CUS.NAMEKEY);
        ResetAroundRecord();
    } else {
        ResetToStart();
        window.select(LIST, 1);
    }
    if (Rows()) RecordFromRow();
}

void Browse::PrepareWindow() {
    InitialLoad();
    RefreshBrowse();
}

// A list that shrank shows only the first rows of its page: the page is cut to them.
void Browse::FitPage() {
    while (Rows() > RowsVisible()) {
        BrowseQueue.get(Rows());
        BrowseQueue.remove();
        if (ThumbPosition == 100) ThumbPosition = 50;
    }
}

// A list that grew is filled with the customers after the page, or, at the end of the list, with
// those before it; the highlight stays on its customer.
void Browse::FillPage() {
    if (!Rows() || Rows() >= RowsVisible()) return;
    int highlighted = Highlighted();
    PositionAtRow(Rows(), true);
    RowsToLoad = RowsVisible() - Rows();
    LoadForward();
    if (!RowsToLoad) return;
    int wanted = RowsToLoad;
    ThumbPosition = 100;
    PositionAtRow(1, false);
    LoadBackward();
    if (RowsToLoad) ThumbPosition = 0;
    window.select(LIST, highlighted + wanted - RowsToLoad);  // the rows put before it
}

void Browse::ScrollUp() {
    if (!Rows()) return;
    if (Highlighted() > 1) {
        window.select(LIST, Highlighted() - 1);
        return;
    }
    PositionAtRow(1, false);
    RowsToLoad = 1;
    LoadBackward();
    ThumbPosition = RowsToLoad ? 0 : 50;
    window.select(LIST, 1);
}

void Browse::ScrollDown() {
    if (!Rows()) return;
    if (Highlighted() < Rows()) {
        window.select(LIST, Highlighted() + 1);
        return;
    }
    PositionAtRow(Rows(), true);
    RowsToLoad = 1;
    LoadForward();
    ThumbPosition = RowsToLoad ? 100 : 50;
    window.select(LIST, Rows());
}

void Browse::PageUp() {
    if (!Rows()) return;
    int highlighted = Highlighted();
    PositionAtRow(1, false);
    RowsToLoad = RowsVisible();
    LoadBackward();
    if (!RowsToLoad) {
        ThumbPosition = 50;
        window.select(LIST, highlighted);
    } else {
        window.select(LIST, std::max(1, highlighted - RowsToLoad));
        ThumbPosition = 0;
    }
}

void Browse::PageDown() {
    if (!Rows()) return;
    int highlighted = Highlighted();
    PositionAtRow(Rows(), true);
    RowsToLoad = RowsVisible();
    LoadForward();
    if (!RowsToLoad) {
        ThumbPosition = 50;
        window.select(LIST, highlighted);
    } else {
        window.select(LIST, std::min(Rows(), highlighted + RowsToLoad));
        ThumbPosition = 100;
    }
}

void Browse::ScrollTop() {
    if (!Rows()) return;
    RestartAtStart = 1;
    ReloadPage();
    window.select(LIST, 1);
    ThumbPosition = 0;
}

void Browse::ScrollBottom() {
    if (!Rows()) return;
    rt::set_cursor(rt::CURSOR_WAIT);
    BrowseQueue.free();
    CUSTOMER.set_end(CUS.NAMEKEY);
    RowsToLoad = RowsVisible();
    LoadBackward();
    window.select(LIST, Rows());
    ThumbPosition = RowsToLoad ? 0 : 100;
    rt::set_cursor({});
}

void Browse::ThumbDragged() {
    switch (window.prop_int(LIST, rt::PROP_VSCROLLPOS)) {
        case 1:
            window.post(rt::EVENT_SCROLLTOP, LIST);
            break;
        case 100:
            window.post(rt::EVENT_SCROLLBOTTOM, LIST);
            break;
        default:
            window.cycle();
    }
}

// Returns false when the key leaves the highlight alone.
bool Browse::AlertedKey() {
    if (!Rows()) return false;
    if (TagKey(window.keycode())) return true;
    struct Press {
        int key;
        int button;
    };
    static constexpr Press presses[] = {
        {rt::KEY_INSERT, INSERT}, {rt::KEY_DELETE, DELETE}, {rt::KEY_CTRLENTER, CHANGE}};
    int key = window.keycode();
    if (key == rt::KEY_MOUSELEFT2) {
        if (BrowseRequest == RequestSelect) {
            window.post(rt::EVENT_ACCEPTED, SELECT);
            return false;
        }
        window.post(rt::EVENT_ACCEPTED, CHANGE);
        RecordFromRow();
        return true;
    }
    for (const Press& p : presses)
        if (p.key == key) {
            window.post(rt::EVENT_ACCEPTED, p.button);
            return true;
        }
    char typed = window.keychar();
    if (typed != ' ' && typed != 0) {
        CUSTOMER.set(CUS.NAMEKEY);
        CUS.LNAME = std::string_view(&typed, 1);
        ResetAroundRecord();
    }
    return true;
}
