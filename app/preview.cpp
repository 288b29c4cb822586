// REPORTPREVIEW (module test$test), the print preview of the program module: the pages of a
// finished report run two at a time, paged in steps of two (Home and End go to the first and the
// last two), and whether the user wants them printed. The window grows with its pages, which zoom
// together (the runtime's page views). Beside the module's file because it is a window procedure
// built from the kit, which builds on the module's globals.
#include "app/controls.h"
#include "app/kit.h"
#include "app/program.h"
#include "runtime/window/window.h"

namespace {

using namespace REPORTPREVIEW_PREVIEWWINDOW;

// Reads only the two entries it shows; the queue stays as the report left it.
struct ReportPreview {
    rt::Str<20> Image1Page, Image2Page;
    rt::Window window =
        rt::Window::load("test$test", "REPORTPREVIEW$PREVIEWWINDOW",
                         {{"?IMAGE1PAGE", rt::var(Image1Page)}, {"?IMAGE2PAGE", rt::var(Image2Page)}});
    ProcedureCall call;
    int16_t Page = 1;

    void Open() {
        window.open();
        window.alert(0, rt::KEY_HOME);
        window.alert(0, rt::KEY_END);
        Page = 1;
        ShowPages();
    }

    void Events() {
        while (window.accept()) {
            if (window.event() == rt::EVENT_ALERTKEY) GoToEnd(window.keycode());
            if (window.event() != rt::EVENT_ACCEPTED) continue;
            switch (window.control()) {
                case PREVIEWPREVIOUSPAGE:
                    Page -= 2;
                    ShowPages();
                    break;
                case PREVIEWNEXTPAGE:
                    Page += 2;
                    ShowPages();
                    break;
                case PREVIEWPRINT:
                    call.response = ResponseCompleted;
                    window.post(rt::EVENT_CLOSEWINDOW);
                    break;
                case PREVIEWCLOSE:
                    window.post(rt::EVENT_CLOSEWINDOW);
                    break;
            }
        }
    }

    void Close() { window.close(); }

    // Home shows the first two pages, End the last one or two; the left page stays odd.
    void GoToEnd(int key) {
        int n = PAGEQUEUE.count();
        if (key == rt::KEY_HOME) Page = 1;
        if (key == rt::KEY_END) Page = int16_t(n % 2 ? n : n - 1);
        ShowPages();
    }

    // "Page 3 of 5": a page's number and how many there are.
    static std::string Caption(int page, int pages) {
        return "Page " + std::to_string(page) + " of " + std::to_string(pages);
    }

    void ShowPages() {
        int n = PAGEQUEUE.count();
        window.enable(PREVIEWPREVIOUSPAGE, Page != 1);
        PAGEQUEUE.get(Page);
        window.set(IMAGE1, rt::PROP_TEXT, PQ.FILE.clipped());
        Image1Page = Caption(Page, n);
        if (Page == n) {
            window.enable(PREVIEWNEXTPAGE, false);
            Image2Page.clear();
            window.hide(IMAGE2);
        } else {
            PAGEQUEUE.get(Page + 1);
            window.set(IMAGE2, rt::PROP_TEXT, PQ.FILE.clipped());
            Image2Page = Caption(Page + 1, n);
            window.hide(IMAGE2, false);
            window.enable(PREVIEWNEXTPAGE, Page + 1 != n);
        }
        window.display();
    }
};

}  // namespace

void REPORTPREVIEW() {
    RunProcedure<ReportPreview>();
}
