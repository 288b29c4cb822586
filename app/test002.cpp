// BROWSECUSTOMERS: the paging customer list in name order. The list never holds more than the
// page it shows; every scroll, page, jump and locate re-reads the customer file around the
// highlighted customer, by position, so that no scan from the start of the file is needed.
#include <cstring>

#include "app/controls.h"
#include "app/kit.h"
#include "app/test.h"
#include "runtime/file.h"
#include "runtime/message.h"
#include "runtime/queue.h"
#include "runtime/window.h"
#include "v_taglib/tagfiles.h"
#include "v_taglib/v_taglib.h"

namespace {

using namespace BrowseWindow;

constexpr int Skip = 2;  // RecordVerdict of a record the page does not list

#pragma pack(push, 1)
// Packed, because the offsets in BrowseColumns point straight into this layout: PHONE starts at 20
// + 15 + 20 + 2 + 10 = 67 and, being 6 bytes long, puts SEX at 73. NO and RowPosition lie behind
// the seven columns and are not shown. A field moved or resized here needs the same change in
// BrowseColumns.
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
};
#pragma pack(pop)
// 20 + 15 + 20 + 2 + 10 + 6 + 6 + 4 + 255 + 1 bytes; padding between the fields would break the
// sum and the column offsets.
static_assert(sizeof(BrowseRow) == 339);

// The seven columns the list shows, in order.
const std::vector<rt::Field> BrowseColumns = {
    {"LNAME", rt::Type::String, 0, 20}, {"FNAME", rt::Type::String, 20, 15},
    {"CITY", rt::Type::String, 35, 20}, {"STATE", rt::Type::String, 55, 2},
    {"ZIP", rt::Type::String, 57, 10},  {"PHONE", rt::Type::Decimal, 67, 6},
    {"SEX", rt::Type::String, 73, 6},
};

// Three copies of a customer are in play: the record buffer CUS, the queue entry, and Row between
// them, which the queue fills on get and stores on append or insert. A load goes file, CUS, Row,
// queue; following the highlight goes queue, Row, CUS. Any BrowseQueue.get therefore overwrites
// Row, and any read of the file overwrites CUS, so the order of such calls matters throughout.
struct Browse {
    BrowseRow Row{};
    rt::Queue BrowseQueue{&Row, sizeof Row, BrowseColumns};
    ProcedureCall call;
    int32_t BrowseRequest = 0;  // the caller's request, or the one of the form call under way
    // Set before a load and counted down per row added. What is left afterwards tells that the
    // file ran out of listed customers in that direction, and by how many rows the page fell
    // short.
    int32_t RowsToLoad = 0;
    uint8_t RecordVerdict = 0;
    // Where the scroll bar's thumb goes: 0 for the top, 100 for the bottom, 50 for anywhere
    // between. It is not a real proportion, as the number of listed customers is not counted.
    uint8_t ThumbPosition = 0;
    uint8_t RestartAtStart = 0;
    uint8_t TaggedOnly = 0;
    // Position of the customer ResetAroundRecord wants highlighted; empty when no listed customer
    // was found at or after the key.
    rt::Str<255> HighlightPosition;
    // Asks the next RefreshBrowse to re-read the highlighted customer and rebuild the page around
    // it; RefreshBrowse clears it when done.
    int32_t ReloadFromFile = 0;
    // Set at the first gain of focus, which loads the page itself, so that an opening event
    // arriving later does not load it a second time.
    int32_t WindowPrepared = 0;
    int32_t WindowShown = 0;
    rt::Window window;

    // ---- Opening and closing ---------------------------------------------------------------------

    void Open() {
        std::memset(&Row, ' ', sizeof Row);
        HighlightPosition.clear();
        window =
            rt::Window::load("TEST$test002", "BROWSECUSTOMERS$BROWSEWINDOW", {{"?LIST", {}, &BrowseQueue}});
        BrowseRequest = call.request;
        ReloadFromFile = 0;
        HoldTagFile();
        HoldFile(CUSTOMER, CUSTOMER::USED);
        window.open();
        WindowShown = 1;
        CUSTOMER.set(CUS.NAMEKEY);
        for (int key : {rt::KEY_MOUSELEFT2, rt::KEY_INSERT, rt::KEY_DELETE, rt::KEY_CTRLENTER})
            window.alert(LIST, key);
        window.set(OPTFILTERBUTTON, rt::PROP_TEXT, "Sho&w Tagged");
        TaggedOnly = 0;
        // The Select button exists for a caller that wants a customer picked; only then is it
        // visible, enabled and the default button.
        bool selecting = BrowseRequest == RequestSelect;
        window.hide(SELECT, !selecting);
        window.enable(SELECT, selecting);
        if (selecting) window.set(SELECT, rt::PROP_DEFAULT, 1);
    }

    void HoldTagFile() {
        USRTAG_(&TagOwner);
        HoldFile(TAGFILE_, TAGFILE::USED, TAGFILE::ACCESS);
    }

    void Close() {
        ReleaseFile(CUSTOMER, CUSTOMER::USED);
        // WindowShown is set directly after the window is opened, so a run that ended before that
        // point has no window to close here.
        if (WindowShown) window.close();
        ReleaseFile(TAGFILE_, TAGFILE::USED);
    }

    // ---- Events ----------------------------------------------------------------------------------

    void Events() {
        // Control 0 stands for the window's own events. The list gets each of its events, while
        // the other controls matter only when they are accepted.
        while (window.accept()) {
            if (window.control() == 0)
                WindowEvent();
            else if (window.control() == LIST)
                ListEvent();
            else if (window.event() == rt::EVENT_ACCEPTED)
                ButtonPressed(window.control());
        }
    }

    void WindowEvent() {
        switch (window.event()) {
            case rt::EVENT_OPENWINDOW:
                if (!WindowPrepared) PrepareWindow();
                window.select(LIST);
                break;
            case rt::EVENT_GAINFOCUS:
                WindowPrepared = 1;
                PrepareWindow();
                break;
        }
    }

    // The page is first cut to the rows now visible, so that the handlers can rely on a page no
    // longer than the list. Moves then end in FollowHighlight, which brings the highlighted
    // customer into the record buffer. A thumb drag returns early, since it at most posts another
    // event that comes back through here.
    void ListEvent() {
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

    void ButtonPressed(int control) {
        switch (control) {
            case INSERT:
                Insert();
                break;
            case CHANGE:
                Change();
                break;
            case DELETE:
                Delete();
                break;
            case SELECT:
                Leave(ResponseCompleted);
                break;
            case CLOSE:
                Leave(ResponseCancelled);
                break;
            case OPTFILTERBUTTON:
                SwitchView();
                break;
            case QBE:
                Search();
                break;
        }
    }

    // ---- Rows and the record buffer --------------------------------------------------------------

    int RowsVisible() const { return int(window.prop_int(LIST, rt::PROP_ITEMS)); }
    int Highlighted() const { return window.choice(LIST); }
    int Rows() const { return BrowseQueue.count(); }

    // Judges the record last read from the file, not a row: the tag is looked up by the file's
    // current record pointer. A caller must have read the customer in question first. Outside the
    // tagged view each record passes.
    void CheckRecord() {
        RecordVerdict = Skip;
        if (TaggedOnly && !GETTAG_(1, CUSTOMER.pointer())) return;
        RecordVerdict = 0;
    }

    void RowFromRecord() {
        Row.LNAME = CUS.LNAME.view();
        Row.FNAME = CUS.FNAME.view();
        Row.CITY = CUS.CITY.view();
        Row.STATE = CUS.STATE.view();
        Row.ZIP = CUS.ZIP.view();
        Row.PHONE = CUS.PHONE;
        Row.SEX = CUS.SEX.view();
        Row.NO = CUS.NO;
        // The position in the name key leads back to this very record later, even among customers
        // with equal names.
        Row.RowPosition = CUSTOMER.position(CUS.NAMEKEY);
    }

    // Restores just the fields a row carries. COMMENTS, for one, is not among them, so whoever
    // needs the whole record, as the form calls do, goes through RereadHighlighted instead.
    void RecordFromRow() {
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

    void RereadHighlighted() {
        if (!Rows()) return;
        BrowseQueue.get(Highlighted());
        CUSTOMER.reget(CUS.NAMEKEY, Row.RowPosition.view());
    }

    // The file is positioned at row n's own record, so that the next read away from it returns
    // its neighbour.
    void PositionAtRow(int n, bool forward) {
        BrowseQueue.get(n);
        CUSTOMER.reset(CUS.NAMEKEY, Row.RowPosition.view());
        // After a reset the next read returns the row's own record; this read uses it up, and
        // without it a load would list that customer twice.
        if (forward)
            CUSTOMER.next();
        else
            CUSTOMER.previous();
    }

    static void ClearCustomer() {
        rt::clear_record(&CUS, CUSTOMER.def().fields);
        CUS.COMMENTS.clear();
    }

    // An empty page leaves nothing to change or delete, and no customer in the buffer.
    void ShowEmptyOrFilled() {
        bool empty = Rows() == 0;
        if (empty) ClearCustomer();
        window.enable(LIST, !empty);
        window.enable(CHANGE, !empty);
        window.enable(DELETE, !empty);
    }

    // ---- Loading pages ---------------------------------------------------------------------------

    void LoadForward() {
        // Adds rows at the bottom and drops one from the top for each row that no longer fits.
        // With 10 rows visible, a full page and 3 listed customers left, the 3 top rows go, 3 are
        // appended, and RowsToLoad ends at 7. The end of the file shows as an error code and stops
        // the load.
        while (RowsToLoad) {
            CUSTOMER.next();
            if (rt::error_code()) return;
            CheckRecord();
            // A record passed over does not count, so a tagged view may read many records for one
            // row.
            if (RecordVerdict == Skip) continue;
            if (Rows() >= RowsVisible()) {
                BrowseQueue.get(1);
                BrowseQueue.remove();
            }
            --RowsToLoad;
            // Filled only now, because the get above, which picks the row to drop, has just
            // overwritten Row.
            RowFromRecord();
            BrowseQueue.append();
        }
    }

    // The mirror of LoadForward: records arrive in descending name order and each goes in as row
    // 1, which keeps the page ascending, while the last row makes room.
    void LoadBackward() {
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
    void ResetAroundRecord() {
        rt::set_cursor(rt::CURSOR_WAIT);
        BrowseQueue.free();
        // Positions by the key values standing in CUS, so the caller puts the wanted name there
        // beforehand. Reads change CUS, hence this comes before the first of them.
        CUSTOMER.set_at(CUS.NAMEKEY);
        HighlightPosition.clear();
        for (;;) {
            CUSTOMER.next();
            if (rt::error_code()) break;
            CheckRecord();
            if (RecordVerdict == Skip) continue;
            HighlightPosition = CUSTOMER.position(CUS.NAMEKEY);
            // The search has already read this customer; the reset makes LoadForward read it
            // again, so that it becomes the first row.
            CUSTOMER.reset(CUS.NAMEKEY, HighlightPosition.view());
            break;
        }
        RowsToLoad = RowsVisible();
        ThumbPosition = 50;
        LoadForward();
        // Too few customers follow to fill the page, so it is filled up with earlier ones. With 10
        // rows visible and 4 customers from the key on, 6 remain to load and the thumb goes to
        // 100; if just 3 come before, RowsToLoad stays at 3, the whole view fits, and the thumb
        // goes to 0.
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

    // Leaves Row holding the entry it looked at last. An empty or unlisted position gives the last
    // row, and an empty page gives 0.
    int HighlightedRowOf(const rt::Str<255>& position) {
        if (position == "") return Rows();
        for (int n = 1; n <= Rows(); ++n) {
            BrowseQueue.get(n);
            if (Row.RowPosition == position.view()) return n;
        }
        return Rows();
    }

    // Loads from the first customer when RestartAtStart is set, otherwise from Row.RowPosition.
    // Freeing the queue leaves Row alone, so the position last fetched still serves after the rows
    // are gone.
    void ReloadPage() {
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
        // Nothing comes before a page loaded from the start, so only a page loaded from a position
        // is filled up backward.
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

    // Brings buffer, page and thumb in line with the highlight. A customer the view no longer
    // lists sends the page back to the start by ResetToStart, which calls this method again
    // through FollowHighlight. That ends because row 1 has just passed the same check, or because
    // an empty page makes FollowHighlight return at once.
    void RefreshBrowse() {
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
        // After a failed read the verdict above was not about the highlighted customer, so in the
        // tagged view it is overruled and the customer counts as unlisted.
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

    void ResetToStart() {
        RestartAtStart = 1;
        ReloadPage();
        BrowseQueue.get(1);
        FollowHighlight();
    }

    void FollowHighlight() {
        if (!Rows()) return;
        RecordFromRow();
        RefreshBrowse();
    }

    // A caller that wants a customer picked gets the page around the one in the record buffer;
    // others start at the first name.
    void InitialLoad() {
        if (BrowseRequest == RequestSelect) {
            CUSTOMER.set_at(CUS.NAMEKEY);
            ResetAroundRecord();
        } else {
            ResetToStart();
            window.select(LIST, 1);
        }
        if (Rows()) RecordFromRow();
    }

    void PrepareWindow() {
        InitialLoad();
        RefreshBrowse();
    }

    // ---- List events -----------------------------------------------------------------------------

    // A list that shrank shows only the first rows of its page: the page is cut to them.
    void FitPage() {
        while (Rows() > RowsVisible()) {
            BrowseQueue.get(Rows());
            BrowseQueue.remove();
            // The rows cut off were the last ones, so the page no longer ends where the file does.
            if (ThumbPosition == 100) ThumbPosition = 50;
        }
    }

    // Inside the page only the highlight moves. From row 1 a single earlier customer is fetched;
    // if RowsToLoad is still 1 afterwards there was none, and the thumb goes to the top.
    void ScrollUp() {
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

    void ScrollDown() {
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

    // A full page of earlier customers keeps the highlight on its row number. A short one moves it
    // up by the rows that were missing: with 10 visible, row 5 highlighted and 8 customers found,
    // 2 are missing and row 3 is highlighted, never less than row 1.
    void PageUp() {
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

    void PageDown() {
        if (!Rows()) return;
        int highlighted = Highlighted();
        PositionAtRow(Rows(), true);
        RowsToLoad = RowsVisible();
        LoadForward();
        if (!RowsToLoad) {
            ThumbPosition = 50;
            window.select(LIST, highlighted);
        } else {
            // As in PageUp, but downward: row 5 with 2 rows missing becomes row 7, at most the
            // last row.
            window.select(LIST, std::min(Rows(), highlighted + RowsToLoad));
            ThumbPosition = 100;
        }
    }

    void ScrollTop() {
        if (!Rows()) return;
        RestartAtStart = 1;
        ReloadPage();
        window.select(LIST, 1);
        // Set after ReloadPage, which leaves 50 behind when the page was filled.
        ThumbPosition = 0;
    }

    void ScrollBottom() {
        if (!Rows()) return;
        rt::set_cursor(rt::CURSOR_WAIT);
        BrowseQueue.free();
        CUSTOMER.set_end(CUS.NAMEKEY);
        RowsToLoad = RowsVisible();
        LoadBackward();
        window.select(LIST, Rows());
        // Rows still missing mean that the whole view fits on one page, and then the thumb belongs
        // at the top.
        ThumbPosition = RowsToLoad ? 0 : 100;
        rt::set_cursor({});
    }

    // Just the two ends of the bar move the list, by posting the matching scroll event; positions
    // between them load nothing.
    void ThumbDragged() {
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
    bool AlertedKey() {
        if (!Rows()) return false;
        struct Press {
            int key;
            int button;
        };
        static constexpr Press presses[] = {
            {rt::KEY_INSERT, INSERT}, {rt::KEY_DELETE, DELETE}, {rt::KEY_CTRLENTER, CHANGE}};
        int key = window.keycode();
        if (key == rt::KEY_MOUSELEFT2) {
            if (BrowseRequest == RequestSelect) {
                // Posted rather than called, so that the key takes the same way through
                // ButtonPressed as a click on the button.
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
        // A typed character serves as the last name to locate: M highlights the first listed
        // customer at or after M in name order, or the last row if there is none.
        if (typed != ' ' && typed != 0) {
            CUSTOMER.set(CUS.NAMEKEY);
            CUS.LNAME = std::string_view(&typed, 1);
            ResetAroundRecord();
        }
        return true;
    }

    // ---- Buttons ---------------------------------------------------------------------------------

    void RunForm() {
        RequestCode = BrowseRequest;
        UPDATECUSTOMER();
        call.response = ResponseCode;
    }

    // After a form call the page shows the file as it now is, re-read around the highlight.
    void Rebuild() {
        // Back to the caller's request, which the form call had replaced; InitialLoad and
        // AlertedKey test it to tell whether a customer is being picked.
        BrowseRequest = call.request;
        ReloadFromFile = 1;
        RefreshBrowse();
    }

    void Insert() {
        RereadHighlighted();
        CUSTOMER.get(int32_t(0));
        ClearCustomer();
        BrowseRequest = RequestInsert;
        RunForm();
        if (call.response == ResponseCompleted) {
            // A new customer is highlighted only if the view lists it; in the tagged view an
            // untagged one leaves the highlight where it was.
            CheckRecord();
            if (RecordVerdict == 0) ResetAroundRecord();
        }
        Rebuild();
    }

    void Change() {
        RereadHighlighted();
        // Taken before the form runs, as the row to stay on if the change removes the customer
        // from the view.
        int row = Highlighted();
        BrowseRequest = RequestChange;
        RunForm();
        if (call.response == ResponseCompleted) FollowChanged(row);
        Rebuild();
    }

    // A changed customer may have moved in name order, or out of the tagged view.
    void FollowChanged(int row) {
        CheckRecord();
        if (RecordVerdict == 0)
            ResetAroundRecord();
        else
            window.select(LIST, row);
    }

    // After a search that selected or unselected customers the list shows the tagged ones.
    void Search() {
        RereadHighlighted();
        int row = Highlighted();
        BrowseRequest = RequestQuery;
        RunForm();
        BrowseRequest = call.request;
        if (call.response == ResponseCompleted) FollowChanged(row);
        // The filter button toggles, so it is pressed only from the full view; in the tagged view
        // it would switch back to all customers.
        if (call.response < 0 && !TaggedOnly)
            window.post(rt::EVENT_ACCEPTED, OPTFILTERBUTTON);
        else
            Rebuild();
    }

    void Delete() {
        RereadHighlighted();
        int row = Highlighted();
        BrowseRequest = RequestDelete;
        RunForm();
        if (call.response == ResponseCompleted) {
            // The row is fetched first because remove takes out the entry last got.
            BrowseQueue.get(row);
            BrowseQueue.remove();
            ReloadPage();
        }
        // The page stands where it was reloaded, so that the same row number stays highlighted.
        window.select(LIST, row);
        BrowseRequest = call.request;
        RefreshBrowse();
    }

    void Leave(int32_t response) {
        // Leaves the complete record, not just the row's fields, in the buffer for the caller.
        RereadHighlighted();
        call.response = response;
        window.post(rt::EVENT_CLOSEWINDOW);
    }

    void SwitchView() {
        // The new page is built around the highlighted customer; if that one is untagged, the
        // tagged view highlights the next tagged customer in name order.
        RereadHighlighted();
        TaggedOnly = !TaggedOnly;
        window.set(OPTFILTERBUTTON, rt::PROP_TEXT, TaggedOnly ? "Sho&w All" : "Sho&w Tagged");
        ResetAroundRecord();
        // The rebuilt page has its own place in the file: an empty one has its thumb at the top.
        window.set(LIST, rt::PROP_VSCROLLPOS, ThumbPosition);
    }
};

}  // namespace

void BROWSECUSTOMERS() {
    RunProcedure<Browse>();
}
