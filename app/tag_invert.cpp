// INVERTTAGS (module TEST$test001), the Edit menu's invert: every untagged customer tagged and every
// tagged one untagged, as one step, walking the customer file in record order in slices. Once the
// work takes longer than a slice a window shows how far it has come; its Cancel takes the step back,
// so the tags are as they were.
#include <algorithm>

#include "app/controls.h"
#include "app/kit.h"
#include "app/tag_steps.h"
#include "runtime/core/slices.h"
#include "runtime/file/file.h"
#include "runtime/window/message.h"
#include "runtime/window/window.h"

namespace {

using namespace INVERTTAGS_PROGRESSWINDOW;

struct Invert {
    TagStep step;
    rt::Window progress;
    rt::Slices Pace;
    int32_t total = 0, done = 0;
    bool stopped = false;

    void Run() {
        if (!step.Begin(true)) return;
        HoldFile(CUSTOMER, CUSTOMER::USED);
        rt::set_cursor(rt::CURSOR_WAIT);
        total = CUSTOMER.records();
        CUSTOMER.set_physical();
        Pace.start();
        step.StartSlice();
        for (CUSTOMER.next(); rt::error_code() == 0; CUSTOMER.next()) {
            int32_t p = CUSTOMER.pointer();
            step.Set(p, !step.Tagged(p));
            if (step.Failed()) break;
            ++done;
            if (Pace.due() && !BetweenSlices()) break;
        }
        bool kept = step.EndSlice("InvertTags/TAGS");
        if (progress.is_open()) progress.close();
        rt::set_cursor({});
        ReleaseFile(CUSTOMER, CUSTOMER::USED);
        if (stopped || !kept)
            step.TakeBack();
        else
            step.Finish();
    }

    // Other windows get their turn; the progress window's Cancel, or closing it, stops the work.
    bool BetweenSlices() {
        if (!step.EndSlice("InvertTags/TAGS")) return false;
        ShowProgress();
        if (PauseBetweenSlices(Pace, progress, PROGRESS_CANCEL)) stopped = true;
        if (stopped) return false;
        Pace.start();
        step.StartSlice();
        return true;
    }

    void ShowProgress() {
        if (!progress.is_open()) {
            progress = rt::Window::load("TEST$test001", "INVERTTAGS$PROGRESSWINDOW");
            progress.open();
        }
        int64_t percent = total > 0 ? std::min<int64_t>(100, int64_t(done) * 100 / total) : 0;
        progress.set(PROGRESS_THERMOMETER, rt::PROP_WIDTH, percent);
        progress.set(PROGRESS_PCTTEXT, rt::PROP_TEXT, std::to_string(percent) + "% Completed");
        progress.set(PROGRESS_USERSTRING, rt::PROP_TEXT,
                     std::to_string(done) + " of " + std::to_string(total));
        progress.draw();
    }
};

}  // namespace

void INVERTTAGS() {
    Invert invert;
    invert.Run();
}
