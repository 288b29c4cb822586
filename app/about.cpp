// ABOUT (module TEST$test005): the program's About box, shown once over the frame at start and from
// the Help menu.
#include "app/controls.h"
#include "app/kit.h"
#include "app/program.h"
#include "runtime/window/window.h"

namespace {

using namespace ABOUT_WINDOW;

// Runs a small window through its event loop, with the OK button as the one control that acts. OK
// doesn't close the window itself: it sets the response and posts a close event, so the loop is
// still left only through accept().
struct About {
    rt::Window window = rt::Window::load("TEST$test005", "ABOUT$WINDOW");
    ProcedureCall call;
    bool focus_seen = false;

    void Open() { window.open(); }

    void Events() {
        while (window.accept()) {
            switch (window.event()) {
                case rt::EVENT_OPENWINDOW:
                    // Skipped once focus has arrived, because that case has already displayed the
                    // window.
                    if (!focus_seen) window.display();
                    window.select(STRING7);
                    break;
                case rt::EVENT_GAINFOCUS:
                    focus_seen = true;
                    window.display();
                    break;
                case rt::EVENT_ACCEPTED:
                    if (window.control() == OK) {
                        // OK also ends as ResponseCancelled; no path here sets a completed
                        // response.
                        call.response = ResponseCancelled;
                        window.post(rt::EVENT_CLOSEWINDOW);
                    }
                    break;
            }
        }
    }

    void Close() { window.close(); }
};

}  // namespace

void ABOUT() {
    RunProcedure<About>();
}
