// BROWSECUSTOMERS (module TEST$test002): the paging customer list in name order, its window and
// events, and the actions of its buttons: insert, change, delete, select, close, search and the
// switch to the tagged view. The list never holds more than the page it shows; every scroll, page,
// jump and locate re-reads the customer file around the highlighted customer (the paging engine,
// browse_list.cpp).
#include <cstring>

#include "app/browse.h"
#include "app/controls.h"
#include "app/kit.h"
#include "app/program.h"
#include "app/tag_steps.h"
#include "runtime/file/file.h"
#include "runtime/window/window.h"
#include "v_taglib/tagfiles.h"
#include "v_taglib/v_taglib.h"

using namespace BROWSECUSTOMERS_BROWSEWINDOW;

namespace {
int OpenBrowses = 0;  // the status bar's count stands while one is open
}  // namespace

void Browse::Open() {
    std::memset(&Row, ' ', sizeof Row);
    HighlightPosition.clear();
    window = rt::Window::load("TEST$test002", "BROWSECUSTOMERS$BROWSEWINDOW", {{"?LIST", {}, &BrowseQueue}});
    BrowseRequest = call.request;
    ReloadFromFile = 0;
    HoldTagFile();
    HoldFile(CUSTOMER, CUSTOMER::USED);
    CheckTagsAreCustomers();
    window.open();
    WindowShown = 1;
    CUSTOMER.set(CUS.NAMEKEY);
    static constexpr int keys[] = {rt::KEY_MOUSELEFT2,
                                   rt::KEY_INSERT,
                                   rt::KEY_DELETE,
                                   rt::KEY_CTRLENTER,
                                   rt::KEY_SPACE,
                                   rt::KEY_CTRL | rt::KEY_MOUSELEFT,
                                   rt::KEY_SHIFT | rt::KEY_MOUSELEFT,
                                   rt::KEY_SHIFT | rt::KEY_UP,
                                   rt::KEY_SHIFT | rt::KEY_DOWN};
    for (int key : keys) window.alert(LIST, key);
    window.set(OPTFILTERBUTTON, rt::PROP_TEXT, "Sho&w Tagged");
    TaggedOnly = 0;
    bool selecting = BrowseRequest == RequestSelect;
    window.hide(SELECT, !selecting);
    window.enable(SELECT, selecting);
    if (selecting) window.set(SELECT, rt::PROP_DEFAULT, 1);
    WatchTags(&window);
    HearStations();
    ++OpenBrowses;
    CountCustomers();
    ShowTagCount();
}

void Browse::HoldTagFile() {
    USRTAG_(&TagOwner);
    HoldFile(TAGFILE_, TAGFILE::USED, TAGFILE::ACCESS);
}

void Browse::Close() {
    UnwatchTags(&window);
    rt::stop_hearing(Hearing);
    if (WindowShown && --OpenBrowses == 0) rt::set_status_section("");
    ReleaseFile(CUSTOMER, CUSTOMER::USED);
    if (WindowShown) window.close();
    ReleaseFile(TAGFILE_, TAGFILE::USED);
}

void Browse::Events() {
    while (window.accept()) {
        if (window.control() == 0)
            WindowEvent();
        else if (window.control() == LIST)
            ListEvent();
        else if (window.event() == rt::EVENT_ACCEPTED)
            ButtonPressed(window.control());
    }
}

void Browse::WindowEvent() {
    switch (window.event()) {
        case rt::EVENT_OPENWINDOW:
            if (!WindowPrepared) PrepareWindow();
            window.select(LIST);
            break;
        case rt::EVENT_GAINFOCUS:
            WindowPrepared = 1;
            PrepareWindow();
            break;
        case EVENT_TAGSCHANGED:
            TagsChangedElsewhere();
            break;
        case EVENT_STATIONCHANGED:
            StationsChanged();
            break;
    }
}

void Browse::ButtonPressed(int control) {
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

// The form may have added or deleted a customer, or tagged some by a search.
void Browse::RunForm() {
    RequestCode = BrowseRequest;
    UPDATECUSTOMER();
    call.response = ResponseCode;
    CountCustomers();
    ShowTagCount();
}

// After a form call the page shows the file as it now is, re-read around the highlight.
void Browse::Rebuild() {
    BrowseRequest = call.request;
    ReloadFromFile = 1;
    RefreshBrowse();
}

void Browse::Insert() {
    RereadHighlighted();
    CUSTOMER.get(int32_t(0));
    ClearCustomer();
    BrowseRequest = RequestInsert;
    RunForm();
    if (call.response == ResponseCompleted) {
        CheckRecord();
        if (RecordVerdict == 0) ResetAroundRecord();
    }
    Rebuild();
}

void Browse::Change() {
    RereadHighlighted();
    int row = Highlighted();
    BrowseRequest = RequestChange;
    RunForm();
    if (call.response == ResponseCompleted) FollowChanged(row);
    Rebuild();
}

// A changed customer may have moved in name order, or out of the tagged view.
void Browse::FollowChanged(int row) {
    CheckRecord();
    if (RecordVerdict == 0)
        ResetAroundRecord();
    else
        window.select(LIST, row);
}

// After a search that selected or unselected customers the list shows the tagged ones.
void Browse::Search() {
    RereadHighlighted();
    int row = Highlighted();
    BrowseRequest = RequestQuery;
    RunForm();
    BrowseRequest = call.request;
    if (call.response == ResponseCompleted) FollowChanged(row);
    if (call.response < 0 && !TaggedOnly)
        window.post(rt::EVENT_ACCEPTED, OPTFILTERBUTTON);
    else
        Rebuild();
}

void Browse::Delete() {
    RereadHighlighted();
    int row = Highlighted();
    BrowseRequest = RequestDelete;
    RunForm();
    if (call.response == ResponseCompleted) {
        BrowseQueue.get(row);
        BrowseQueue.remove();
        ReloadPage();
    }
    // The page stands where it was reloaded, so that the same row number stays highlighted.
    window.select(LIST, row);
    BrowseRequest = call.request;
    RefreshBrowse();
}

void Browse::Leave(int32_t response) {
    RereadHighlighted();
    call.response = response;
    window.post(rt::EVENT_CLOSEWINDOW);
}

void Browse::SwitchView() {
    RereadHighlighted();
    TaggedOnly = !TaggedOnly;
    window.set(OPTFILTERBUTTON, rt::PROP_TEXT, TaggedOnly ? "Sho&w All" : "Sho&w Tagged");
    ResetAroundRecord();
    // The rebuilt page has its own place in the file: an empty one has its thumb at the top.
    window.set(LIST, rt::PROP_VSCROLLPOS, ThumbPosition);
    window.select(LIST);  // the keyboard goes back to the list, as after every other action
}

void BROWSECUSTOMERS() {
    RunProcedure<Browse>();
}
