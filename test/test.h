// The program module of TEST: the process-wide globals through which window procedures talk to
// their callers, the customer file, and the procedures the other modules share.
#pragma once

#include <cstdint>

#include "runtime/queue.h"
#include "runtime/values.h"

// ---- Requests and responses --------------------------------------------------------------------

inline constexpr int32_t RequestInsert = 1;
inline constexpr int32_t RequestChange = 2;
inline constexpr int32_t RequestDelete = 3;
inline constexpr int32_t RequestSelect = 4;
inline constexpr int32_t RequestQuery = 8;
inline constexpr int32_t ResponseCompleted = 1;
inline constexpr int32_t ResponseCancelled = 2;

// A caller puts its request here, calls the procedure and reads the response afterwards.
extern int32_t RequestCode;
extern int32_t ResponseCode;

// The caller's side of a window procedure: on entry the request is taken over and both codes are
// cleared; on the way out the response goes back (2 when none was set).
struct ProcedureCall {
    int32_t request;
    int32_t response = ResponseCancelled;

    ProcedureCall() : request(RequestCode) {
        RequestCode = 0;
        ResponseCode = 0;
    }
    ~ProcedureCall() { ResponseCode = response ? response : ResponseCancelled; }
    ProcedureCall(const ProcedureCall&) = delete;
    ProcedureCall& operator=(const ProcedureCall&) = delete;
};

// ---- Page images of the last report run ---------------------------------------------------------

struct PageImage {
    rt::Str<256> FILE;  // the image file of one page
};
extern PageImage PQ;  // the queue's row buffer
extern rt::Queue PAGEQUEUE;

// Sets the module's data to their starting values before the program body runs.
void InitModuleData();

// ---- Window procedures ---------------------------------------------------------------------------

void MAIN();
void ABOUT();

// What the frame's menu starts on window threads of their own; an empty entry starts nothing.
struct MenuThread {
    int item;
    void (*procedure)();
};
extern MenuThread MenuThreads[2];
