// The program module of TEST (module test$test): its globals, the customer file's definition, the
// standard messages, and the guarded update and delete of a customer.
#include "app/program.h"

#include <cstring>

#include "app/search_store.h"
#include "runtime/report/pages.h"
#include "runtime/window/message.h"

// ---- Globals -------------------------------------------------------------------------------------

int32_t RequestCode = 0;
int32_t ResponseCode = 0;
int32_t TagOwner = 0;

PageImage PQ;
// PQ is the one row buffer: a get copies the wanted row's image file name into PQ.FILE, where
// REPORTPREVIEW picks it up before fetching the next row. The field description, offset 0 and
// length 80, has to match the layout of PageImage.
rt::Queue PAGEQUEUE(&PQ, sizeof PQ, {{"FILE", rt::Type::String, 0, 80}});

void InitModuleData() {
    RequestCode = 0;
    ResponseCode = 0;
    PQ.FILE.clear();
    rt::follow_thread(PAGEQUEUE);
    CUSTOMER::USED = 0;
    CUSTOMER::NAME = "CUSTOMER";
    rt::also_data_file(SearchStoreName);  // no output file may take its place
    rt::clear_record(&CUS, CUSTOMER.def().fields);
    CUS.COMMENTS.clear();
}

// ---- The customer file --------------------------------------------------------------------------

namespace {

using rt::Field;
using rt::Type;

rt::Str<255> customer_name() {
    rt::Str<255> s;
    s = "CUSTOMER";
    return s;
}

// The layout of CustomerRecord as the file services see it; the lengths add up to its 95 bytes.
// Keys name their fields by position in this list, counted from 0, so {2, 3} is LNAME, FNAME and
// {5, 4} is STATE, CITY. Inserting or moving a field means renumbering them. The keys' own order
// must agree with the numbers 0, 1 and 2 in NOKEY, NAMEKEY and STATECITYKEY.
const rt::FileDef customer_def{
    "CUSTOMER",
    "CUS",
    sizeof(CustomerRecord),
    {
        {"NO", Type::Long, offsetof(CustomerRecord, NO), 4},
        {"FLAG", Type::Byte, offsetof(CustomerRecord, FLAG), 1},
        {"LNAME", Type::String, offsetof(CustomerRecord, LNAME), 20},
        {"FNAME", Type::String, offsetof(CustomerRecord, FNAME), 15},
        {"CITY", Type::String, offsetof(CustomerRecord, CITY), 20},
        {"STATE", Type::String, offsetof(CustomerRecord, STATE), 2},
        {"ZIP", Type::String, offsetof(CustomerRecord, ZIP), 10},
        {"PHONE", Type::Decimal, offsetof(CustomerRecord, PHONE), 6, 0},
        {"SEX", Type::String, offsetof(CustomerRecord, SEX), 6},
        {"RETIRED", Type::Byte, offsetof(CustomerRecord, RETIRED), 1},
        {"BIRTHDAY", Type::Date, offsetof(CustomerRecord, BIRTHDAY), 4},
        {"SALES", Type::Decimal, offsetof(CustomerRecord, SALES), 6, 2},
    },
    {
        {"NOKEY", {0}, true, true},
        {"NAMEKEY", {2, 3}, false, true},
        {"STATECITYKEY", {5, 4}, false, true},
    },
    "COMMENTS",
    120,
};

}  // namespace

int32_t CUSTOMER::USED = 0;
rt::Str<255> CUSTOMER::NAME = customer_name();
CustomerRecord CUS;
rt::Str<120> CustomerRecord::COMMENTS;
// Defined last because it is built from the definition, the buffers and the name above, and
// globals of one source file are initialised in the order they are written. The variable hides the
// struct of the same name, but before :: only a scope is looked up, so CUSTOMER::NAME still finds
// the struct's member.
rt::File CUSTOMER(customer_def, &CUS, CUS.COMMENTS.b, rt::var(CUSTOMER::NAME));

// ---- Standard messages --------------------------------------------------------------------------

namespace {

// What follows once the box is answered: hand the button back, stop the program whatever was
// pressed, or stop it only after No.
enum class After : uint8_t { Returns, Stops, StopsOnNo };

// {E} is the error description, {T1} the first text; both are clipped where they go in.
struct Message {
    int32_t number;
    const char* title;
    std::string_view icon;
    const char* text;
    const char* text_on_error;  // instead of text while the error code is not 0
    int buttons;
    int default_button;
    After after;
    // Goes to rt::halt, so an entry that can stop the program needs one; the entries that return
    // leave it null.
    const char* stop_text;
};

constexpr int OK = rt::BUTTON_OK, YES = rt::BUTTON_YES, NO = rt::BUTTON_NO, RETRY = rt::BUTTON_RETRY,
              CANCEL = rt::BUTTON_CANCEL;
constexpr std::string_view INFORMATION = rt::ICON_ASTERISK, EXCLAMATION = rt::ICON_EXCLAMATION;

// Found by number, not by place, so gaps are harmless but a number must not occur twice. Where
// there is a choice of buttons the default is Cancel or No, except in message 2, which defaults to
// Yes.
const Message messages[] = {
    {1, "Invalid File", INFORMATION, "Error: ({E}) accessing {T1}.  Press OK to end this application.",
     nullptr, OK, OK, After::Stops, "Invalid File!"},
    {2, "Invalid Key", EXCLAMATION, "{T1} key file is invalid.  Do you want to rebuild the key?", nullptr,
     YES | NO, YES, After::StopsOnNo, "Invalid Key!"},
    {3, "Key Rebuild Error", INFORMATION,
     "Error: ({E}) repairing key for {T1}.  Press OK to end this application.", nullptr, OK, OK, After::Stops,
     "Error Rebuilding Key!"},
    {4, "File Creation Error", INFORMATION, "Error: ({E}) creating {T1}.  Press OK to end this application.",
     nullptr, OK, OK, After::Stops, "File Creation Error!"},
    {5, "File Creation Error", INFORMATION,
     "Error: ({E}) opening created file:{T1}.  Press OK to end this application.", nullptr, OK, OK,
     After::Stops, "File Creation Error!"},
    {14, "Record Insert Error", INFORMATION,
     "An error was experienced during the update of record.  Error: {E}.", nullptr, OK, OK, After::Returns,
     nullptr},
    {15, "Update Operation Error", INFORMATION,
     "An error ({E}) was experienced when attempting to update a record from the file.  Probable Cause: "
     "{T1}.",
     "This record was changed by another station.", OK, OK, After::Returns, nullptr},
    {16, "Record Update Error", INFORMATION,
     "An error was experienced changing this record.  Do you want to try to save again?", nullptr,
     YES | NO | CANCEL, CANCEL, After::Returns, nullptr},
    {17, "Delete Operation Error", INFORMATION,
     "An error ({E}) was experienced when attempting to delete a record from the file {T1}.", nullptr, OK, OK,
     After::Returns, nullptr},
    {18, "Record Update Error", INFORMATION,
     "An error was experienced deleting this record.  Do you want to try to save again?", nullptr,
     YES | NO | CANCEL, CANCEL, After::Returns, nullptr},
    {23, "Update Cancelled", EXCLAMATION, "Do you want to save the changes to this record?", nullptr,
     YES | NO | CANCEL, NO, After::Returns, nullptr},
    {24, "Duplicate Key Error", INFORMATION, "Adding this record creates a duplicate entry for the key:{T1}",
     nullptr, OK, OK, After::Returns, nullptr},
    {25, "Auto Increment Error", INFORMATION,
     "Attempts to automatically number this record have failed.  Error: {E}.", nullptr, RETRY | CANCEL,
     CANCEL, After::Returns, nullptr},
    {30, "File Access Error", INFORMATION, "File ({T1}) could not be opened.  Error: {E}.", nullptr, OK, OK,
     After::Returns, nullptr},
    {32, "Confirm Delete", EXCLAMATION,
     "You've selected to delete the highlighted record.  Press OK to confirm deletion of this record.",
     nullptr, OK | CANCEL, CANCEL, After::Returns, nullptr},
};

// The last run-time error as the messages show it; the driver's own code and text for 90, and
// the system's word on it (a full disk, a read-only file system) when it has one.
std::string ErrorDescription() {
    std::string d =
        rt::error_code() == rt::DriverError
            ? std::string(rt::clip(rt::file_error())) + " (" + std::to_string(rt::file_error_code()) + ")"
            : std::string(rt::clip(rt::error_text())) + " (" + std::to_string(rt::error_code()) + ")";
    if (std::string cause = rt::error_cause(); !cause.empty()) d += ": " + cause;
    // The minimum keeps resize from padding a short text. A long one loses its end, so the cause
    // goes first, and the cut may leave trailing blanks for the clip below.
    d.resize(std::min<std::size_t>(d.size(), 150));
    return std::string(rt::clip(d));
}

std::string Fill(std::string_view pattern, std::string_view e, std::string_view t1) {
    std::string out(pattern);
    for (auto [mark, value] :
         {std::pair{std::string_view("{E}"), e}, std::pair{std::string_view("{T1}"), t1}}) {
        // The search goes on behind the inserted value, so a value containing its own mark cannot
        // loop forever. In "Error: ({E}) creating {T1}." the mark is at 8; a five-character
        // description goes in there and the search resumes at 13.
        for (auto at = out.find(mark); at != std::string::npos; at = out.find(mark, at + value.size()))
            out.replace(at, mark.size(), value);
    }
    return out;
}

}  // namespace

int32_t SHOWMESSAGE(int32_t number, std::string_view text1, std::string_view, std::string_view,
                    std::string_view) {
    std::string e = ErrorDescription();
    const Message* m = nullptr;
    for (const Message& candidate : messages)
        if (candidate.number == number) m = &candidate;
    if (!m) return 0;
    // The database's own failure (a lost connection to the server) is named, never mistaken for
    // what the other text says.
    bool named = rt::error_code() == 0 || rt::error_code() == rt::DriverError;
    const char* pattern = m->text_on_error && !named ? m->text_on_error : m->text;
    int button =
        rt::message(Fill(pattern, e, rt::clip(text1)), m->title, m->icon, m->buttons, m->default_button);
    if (m->after == After::Stops || (m->after == After::StopsOnNo && button == NO)) rt::halt(m->stop_text);
    return m->after == After::StopsOnNo ? 2 : button;
}

// ---- Guarded update and delete ------------------------------------------------------------------

namespace {

// The transaction ends before the box is shown: held open while the thread waits, it would keep
// other stations waiting and take in the writes of this program's other window threads. The
// message still reports the failure that led to it.
int32_t RollBackAndReport(int32_t number, std::string_view text1) {
    // The rollback can leave its own outcome in the error state, so the failure is saved first and
    // restored before SHOWMESSAGE reads it.
    rt::ErrorState failure = rt::error_state();
    rt::rollback();
    rt::set_error(failure);
    return SHOWMESSAGE(number, text1);
}

// The probable cause of a failed update: the database's own failure, or `cause`.
std::string_view UpdateCause(std::string_view cause) {
    return rt::error_code() == rt::DriverError ? "Database Failure" : cause;
}

}  // namespace

// A change made meanwhile shows as a different record or, on a server that keeps each row's
// version, as a different version: that also sees a write of the same values, or of the memo
// alone. The put itself touches the record only in the version read here, for a station that
// writes without waiting for the transaction.
int32_t SAVECUSTOMERCHANGES(std::string_view starting_image) {
    std::string position = CUSTOMER.position(CUS.NOKEY);
    int64_t version = CUSTOMER.version();
    CustomerRecord edited = CUS;
    rt::Str<120> edited_memo = CUS.COMMENTS;
    rt::logout(2, {&CUSTOMER});
    CUSTOMER.reget(CUS.NOKEY, position);
    if (rt::error_code() != 0) {
        RollBackAndReport(15, UpdateCause("Record Changed/Deleted by Another Station"));
        return 1;
    }
    bool unchanged = starting_image.size() == sizeof CUS &&
                     std::memcmp(&CUS, starting_image.data(), sizeof CUS) == 0 &&
                     CUSTOMER.version() == version;
    if (!unchanged) {
        // The buffers show the other station's version, read again outside the transaction.
        rt::rollback();
        CUSTOMER.reget(CUS.NOKEY, position);
        SHOWMESSAGE(15, "Record Changed by Another Station");
        return 1;
    }
    CUS = edited;
    CUS.COMMENTS = edited_memo;
    CUSTOMER.put();
    if (rt::error_code() == 0) {
        rt::commit();
        if (rt::error_code() == 0) return 0;
    }
    RollBackAndReport(15, UpdateCause("Customer"));
    return 1;
}

// Works like the save, with a reread by position inside a transaction, but takes no starting image
// and makes no comparison.
int32_t DELETECUSTOMERRECORD() {
    std::string position = CUSTOMER.position(CUS.NOKEY);
    rt::logout(2, {&CUSTOMER});
    CUSTOMER.reget(CUS.NOKEY, position);
    CUSTOMER.erase();
    if (rt::error_code() == 0) {
        rt::commit();
        if (rt::error_code() == 0) return 0;
    }
    RollBackAndReport(17, "Customer");
    return 1;
}
