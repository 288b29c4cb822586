// EXPORTCUSTOMERS (module TEST$test006): the customers into a CSV file, from the File menu with
// its questions and a progress window, or for scripts (app/export.h). Both walk the customer
// file in record order through one CustomerExport, whose rows gather in a buffer that goes to the
// output file 64 KiB at a time, so the memory it holds does not grow with the file.
#include "app/export.h"

#include <QString>

#include <filesystem>

#include "app/controls.h"
#include "app/csv.h"
#include "app/kit.h"
#include "app/program.h"
#include "runtime/core/slices.h"
#include "runtime/core/stop_signals.h"
#include "runtime/report/output_file.h"
#include "runtime/window/file_dialog.h"
#include "runtime/window/message.h"
#include "runtime/window/window.h"
#include "v_taglib/tagfiles.h"
#include "v_taglib/v_taglib.h"

namespace {

using namespace EXPORTCUSTOMERS_PROGRESSWINDOW;

constexpr std::size_t BufferSize = 64 * 1024;

// The walk and the file: the header row first, then one row per exported customer.
struct CustomerExport {
    rt::OutputFile out;
    bool TaggedOnly;
    std::string buffer;
    int32_t Total = 0, Read = 0, Written = 0;

    CustomerExport(const std::string& file, bool tagged_only) : out(file), TaggedOnly(tagged_only) {
        Total = CUSTOMER.records();
        CUSTOMER.start_pass();  // on a server one stream of rows
        buffer = CustomerCsvHeader();
    }

    // The next customer into the file; false at the end of the file, or when reading or writing
    // failed (Failure() then says what).
    bool Next() {
        for (;;) {
            CUSTOMER.next_in_pass();
            if (rt::error_code() != rt::NoError) return false;
            ++Read;
            if (TaggedOnly && GETTAG_(CustomerTags, CUSTOMER.pointer()) == 0) continue;
            AppendCustomerCsvRow(buffer, CUS, CUS.COMMENTS.view());
            ++Written;
            return buffer.size() < BufferSize || Flush();
        }
    }
    bool Flush() {
        out.write(buffer);
        buffer.clear();
        return out.ok();
    }
    // The reason the walk stopped early; empty at the end of the file.
    std::string Failure() const {
        if (!out.ok()) return out.error();
        if (rt::error_code() != rt::NoError && rt::error_code() != rt::NoRecord) return rt::error_text();
        return {};
    }
    // Puts the file in place; false with the reason.
    bool Finish(std::string* error) {
        *error = Failure();
        if (error->empty() && Flush() && out.commit()) return true;
        if (error->empty()) *error = out.error();
        return false;
    }
};

// A path as the windows show it: they take Latin-1, the system names files in UTF-8.
std::string Shown(const std::string& path) {
    return rt::to_latin1(QString::fromUtf8(path.data(), qsizetype(path.size())));
}

std::string CannotWrite(const std::string& file, const std::string& why) {
    return "Cannot write " + file + ": " + why;
}

struct ExportCustomers {
    rt::Window window;
    ProcedureCall call;
    bool TaggedOnly = false;
    std::string File;
    rt::Slices Pace;
    bool Stopped = false;
    int64_t ShownTenths = -1;

    void Open() {
        USRTAG_(&TagOwner);
        HoldFile(TAGFILE_, TAGFILE::USED, TAGFILE::ACCESS);
        HoldFile(CUSTOMER, CUSTOMER::USED);
        CheckTagsAreCustomers();
        TaggedOnly = FSTTAG_(CustomerTags) != 0 &&
                     rt::message("Export only tagged records?", {}, rt::ICON_EXCLAMATION,
                                 rt::BUTTON_YES | rt::BUTTON_NO, rt::BUTTON_YES) == rt::BUTTON_YES;
        File = rt::ask_save_file("Export Customers", "customers.csv", "CSV files (*.csv);;All files (*)");
        if (File.empty()) rt::return_to_caller();
        if (std::filesystem::exists(File) &&
            rt::message(Shown(File) + " is there already. Replace it?", "Export Customers",
                        rt::ICON_EXCLAMATION, rt::BUTTON_YES | rt::BUTTON_NO,
                        rt::BUTTON_NO) != rt::BUTTON_YES)
            rt::return_to_caller();
        window = rt::Window::load("TEST$test006", "EXPORTCUSTOMERS$PROGRESSWINDOW");
        window.open();
        window.set(PROGRESS_USERSTRING, rt::PROP_TEXT, "");
        ShowProgress(0, 1);
    }

    void Events() {
        std::string told;
        bool written = Write(told);
        window.close();
        if (written) call.response = ResponseCompleted;
        rt::message(told, "Export Customers", written ? rt::ICON_ASTERISK : rt::ICON_EXCLAMATION);
    }

    // The export in slices; what the user is told afterwards goes into `told`. The temporary file
    // is gone again before that is shown, unless the export was whole.
    bool Write(std::string& told) {
        CustomerExport run(File, TaggedOnly);
        if (!run.out.ok()) return Fail(told, run.out.error());
        Pace.start();
        rt::set_cursor(rt::CURSOR_WAIT);
        while (run.Next()) {
            if (!Pace.due()) continue;
            ShowProgress(run.Read, run.Total);
            if (PauseBetweenSlices(Pace, window, PROGRESS_CANCEL)) {  // Cancel, Esc or closing it
                Stopped = true;
                break;
            }
            Pace.start();
        }
        rt::set_cursor({});
        std::string error;
        if (Stopped) {
            told = "The export was cancelled; no file was written.";
            return false;
        }
        if (!run.Finish(&error)) return Fail(told, error);
        told = std::to_string(run.Written) + (run.Written == 1 ? " customer" : " customers") +
               " exported to " + Shown(File) + ".";
        return true;
    }

    bool Fail(std::string& told, const std::string& why) {
        told = CannotWrite(Shown(File), why);
        return false;
    }

    void Close() {
        if (window.is_open()) window.close();  // none when the user cancelled before it opened
        ReleaseFile(CUSTOMER, CUSTOMER::USED);
        ReleaseFile(TAGFILE_, TAGFILE::USED);
    }

    void ShowProgress(int32_t read, int32_t total) {
        int64_t tenths = total > 0 ? std::min<int64_t>(1000, int64_t(read) * 1000 / total) : 1000;
        if (tenths == ShownTenths) return;
        ShownTenths = tenths;
        ShowTenthsCompleted(window, PROGRESS_THERMOMETER, PROGRESS_PCTTEXT, tenths);
        window.set(PROGRESS_USERSTRING, rt::PROP_TEXT, std::to_string(read) + " Read");
    }
};

}  // namespace

void EXPORTCUSTOMERS() {
    RunProcedure<ExportCustomers>();
}

int ExportCustomersToCsv(const std::string& file, bool tagged_only, std::string* error) {
    ScriptHolds holds;
    if (!holds.Take(tagged_only, "No customer is tagged", error)) return 1;
    if (tagged_only && FSTTAG_(CustomerTags) == 0) {
        *error = "No customer is tagged";
        return 1;
    }
    CustomerExport run(file, tagged_only);
    if (!run.out.ok()) {
        *error = CannotWrite(file, run.out.error());
        return 1;
    }
    while (run.Next())
        if (int signal = rt::stop_signal()) {
            *error = rt::stop_signal_text(signal);
            return 128 + signal;
        }
    if (run.Finish(error)) return 0;
    *error = CannotWrite(file, *error);
    return 1;
}
