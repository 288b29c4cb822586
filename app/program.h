// The program module of TEST (module test$test): the process-wide globals through which window
// procedures talk to their callers, the customer file, and the procedures the other modules share.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/core/queue.h"
#include "runtime/core/values.h"
#include "runtime/file/file.h"

// ---- Requests and responses --------------------------------------------------------------------

inline constexpr int32_t RequestInsert = 1;
inline constexpr int32_t RequestChange = 2;
inline constexpr int32_t RequestDelete = 3;
inline constexpr int32_t RequestSelect = 4;
inline constexpr int32_t RequestQuery = 8;
inline constexpr int32_t ResponseCompleted = 1;
inline constexpr int32_t ResponseCancelled = 2;

// A caller puts its request here, calls the procedure and reads the response afterwards; the
// procedure takes them over through its ProcedureCall (app/kit.h).
extern int32_t RequestCode;
extern int32_t ResponseCode;

// ---- The customer file --------------------------------------------------------------------------

// CUSTOMER is the file and also names the scope of its variables: CUSTOMER::USED counts the
// procedures that hold the file open, CUSTOMER::NAME is the name the file services open
// ("CUSTOMER", in the working directory).
struct CUSTOMER {
    static int32_t USED;
    static rt::Str<255> NAME;
};
extern rt::File CUSTOMER;

// The record buffer CUS: 95 bytes, little-endian, decimals as packed BCD. Every read of the file
// fills it and every write takes from it; each window thread sees its own copy.
#pragma pack(push, 1)
struct CustomerRecord {
    int32_t NO;    // unique; a new customer gets one more than the highest
    uint8_t FLAG;  // carried unchanged
    rt::Str<20> LNAME;
    rt::Str<15> FNAME;
    rt::Str<20> CITY;
    rt::Str<2> STATE;
    rt::Str<10> ZIP;
    rt::Decimal<6, 0> PHONE;  // ten digits
    rt::Str<6> SEX;           // "Male" or "Female"
    uint8_t RETIRED;
    int32_t BIRTHDAY;  // day number, 0 = none
    rt::Decimal<6, 2> SALES;

    static rt::Str<120> COMMENTS;  // the memo, kept beside the record

    static constexpr rt::Key NOKEY{&CUSTOMER, 0};         // NO, unique
    static constexpr rt::Key NAMEKEY{&CUSTOMER, 1};       // LNAME, FNAME
    static constexpr rt::Key STATECITYKEY{&CUSTOMER, 2};  // STATE, CITY
};
#pragma pack(pop)
static_assert(sizeof(CustomerRecord) == 95);

extern CustomerRecord CUS;

// The standard messages: shows message `number` built from its fixed pieces, the texts and the
// last error, and returns the button pressed. The fatal file messages stop the program instead.
// Yields: other window threads may run.
int32_t SHOWMESSAGE(int32_t number, std::string_view text1 = {}, std::string_view text2 = {},
                    std::string_view text3 = {}, std::string_view text4 = {});

// Writes the edited customer in the buffers back, unless the stored record no longer matches the
// starting image (the 95 bytes the form started from). 0 when written, 1 when not (reported).
// Yields: other window threads may run.
int32_t SAVECUSTOMERCHANGES(std::string_view starting_image);
// Deletes the current customer. 0 when deleted, 1 when not (reported).
// Yields: other window threads may run.
int32_t DELETECUSTOMERRECORD();

// ---- Page images of the last report run ---------------------------------------------------------

struct PageImage {
    rt::Str<80> FILE;  // the image file of one page
};
extern PageImage PQ;  // the queue's row buffer
// Each window thread sees a page queue of its own, so that two reports never share one.
extern rt::Queue PAGEQUEUE;

// Sets the module's data to their starting values before the program body runs.
void InitModuleData();

// ---- Window procedures ---------------------------------------------------------------------------

// Each runs its window until it closes.
// Yields: other window threads may run.
void MAIN();
void ABOUT();
void BROWSECUSTOMERS();
void UPDATECUSTOMER();
void PRINTCUSTOMERS();
// Shows the pages of PAGEQUEUE two at a time; ResponseCode 1 when the user chose Print, else 2.
void REPORTPREVIEW();

// The owner of every tag the program sets: nothing assigns it, so all tags belong to user 0.
extern int32_t TagOwner;
inline constexpr int16_t CustomerTags = 1;  // the tag table of the customer file
