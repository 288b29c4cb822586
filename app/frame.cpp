// MAIN (module TEST$test001): the application frame, its menu, and the About box shown once when
// the frame opens. The Edit menu's tag items run on the frame's thread; Undo Tagging is greyed
// while there is no step to undo.
#include "app/frame.h"

#include "app/controls.h"
#include "app/kit.h"
#include "app/program.h"
#include "app/tag_steps.h"
#include "runtime/window/window.h"

namespace {

constexpr std::size_t ThreadStack = 25000;  // each thread the menu starts has a stack of its own

struct Main {
    rt::Window frame = rt::Window::load("TEST$test001", "MAIN$APPFRAME");
    ProcedureCall call;
    bool focus_seen = false;

    void Open() {
        frame.open();
        WatchTags(&frame);
        ShowUndo();
    }

    void Events() {
        while (frame.accept()) {
            switch (frame.event()) {
                case EVENT_TAGSCHANGED:
                    ShowUndo();
                    break;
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
    }

    void Close() {
        UnwatchTags(&frame);
        frame.close();
    }

    void ShowUndo() { frame.enable(MAIN_APPFRAME::UNDOTAGGING, CanUndoTagging()); }

    void MenuChosen(int item) {
        struct Step {
            int item;
            void (*run)();
        };
        static constexpr Step steps[] = {{MAIN_APPFRAME::UNDOTAGGING, [] { UNDOTAGGING(); }},
                                         {MAIN_APPFRAME::INVERTTAGS, INVERTTAGS},
                                         {MAIN_APPFRAME::CLEARTAGS, CLEARTAGS}};
        if (item == MAIN_APPFRAME::ABOUT) ABOUT();
        for (const Step& s : steps)
            if (s.item == item) s.run();
        for (const MenuThread& m : MenuThreads)
            if (m.item == item && m.procedure) rt::start(m.procedure, ThreadStack);
    }
};

}  // namespace

void MAIN() {
    RunProcedure<Main>();
}
