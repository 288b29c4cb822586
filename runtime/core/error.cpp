// The error state of all services and the one table of its codes and texts.
#include "runtime/core/error.h"

#include <cstring>
#include <utility>

namespace rt {
namespace {

struct ErrorText {
    int code;
    const char* text;
};

constexpr ErrorText error_texts[] = {
    {NoError, "No Error"},
    {FileNotFound, "File Not Found"},
    {AccessDenied, "Access Denied"},
    {EntryNotFound, "Entry Not Found"},
    {FileLocked, "File Is Locked"},
    {NoRecord, "No Record Available"},
    {RecordNotFound, "Record Not Found"},
    {FileNotOpen, "File Not Open"},
    {DuplicateKey, "Duplicate Key Value"},
    {KeysNeedRebuild, "Keys Must Be Rebuilt"},
    {InvalidFile, "Invalid Data File"},
    {FileAlreadyOpen, "File Already Open"},
    {NoTransaction, "No Transaction Active"},
    {TransactionActive, "Transaction Already Active"},
    {DriverError, "File Driver Error"},
    {PrintFailed, "Printing Failed"},
};

// The state lives as long as the process: files that are static objects of other libraries close
// when those are unloaded, after this library's statics would have gone.
ErrorState& last() {
    static ErrorState& e = *new ErrorState;
    return e;
}

}  // namespace

std::string system_text(int errnum) {
    return errnum ? std::strerror(errnum) : std::string();
}

namespace err {

// Every operation comes here: a known code's text is copied into the text's own buffer, which
// allocates nothing once it is large enough.
void recode(int code) {
    ErrorState& e = last();
    e.code = code;
    for (const ErrorText& t : error_texts) {
        if (t.code == code) {
            e.text = t.text;
            return;
        }
    }
    e.text = "Error " + std::to_string(code);
}

bool fail(int code) {
    recode(code);
    last().driver_code = 0;
    last().driver_text.clear();
    last().cause.clear();
    last().storage = false;
    return false;
}

bool fail(int code, std::string text) {
    fail(code);
    last().text = std::move(text);
    return false;
}

bool reword(std::string text) {
    last().text = std::move(text);
    return false;
}

// A code that says what happened by itself needs no word of the system's besides.
bool self_explained(int code) {
    return code == FileNotFound || code == FileLocked;
}

bool fail_system(int code, int errnum) {
    fail(code);
    if (!self_explained(code)) last().cause = system_text(errnum);
    return false;
}

bool ok() {
    fail(NoError);
    return true;
}

bool fail_driver(int code, int driver_code, std::string driver_text, int errnum, bool storage) {
    fail(code);
    last().driver_code = driver_code;
    last().driver_text = std::move(driver_text);
    last().storage = storage;
    if (!self_explained(code)) last().cause = system_text(errnum);
    return false;
}

ErrorState driver_failure(int code, int driver_code, std::string driver_text, int errnum, bool storage) {
    ErrorState kept = std::exchange(last(), {});
    fail_driver(code, driver_code, std::move(driver_text), errnum, storage);
    return std::exchange(last(), std::move(kept));
}

}  // namespace err

int error_code() {
    return last().code;
}
std::string error_text() {
    return last().text;
}
int file_error_code() {
    return last().driver_code;
}
std::string file_error() {
    return last().driver_text;
}
std::string error_cause() {
    return last().cause;
}
bool error_in_storage() {
    return last().storage;
}
void set_error(int code) {
    err::fail(code);
}
ErrorState error_state() {
    return last();
}
void set_error(const ErrorState& state) {
    last() = state;
}

}  // namespace rt
