// PRINTCUSTOMERS (module TEST$test003): the customer list in name order, all customers or only the
// tagged ones, made a few customers per tick of its progress window so that the window stays
// responsive and can be cancelled. The pages are collected as page images in PAGEQUEUE and shown in
// the preview, from which the user prints them. PrintCustomersToPdf writes the same pages into a
// PDF file.
#include "app/report.h"

#include <QPageLayout>

#include <cstdio>

#include "app/controls.h"
#include "app/kit.h"
#include "app/program.h"
#include "runtime/core/procedure.h"
#include "runtime/core/stop_signals.h"
#include "runtime/file/file.h"
#include "runtime/report/output_file.h"
#include "runtime/report/pages.h"
#include "runtime/report/report.h"
#include "runtime/window/message.h"
#include "runtime/window/window.h"
#include "v_taglib/tagfiles.h"
#include "v_taglib/v_taglib.h"

namespace {

using namespace PRINTCUSTOMERS_PROGRESSWINDOW;
using PRINTCUSTOMERS_REPORT::DETAIL;

constexpr uint8_t PrintThis = 0, NoMoreCustomers = 1, SkipThis = 2;
constexpr int PdfResolution = 1200;

}  // namespace

rt::Report CustomerReport() {
    return rt::Report::load("TEST$test003", "PRINTCUSTOMERS$REPORT",
                            {{"?CUS:LNAME", CUSTOMER.field("LNAME")},
                             {"?CUS:FNAME", CUSTOMER.field("FNAME")},
                             {"?CUS:PHONE", CUSTOMER.field("PHONE")},
                             {"?CUS:CITY", CUSTOMER.field("CITY")},
                             {"?CUS:STATE", CUSTOMER.field("STATE")},
                             {"?CUS:ZIP", CUSTOMER.field("ZIP")},
                             {"?CUS:SEX", CUSTOMER.field("SEX")},
                             {"?CUS:RETIRED", CUSTOMER.field("RETIRED")},
                             {"?CUS:BIRTHDAY", CUSTOMER.field("BIRTHDAY")},
                             {"?CUS:SALES", CUSTOMER.field("SALES")}});
}

namespace {

// The walk over the customer file that both runs share: read, count, filter.
struct CustomerWalk {
    rt::Report report = CustomerReport();
    bool TaggedOnly = false;
    int32_t Total = 0;
    int32_t Processed = 0;
    rt::Decimal<3, 1> Percentage{};
    uint8_t ReadStatus = NoMoreCustomers;
    int32_t Response = ResponseCancelled;
    rt::Window* progress = nullptr;  // shows the percentage, when the run has a window
    int64_t ShownTenths = -1;        // the percentage the window shows

    void Start() {
        Processed = 0;
        Percentage.set(0);
        CUSTOMER.set(CUS.NAMEKEY);
    }

    void ReadNext() {
        Response = ResponseCancelled;
        CUSTOMER.next();
        if (rt::error_code() != rt::NoError) return;
        ++Processed;
        if (Percentage.get() < 1000) {
            int64_t tenths = Total > 0 ? int64_t(Processed) * 1000 / Total : 1000;
            Percentage.set(std::min<int64_t>(tenths, 1000));
            ShowPercentage();
        }
        Response = ResponseCompleted;
    }

    // The texts are made and the window repainted only when the percentage changes, every
    // thousandth of the file: not for every customer.
    void ShowPercentage() {
        if (!progress || Percentage.get() == ShownTenths) return;
        ShownTenths = Percentage.get();
        ShowTenthsCompleted(*progress, PROGRESS_THERMOMETER, PROGRESS_PCTTEXT, ShownTenths);
    }

    void Filter() {
        if (Response == ResponseCancelled || rt::error_code() != rt::NoError)
            ReadStatus = NoMoreCustomers;
        else if (TaggedOnly && GETTAG_(CustomerTags, CUSTOMER.pointer()) == 0)
            ReadStatus = SkipThis;
        else
            ReadStatus = PrintThis;
    }

    // Reads on past the customers that are not printed.
    void NextPrintable() {
        do {
            ReadNext();
            Filter();
        } while (ReadStatus == SkipThis);
    }
};

struct PrintCustomers {
    CustomerWalk walk;
    rt::Window window = rt::Window::load("TEST$test003", "PRINTCUSTOMERS$PROGRESSWINDOW");
    ProcedureCall call;
    int32_t RecordsPerStep = 25;
    bool Stopped = false;  // the run posted its own close

    // ---- Opening and closing ---------------------------------------------------------------------

    void Open() {
        USRTAG_(&TagOwner);
        HoldFile(TAGFILE_, TAGFILE::USED, TAGFILE::ACCESS);
        HoldFile(CUSTOMER, CUSTOMER::USED);
        CheckTagsAreCustomers();
        if (FSTTAG_(CustomerTags) != 0 &&
            rt::message("Show only tagged records?", {}, rt::ICON_EXCLAMATION, rt::BUTTON_YES | rt::BUTTON_NO,
                        rt::BUTTON_YES) == rt::BUTTON_YES)
            walk.TaggedOnly = true;
        walk.Total = CUSTOMER.records();
        RecordsPerStep = 25;
        window.open();
        walk.progress = &window;
        window.set(PROGRESS_THERMOMETER, rt::PROP_WIDTH, 0);
        window.set(PROGRESS_PCTTEXT, rt::PROP_TEXT, "0.0% Completed");
        window.set(0, rt::PROP_TEXT, "Generating Report");
        window.set(PROGRESS_USERSTRING, rt::PROP_TEXT, "");
    }

    // A completed run is shown in the preview and printed from there; any other leaves nothing.
    void Close() {
        window.close();
        if (walk.Response == ResponseCompleted) PreviewAndPrint();
        walk.report.close();
        PAGEQUEUE.free();
        ReleaseFile(CUSTOMER, CUSTOMER::USED);
        ReleaseFile(TAGFILE_, TAGFILE::USED);
        call.response = walk.Response;
    }

    void PreviewAndPrint() {
        if (!walk.report.end_page()) rt::message(rt::error_text(), {}, rt::ICON_EXCLAMATION);
        REPORTPREVIEW();
        if (ResponseCode == ResponseCompleted && !walk.report.print_pages() &&
            rt::error_code() != rt::NoError)
            rt::message(rt::error_text(), {}, rt::ICON_EXCLAMATION);
    }

    // ---- Events ----------------------------------------------------------------------------------

    void Events() {
        while (window.accept()) {
            switch (window.event()) {
                case rt::EVENT_OPENWINDOW:
                    FindFirst();
                    break;
                case rt::EVENT_TIMER:
                    PrintStep();
                    break;
                case rt::EVENT_ACCEPTED:
                    if (window.control() == PROGRESS_CANCEL) Stop(ResponseCancelled);
                    break;
                case rt::EVENT_CLOSEWINDOW:
                case rt::EVENT_CLOSEDOWN:
                    // Closed by the user before the run stopped itself: a cancel, never a preview
                    // of the pages made so far as if they were the whole report.
                    if (!Stopped) walk.Response = ResponseCancelled;
                    break;
            }
        }
    }

    void Stop(int32_t response) {
        Stopped = true;
        walk.Response = response;
        walk.ReadStatus = NoMoreCustomers;
        window.post(rt::EVENT_CLOSEWINDOW);
    }

    void FindFirst() {
        walk.Start();
        walk.NextPrintable();
        if (walk.ReadStatus == NoMoreCustomers) return Stop(ResponseCancelled);
        walk.report.open();
        walk.report.preview(PAGEQUEUE);
    }

    void PrintStep() {
        if (!walk.report.is_open() || walk.ReadStatus != PrintThis) return;
        for (int i = 0; i < RecordsPerStep; ++i) {
            if (!walk.report.print(DETAIL)) return PageFailed();
            walk.NextPrintable();
            if (walk.ReadStatus == NoMoreCustomers) return Stop(ResponseCompleted);
        }
    }

    // A page that cannot be written ends the run; what was made is thrown away.
    void PageFailed() {
        rt::message(rt::error_text(), "Generating Report", rt::ICON_EXCLAMATION);
        Stop(ResponseCancelled);
    }
};

// The script's run: the same walk and pages, straight into the PDF file, asking nothing. Its holds
// open the files read-only and never create them or ask about them: what fails is reported.
struct PrintToPdf {
    CustomerWalk walk;
    std::string* error;
    bool Progress = false;
    ScriptHolds holds;

    ~PrintToPdf() {
        walk.report.close();
        PAGEQUEUE.free();
    }

    bool Fail(std::string why) {
        *error = std::move(why);
        return false;
    }

    bool run(const std::string& file, bool tagged_only) {
        walk.TaggedOnly = tagged_only;
        if (!holds.Take(tagged_only, "No customer to print", error)) return false;
        // The old file stays as it is until the new one is whole.
        rt::OutputFile out(file);
        if (!out.ok()) return Fail("Cannot write " + file + ": " + out.error());
        walk.Total = CUSTOMER.records();
        walk.Start();
        walk.NextPrintable();
        if (walk.ReadStatus == NoMoreCustomers) return Fail("No customer to print");
        walk.report.open();
        walk.report.preview(PAGEQUEUE);
        while (walk.ReadStatus == PrintThis) {
            if (int signal = rt::stop_signal()) return Fail(rt::stop_signal_text(signal));
            int pages = walk.report.pages();
            if (!walk.report.print(DETAIL)) return Fail(rt::error_text());
            if (Progress && walk.report.pages() > pages) std::fprintf(stderr, "TEST: page %d\n", pages + 1);
            walk.NextPrintable();
        }
        if (!walk.report.end_page()) return Fail(rt::error_text());
        if (!rt::write_pdf(PAGEQUEUE, 1, PAGEQUEUE.count(), out, walk.report.layout(), PdfResolution))
            return Fail(rt::error_text());
        return true;
    }
};

}  // namespace

void PRINTCUSTOMERS() {
    RunProcedure<PrintCustomers>();
}

int PrintCustomersToPdf(const std::string& file, bool tagged_only, bool progress, std::string* error) {
    if (PrintToPdf{{}, error, progress, {}}.run(file, tagged_only)) return 0;
    return rt::stop_signal() ? 128 + rt::stop_signal() : 1;
}
