// The error state that every service leaves behind: the code of its last operation's outcome and
// its text, from one table for files, queues, windows, messages, reports and printing alike, and
// for a failure of the file driver its own code and text besides. A service whose failures say
// more than their code (reports and printing: which page, which printer, which file) gives them a
// text of its own, the words the user is shown; error_text() is the one text every caller reads.
#pragma once

#include <string>

namespace rt {

// Error codes after every operation (error_code()); 0 is success.
enum Err : int {
    NoError = 0,
    FileNotFound = 2,
    AccessDenied = 5,
    EntryNotFound = 30,  // no such row of a queue
    FileLocked = 32,     // another station holds the file longer than the wait allowed
    NoRecord = 33,       // a read past either end, or no current record
    RecordNotFound = 35,
    FileNotOpen = 37,
    DuplicateKey = 40,
    KeysNeedRebuild = 46,
    InvalidFile = 47,
    FileAlreadyOpen = 52,
    NoTransaction = 56,
    TransactionActive = 57,
    DriverError = 90,  // the driver's own code and text in file_error_code() / file_error()
    PrintFailed = 91,  // the printer cannot start, or a page to print is gone
};

// The state of the last operation of any service.
int error_code();
std::string error_text();
int file_error_code();  // the driver's own code when error_code() is DriverError
std::string file_error();
// What the system said of the failure when it came from the system (a full disk, a read-only
// file system, a permission): its own text, e.g. "No space left on device"; empty otherwise.
std::string error_cause();
// Whether a driver error came from the storage the driver keeps the data in (an I/O error),
// where the driver's own text is the best word on it when the system gave none.
bool error_in_storage();
void set_error(int code);  // for services outside the runtime; NoError clears

// The whole error state, to keep it across an operation whose own outcome does not matter.
struct ErrorState {
    int code = 0;
    std::string text;
    int driver_code = 0;
    std::string driver_text;
    std::string cause;
    bool storage = false;  // the driver failed to read or write where it keeps the data
};
ErrorState error_state();
void set_error(const ErrorState& state);

// For the runtime's own services: the outcome of an operation, returned as its success.
namespace err {
bool ok();                              // NoError
bool fail(int code);                    // the code, with no driver state
bool fail(int code, std::string text);  // the code, with a text of the service's own
// The failure just set, in the words of the service that met it; its code and cause stay.
bool reword(std::string text);
void recode(int code);  // another code for the same failure; the driver's state stays
// A failure of the file driver: the code the programs see, the driver's own code and text, and
// the system's errno behind it (0: none), and whether it came from the driver's storage.
bool fail_driver(int code, int driver_code, std::string driver_text, int errnum, bool storage = false);
// The same state, for a driver that reports it later.
ErrorState driver_failure(int code, int driver_code, std::string driver_text, int errnum,
                          bool storage = false);
bool fail_system(int code, int errnum);  // the code, caused by the system's errno
}  // namespace err

// The system's text for an errno, as error_cause() gives it.
std::string system_text(int errnum);

}  // namespace rt
