// MAIN: the application frame, its menu, and the About box shown once when the frame opens.
#include "app/test.h"
#include "runtime/window.h"

// Each runs with a stack of its own; the frame neither waits for it nor looks at the outcome.
MenuThread MenuThreads[2] = {{-2, BROWSECUSTOMERS}, {-4, nullptr}};

namespace {

constexpr int MenuAbout = -18;
constexpr std::size_t ThreadStack = 25000;

struct Main {
    rt::Window frame = rt::Window::load("TEST$test001", "MAIN$APPFRAME");
    ProcedureCall call;
    bool frame_opened = false;
    bool focus_seen = false;

    void run() {
        frame.open();
        frame_opened = true;
        while (frame.accept()) {
            switch (frame.event()) {
                case rt::EVENT_OPENWINDOW:
                    ABOUT();
                    if (!focus_seen) frame.display();
                    break;
                case rt::EVENT_GAINFOCUS:
                    focus_seen = true;
                    frame.display();
                    break;
            }
            if (frame.event() == rt::EVENT_ACCEPTED) MenuChosen(frame.control());
        }
        frame.close();
        call.response = ResponseCancelled;
    }

    void MenuChosen(int item) {
        if (item == MenuAbout) ABOUT();
        for (const MenuThread& m : MenuThreads)
            if (m.item == item && m.procedure) rt::start(m.procedure, ThreadStack);
    }
};

}  // namespace

void MAIN() {
    Main().run();
}
