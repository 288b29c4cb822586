// REPORTPREVIEW, the print preview of the program module: the pages of a finished report run two
// at a time, paged in steps of two, and whether the user wants them printed. Beside the module's
// file because it is a window procedure built from the kit, which builds on the module's globals.
#include "app/controls.h"
#include "app/kit.h"
#include "app/test.h"
#include "runtime/window.h"

namespace {

using namespace PreviewWindow;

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
        Page = 1;
        ShowPages();
    }

    void Events() {
        while (window.accept()) {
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

    void ShowPages() {
        int n = PAGEQUEUE.count();
        window.enable(PREVIEWPREVIOUSPAGE, Page != 1);
        PAGEQUEUE.get(Page);
        window.set(IMAGE1, rt::PROP_TEXT, PQ.FILE.clipped());
        Image1Page = "Page " + std::to_string(Page);
        if (Page == n) {
            window.enable(PREVIEWNEXTPAGE, false);
            Image2Page.clear();
            window.hide(IMAGE2);
        } else {
            PAGEQUEUE.get(Page + 1);
            window.set(IMAGE2, rt::PROP_TEXT, PQ.FILE.clipped());
            Image2Page = "Page " + std::to_string(Page + 1);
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
