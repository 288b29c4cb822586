// What every window procedure of the program is built from: the call protocol through
// RequestCode and ResponseCode, the run of a procedure from its opening to its closing, and holds
// on data files through their use counters, opened by the program's one opener.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/program.h"
#include "runtime/core/procedure.h"
#include "runtime/core/slices.h"
#include "runtime/file/file.h"
#include "runtime/window/window.h"

// The callee's side of a call, a member of every procedure's locals: constructing it takes the
// request over and clears both codes; the procedure starts with ResponseCancelled; destroying it
// gives the response back (ResponseCancelled when none was set).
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

// Runs a window procedure whose locals are P, with a ProcedureCall among them: Open() opens its
// window (loading it unless the locals did) and holds its files, Events() runs the event loop,
// Close() closes the window and releases the files. rt::return_to_caller() anywhere in Open() or
// Events() goes straight to Close(); the response goes back when the locals are gone.
// Yields: other window threads may run.
template <class P>
void RunProcedure() {
    P p{};
    rt::with_return_point([&p] {
        p.Open();
        p.Events();
    });
    p.Close();
}

// Opens a data file, creating it when it is missing and offering to rebuild damaged keys; without
// a mode it opens read/write, deny none. Returns when the file is open; otherwise it stops the
// program with the standard file messages (SHOWMESSAGE 1 to 5, 30), unless the user declines the
// stop after an unexpected open error.
// Yields: other window threads may run.
void OPENORCREATE(rt::File& file, std::optional<uint8_t> mode = std::nullopt);

// A hold on a data file through its use counter (CUSTOMER::USED, TAGFILE::USED ...): the first
// hold opens it with OPENORCREATE, the last release closes it.
// Yields: other window threads may run.
void HoldFile(rt::File& file, int32_t& used, std::optional<uint8_t> mode = std::nullopt);
void ReleaseFile(rt::File& file, int32_t& used);

// With the customer file and the tag file held: tags that name the records of another customer
// file (one deleted and made anew since) are cleared, and the user is told so, once.
// Yields: other window threads may run.
void CheckTagsAreCustomers();

// The holds of a run for scripts: the customer file, and the tag file for a run of the tagged
// customers only, opened read-only, never created or asked about; what keeps them from opening is
// the run's error. A run of the tagged ones without a tag file (nothing was ever tagged) fails
// with `none_tagged`; one whose tags belong to another customer file is refused, since a read-only
// run clears nothing. The holds are released when it goes.
struct ScriptHolds {
    bool Customers = false, Tags = false;
    ScriptHolds() = default;
    ScriptHolds(const ScriptHolds&) = delete;
    ScriptHolds& operator=(const ScriptHolds&) = delete;
    ~ScriptHolds();
    bool Take(bool tagged_only, std::string_view none_tagged, std::string* error);
};

// Between two slices of long work that shows a progress window: the other windows get their turn
// (under a test's hold the work waits instead), and the window's `cancel` button, or closing the
// window, stops the work. True when it was stopped; the window stays open for the work to close.
// Yields: other window threads may run.
bool PauseBetweenSlices(rt::Slices& pace, rt::Window& progress, int cancel);

// A progress window's thermometer and its text (" 42.5% Completed") at `tenths` of a percent.
void ShowTenthsCompleted(rt::Window& progress, int thermometer, int text, int64_t tenths);
