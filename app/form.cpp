// UPDATECUSTOMER (module TEST$test004): the form for one customer. An insert numbers and adds the
// customer before the user types anything, so that no other station can take the number; a change
// is written back only if the stored record is still the one the form started from; a delete is
// confirmed first.
#include <cstring>

#include "app/controls.h"
#include "app/form_query.h"
#include "app/kit.h"
#include "app/program.h"
#include "runtime/file/file.h"
#include "runtime/window/message.h"
#include "runtime/window/window.h"
#include "v_taglib/tagfiles.h"
#include "v_taglib/v_taglib.h"

namespace {

using namespace UPDATECUSTOMER_FORMWINDOW;

// Adds tried before the user is asked: `++NumberAttempts < 3` goes round again after the first and
// second failure, and the third shows the message.
constexpr int NumberingAttempts = 3;

// The state of one run of the form. Open settles the request and may leave before the event loop,
// Events runs the window, and Close gives back what Open took. The controls edit the CUS buffer
// directly, so SavedRecord and SavedMemo are what tell whether the user changed anything.
struct Form {
    ProcedureCall call;
    rt::Str<40> ActionMessage;
    char SavedRecord[sizeof(CustomerRecord)];
    rt::Str<120> SavedMemo;
    int32_t FormPrepared = 0;
    // Tells Close whether a window is open. Query mode and a delete can leave the form without
    // one.
    int32_t WindowShown = 0;
    int32_t NumberAttempts = 0;
    int32_t NextNumber = 0;
    uint8_t RecordChanged = 0;
    int32_t AddedPointer = 0;  // the record AutoNumber added, deleted again if the insert is abandoned
    bool Abandoned = false;    // the user gave up saving a change: close without asking
    rt::Window window;
    QueryMode Query{window, ActionMessage};

    // A form torn down with its insert still open (the program ending under it) takes the
    // record it added away, as closing it would.
    ~Form() { RemoveAddedRecord(); }

    // Zero in AddedPointer means there is nothing to take away. It is cleared at the end, so the
    // destructor does nothing after CloseRequested has already removed the record.
    void RemoveAddedRecord() {
        if (!AddedPointer) return;
        CUSTOMER.get(AddedPointer);
        // Erase only when the get found the record; it may already be gone.
        if (!rt::error_code()) CUSTOMER.erase();
        AddedPointer = 0;
    }

    // ---- Entry and exit --------------------------------------------------------------------------

    void Open() {
        ActionMessage.clear();
        LoadWindow();
        USRTAG_(&TagOwner);
        HoldFile(TAGFILE_, TAGFILE::USED, TAGFILE::ACCESS);
        HoldFile(CUSTOMER, CUSTOMER::USED);
        CheckTagsAreCustomers();
        if (call.request == RequestQuery) RunQueryMode();
        // Taken after query mode, so that a customer found there becomes the baseline, and before
        // AutoNumber, which restores this image on each attempt.
        TakeStartingImage();
        if (call.request == RequestInsert) AutoNumber();
        // Both ways out of DeletePath return to the caller, so a delete never reaches the window
        // below.
        if (call.request == RequestDelete) DeletePath();
        window.open();
        WindowShown = 1;
        window.hide(QBEHELP);
        window.hide(QBEWORK);
        if (call.request == RequestInsert) ActionMessage = "Record will be Added";
        if (call.request == RequestChange) ActionMessage = "Record will be Changed";
    }

    // Assigns into the existing member, because Query holds a reference to it.
    void LoadWindow() { window = LoadFormWindow(ActionMessage); }

    // Query mode ends the form, unless the user chose to edit a customer it found: the form then
    // goes on as a change of that customer, in a window of its normal layout.
    void RunQueryMode() {
        // Set while Query.Run has the window open, so that Close shuts it if the form ends in the
        // middle. Run closes the window itself before it returns, hence the 0 afterwards.
        WindowShown = 1;
        uint8_t outcome = Query.Run();
        WindowShown = 0;
        if (outcome == 0) {
            call.response = ResponseCancelled;
            rt::return_to_caller();
        }
        if (outcome == 2) {
            // A negative response carries the count of customers tagged or untagged: 3 matches
            // give -3.
            call.response = -Query.FOUND;
            rt::return_to_caller();
        }
        call.request = RequestChange;
        // Loaded afresh because query mode hid controls, added indicators and changed the default
        // button.
        LoadWindow();
    }

    void Close() {
        ReleaseFile(CUSTOMER, CUSTOMER::USED);
        ReleaseFile(TAGFILE_, TAGFILE::USED);
        if (WindowShown) window.close();
    }

    // The memo is kept separately, as it lies outside the bytes of CustomerRecord.
    void TakeStartingImage() {
        std::memcpy(SavedRecord, &CUS, sizeof SavedRecord);
        SavedMemo = CUS.COMMENTS.view();
    }

    void RestoreStartingImage() {
        std::memcpy(&CUS, SavedRecord, sizeof SavedRecord);
        CUS.COMMENTS = SavedMemo.view();
    }

    // Compares contents, not keystrokes: a value changed and then typed back counts as unchanged.
    bool Changed() const {
        return std::memcmp(&CUS, SavedRecord, sizeof SavedRecord) != 0 || !(CUS.COMMENTS == SavedMemo.view());
    }

    // ---- Numbering a new customer ----------------------------------------------------------------

    void AutoNumber() {
        // Takes the highest number on file plus one and adds the record at once. With 41 as the
        // highest, the new customer gets 42; if another station adds 42 first, the add fails and
        // the next round reads 42 and tries 43.
        NumberAttempts = 0;
        for (;;) {
            CUSTOMER.set_end(CUS.NOKEY);
            CUSTOMER.previous();
            // A failed read, as in an empty file, starts the numbering at 1.
            NextNumber = rt::error_code() ? 1 : CUS.NO + 1;
            // Reading the last customer overwrote the buffer, so the new record's starting values
            // go back in before it is numbered.
            RestoreStartingImage();
            CUS.NO = NextNumber;
            // The image now includes the number, so that Changed does not take the numbering for
            // the user's own input.
            TakeStartingImage();
            CUSTOMER.add();
            if (!rt::error_code()) {
                AddedPointer = CUSTOMER.pointer();
                return;
            }
            if (++NumberAttempts < NumberingAttempts) continue;
            if (SHOWMESSAGE(25) == rt::BUTTON_RETRY) {
                NumberAttempts = 0;
                continue;
            }
            call.response = ResponseCancelled;
            window.post(rt::EVENT_CLOSEWINDOW);
            return;
        }
    }

    // ---- Deleting --------------------------------------------------------------------------------

    void DeletePath() {
        if (SHOWMESSAGE(32) != rt::BUTTON_OK) rt::return_to_caller();
        for (;;) {
            // Set before each try, so only a delete that succeeded reports completion, however the
            // loop is left.
            call.response = ResponseCancelled;
            rt::set_cursor(rt::CURSOR_WAIT);
            int32_t failed = DELETECUSTOMERRECORD();
            rt::set_cursor({});
            if (!failed) {
                call.response = ResponseCompleted;
                rt::return_to_caller();
            }
            if (SHOWMESSAGE(18) != rt::BUTTON_YES) rt::return_to_caller();
        }
    }

    // ---- The event loop --------------------------------------------------------------------------

    void Events() {
        while (window.accept()) {
            switch (window.event()) {
                case rt::EVENT_CLOSEWINDOW:
                case rt::EVENT_CLOSEDOWN:
                    CloseRequested();
                    break;
                case rt::EVENT_OPENWINDOW:
                    // Skipped if focus arrived first, since that event has already displayed the
                    // fields.
                    if (!FormPrepared) window.display();
                    window.select(ACTIONMESSAGE);
                    break;
                case rt::EVENT_GAINFOCUS:
                    FormPrepared = 1;
                    window.display();
                    break;
                case rt::EVENT_COMPLETED:
                    if (call.request == RequestInsert)
                        SaveInsert();
                    else if (call.request == RequestChange)
                        SaveChange();
                    break;
                case rt::EVENT_ACCEPTED:
                    ControlAccepted(window.control());
                    break;
            }
        }
    }

    void ControlAccepted(int control) {
        switch (control) {
            case OK:
                // OK does not save by itself; the saving waits for EVENT_COMPLETED in the event
                // loop.
                if (call.request == RequestInsert || call.request == RequestChange) window.accept_all();
                break;
            case CANCEL:
                call.response = ResponseCancelled;
                window.post(rt::EVENT_CLOSEWINDOW);
                break;
        }
    }

    void CloseRequested() {
        // A finished save posts the close event itself, so there is nothing left to ask or remove.
        if (call.response == ResponseCompleted) return;
        if (!Abandoned && (call.request == RequestInsert || call.request == RequestChange)) {
            RecordChanged = Changed();
            if (RecordChanged) {
                switch (SHOWMESSAGE(23)) {
                    case rt::BUTTON_YES:
                        // Yes sends the user's OK through the normal save path, and the cycle
                        // keeps the window open until that save posts its own close. Any answer
                        // without a case here falls through and closes without saving.
                        window.post(rt::EVENT_ACCEPTED, OK);
                        window.cycle();
                        return;
                    case rt::BUTTON_CANCEL:
                        window.select(ACTIONMESSAGE);
                        window.cycle();
                        return;
                }
            }
        }
        // An abandoned insert leaves nothing behind.
        if (call.request == RequestInsert) RemoveAddedRecord();
    }

    void SaveInsert() {
        // A put, not an add: AutoNumber has already stored the record, and this writes the typed
        // values over it.
        CUSTOMER.put();
        if (!rt::error_code()) {
            // Must be cleared before the form closes, or the destructor would delete the customer
            // just saved.
            AddedPointer = 0;  // kept now
            call.response = ResponseCompleted;
            window.post(rt::EVENT_CLOSEWINDOW);
            return;
        }
        if (rt::error_code() == rt::DuplicateKey) {
            if (CUSTOMER.duplicate(CUS.NOKEY))
                SHOWMESSAGE(24, "Cus:NoKey");
            else
                return;
        } else {
            SHOWMESSAGE(14);
        }
        window.select(ACTIONMESSAGE);
    }

    // Passes the starting image along for comparison with the stored record. On failure, Yes tries
    // again, No closes the form, and any other answer returns to it.
    void SaveChange() {
        for (;;) {
            call.response = ResponseCancelled;
            rt::set_cursor(rt::CURSOR_WAIT);
            int32_t failed = SAVECUSTOMERCHANGES({SavedRecord, sizeof SavedRecord});
            rt::set_cursor({});
            if (!failed) {
                call.response = ResponseCompleted;
                window.post(rt::EVENT_CLOSEWINDOW);
                return;
            }
            window.display();  // the buffers may now hold another station's version
            switch (SHOWMESSAGE(16)) {
                case rt::BUTTON_YES:
                    continue;
                case rt::BUTTON_NO:
                    // Without this, CloseRequested would find the buffer changed and ask about
                    // saving again.
                    Abandoned = true;
                    window.post(rt::EVENT_CLOSEWINDOW);
                    return;
                default:
                    window.select(ACTIONMESSAGE);
                    return;
            }
        }
    }
};

}  // namespace

// Binds the controls to the CUS buffer, so typing changes the record in memory directly. The memo
// is bound through its own variable because it is not one of the record's named fields.
rt::Window LoadFormWindow(rt::Str<40>& action_message) {
    return rt::Window::load("TEST$test004", "UPDATECUSTOMER$FORMWINDOW",
                            {{"?ACTIONMESSAGE", rt::var(action_message)},
                             {"?CUS:LNAME", CUSTOMER.field("LNAME")},
                             {"?CUS:FNAME", CUSTOMER.field("FNAME")},
                             {"?CUS:CITY", CUSTOMER.field("CITY")},
                             {"?CUS:STATE", CUSTOMER.field("STATE")},
                             {"?CUS:ZIP", CUSTOMER.field("ZIP")},
                             {"?CUS:PHONE", CUSTOMER.field("PHONE")},
                             {"?CUS:BIRTHDAY", CUSTOMER.field("BIRTHDAY")},
                             {"?CUS:SALES", CUSTOMER.field("SALES")},
                             {"?CUS:SEX", CUSTOMER.field("SEX")},
                             {"?CUS:RETIRED", CUSTOMER.field("RETIRED")},
                             {"?CUS:COMMENTS", rt::var(CUS.COMMENTS)}});
}

void UPDATECUSTOMER() {
    RunProcedure<Form>();
}
