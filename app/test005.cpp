// ABOUT: the program's About box, shown once over the frame at start and from the Help menu.
#include "app/test.h"
#include "runtime/window.h"

namespace {

enum AboutControl { STRING7 = 1, OK = 6 };

// The window load, the event loop and the response all live in this object, which lasts for one
// showing of the box.
struct About {
    rt::Window window = rt::Window::load("TEST$test005", "ABOUT$WINDOW");
    ProcedureCall call;
    // Gaining focus draws the window; when that happens before the opening event, the latter need
    // not draw it again.
    bool focus_seen = false;

    void run() {
        window.open();
        while (window.accept()) {
            switch (window.event()) {
                case rt::EVENT_OPENWINDOW:
                    if (!focus_seen) window.display();
                    window.select(STRING7);
                    break;
                case rt::EVENT_GAINFOCUS:
                    focus_seen = true;
                    window.display();
                    break;
                case rt::EVENT_ACCEPTED:
                    if (window.control() == OK) {
                        call.response = ResponseCancelled;
                        // Posting the close lets the accept loop finish by itself, after which run
                        // closes the window.
                        window.post(rt::EVENT_CLOSEWINDOW);
                    }
                    break;
            }
        }
        window.close();
    }
};

}  // namespace

void ABOUT() {
    About().run();
}
